/*
 * Extracts the port from the line a standalone camera server prints, giving 0 for a line without
 * the expected start or a usable number.
 */
#include "standalone_server.h"

#include <cstdlib>

namespace zv::test {

uint16_t ListeningPort(const std::string& line) {
    constexpr char kListeningOn[] = "camera server: listening on ";
    if (line.rfind(kListeningOn, 0) != 0) {
        return 0;
    }
    // The prefix holds a colon too, so the last one is taken.
    const size_t colon = line.rfind(':');
    if (colon == std::string::npos || colon + 1 >= line.size()) {
        return 0;
    }
    const unsigned long port = std::strtoul(line.c_str() + colon + 1, nullptr, 10);
    return port > 0 && port <= 0xFFFF ? static_cast<uint16_t>(port) : 0;
}

}  // namespace zv::test
