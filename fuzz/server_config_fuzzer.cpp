// The server's configuration file: arbitrary text through the parser.
#include <cstdint>
#include <string>
#include <string_view>

#include "server_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zv::server::ServerConfig config;
    std::string error;
    (void)zv::server::ParseServerConfig(std::string_view(reinterpret_cast<const char*>(data), size),
                                        config, error);
    return 0;
}
