// The server's configuration text: what it accepts and what it refuses, with the line at fault.
#include <gtest/gtest.h>

#include "server_config.h"

namespace zv::server {
namespace {

TEST(ServerConfigTest, ReadsEveryKeyWithCommentsBlanksAndTheServerSection) {
    const char* text =
        "# test server\n"
        "publish-delay-ms = 250\n"
        "\n"
        "[server]\n"
        "; the handshake\n"
        "  handshake-version=0x01000002  \r\n"
        "handshake-status = 6\n"
        "publish = no\n"
        "server-error = 0x7\n"
        "server-error-at = line-request\n"
        "exit-after-ms = 4000000000\n"
        "idle-exit-ms = 0\n"
        "ack-timeout-ms = 10";
    ServerConfig config;
    std::string error;
    ASSERT_TRUE(ParseServerConfig(text, config, error)) << error;
    EXPECT_EQ(config.publishDelayMs, 250u);
    EXPECT_EQ(config.handshakeVersion, 0x01000002u);
    EXPECT_EQ(config.handshakeStatus, 6u);
    EXPECT_FALSE(config.publish);
    EXPECT_EQ(config.serverError, 7u);
    EXPECT_EQ(config.serverErrorAt, ServerErrorTrigger::kLineRequest);
    EXPECT_EQ(config.exitAfterMs, 4000000000u);
    EXPECT_EQ(config.idleExitMs, 0u);
    EXPECT_EQ(config.ackTimeoutMs, 10u);
}

TEST(ServerConfigTest, AnEmptyTextGivesTheDefaults) {
    ServerConfig config;
    config.idleExitMs = 1;
    std::string error;
    ASSERT_TRUE(ParseServerConfig("", config, error));
    EXPECT_TRUE(config.publish);
    EXPECT_EQ(config.idleExitMs, 60000u);
    EXPECT_EQ(config.handshakeVersion, 0x01000001u);
    EXPECT_EQ(config.serverErrorAt, ServerErrorTrigger::kStart);
}

TEST(ServerConfigTest, RefusesMalformedTextNamingTheLine) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"idle-exit-ms", "line 1: expected key = value"},
        {"\n[cameras]\n", "line 2: unknown section [cameras]"},
        {"idle-exit = 5", "line 1: unknown key idle-exit"},
        {"idle-exit-ms = 5\nidle-exit-ms = 6", "line 2: repeated key idle-exit-ms"},
        {"idle-exit-ms = 4294967296", "line 1: bad value for idle-exit-ms: 4294967296"},
        {"idle-exit-ms = -1", "line 1: bad value for idle-exit-ms: -1"},
        {"idle-exit-ms = 12ms", "line 1: bad value for idle-exit-ms: 12ms"},
        {"handshake-status = 0x", "line 1: bad value for handshake-status: 0x"},
        {"publish = maybe", "line 1: bad value for publish: maybe"},
        {"server-error-at = later", "line 1: bad value for server-error-at: later"},
    };
    for (const auto& c : cases) {
        ServerConfig config;
        config.idleExitMs = 1;
        std::string error;
        EXPECT_FALSE(ParseServerConfig(c.text, config, error)) << c.text;
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(config.idleExitMs, 1u) << "a refused text changes nothing";
    }
}

}  // namespace
}  // namespace zv::server
