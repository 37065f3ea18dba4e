// Downloads one object of the first camera into the current folder, with a progress line:
//   download_object [NAME]    NAME: the object's file name; without it, the first file.
#include <cstdio>
#include <vector>

#include "zivodizu/datasets.h"
#include "zivodizu/names.h"
#include "zivodizu/sources.h"
#include "zivodizu/streams.h"
#include "zivodizu/zivodizu.h"

// Gets a client, opens a session on the first camera found, lists the object handles and walks
// them until one file matches, then writes that object out under its own file name. The first
// match ends the program whether or not its transfer succeeds, and running out of handles is
// reported as a failure. An object whose information cannot be read or decoded is passed over,
// while other failures go through Fail, which supplies the exit status 1.
static int Fail(const char* what, uint32_t result) {
    std::fprintf(stderr, "cannot %s: %s\n", what, zivodizu::DescribeResult(result).c_str());
    return 1;
}

int main(int argc, char** argv) {
    vxCPTPClient* client = nullptr;
    SessionHandle session = nullptr;
    std::vector<SourceRecord> cameras;
    uint32_t result = Get_vxCPTPClient(&client);
    if (result != VX_OK || (result = zivodizu::EnumerateSources(client, cameras)) != VX_OK) {
        return Fail("list the cameras", result);
    }
    // The empty test comes first, so cameras[0] is touched only when it exists.
    if (cameras.empty() ||
        (result = client->OpenSession(&cameras[0], nullptr, 0, &session, nullptr)) != VX_OK) {
        return Fail("open a session on the first camera", result);
    }
    // Every object of every storage: a list of handles, then each one's information.
    zivodizu::VectorStream list;
    std::vector<uint32_t> handles;
    result = client->GetObjectHandles(session, zivodizu::kAllStorages, zivodizu::kAllFormats,
                                      zivodizu::kAllObjects, list.table());
    if (result != VX_OK || !zivodizu::DecodeIdList(list.bytes(), handles)) {
        return Fail("list the objects", result);
    }
    for (const uint32_t handle : handles) {
        ObjectInfoRecord record;
        zivodizu::ObjectInfo info;
        if (client->GetObjectInfo(session, handle, &record) != VX_OK ||
            !zivodizu::DecodeObjectInfo(record, info) ||
            info.objectFormat == zivodizu::kFormatAssociation ||
            (argc > 1 && info.filename != argv[1])) {
            continue;
        }
        zivodizu::FileStream file(info.filename);
        // The callback holds info by reference, which works because GetObject is called within the
        // same pass of the loop.
        file.SetProgress([&info](uint32_t percent, uint64_t bytes) {
            std::printf("%s: %3u%%, %llu bytes\n", info.filename.c_str(), percent,
                        static_cast<unsigned long long>(bytes));
            return 0u;  // anything else stops the transfer
        });
        result = client->GetObject(session, handle, info.objectCompressedSize, file.table(),
                                   TRANSFER_CHUNKED);
        // The session is closed before its client is freed, and result still holds the transfer's
        // outcome for the exit status.
        client->CloseSession(session);
        Free_vxCPTPClient(client);
        return result == VX_OK ? 0 : Fail("download the object", result);
    }
    return Fail("find the object", 0x2009);
}
