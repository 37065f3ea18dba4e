// A client process for the fault tests: it opens a session on the camera that the test's
// configuration names (the runtime directory and the configuration come from the environment)
// and starts a transfer whose stream stalls after its first chunk, so that the test can kill
// the process in the middle of it. It prints "transferring" on its standard output once the
// first chunk has passed. Or it enumerates with the settings file and model-data library of
// FOLDER (ending in a separator) and prints "result=R count=N" with the enumeration's result and
// source count.
//
//   fault_client_helper download OBJECT-HANDLE SIZE
//   fault_client_helper upload FILE-NAME SIZE
//   fault_client_helper enumerate FOLDER
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/ptp_client.h"
#include "client/socket_library.h"
#include "module/settings.h"
#include "platform/module.h"
#include "zivodizu/records.h"

namespace {

// Tells the test that the transfer is under way, then stalls until the process is killed.
void Stall() {
    std::fputs("transferring\n", stdout);
    std::fflush(stdout);
    while (true) {
        pause();
    }
}

uint32_t ZV_CDECL Open(uintptr_t, uint32_t, uint32_t* error) {
    *error = 0;
    return 0;
}
uint32_t ZV_CDECL Close(uintptr_t, uint32_t* error) {
    *error = 0;
    return 0;
}
uint32_t ZV_CDECL Write(uintptr_t, const void*, uint32_t*, uint32_t* error) {
    *error = 0;
    Stall();
    return 0;
}
uint32_t ZV_CDECL Read(uintptr_t context, void* buffer, uint32_t* length, uint32_t* error) {
    auto& reads = *reinterpret_cast<int*>(context);
    if (++reads == 2) {
        Stall();
    }
    std::memset(buffer, 0x42, *length);
    *error = 0;
    return 0;
}
uint32_t ZV_CDECL NoEvent(uint32_t, const void*, uint32_t, uintptr_t) {
    return 0;
}
uint32_t ZV_CDECL Discard(uintptr_t, const void*, uint32_t*, uint32_t* error) {
    *error = 0;
    return 0;
}

int Enumerate(const char* folder) {
    zv::CPTPClient client(zv::ReadSettingsFile, folder, zv::SystemSocketLibrary());
    if (client.Initialise() != zv::VX_OK) {
        return 1;
    }
    StreamTable stream{};
    stream.progressKind = kProgressNone;
    stream.open = Open;
    stream.close = Close;
    stream.write = Discard;
    uint32_t count = 0;
    const uint32_t result = client.EnumSources(&count, &stream);
    std::printf("result=%u count=%u\n", result, count);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "enumerate") == 0) {
        return Enumerate(argv[2]);
    }
    if (argc != 4) {
        std::fputs("usage: fault_client_helper download|upload OBJECT SIZE | enumerate FOLDER\n",
                   stderr);
        return 2;
    }
    const std::string mode = argv[1];
    const uint32_t size = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 0));
    std::string path;
    if (!zv::platform::GetOwnModulePath(path)) {
        return 1;
    }
    zv::CPTPClient client(zv::ReadSettingsFile, zv::platform::FolderOf(path),
                          zv::SystemSocketLibrary());
    if (client.Initialise() != zv::VX_OK) {
        return 1;
    }
    SourceRecord source{};
    std::strcpy(source.modelName, "VX-100");
    source.portKind = 1;
    source.portParameter = 1;
    const char16_t port[] = u"usb\\VX100-0001";
    std::memcpy(source.portName, port, sizeof port);
    SessionHandle session = nullptr;
    if (client.OpenSession(&source, NoEvent, 0, &session, nullptr) != 0) {
        return 1;
    }
    int reads = 0;
    StreamTable stream{};
    stream.context = reinterpret_cast<uintptr_t>(&reads);
    stream.progressKind = kProgressNone;
    stream.open = Open;
    stream.close = Close;
    stream.read = Read;
    stream.write = Write;
    if (mode == "download") {
        const uint32_t object = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 0));
        static_cast<void>(client.GetObject(session, object, size, &stream, 0));
    } else {
        // An ObjectInfoRecord: format (offset 4), size (8), name (52: length byte and text).
        ObjectInfoRecord info{};
        const std::string name = argv[2];
        info.bytes[5] = 0x30;
        std::memcpy(info.bytes + 8, &size, sizeof size);
        info.bytes[52] = static_cast<uint8_t>(name.size());
        std::memcpy(info.bytes + 53, name.c_str(), name.size() + 1);
        uint32_t storage = 0;
        uint32_t parent = 0;
        uint32_t object = 0;
        if (client.SendObjectInfo(session, 0, 0, &info, &storage, &parent, &object) != 0) {
            return 1;
        }
        static_cast<void>(client.SendObject(session, size, &stream, 0));
    }
    return 1;  // the transfer ended without stalling
}
