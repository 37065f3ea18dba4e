#include "core/server_log.h"

#include <cstdio>
#include <mutex>

#include "platform/errors.h"

namespace zv::server {

void LogLine(const std::string& text) {
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    std::fprintf(stderr, "camera server: %s\n", text.c_str());
    std::fflush(stderr);
}

std::string ErrorText(uint32_t error) {
    const char* meaning = nullptr;
    switch (error) {
        case platform::kErrorTooManyOpenFiles:
        case platform::kWsaTooManySockets:
            meaning = "too many open files";
            break;
        case platform::kErrorNotEnoughMemory:
        case platform::kWsaNoBufferSpace:
            meaning = "out of memory";
            break;
        case platform::kErrorNoSystemResources:
            meaning = "out of system resources";
            break;
        default:
            break;
    }
    const std::string number = "error " + std::to_string(error);
    return meaning == nullptr ? number : std::string(meaning) + " (" + number + ")";
}

}  // namespace zv::server
