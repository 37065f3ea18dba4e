// Prints the first camera's events for a while:  watch_events [SECONDS] [--capture]
// (10 seconds by default; --capture first takes a picture, whose events then arrive).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "zivodizu/names.h"
#include "zivodizu/sources.h"
#include "zivodizu/zivodizu.h"

// Runs on the session's listener thread, once per event; the result goes back to the camera.
static uint32_t ZV_CDECL OnEvent(uint32_t code, const void* data, uint32_t length, uintptr_t) {
    const char* name = zivodizu::EventName(code);
    std::printf("event 0x%04X %s", static_cast<unsigned>(code), name ? name : "(vendor)");
    for (uint32_t at = 0; at + 4 <= length; at += 4) {  // PTP's event parameters: 32 bits each
        uint32_t parameter = 0;
        std::memcpy(&parameter, static_cast<const unsigned char*>(data) + at, 4);
        std::printf(" 0x%08X", static_cast<unsigned>(parameter));
    }
    std::printf("\n");
    std::fflush(stdout);
    return VX_OK;
}

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    const bool capture = argc > 2 && std::strcmp(argv[2], "--capture") == 0;
    vxCPTPClient* client = nullptr;
    SessionHandle session = nullptr;
    std::vector<SourceRecord> cameras;
    uint32_t result = Get_vxCPTPClient(&client);
    if (result == VX_OK && (result = zivodizu::EnumerateSources(client, cameras)) == VX_OK) {
        result = cameras.empty() ? VX_ERR_INVALID_ARGUMENT
                                 : client->OpenSession(&cameras[0], &OnEvent, 0, &session, nullptr);
    }
    if (result == VX_OK && capture) {
        result = client->InitiateCapture(session, 0, 0);  // the first writable storage, BMP
    }
    if (result != VX_OK) {
        std::fprintf(stderr, "cannot watch the first camera: %s\n",
                     zivodizu::DescribeResult(result).c_str());
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    client->CloseSession(session);
    Free_vxCPTPClient(client);
    return 0;
}
