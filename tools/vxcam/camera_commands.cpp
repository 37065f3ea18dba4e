/*
 * Lists the cameras in one pass: check the arguments, open the library, enumerate the sources,
 * print them. The records go to stdout, as JSON or as a tab-separated table, and failures go to
 * stderr, so a failed run leaves stdout empty. An empty list of cameras is a success.
 */
#include "camera_commands.h"

#include <cstdio>

#include "client.h"
#include "json_writer.h"
#include "library_files.h"
#include "result_text.h"
#include "runtime_folder.h"
#include "sources.h"
#include "zivodizu/codes.h"
#include "zivodizu/sources.h"

namespace vxcam {
namespace {

void Fail(const std::string& what, uint32_t result) {
    std::fprintf(stderr, "vxcam: %s: %s\n", what.c_str(), DescribeResult(result).c_str());
    // The second line appears only for results that RuntimeFolderHint has advice on; an empty hint
    // prints nothing.
    if (const std::string hint = RuntimeFolderHint(result); !hint.empty()) {
        std::fprintf(stderr, "%s\n", hint.c_str());
    }
}

// Opens the library and enumerates; false after reporting why not.
bool ListSources(Client& client, std::vector<SourceRecord>& records) {
    const uint32_t opened = client.Open();
    if (opened != VX_OK) {
        // A failed opening has its own report; Fail serves the calls made after it.
        ReportInitialisationFailure(opened);
        return false;
    }
    const uint32_t listed = zivodizu::EnumerateSources(client.get(), records);
    if (listed != VX_OK) {
        Fail("cannot list the cameras", listed);
        return false;
    }
    return true;
}

}  // namespace

int RunList(const Options& options, const Arguments& arguments) {
    // Checked before the client exists, so a usage error never opens the library.
    if (!arguments.empty()) {
        std::fprintf(stderr, "vxcam: list takes no arguments\n");
        return kExitUsage;
    }
    Client client;
    std::vector<SourceRecord> records;
    if (!ListSources(client, records)) {
        return kExitFailure;
    }
    if (options.json) {
        JsonWriter json;
        json.BeginArray();
        // The number is the zero-based index in enumeration order, the same in both output forms:
        // the first camera is 0.
        for (size_t i = 0; i < records.size(); ++i) {
            json.BeginObject()
                .Key("number")
                .Number(uint64_t{i})
                .Key("model")
                .String(zivodizu::SourceModel(records[i]))
                .Key("port")
                .String(zivodizu::SourcePort(records[i]))
                .Key("portKind")
                .Number(uint64_t{records[i].portKind})
                .EndObject();
        }
        std::fputs(json.EndArray().Text().c_str(), stdout);
        return kExitSuccess;
    }
    // The number is what --camera takes; the port kind is the source record's.
    std::fprintf(stdout, "number\tmodel\tport\tport kind\n");
    for (size_t i = 0; i < records.size(); ++i) {
        std::fprintf(stdout, "%s\n", ListLine(static_cast<uint32_t>(i), records[i]).c_str());
    }
    return kExitSuccess;
}

}  // namespace vxcam
