// info, storages, ls, put and protect.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "camera_commands.h"
#include "camera_session.h"
#include "command_line.h"
#include "event_text.h"
#include "json_writer.h"
#include "progress_bar.h"
#include "ptp_names.h"
#include "zivodizu/codes.h"
#include "zivodizu/datasets.h"
#include "zivodizu/streams.h"

namespace vxcam {
namespace {

// ObjectCompressedSize of an object of 4 GiB or more.
constexpr uint32_t kSizeTooLarge = 0xFFFFFFFFu;

// "20261222T210000" as "2026-12-22 21:00:00"; anything else as it is.
std::string DateText(const std::string& date) {
    if (date.size() != 15 || date[8] != 'T') {
        return date;
    }
    return date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2) + " " +
           date.substr(9, 2) + ":" + date.substr(11, 2) + ":" + date.substr(13, 2);
}

std::string SizeText(uint32_t size) {
    return size == kSizeTooLarge ? ">=4GiB" : std::to_string(size);
}

}  // namespace

void PrintObjectHeader() {
    std::printf("%8s  %-14s %12s  %-19s  %-10s  %s\n", "handle", "format", "size", "modified",
                "protection", "path");
}

void PrintObject(const CameraObject& object) {
    const ObjectInfo& info = object.info;
    const std::string format = FormatName(info.objectFormat);
    std::printf("%8u  %-14s %12s  %-19s  %-10s  %s\n", static_cast<unsigned>(object.handle),
                format.empty() ? Hex(info.objectFormat).c_str() : format.c_str(),
                SizeText(info.objectCompressedSize).c_str(),
                DateText(info.modificationDate).c_str(),
                info.protectionStatus != 0 ? "read-only" : "-", object.path.c_str());
}

namespace {

void ObjectJson(JsonWriter& json, const CameraObject& object) {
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
    std::printf("%s (%zu):\n", title, codes.size());
    for (const uint16_t code : codes) {
        std::printf("  %s\n", Named(code, name(code)).c_str());
    }
}

void CodesJson(JsonWriter& json, const char* key, const std::vector<uint16_t>& codes,
               std::string (*name)(uint32_t)) {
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

}  // namespace

int RunInfo(const Options& options, const Arguments& arguments) {
    if (!arguments.empty()) {
        return UsageError("info takes no arguments");
    }
    CameraSession session;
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
    if (!info.serialNumber.empty()) {
        std::printf("Serial number:     %s\n", info.serialNumber.c_str());
    }
    std::printf("PTP version:       %u.%02u\n", info.standardVersion / 100u,
                info.standardVersion % 100u);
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
        std::printf("%-10s  %-10s  %10s  %10s  %-20s  %s\n", Hex(ids[i]).c_str(),
                    info.accessCapability != 0 ? "read-only" : "read-write",
                    ByteCount(info.maxCapacity).c_str(), ByteCount(info.freeSpaceInBytes).c_str(),
                    info.storageDescription.c_str(), info.volumeLabel.c_str());
    }
    return kExitSuccess;
}

int RunLs(const Options& options, const Arguments& arguments) {
    CommandLine parsed;
    if (!ParseCommandLine(arguments, {{"-R"}}, parsed)) {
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
    if (parsed.words.empty()) {
        std::vector<uint32_t> ids;
        result = session.ReadStorageIds(ids);
        for (size_t i = 0; result == VX_OK && i < ids.size(); ++i) {
            result = ListFolder(session, ids[i], kRootOnly, "", parsed.Has("-R"), objects);
        }
    } else {
        CameraObject folder;
        if (const int found = FindObject(session, parsed.words[0], folder); found != kExitSuccess) {
            return found;
        }
        where = folder.path;
        if (folder.info.objectFormat == kFormatAssociation) {
            result = ListFolder(session, folder.info.storageId, folder.handle, folder.path,
                                parsed.Has("-R"), objects);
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

int RunPut(const Options& options, const Arguments& arguments) {
    if (arguments.empty() || arguments.size() > 2) {
        return UsageError("put takes a FILE and at most one folder");
    }
    const std::string& file = arguments[0];
    uintmax_t size = 0;
    if (!ReadableFile(file, size)) {
        return kExitFailure;
    }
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
        storage = folder.info.storageId;
        parent = folder.handle;
        folderPath = folder.path;
    }
    ObjectInfo info;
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
    const std::string target = folderPath + info.filename;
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
    result = session.client()->SendObject(session.handle(), info.objectCompressedSize,
                                          stream.table(), TRANSFER_CHUNKED);
    bar.Finish();
    if (result != VX_OK) {
        ReportFailure("cannot upload " + file, result);
        return kExitFailure;
    }
    Say(options, "%s -> %s (handle %u, %u bytes)\n", file.c_str(), target.c_str(),
        static_cast<unsigned>(handle), static_cast<unsigned>(info.objectCompressedSize));
    return kExitSuccess;
}

int RunProtect(const Options& options, const Arguments& arguments) {
    if (arguments.size() != 2 || (arguments[1] != "on" && arguments[1] != "off")) {
        return UsageError("protect takes a HANDLE or PATH and 'on' or 'off'");
    }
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
    Say(options, "%s: %s\n", object.path.c_str(), on ? "read-only" : "writable");
    return kExitSuccess;
}

}  // namespace vxcam
