// The server's configuration text: what it accepts and what it refuses, with the line at fault.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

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

TEST(ServerConfigTest, ReadsCamerasWithTheirPropertiesDescriptorsFaultsAndEvents) {
    const char* text =
        "idle-exit-ms = 5\n"
        "[camera]\n"
        "model = VX-100\n"
        "port = usb\\Kamera-\xC3\xBC\n"
        "port-kind = 4\n"
        "port-parameter = 1\n"
        "storage = /srv/photos\n"
        "poll-ms = 50\n"
        "property = 0xD02F u32 4096\n"
        "property = 0x5003 str  a text  \n"
        "property = 0x5001 i16 -32768\n"
        "descriptor-count = 3\n"
        "descriptor = 2 0x7FFFFFFF\n"
        "descriptor = 0 1\n"
        "open-result = 0x2019\nopen-delay-ms = 1\nlines-fail = 2\nsession-open-result = 3\n"
        "register-result = 4\nclose-result = 5\nresponse-delay-ms = 6\nend-marker = no\n"
        "event-reply-timeout-ms = 7\n"
        "[event]\ncode = 0x4006\ndata = 2E D0 00 00\nafter-ms = 100\n"
        "[event]\ncode = 0x4002\nlength = 3\n"
        "[server]\n"
        "publish = no\n"
        "[camera]\nmodel = VX-200\nport = COM1\n";
    ServerConfig config;
    std::string error;
    ASSERT_TRUE(ParseServerConfig(text, config, error)) << error;
    EXPECT_EQ(config.idleExitMs, 5u);
    EXPECT_FALSE(config.publish);
    ASSERT_EQ(config.cameras.size(), 2u);
    const CameraConfig& camera = config.cameras[0];
    EXPECT_EQ(camera.model, "VX-100");
    EXPECT_EQ(camera.port, u"usb\\Kamera-\u00FC");
    EXPECT_EQ(camera.portKind, 4u);
    EXPECT_EQ(camera.portParameter, 1u);
    EXPECT_EQ(camera.storage, "/srv/photos");
    EXPECT_EQ(camera.pollMs, 50u);
    // In code order, with the defaults of the properties not given.
    const std::vector<std::pair<uint16_t, std::vector<uint8_t>>> properties = {
        {0x5001, {0x00, 0x80}},
        {0x5003, {6, 'a', ' ', 't', 'e', 'x', 't', 0}},
        {0xD02E, {0x00, 0x00, 0x10, 0x00}},
        {0xD02F, {0x00, 0x10, 0x00, 0x00}},
        {0xD030, {0x00, 0x06, 0x00, 0x00}},
    };
    ASSERT_EQ(camera.properties.size(), properties.size());
    for (size_t i = 0; i < properties.size(); ++i) {
        EXPECT_EQ(camera.properties[i].code, properties[i].first);
        EXPECT_EQ(camera.properties[i].bytes, properties[i].second) << i;
    }
    EXPECT_EQ(camera.properties[0].dataType, kTypeInt16);
    EXPECT_EQ(camera.properties[1].dataType, kTypeString);
    EXPECT_EQ(camera.descriptorCount, 3u);
    ASSERT_EQ(camera.descriptors.size(), 2u);
    EXPECT_EQ(camera.descriptors[0].index, 2u);
    EXPECT_EQ(camera.descriptors[0].value, 0x7FFFFFFFu);
    EXPECT_EQ(camera.openResult, 0x2019u);
    EXPECT_EQ(camera.openDelayMs, 1u);
    EXPECT_EQ(camera.linesFail, 2u);
    EXPECT_EQ(camera.sessionOpenResult, 3u);
    EXPECT_EQ(camera.registerResult, 4u);
    EXPECT_EQ(camera.closeResult, 5u);
    EXPECT_EQ(camera.responseDelayMs, 6u);
    EXPECT_FALSE(camera.endMarker);
    EXPECT_EQ(camera.eventReplyTimeoutMs, 7u);
    // Events in the order they fall due.
    ASSERT_EQ(camera.events.size(), 2u);
    EXPECT_EQ(camera.events[0].code, 0x4002u);
    EXPECT_EQ(camera.events[0].length, 3u);
    EXPECT_EQ(camera.events[1].code, 0x4006u);
    EXPECT_EQ(camera.events[1].data, (std::vector<uint8_t>{0x2E, 0xD0, 0x00, 0x00}));
    EXPECT_EQ(camera.events[1].afterMs, 100u);
    EXPECT_FALSE(camera.events[1].length.has_value());

    const CameraConfig& plain = config.cameras[1];
    EXPECT_EQ(plain.portKind, 1u);
    EXPECT_EQ(plain.descriptorCount, 40u);
    EXPECT_TRUE(plain.endMarker);
    EXPECT_EQ(plain.properties.size(), 3u);
    EXPECT_TRUE(plain.events.empty());
}

TEST(ServerConfigTest, RefusesMalformedCamerasAndEvents) {
    const std::string camera = "[camera]\nmodel = M\nport = P\n";
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"[camera]\nmodel = M\n", "line 1: [camera] needs a model and a port"},
        {"[camera]\nport = P\n[server]\n", "line 1: [camera] needs a model and a port"},
        {"[event]\ncode = 1\n", "line 1: [event] outside a [camera]"},
        {camera + "[server]\n[event]\ncode = 1\n", "line 5: [event] outside a [camera]"},
        {camera + "[event]\ndata = 00\n", "line 4: [event] needs a code"},
        {camera + "model = N\n", "line 4: repeated key model"},
        {"[camera]\nmodel = " + std::string(32, 'M') + "\n",
         "line 2: bad value for model: " + std::string(32, 'M')},
        {"[camera]\nport = " + std::string(128, 'P') + "\n",
         "line 2: bad value for port: " + std::string(128, 'P')},
        {"[camera]\nport = \xC3\n", "line 2: bad value for port: \xC3"},
        {"[camera]\nport = \xED\xA0\x80\n", "line 2: bad value for port: \xED\xA0\x80"},
        {camera + "property = 0xD02E u32 1\nproperty = 0xD02E u16 2\n",
         "line 5: repeated property 0xD02E"},
        {camera + "property = 0x10000 u8 1\n", "line 4: bad value for property: 0x10000 u8 1"},
        {camera + "property = 0x5001 u8 256\n", "line 4: bad value for property: 0x5001 u8 256"},
        {camera + "property = 0x5001 i8 -129\n", "line 4: bad value for property: 0x5001 i8 -129"},
        {camera + "property = 0x5001 u32 -1\n", "line 4: bad value for property: 0x5001 u32 -1"},
        {camera + "property = 0x5001 f32 1\n", "line 4: bad value for property: 0x5001 f32 1"},
        {camera + "property = 0x5001 str " + std::string(255, 's') + "\n",
         "line 4: bad value for property: 0x5001 str " + std::string(255, 's')},
        {camera + "descriptor = 65535 1\n", "line 4: bad value for descriptor: 65535 1"},
        {camera + "descriptor = 1 0x80000000\n", "line 4: bad value for descriptor: 1 0x80000000"},
        {camera + "descriptor = 1 2\ndescriptor = 1 3\n", "line 5: repeated descriptor entry 1"},
        {camera + "descriptor-count = 65536\n", "line 4: bad value for descriptor-count: 65536"},
        {camera + "poll-ms = 0\n", "line 4: bad value for poll-ms: 0"},
        {camera + "end-marker = 1\n", "line 4: bad value for end-marker: 1"},
        {camera + "[event]\ncode = 1\ndata = 0\n", "line 6: bad value for data: 0"},
        {camera + "[event]\ncode = 1\ndata = 0g\n", "line 6: bad value for data: 0g"},
        {camera + "[event]\ncode = 1\ncolour = red\n", "line 6: unknown key colour"},
        {camera + "[camera]\nmodel = M\nport = X\\P\n",
         "line 4: another camera has the session name M_P"},
    };
    for (const auto& c : cases) {
        ServerConfig config;
        std::string error;
        EXPECT_FALSE(ParseServerConfig(c.text, config, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(ServerConfigTest, TakesRelativeStorageFoldersFromTheFilesFolder) {
    std::random_device seed;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("zv-config-" + std::to_string(seed()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "camera_server.cfg";
    std::ofstream(file) << "[camera]\nmodel = M\nport = P\nstorage = photos\n"
                           "[camera]\nmodel = N\nport = P\nstorage = "
                        << (folder / "abs").string() << "\n";
    ServerConfig config;
    std::string error;
    ASSERT_TRUE(LoadServerConfig(file.string(), true, config, error)) << error;
    ASSERT_EQ(config.cameras.size(), 2u);
    EXPECT_EQ(std::filesystem::path(config.cameras[0].storage), folder / "photos");
    EXPECT_EQ(std::filesystem::path(config.cameras[1].storage), folder / "abs");
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace zv::server
