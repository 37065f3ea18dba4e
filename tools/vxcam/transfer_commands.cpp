// get, rm and thumb.
#include <cstdio>
#include <string>
#include <vector>

#include "camera_commands.h"
#include "camera_session.h"
#include "command_line.h"
#include "download.h"
#include "file_names.h"
#include "interrupt.h"
#include "selection.h"
#include "zivodizu/codes.h"
#include "zivodizu/datasets.h"
#include "zivodizu/streams.h"

namespace vxcam {
namespace {

using Value = OptionSpec::Value;

// The usual file extension of a thumbnail's format.
const char* ThumbExtension(uint16_t format) {
    // A format that is not listed still gets an extension, so a thumbnail can be saved whatever
    // its format.
    switch (format) {
        case 0x3801:  // EXIF/JPEG
        case 0x3808:  // JFIF
            return "jpg";
        case 0x3804:
            return "bmp";
        case 0x3807:
            return "gif";
        case 0x380B:
            return "png";
        case 0x380D:
            return "tif";
        default:
            return "bin";
    }
}

// Asks on the terminal whether to delete the objects; false unless the answer starts with y.
bool Confirm(const std::vector<Selected>& selected) {
    for (const Selected& one : selected) {
        std::fprintf(stderr, "  %s\n", one.object.path.c_str());
    }
    std::fprintf(stderr, "vxcam: delete these %zu objects? [y/N] ", selected.size());
    std::fflush(stderr);
    char answer[16] = {};
    // The end of input counts as a no; the newline ends the prompt's line, which no typed Enter
    // has done.
    if (std::fgets(answer, sizeof answer, stdin) == nullptr) {
        std::fputc('\n', stderr);
        return false;
    }
    // The first character decides: "yes" confirms, while an empty line or a leading space does
    // not.
    return answer[0] == 'y' || answer[0] == 'Y';
}

}  // namespace

// Checks the options first, then opens the camera, turns the words into a list of objects and
// hands that list to one Downloader. The mistakes that can be seen from the command line alone are
// thus reported without touching the camera.
int RunGet(const Options& options, const Arguments& arguments) {
    CommandLine line;
    if (!ParseCommandLine(arguments,
                          WithNamingOptions({{"-o", Value::kRequired, "a file name"},
                                             {"-d", Value::kRequired, "a folder"},
                                             {"-R"},
                                             {"--all"},
                                             {"--resume"}}),
                          line)) {
        return kExitUsage;
    }
    const bool all = line.Has("--all");
    if (line.words.empty() && !all) {
        return UsageError("get takes one or more objects, or --all");
    }
    DownloadSettings settings;
    if (!ReadNamingOptions(line, settings)) {
        return kExitUsage;
    }
    settings.file = line.Value("-o");
    settings.folder = line.Value("-d");
    settings.resume = line.Has("--resume");
    settings.progress = WantsProgress(options);
    settings.quiet = options.quiet;
    // The hint for continuing is the user's own command with --resume added, unless it is there
    // already.
    Arguments again = options.invocation;
    if (!settings.resume) {
        again.push_back("--resume");
    }
    settings.again = CommandText(again);
    if (line.Has("-o") && line.Has("-d")) {
        return UsageError("-o names one object's file, -d the folder for them: not both");
    }
    if (settings.file == "-" && settings.resume) {
        return UsageError("-o - writes to standard output, which --resume cannot continue");
    }
    CameraSession session;
    if (const int opened = session.Open(options.camera); opened != kExitSuccess) {
        return opened;
    }
    std::vector<Selected> selected;
    SelectionRules rules;
    rules.recursive = line.Has("-R");
    rules.all = all;
    if (const int status = SelectObjects(session, line.words, rules, selected);
        status != kExitSuccess) {
        return status;
    }
    // This can be checked only after the selection, because a single word may stand for several
    // objects. An empty selection is refused here as well.
    if (line.Has("-o") && selected.size() != 1) {
        return UsageError("-o names the file of one object, and these are " +
                          std::to_string(selected.size()) + "; -d FOLDER takes several");
    }
    // Summed in 64 bits, as a card full of pictures can exceed 4 GiB.
    uint64_t total = 0;
    for (const Selected& one : selected) {
        total += one.object.info.objectCompressedSize;
    }
    CatchInterrupts();
    Downloader downloader(session, settings, selected.size(), total);
    const int status = downloader.DownloadAll(selected);
    // Failures are what remains: of 5 selected, 3 downloaded and 1 skipped leave 1 failed. After
    // an interrupt the objects not yet reached would be counted as failed, so no summary is
    // printed.
    if (selected.size() > 1 && status != kExitInterrupted) {
        Say(options, "%zu downloaded, %zu skipped, %zu failed\n", downloader.downloaded(),
            downloader.skipped(), selected.size() - downloader.downloaded() - downloader.skipped());
    }
    return status;
}

// Selects everything before deleting anything, so when the selection fails the camera is left
// unchanged.
int RunRm(const Options& options, const Arguments& arguments) {
    CommandLine line;
    if (!ParseCommandLine(arguments, {{"-y"}}, line)) {
        return kExitUsage;
    }
    if (line.words.empty()) {
        return UsageError("rm takes one or more objects");
    }
    CameraSession session;
    if (const int opened = session.Open(options.camera); opened != kExitSuccess) {
        return opened;
    }
    std::vector<Selected> selected;
    SelectionRules rules;
    // Unlike get, which leaves this rule at its default, rm sets it for its selection.
    rules.folders = true;
    if (const int status = SelectObjects(session, line.words, rules, selected);
        status != kExitSuccess) {
        return status;
    }
    // A single object is deleted without asking; the question protects against a selection that is
    // wider than expected.
    if (selected.size() > 1 && !line.Has("-y") && !Confirm(selected)) {
        std::fprintf(stderr, "vxcam: nothing deleted\n");
        // Declining gives a failure status, so a script can tell that the objects are still there.
        return kExitFailure;
    }
    int status = kExitSuccess;
    for (const Selected& one : selected) {
        const uint32_t result =
            session.client()->DeleteObject(session.handle(), one.object.handle, 0);
        if (result != VX_OK) {
            ReportFailure("cannot delete " + one.object.path, result);
            // One failure does not stop the others from being deleted, but it does decide the exit
            // status.
            status = kExitFailure;
            continue;
        }
        Say(options, "deleted %s\n", one.object.path.c_str());
    }
    return status;
}

// Finds one object, reads its thumbnail into memory and then writes it to a file in one go.
int RunThumb(const Options& options, const Arguments& arguments) {
    CommandLine line;
    if (!ParseCommandLine(arguments, {{"-o", Value::kRequired, "a file name"}}, line)) {
        return kExitUsage;
    }
    if (line.words.size() != 1) {
        return UsageError("thumb takes one object");
    }
    CameraSession session;
    if (const int opened = session.Open(options.camera); opened != kExitSuccess) {
        return opened;
    }
    CameraObject object;
    if (const int found = FindObject(session, line.words[0], object); found != kExitSuccess) {
        return found;
    }
    std::string file = line.Value("-o");
    if (file.empty()) {
        const std::string name = LocalName(object.info.filename);
        const size_t dot = name.find_last_of('.');
        // The thumbnail's own format gives the extension: IMG_1.CR2 with a JPEG thumbnail becomes
        // IMG_1_thumb.jpg. A dot in first place is part of the name, so .raw becomes
        // .raw_thumb.jpg.
        file = (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + "_thumb." +
               ThumbExtension(object.info.thumbFormat);
    }
    // Held in memory so that a failed read neither creates a file nor overwrites an existing one.
    zivodizu::VectorStream stream;
    const uint32_t result =
        session.client()->GetThumb(session.handle(), object.handle, stream.table());
    if (result != VX_OK) {
        ReportFailure("cannot read the thumbnail of " + object.path, result);
        return kExitFailure;
    }
    const std::vector<unsigned char>& bytes = stream.bytes();
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) {
        std::perror(("vxcam: cannot write " + file).c_str());
        return kExitFailure;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // Buffered data may reach the disk only on closing, so its result counts too. The close stands
    // first in the condition so that it also happens after a short write.
    if (std::fclose(out) != 0 || !written) {
        std::perror(("vxcam: cannot write " + file).c_str());
        return kExitFailure;
    }
    Say(options, "%s -> %s (thumbnail, %zu bytes)\n", object.path.c_str(), file.c_str(),
        bytes.size());
    return kExitSuccess;
}

}  // namespace vxcam
