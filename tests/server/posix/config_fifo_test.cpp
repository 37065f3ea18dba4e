// A FIFO named as the server's configuration: refused at once, where reading it would wait for a
// writer for ever.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>

#include "server_config.h"

namespace zv::server {
namespace {

TEST(ServerConfigFifoTest, RefusesAFifoWithoutWaitingForAWriter) {
    std::random_device seed;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("zv-config-" + std::to_string(seed()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path path = folder / "camera_server.cfg";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    for (const bool required : {true, false}) {
        ServerConfig config;
        std::string error;
        EXPECT_FALSE(LoadServerConfig(path.string(), required, config, error)) << required;
        EXPECT_EQ(error, path.string() + " is not a regular file");
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace zv::server
