// info, storages, ls, get, put, rm, protect and capture.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

#include "camera_commands.h"
#include "camera_session.h"
#include "event_text.h"
#include "json_writer.h"
#include "progress_bar.h"
#include "ptp_names.h"
#include "zivodizu/codes.h"
#include "zivodizu/datasets.h"
#include "zivodizu/streams.h"

namespace vxcam {
namespace {

// ObjectAdded in PTP; AddedObjects::OnEvent compares it with the low 16 bits of an event's code.
constexpr uint32_t kObjectAdded = 0x4002;
// How long RunCapture waits for that event. Wait takes it as 10000 milliseconds, while count()
// gives the 10 that the timeout message prints.
constexpr auto kCaptureWait = std::chrono::seconds(10);
// ObjectCompressedSize of an object of 4 GiB or more.
constexpr uint32_t kSizeTooLarge = 0xFFFFFFFFu;

// The command line of a command: its words, and the options it takes with or without a value.
struct Parsed {
    // In command-line order. Parse does not limit their number; its callers do.
    Arguments words;
    std::string output;  // -o FILE
    // Set by --resume, which only get allows.
    bool resume = false;
    // Set by -R, which only ls allows.
    bool recursive = false;
};

// Splits arguments into words and the options named in allowed ("-o", "--resume", "-R"); false
// after reporting an unknown option or a missing value.
bool Parse(const Arguments& arguments, const std::vector<std::string>& allowed, Parsed& parsed) {
    // An option counts as known only when the calling command lists it: ls allows just "-R", so
    // there --resume is reported as unknown.
    auto takes = [&](const std::string& option) {
        for (const std::string& name : allowed) {
            if (name == option) {
                return true;
            }
        }
        return false;
    };
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        // An empty argument and a lone "-" count as words. Whatever else starts with '-' must be
        // an allowed option.
        if (word.size() < 2 || word[0] != '-') {
            parsed.words.push_back(word);
        } else if (!takes(word)) {
            (void)UsageError("unknown option '" + word + "'");
            return false;
        } else if (word == "-o") {
            if (i + 1 == arguments.size()) {
                (void)UsageError("-o needs a file name");
                return false;
            }
            // The next argument is taken as it stands, even when it starts with '-', and the
            // increment keeps the loop from reading it again as a word. A repeated -o replaces the
            // earlier name.
            parsed.output = arguments[++i];
        } else if (word == "--resume") {
            parsed.resume = true;
        } else if (word == "-R") {
            parsed.recursive = true;
        }
    }
    return true;
}

// "20261222T210000" as "2026-12-22 21:00:00"; anything else as it is.
std::string DateText(const std::string& date) {
    // Only the length and the 'T' are tested, not the digits. A date with more after the seconds,
    // such as "20261222T210000.5" with its 17 characters, stays as it is, and so does an empty
    // one.
    if (date.size() != 15 || date[8] != 'T') {
        return date;
    }
    return date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2) + " " +
           date.substr(9, 2) + ":" + date.substr(11, 2) + ":" + date.substr(13, 2);
}

std::string SizeText(uint32_t size) {
    // The marker tells no exact size, so a lower bound is shown; 4294967294 is the largest size
    // printed as a number.
    return size == kSizeTooLarge ? ">=4GiB" : std::to_string(size);
}

void PrintObjectHeader() {
    // The column widths repeat those in PrintObject. Change both together, or the headings no
    // longer stand over their columns.
    std::printf("%8s  %-14s %12s  %-19s  %-10s  %s\n", "handle", "format", "size", "modified",
                "protection", "path");
}

void PrintObject(const CameraObject& object) {
    const ObjectInfo& info = object.info;
    // When FormatName gives an empty text, the code in hex fills the column instead. The temporary
    // strings behind the c_str() calls live until printf has returned.
    const std::string format = FormatName(info.objectFormat);
    std::printf("%8u  %-14s %12s  %-19s  %-10s  %s\n", static_cast<unsigned>(object.handle),
                format.empty() ? Hex(info.objectFormat).c_str() : format.c_str(),
                SizeText(info.objectCompressedSize).c_str(),
                DateText(info.modificationDate).c_str(),
                info.protectionStatus != 0 ? "read-only" : "-", object.path.c_str());
}

void ObjectJson(JsonWriter& json, const CameraObject& object) {
    // Adds one complete object as the next value, so the caller needs an array open around it.
    // Unlike in the table, the size stays a plain number here: an object of 4 GiB or more appears
    // as 4294967295.
    const ObjectInfo& info = object.info;
    json.BeginObject()
        .Key("handle")
        .Number(uint64_t{object.handle})
        .Key("storage")
        .Number(uint64_t{info.storageId})
        .Key("parent")
        .Number(uint64_t{info.parentObject})
        .Key("path")
        .String(object.path)
        .Key("name")
        .String(info.filename)
        .Key("format")
        .Number(uint64_t{info.objectFormat})
        .Key("formatName")
        .String(FormatName(info.objectFormat))
        .Key("folder")
        .Bool(info.objectFormat == kFormatAssociation)
        .Key("size")
        .Number(uint64_t{info.objectCompressedSize})
        .Key("captured")
        .String(DateText(info.captureDate))
        .Key("modified")
        .String(DateText(info.modificationDate))
        .Key("protected")
        .Bool(info.protectionStatus != 0)
        .EndObject();
}

// A list of codes with their names, in text ("  0x1001 GetDeviceInfo" per line) or JSON.
void PrintCodes(const char* title, const std::vector<uint16_t>& codes,
                std::string (*name)(uint32_t)) {
    // name is the lookup that fits the list, so the same function serves operations, events,
    // properties and formats. An empty list still prints its title with (0).
    std::printf("%s (%zu):\n", title, codes.size());
    for (const uint16_t code : codes) {
        std::printf("  %s\n", Named(code, name(code)).c_str());
    }
}

void CodesJson(JsonWriter& json, const char* key, const std::vector<uint16_t>& codes,
               std::string (*name)(uint32_t)) {
    // Starts with a key, so the caller must have an object open. An empty list gives the key with
    // [].
    json.Key(key).BeginArray();
    for (const uint16_t code : codes) {
        json.BeginObject()
            .Key("code")
            .Number(uint64_t{code})
            .Key("name")
            .String(name(code))
            .EndObject();
    }
    json.EndArray();
}

// A name the camera gave, made safe to use as a file name here: its last part, never "." or
// "..". Empty when nothing usable remains.
std::string LocalName(const std::string& name) {
    // Backslash and colon count as separators too: "DCIM/A.JPG" and "C:A.JPG" both become "A.JPG".
    // A name that ends in a separator leaves nothing.
    const size_t cut = name.find_last_of("/\\:");
    const std::string leaf = cut == std::string::npos ? name : name.substr(cut + 1);
    return leaf == "." || leaf == ".." ? std::string() : leaf;
}

// Waits for the ObjectAdded events of a session.
class AddedObjects {
  public:
    static uint32_t ZV_CDECL OnEvent(uint32_t code, const void* data, uint32_t length,
                                     uintptr_t context) {
        // context is the address that RunCapture hands to CameraSession::Open, so the AddedObjects
        // must live as long as events can arrive.
        auto& self = *reinterpret_cast<AddedObjects*>(context);
        // Only the low 16 bits are compared. Event data too short for a four-byte handle is
        // ignored.
        if ((code & 0xFFFF) == kObjectAdded && length >= 4) {
            uint32_t handle = 0;
            // Copying works whatever the alignment of data; reading through a uint32_t pointer
            // would need an aligned address.
            std::memcpy(&handle, data, 4);
            // Wait tests handles_ under the same mutex, so an event on another thread cannot slip
            // in between that test and the start of the wait and go unnoticed.
            const std::lock_guard lock(self.mutex_);
            self.handles_.push_back(handle);
            self.arrived_.notify_all();
        }
        return VX_OK;
    }

    // The first handle added, or 0 when none arrives in time.
    [[nodiscard]] uint32_t Wait(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        // The condition is tested before the first sleep and again after a wake-up. An event that
        // came before Wait was called is found at once, and a spurious wake-up does not end the
        // wait early.
        if (!arrived_.wait_for(lock, timeout, [this] { return !handles_.empty(); })) {
            return 0;
        }
        // The handle stays in the list, so a second call would return the same one.
        return handles_.front();
    }

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    // In order of arrival, guarded by mutex_.
    std::vector<uint32_t> handles_;
};

// Creates file empty for an object of no bytes (a transfer must carry at least one byte).
// Returns the exit code.
int GetEmptyObject(const CameraObject& object, const std::string& file) {
    std::FILE* empty = std::fopen(file.c_str(), "wb");
    // fclose runs only when the open succeeded, and its failure counts as a failure to write.
    if (empty == nullptr || std::fclose(empty) != 0) {
        std::fprintf(stderr, "vxcam: cannot write %s\n", file.c_str());
        return kExitFailure;
    }
    std::printf("%s -> %s (0 bytes)\n", object.path.c_str(), file.c_str());
    return kExitSuccess;
}

// The bytes of a partial file that a resumed download keeps, in keep (0 when file is missing).
// Returns the exit code when the download ends here: the file is already complete, or longer
// than the object.
std::optional<int> ResumePoint(const CameraObject& object, const std::string& file,
                               uint64_t& keep) {
    const uint32_t size = object.info.objectCompressedSize;
    std::error_code failed;
    const uintmax_t partial = std::filesystem::file_size(file, failed);
    // Any failure to read the size, not just a missing file, counts as nothing kept, and the
    // download starts from the beginning. On failure file_size returns the largest uintmax_t,
    // which must not get into keep.
    keep = failed ? 0 : partial;
    // For an object of 1000 bytes, a file of 1200 ends as a failure, one of 1000 as a success, and
    // one of 400 goes on with keep at 400. Only lengths are compared; the kept bytes are taken to
    // be the object's own.
    if (keep > size) {
        std::fprintf(stderr, "vxcam: %s holds %llu bytes, more than the %u of %s\n", file.c_str(),
                     static_cast<unsigned long long>(keep), static_cast<unsigned>(size),
                     object.path.c_str());
        return kExitFailure;
    }
    if (keep == size) {
        std::printf("%s is complete (%u bytes)\n", file.c_str(), static_cast<unsigned>(size));
        return kExitSuccess;
    }
    return std::nullopt;
}

// Downloads the object's bytes after the first keep into stream.
uint32_t Download(const CameraSession& session, const CameraObject& object, uint64_t keep,
                  StreamTable* stream) {
    const uint32_t size = object.info.objectCompressedSize;
    // keep is below size here, because ResumePoint ends the command otherwise. The casts to 32
    // bits therefore lose nothing and at least one byte remains: with size 1000 and keep 400, the
    // call asks for the 600 bytes after the first 400.
    if (keep > 0) {
        return session.client()->VendorOp901BChunked(session.handle(), object.handle,
                                                     static_cast<uint32_t>(keep),
                                                     size - static_cast<uint32_t>(keep), stream);
    }
    return session.client()->GetObject(session.handle(), object.handle, size, stream,
                                       TRANSFER_CHUNKED);
}

}  // namespace

int RunInfo(const Options& options, const Arguments& arguments) {
    // Tested before the session is opened, so a wrong command line is reported without a camera.
    if (!arguments.empty()) {
        return UsageError("info takes no arguments");
    }
    CameraSession session;
    // Open gives an exit code, not a library result, so it is passed on as it is. The other
    // commands here do the same.
    if (const int opened = session.Open(options.camera); opened != kExitSuccess) {
        return opened;
    }
    DeviceInfo info;
    if (const uint32_t result = session.ReadDeviceInfo(info); result != VX_OK) {
        ReportFailure("cannot read the device information", result);
        return kExitFailure;
    }
    if (options.json) {
        JsonWriter json;
        // This chain leaves the object open. The CodesJson calls below add their lists to it, and
        // EndObject closes it just before printing.
        json.BeginObject()
            .Key("manufacturer")
            .String(info.manufacturer)
            .Key("model")
            .String(info.model)
            .Key("deviceVersion")
            .String(info.deviceVersion)
            .Key("serialNumber")
            .String(info.serialNumber)
            .Key("standardVersion")
            .Number(uint64_t{info.standardVersion})
            .Key("vendorExtensionId")
            .Number(uint64_t{info.vendorExtensionId})
            .Key("vendorExtensionVersion")
            .Number(uint64_t{info.vendorExtensionVersion})
            .Key("vendorExtensionDesc")
            .String(info.vendorExtensionDesc)
            .Key("functionalMode")
            .Number(uint64_t{info.functionalMode});
        CodesJson(json, "operations", info.operationsSupported, &OperationName);
        CodesJson(json, "events", info.eventsSupported, &EventName);
        CodesJson(json, "properties", info.devicePropertiesSupported, &PropertyName);
        CodesJson(json, "captureFormats", info.captureFormats, &FormatName);
        CodesJson(json, "imageFormats", info.imageFormats, &FormatName);
        std::fputs(json.EndObject().Text().c_str(), stdout);
        return kExitSuccess;
    }
    std::printf("Manufacturer:      %s\n", info.manufacturer.c_str());
    std::printf("Model:             %s\n", info.model.c_str());
    std::printf("Device version:    %s\n", info.deviceVersion.c_str());
    std::printf("Serial number:     %s\n", info.serialNumber.c_str());
    // The version is held in hundredths: 100 prints as 1.00 and 110 as 1.10. Without %02u, 101
    // would print as 1.1.
    std::printf("PTP version:       %u.%02u\n", info.standardVersion / 100u,
                info.standardVersion % 100u);
    // The comma and the description appear only when the description is not empty.
    std::printf("Vendor extension:  %s version %u%s%s\n", Hex(info.vendorExtensionId).c_str(),
                static_cast<unsigned>(info.vendorExtensionVersion),
                info.vendorExtensionDesc.empty() ? "" : ", ", info.vendorExtensionDesc.c_str());
    std::printf("Functional mode:   %u\n", static_cast<unsigned>(info.functionalMode));
    PrintCodes("Operations supported", info.operationsSupported, &OperationName);
    PrintCodes("Events supported", info.eventsSupported, &EventName);
    PrintCodes("Properties supported", info.devicePropertiesSupported, &PropertyName);
    PrintCodes("Capture formats", info.captureFormats, &FormatName);
    PrintCodes("Image formats", info.imageFormats, &FormatName);
    return kExitSuccess;
}

int RunStorages(const Options& options, const Arguments& arguments) {
    if (!arguments.empty()) {
        return UsageError("storages takes no arguments");
    }
    CameraSession session;
    if (const int opened = session.Open(options.camera); opened != kExitSuccess) {
        return opened;
    }
    std::vector<uint32_t> ids;
    if (const uint32_t result = session.ReadStorageIds(ids); result != VX_OK) {
        ReportFailure("cannot list the storages", result);
        return kExitFailure;
    }
    // infos[i] belongs to ids[i]. All storages are read before anything is printed, so a failure
    // on a later one leaves stdout empty instead of with half a list.
    std::vector<StorageInfo> infos(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        if (const uint32_t result = session.ReadStorageInfo(ids[i], infos[i]); result != VX_OK) {
            ReportFailure("cannot read storage " + Hex(ids[i]), result);
            return kExitFailure;
        }
    }
    if (options.json) {
        JsonWriter json;
        json.BeginArray();
        for (size_t i = 0; i < ids.size(); ++i) {
            const StorageInfo& info = infos[i];
            json.BeginObject()
                .Key("id")
                .Number(uint64_t{ids[i]})
                .Key("description")
                .String(info.storageDescription)
                .Key("label")
                .String(info.volumeLabel)
                .Key("capacity")
                .Number(info.maxCapacity)
                .Key("free")
                .Number(info.freeSpaceInBytes)
                .Key("readOnly")
                .Bool(info.accessCapability != 0)
                .Key("storageType")
                .Number(uint64_t{info.storageType})
                .Key("filesystemType")
                .Number(uint64_t{info.filesystemType})
                .EndObject();
        }
        std::fputs(json.EndArray().Text().c_str(), stdout);
        return kExitSuccess;
    }
    std::printf("%-10s  %-10s  %10s  %10s  %-20s  %s\n", "storage", "access", "capacity", "free",
                "description", "label");
    for (size_t i = 0; i < ids.size(); ++i) {
        const StorageInfo& info = infos[i];
        // Any access capability other than 0 is shown as read-only, as in the JSON. The widths
        // repeat those of the heading above.
        std::printf("%-10s  %-10s  %10s  %10s  %-20s  %s\n", Hex(ids[i]).c_str(),
                    info.accessCapability != 0 ? "read-only" : "read-write",
                    ByteCount(info.maxCapacity).c_str(), ByteCount(info.freeSpaceInBytes).c_str(),
                    info.storageDescription.c_str(), info.volumeLabel.c_str());
    }
    return kExitSuccess;
}

int RunLs(const Options& options, const Arguments& arguments) {
    Parsed parsed;
    // Parse has already printed the reason, so only the exit code is left to return.
    if (!Parse(arguments, {"-R"}, parsed)) {
        return kExitUsage;
    }
    if (parsed.words.size() > 1) {
        return UsageError("ls takes at most one path");
    }
    CameraSession session;
    if (const int opened = session.Open(options.camera); opened != kExitSuccess) {
        return opened;
    }
    std::vector<CameraObject> objects;
    uint32_t result = VX_OK;
    std::string where = "the storages";
    // Without a path, the roots of the storages are listed one after another into the same vector,
    // so the output is one list across them.
    if (parsed.words.empty()) {
        std::vector<uint32_t> ids;
        result = session.ReadStorageIds(ids);
        // The loop stops at the first failure and leaves its result for the check below; the
        // objects gathered until then are not printed.
        for (size_t i = 0; result == VX_OK && i < ids.size(); ++i) {
            result = ListFolder(session, ids[i], kRootOnly, "", parsed.recursive, objects);
        }
    } else {
        CameraObject folder;
        if (const int found = FindObject(session, parsed.words[0], folder); found != kExitSuccess) {
            return found;
        }
        where = folder.path;
        // A folder shows its contents, not itself. Any other object becomes the single entry, and
        // -R makes no difference to it.
        if (folder.info.objectFormat == kFormatAssociation) {
            result = ListFolder(session, folder.info.storageId, folder.handle, folder.path,
                                parsed.recursive, objects);
        } else {
            objects.push_back(folder);
        }
    }
    if (result != VX_OK) {
        ReportFailure("cannot list " + where, result);
        return kExitFailure;
    }
    if (options.json) {
        JsonWriter json;
        json.BeginArray();
        for (const CameraObject& object : objects) {
            ObjectJson(json, object);
        }
        std::fputs(json.EndArray().Text().c_str(), stdout);
        return kExitSuccess;
    }
    PrintObjectHeader();
    for (const CameraObject& object : objects) {
        PrintObject(object);
    }
    return kExitSuccess;
}

int RunGet(const Options& options, const Arguments& arguments) {
    Parsed parsed;
    if (!Parse(arguments, {"-o", "--resume"}, parsed)) {
        return kExitUsage;
    }
    if (parsed.words.size() != 1) {
        return UsageError("get takes one HANDLE or PATH");
    }
    CameraSession session;
    if (const int opened = session.Open(options.camera); opened != kExitSuccess) {
        return opened;
    }
    CameraObject object;
    if (const int found = FindObject(session, parsed.words[0], object); found != kExitSuccess) {
        return found;
    }
    if (object.info.objectFormat == kFormatAssociation) {
        return UsageError("'" + object.path + "' is a folder");
    }
    // This value is a marker, not a length, so it must be caught before the size serves the resume
    // point, the progress bar or the transfer.
    if (object.info.objectCompressedSize == kSizeTooLarge) {
        std::fprintf(stderr, "vxcam: %s is 4 GiB or larger, which a download cannot carry\n",
                     object.path.c_str());
        return kExitFailure;
    }
    // A name given with -o is used unchanged, folders included; only the camera's name goes
    // through LocalName. An empty -o argument counts as none.
    const std::string file =
        parsed.output.empty() ? LocalName(object.info.filename) : parsed.output;
    // Reached when the camera's name is empty, is "..", or ends in a separator.
    if (file.empty()) {
        return UsageError("the object's name '" + object.info.filename +
                          "' is no file name here; give one with -o");
    }
    const uint32_t size = object.info.objectCompressedSize;
    if (size == 0) {
        return GetEmptyObject(object, file);
    }
    uint64_t keep = 0;
    if (parsed.resume) {
        // An empty optional means that the download goes on, with keep now set. Without --resume,
        // keep stays 0 and the whole object is fetched.
        if (const std::optional<int> ended = ResumePoint(object, file, keep)) {
            return *ended;
        }
    }
    const bool show = WantsProgress(options);
    // Declared before the stream, and so destroyed after it, because the stream is given a pointer
    // to the bar. The bar is set up on stderr, which leaves stdout to the result line.
    ProgressBar bar(stderr, object.info.filename, size, keep);
    zivodizu::FileStream stream(file, keep);
    ShowProgress(stream, show ? &bar : nullptr);
    const uint32_t result = Download(session, object, keep, stream.table());
    // Finished on failure as well as on success, before either message is printed.
    bar.Finish();
    if (result != VX_OK) {
        ReportFailure("cannot download " + object.path + " into " + file, result);
        // The hint spells out -o, so the next run continues the same file whether its name came
        // from the user or from the camera.
        std::fprintf(stderr, "vxcam: 'vxcam get %s -o %s --resume' continues it\n",
                     parsed.words[0].c_str(), file.c_str());
        return kExitFailure;
    }
    // A download of 1000 bytes that kept 400 prints "(1000 bytes, 600 fetched)"; with nothing
    // kept, the second part is empty.
    std::printf("%s -> %s (%u bytes%s)\n", object.path.c_str(), file.c_str(),
                static_cast<unsigned>(size),
                keep > 0 ? (", " + std::to_string(size - keep) + " fetched").c_str() : "");
    return kExitSuccess;
}

int RunPut(const Options& options, const Arguments& arguments) {
    if (arguments.empty() || arguments.size() > 2) {
        return UsageError("put takes a FILE and at most one folder");
    }
    const std::string& file = arguments[0];
    std::error_code failed;
    const bool regular = std::filesystem::is_regular_file(file, failed);
    // Only a regular file is asked for its size. A folder or a missing file gives 0 here and is
    // refused by the next test, which also catches a failure of file_size itself.
    const uintmax_t size = regular ? std::filesystem::file_size(file, failed) : 0;
    if (!regular || failed) {
        return UsageError("cannot read the file '" + file + "'");
    }
    // The limit itself is refused too, since 0xFFFFFFFF is the marker for 4 GiB or more. At most
    // 4294967294 bytes go on, which fits the 32-bit size field below.
    if (size >= kSizeTooLarge) {
        std::fprintf(stderr, "vxcam: %s is 4 GiB or larger, which an upload cannot carry\n",
                     file.c_str());
        return kExitFailure;
    }
    CameraSession session;
    if (const int opened = session.Open(options.camera); opened != kExitSuccess) {
        return opened;
    }
    // Storage 0 and parent 0: the root of the camera's first writable storage.
    uint32_t storage = 0;
    uint32_t parent = 0;
    std::string folderPath;
    if (arguments.size() == 2) {
        CameraObject folder;
        if (const int found = FindObject(session, arguments[1], folder); found != kExitSuccess) {
            return found;
        }
        if (folder.info.objectFormat != kFormatAssociation) {
            return UsageError("'" + folder.path + "' is not a folder");
        }
        // Both values come from the folder that was found, so the upload goes to the storage that
        // holds it.
        storage = folder.info.storageId;
        parent = folder.handle;
        folderPath = folder.path;
    }
    ObjectInfo info;
    // Only the last part of the local path is sent: "photos/a.jpg" becomes "a.jpg". The format is
    // then derived from that name, not from the file's contents.
    info.filename = std::filesystem::path(file).filename().string();
    info.objectFormat = zivodizu::ObjectFormatOfName(info.filename);
    info.objectCompressedSize = static_cast<uint32_t>(size);
    ObjectInfoRecord record{};
    if (!zivodizu::EncodeObjectInfo(info, record)) {
        return UsageError("the file name '" + info.filename + "' is longer than a camera takes");
    }
    uint32_t storageOut = 0;
    uint32_t parentOut = 0;
    uint32_t handle = 0;
    // Used in messages only; the camera is told the place by storage and parent.
    const std::string target = folderPath + info.filename;
    // In PTP, SendObject carries just the bytes and belongs to the object that the preceding
    // SendObjectInfo announced, so the two calls must stay in this order and in the same session.
    uint32_t result = session.client()->SendObjectInfo(session.handle(), storage, parent, &record,
                                                       &storageOut, &parentOut, &handle);
    if (result != VX_OK) {
        ReportFailure("the camera refuses " + target, result);
        return kExitFailure;
    }
    const bool show = WantsProgress(options);
    ProgressBar bar(stderr, info.filename, size, 0);
    zivodizu::FileStream stream(file);
    ShowProgress(stream, show ? &bar : nullptr);
    // The length is the one announced in the record, not a fresh look at the file.
    result = session.client()->SendObject(session.handle(), info.objectCompressedSize,
                                          stream.table(), TRANSFER_CHUNKED);
    bar.Finish();
    if (result != VX_OK) {
        ReportFailure("cannot upload " + file, result);
        return kExitFailure;
    }
    std::printf("%s -> %s (handle %u, %u bytes)\n", file.c_str(), target.c_str(),
                static_cast<unsigned>(handle), static_cast<unsigned>(info.objectCompressedSize));
    return kExitSuccess;
}

int RunRm(const Options& options, const Arguments& arguments) {
    if (arguments.size() != 1) {
        return UsageError("rm takes one HANDLE or PATH");
    }
    CameraSession session;
    if (const int opened = session.Open(options.camera); opened != kExitSuccess) {
        return opened;
    }
    CameraObject object;
    if (const int found = FindObject(session, arguments[0], object); found != kExitSuccess) {
        return found;
    }
    // Unlike get, this makes no test of the format: the handle of a folder is sent just like that
    // of a file.
    if (const uint32_t result = session.client()->DeleteObject(session.handle(), object.handle, 0);
        result != VX_OK) {
        ReportFailure("cannot delete " + object.path, result);
        return kExitFailure;
    }
    std::printf("deleted %s\n", object.path.c_str());
    return kExitSuccess;
}

int RunProtect(const Options& options, const Arguments& arguments) {
    if (arguments.size() != 2 || (arguments[1] != "on" && arguments[1] != "off")) {
        return UsageError("protect takes a HANDLE or PATH and 'on' or 'off'");
    }
    // The test above lets only "on" and "off" through, so false here can only mean "off".
    const bool on = arguments[1] == "on";
    CameraSession session;
    if (const int opened = session.Open(options.camera); opened != kExitSuccess) {
        return opened;
    }
    CameraObject object;
    if (const int found = FindObject(session, arguments[0], object); found != kExitSuccess) {
        return found;
    }
    if (const uint32_t result =
            session.client()->SetObjectProtection(session.handle(), object.handle, on ? 1 : 0);
        result != VX_OK) {
        ReportFailure("cannot change the protection of " + object.path, result);
        return kExitFailure;
    }
    std::printf("%s: %s\n", object.path.c_str(), on ? "read-only" : "writable");
    return kExitSuccess;
}

int RunCapture(const Options& options, const Arguments& arguments) {
    if (!arguments.empty()) {
        return UsageError("capture takes no arguments");
    }
    // Declared before the session, and so destroyed after it, because the session is given its
    // address for the event callback.
    AddedObjects added;
    CameraSession session;
    // The callback is handed over before the capture starts. An event that arrives while
    // InitiateCapture is still running is stored, and Wait finds it afterwards.
    if (const int opened = session.Open(options.camera, &AddedObjects::OnEvent,
                                        reinterpret_cast<uintptr_t>(&added));
        opened != kExitSuccess) {
        return opened;
    }
    if (const uint32_t result = session.client()->InitiateCapture(session.handle(), 0, 0);
        result != VX_OK) {
        ReportFailure("the capture failed", result);
        return kExitFailure;
    }
    // Only the first object announced is shown; when a capture adds several, the others are not
    // reported.
    const uint32_t handle = added.Wait(kCaptureWait);
    // 0 is how Wait reports a timeout; PTP gives no object that handle.
    if (handle == 0) {
        std::fprintf(stderr, "vxcam: the camera announced no new object within %lld s\n",
                     static_cast<long long>(kCaptureWait.count()));
        return kExitFailure;
    }
    CameraObject object;
    // FindObject takes the same HANDLE or PATH word as on the command line, so the handle is
    // passed as decimal text.
    if (const int found = FindObject(session, std::to_string(handle), object);
        found != kExitSuccess) {
        // The code from the lookup is not passed on as in the other commands: the handle came from
        // the camera, not from the user, so the command ends as a plain failure.
        return kExitFailure;
    }
    PrintObjectHeader();
    PrintObject(object);
    return kExitSuccess;
}

}  // namespace vxcam
