// A second client process for the transport's integration tests.
//
//   transport_attach_helper attach HOLD-MS
//       opens the control channel, prints "RESULT COMMAND-ID MAIN-ID", keeps
//       the channel open for HOLD-MS, closes it and ends.
//   transport_attach_helper open-once [no-program-files]
//       opens the control channel and prints "RESULT BLOCK-READ": the result,
//       then the result of reading the control block by name afterwards (2 once
//       no handle keeps it); with no-program-files the program-files folder
//       cannot be found.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/shared_memory.h"
#include "platform/time.h"
#include "transport/control_block.h"
#include "transport/install.h"
#include "transport/mailslot_control_channel.h"

int main(int argc, char** argv) {
    using namespace zv;
    if (argc < 2) {
        std::fprintf(
            stderr,
            "usage: transport_attach_helper attach HOLD-MS | open-once [no-program-files]\n");
        return 2;
    }
    if (argc == 3 && std::strcmp(argv[2], "no-program-files") == 0) {
        SetProgramFilesMissingForTesting(true);
    }
    CMailslotControlChannel channel;
    platform::SharedMemoryHandle raw = nullptr;
    const uint32_t result = channel.Open(nullptr, kControlChannelName, &raw, Remote::kNo).value();
    const platform::SharedMemory control(raw);
    if (std::strcmp(argv[1], "attach") == 0 && argc == 3) {
        uint32_t mainId = 0;
        if (result == 0) {
            (void)ReadFileMap(control.Get(), "", kSlotServerMailslotId, &mainId);
        }
        std::printf("%u %u %u\n", result, channel.ids().command, mainId);
        std::fflush(stdout);
        platform::SleepMs(static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)));
        return channel.Close() == zv::VX_OK ? 0 : 1;
    }
    if (std::strcmp(argv[1], "open-once") == 0) {
        uint32_t value = 0;
        const uint32_t read =
            ReadFileMap(nullptr, GetControlBlockName(kControlChannelName), 0, &value).value();
        std::printf("%u %u\n", result, read);
        return 0;
    }
    std::fprintf(stderr, "transport_attach_helper: unknown mode %s\n", argv[1]);
    return 2;
}
