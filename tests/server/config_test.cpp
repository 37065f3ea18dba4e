// The server's configuration text: what it accepts and what it refuses, with the line at fault.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "backend/property_records.h"
#include "device/device_backend.h"
#include "server_config.h"

namespace zv::server {
namespace {

// Feeds configuration texts to ParseServerConfig and files to LoadServerConfig, then compares the
// resulting fields or the exact error message. Lines before any section and those under [server]
// set the server's own keys; each [camera] starts a new entry, and the [event], [vendor] and
// [steps] sections after it belong to that camera. A bad value is reported at its own line, while
// a section that lacks a key or contradicts itself is reported at its header. Loading a file adds
// the treatment of missing files and folders and resolves relative paths.
TEST(ServerConfigTest, ReadsEveryKeyWithCommentsBlanksAndTheServerSection) {
    // The first key stands before any section and still counts as the server's. The text also
    // mixes both comment signs, indentation, a missing space around the equals sign, a carriage
    // return and a last line without a newline.
    const char* text =
        "# test server\n"
        "publish-delay-ms = 250\n"
        "\n"
        "[server]\n"
        "; the handshake\n"
        "  handshake-version=0x01000002  \r\n"
        "handshake-status = 6\n"
        "publish = no\n"
        "wake-clients = no\n"
        "server-error = 0x7\n"
        "server-error-at = line-request\n"
        "exit-after-ms = 4000000000\n"
        "idle-exit-ms = 0\n"
        "ack-timeout-ms = 10\n"
        "max-connections = 3\n"
        "max-lines = 4\n"
        "handshake-wait-ms = 500\n"
        "control-idle-ms = 0";
    ServerConfig config;
    std::string error;
    ASSERT_TRUE(ParseServerConfig(text, config, error)) << error;
    EXPECT_EQ(config.publishDelayMs, 250u);
    // Numbers may be decimal or hexadecimal with 0x.
    EXPECT_EQ(config.handshakeVersion, 0x01000002u);
    EXPECT_EQ(config.handshakeStatus, 6u);
    EXPECT_FALSE(config.publish);
    EXPECT_FALSE(config.wakeClients);
    EXPECT_EQ(config.serverError, 7u);
    EXPECT_EQ(config.serverErrorAt, ServerErrorTrigger::kLineRequest);
    // Above the signed 32-bit maximum of 2147483647 but within the unsigned one, so the value must
    // not pass through a signed 32-bit type.
    EXPECT_EQ(config.exitAfterMs, 4000000000u);
    // Zero is accepted here and for control-idle-ms, unlike for max-connections, max-lines and
    // handshake-wait-ms, which refuse it.
    EXPECT_EQ(config.idleExitMs, 0u);
    EXPECT_EQ(config.ackTimeoutMs, 10u);
    EXPECT_EQ(config.maxConnections, 3u);
    EXPECT_EQ(config.maxLines, 4u);
    EXPECT_EQ(config.handshakeWaitMs, 500u);
    EXPECT_EQ(config.controlIdleMs, 0u);
}

TEST(ServerConfigTest, AnEmptyTextGivesTheDefaults) {
    ServerConfig config;
    // A value that is not the default, to show that a successful parse replaces the whole
    // configuration and does not merge into it.
    config.idleExitMs = 1;
    std::string error;
    ASSERT_TRUE(ParseServerConfig("", config, error));
    EXPECT_TRUE(config.publish);
    EXPECT_TRUE(config.wakeClients);
    EXPECT_EQ(config.idleExitMs, 60000u);
    EXPECT_EQ(config.handshakeVersion, 0x01000001u);
    EXPECT_EQ(config.serverErrorAt, ServerErrorTrigger::kStart);
    EXPECT_EQ(config.maxConnections, 256u);
    EXPECT_EQ(config.maxLines, 256u);
    EXPECT_EQ(config.handshakeWaitMs, 10000u);
    EXPECT_EQ(config.controlIdleMs, 60000u);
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
        {"max-connections = 0", "line 1: bad value for max-connections: 0"},
        {"max-lines = 0", "line 1: bad value for max-lines: 0"},
        {"handshake-wait-ms = 0", "line 1: bad value for handshake-wait-ms: 0"},
    };
    for (const auto& c : cases) {
        ServerConfig config;
        // Set to a value that is not the default, so that both a reset and a partial assignment
        // would show after the refusal.
        config.idleExitMs = 1;
        std::string error;
        EXPECT_FALSE(ParseServerConfig(c.text, config, error)) << c.text;
        // The full message is compared, so changing its wording in the parser means changing this
        // table.
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(config.idleExitMs, 1u) << "a refused text changes nothing";
    }
}

TEST(ServerConfigTest, ReadsCamerasWithTheirPropertiesDescriptorsFaultsAndEvents) {
    // Sets nearly every key of a camera, some of them out of order, and returns to [server]
    // between two cameras. The second camera gives only the required model and port, so it shows
    // the defaults.
    const char* text =
        "idle-exit-ms = 5\n"
        "[camera]\n"
        "backend = virtual\n"
        "model = VX-100\n"
        "port = usb\\Kamera-\xC3\xBC\n"
        "port-kind = 4\n"
        "port-parameter = 1\n"
        "storage = /srv/photos\n"
        "storage-discard = yes\n"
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
    // Set by the [server] section that follows the first camera: a section can be taken up again
    // later in the text.
    EXPECT_FALSE(config.publish);
    ASSERT_EQ(config.cameras.size(), 2u);
    const CameraConfig& camera = config.cameras[0];
    EXPECT_EQ(camera.model, "VX-100");
    // The file is UTF-8 and the port name UTF-16: the bytes C3 BC become the single unit 00FC.
    EXPECT_EQ(camera.port, u"usb\\Kamera-\u00FC");
    EXPECT_EQ(camera.portKind, 4u);
    EXPECT_EQ(camera.portParameter, 1u);
    EXPECT_EQ(camera.backend, BackendKind::kVirtual);
    EXPECT_EQ(camera.storage, "/srv/photos");
    EXPECT_TRUE(camera.storageDiscard);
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
        // Compares the packed form: numbers are little-endian in the width of their type, so the
        // i16 -32768 is 00 80 and the u32 4096 is 00 10 00 00. A string is a length byte, its
        // characters and a zero. "a text" has length 6, which shows that the outer blanks were cut
        // and the inner one kept.
        EXPECT_EQ(PackedValue(camera.properties[i].dataType, camera.properties[i].current),
                  properties[i].second)
            << i;
    }
    EXPECT_EQ(camera.properties[0].dataType, kTypeInt16);
    EXPECT_EQ(camera.properties[1].dataType, kTypeString);
    // The count is independent of the entries given: three descriptors, of which the text sets
    // only 0 and 2.
    EXPECT_EQ(camera.descriptorCount, 3u);
    ASSERT_EQ(camera.descriptors.size(), 2u);
    // Descriptor entries keep the order of the text, unlike properties, which are sorted by code.
    EXPECT_EQ(camera.descriptors[0].index, 2u);
    // The largest value accepted; 0x80000000 is refused in the test of malformed cameras.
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
    // Written second but given no delay, so it comes before the event that is due after 100 ms.
    EXPECT_EQ(camera.events[0].code, 0x4002u);
    EXPECT_EQ(camera.events[0].length, 3u);
    EXPECT_EQ(camera.events[1].code, 0x4006u);
    EXPECT_EQ(camera.events[1].data, (std::vector<uint8_t>{0x2E, 0xD0, 0x00, 0x00}));
    EXPECT_EQ(camera.events[1].afterMs, 100u);
    // An absent length stays distinct from a given one, so it is optional and not 0.
    EXPECT_FALSE(camera.events[1].length.has_value());

    // Nothing from the first camera carries over to the second.
    const CameraConfig& plain = config.cameras[1];
    EXPECT_EQ(plain.backend, BackendKind::kVirtual);
    EXPECT_FALSE(plain.storageDiscard);
    EXPECT_EQ(plain.portKind, 1u);
    EXPECT_EQ(plain.descriptorCount, 40u);
    EXPECT_TRUE(plain.endMarker);
    // The properties 0xD02E, 0xD02F and 0xD030 exist even if the text gives none.
    EXPECT_EQ(plain.properties.size(), 3u);
    EXPECT_TRUE(plain.events.empty());
}

TEST(ServerConfigTest, RefusesMalformedCamerasAndEvents) {
    const std::string camera = "[camera]\nmodel = M\nport = P\n";
    // Most rows sit just outside a limit: 256 for u8, -129 for i8, -1 for u32. The port \xC3 is a
    // UTF-8 sequence cut short, and \xED\xA0\x80 encodes a surrogate, which UTF-8 does not allow.
    // A second section header closes the one before it, so an [event] after [server] has no camera
    // even though one was defined earlier.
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
        {camera + "backend = usb\n", "line 4: bad value for backend: usb"},
        {camera + "[event]\ncode = 1\ndata = 0\n", "line 6: bad value for data: 0"},
        {camera + "[event]\ncode = 1\ndata = 0g\n", "line 6: bad value for data: 0g"},
        {camera + "[event]\ncode = 1\ncolour = red\n", "line 6: unknown key colour"},
        {camera + "[camera]\nmodel = M\nport = X\\P\n",
         "line 4: another camera has the session name M_P"},
    };
    // In the last row the ports P and X\P differ, yet both cameras get the session name M_P,
    // because only the part after the backslash is joined to the model. Session names must be
    // unique, and the clash is reported at the second camera's header.
    for (const auto& c : cases) {
        ServerConfig config;
        std::string error;
        EXPECT_FALSE(ParseServerConfig(c.text, config, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(ServerConfigTest, ReadsPropertyFormsSettablePropertiesAndFactoryDefaults) {
    // The lines for range, enumeration, default and settable each name a property that was defined
    // above them. They may come in any order among themselves, as 0x5001 shows by taking its
    // default last.
    const char* text =
        "[camera]\nmodel = M\nport = P\n"
        "property = 0x5001 i16 -2\n"
        "property-range = 0x5001 -10 10 2\n"
        "property-settable = 0x5001 yes\n"
        "property-default = 0x5001 0\n"
        "property = 0x5002 u8 2\n"
        "property-enum = 0x5002 1 2 3\n"
        "property = 0x5003 str b\n"
        "property-enum = 0x5003 a b\n"
        "property-default = 0x5003 a\n"
        "property = 0xD02E u32 4096\n"
        "property-settable = 0xD02E no\n";
    ServerConfig config;
    std::string error;
    ASSERT_TRUE(ParseServerConfig(text, config, error)) << error;
    const std::vector<PropertyDefinition>& properties = config.cameras[0].properties;
    // Four properties come from the text; giving 0xD02E replaces the built-in one and does not add
    // another.
    ASSERT_EQ(properties.size(), 6u);  // with 0xD02F and 0xD030, in code order
    const PropertyDefinition& range = properties[0];
    EXPECT_EQ(range.code, 0x5001);
    EXPECT_EQ(range.dataType, kTypeInt16);
    EXPECT_TRUE(range.settable);
    EXPECT_EQ(range.form, PropertyForm::kRange);
    // Negative numbers are kept as two's complement in the width of the type: -2 as i16 is 65536 -
    // 2 = 0xFFFE. Range checks therefore have to compare as signed, or -2 would lie far above the
    // maximum of 10.
    EXPECT_EQ(range.current.number, 0xFFFEu);
    EXPECT_EQ(range.factoryDefault.number, 0u);
    // -10 in the same form: 65536 - 10 = 0xFFF6.
    EXPECT_EQ(range.minimum.number, 0xFFF6u);
    EXPECT_EQ(range.maximum.number, 10u);
    EXPECT_EQ(range.step.number, 2u);
    const PropertyDefinition& numbers = properties[1];
    // A property without a property-settable line is read-only.
    EXPECT_FALSE(numbers.settable);
    EXPECT_EQ(numbers.form, PropertyForm::kEnumeration);
    // A value has a number and a text; numeric types leave the text empty, strings leave the
    // number 0.
    EXPECT_EQ(numbers.enumeration, (std::vector<PropValue>{{1, {}}, {2, {}}, {3, {}}}));
    const PropertyDefinition& texts = properties[2];
    EXPECT_EQ(texts.enumeration, (std::vector<PropValue>{{0, "a"}, {0, "b"}}));
    EXPECT_EQ(texts.current.text, "b");
    // The default is separate from the current value "b", but it has to be in the enumeration as
    // well.
    EXPECT_EQ(texts.factoryDefault.text, "a");
    // The code order puts 0xD02E directly after the three properties of the 0x5000 range.
    EXPECT_EQ(properties[3].code, kPropMaxIncoming);
    EXPECT_EQ(properties[3].form, PropertyForm::kNone);
    EXPECT_FALSE(properties[3].settable);
}

TEST(ServerConfigTest, RefusesPropertyFormsThatDoNotFitTheirProperty) {
    const std::string camera = "[camera]\nmodel = M\nport = P\nproperty = 0x5001 u8 5\n";
    // Two kinds of refusal meet here. Text that cannot be read for the property's type, such as
    // 256 for u8 or the wrong number of range fields, is a bad value. Text that reads well but
    // does not suit the property gets a message naming the property: the range 6 to 9 leaves out
    // the current 5, and 9 to 0 is upside down.
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {camera + "property-range = 0x5002 0 9 1\n", "line 5: no property 0x5002 above"},
        {"[camera]\nmodel = M\nport = P\nproperty-settable = 0x5001 yes\n"
         "property = 0x5001 u8 5\n",
         "line 4: no property 0x5001 above"},
        {camera + "property-range = 0x5001 0 9 1\nproperty-enum = 0x5001 5\n",
         "line 6: property 0x5001 has a form already"},
        {camera + "property-range = 0x5001 6 9 1\n",
         "line 5: property 0x5001: a current or default value outside the form"},
        {camera + "property-range = 0x5001 9 0 1\n",
         "line 5: property 0x5001: a range whose maximum is below its minimum"},
        {camera + "property-range = 0x5001 0 9\n",
         "line 5: bad value for property-range: 0x5001 0 9"},
        {camera + "property-range = 0x5001 0 9 1 1\n",
         "line 5: bad value for property-range: 0x5001 0 9 1 1"},
        {camera + "property-enum = 0x5001 4 256\n",
         "line 5: bad value for property-enum: 0x5001 4 256"},
        {camera + "property-enum = 0x5001\n",
         "line 5: property 0x5001: an enumeration of no values or more than 65535"},
        {camera + "property-enum = 0x5001 1 2\n",
         "line 5: property 0x5001: a current or default value outside the form"},
        {camera + "property-enum = 0x5001 1 5\nproperty-default = 0x5001 2\n",
         "line 6: property 0x5001: a current or default value outside the form"},
        {camera + "property-settable = 0x5001 sometimes\n",
         "line 5: bad value for property-settable: 0x5001 sometimes"},
        {camera + "property = 0x5003 str x\nproperty-range = 0x5003 a b c\n",
         "line 6: property 0x5003: a range of strings"},
    };
    for (const auto& c : cases) {
        ServerConfig config;
        std::string error;
        EXPECT_FALSE(ParseServerConfig(c.text, config, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(ServerConfigTest, ReadsVendorAnswersStepScriptsAndTheirCameraKeys) {
    // Several [vendor] sections may follow one camera, each answering its own code. An [event]
    // section among them does not end the camera.
    const char* text =
        "[camera]\nmodel = M\nport = P\n"
        "request-log = requests.log\n"
        "status-record = 01 02\n"
        "push-file = push.bin\npush-chunk = 4096\n"
        "pull-folder = pulled\npull-chunk = 100\n"
        "[event]\ncode = 0x4006\nrepeat = 1000\n"
        "[vendor]\ncode = 0x9003\n"
        "[vendor]\ncode = 0x9A0A\nresult = 0x2019\nparams = 7 size 0x10\ndata = 0A 0B\n"
        "[vendor]\ncode = 0x9010\ndata-size = 65536\nclip = no\n"
        "[steps]\ncode = 0x9D09\nstep = tell\nstep = read 0 0 read=100\n"
        "step = 9 1 2 data=AABB length=3 size=44\nresult = 0x2002\n";
    ServerConfig config;
    std::string error;
    ASSERT_TRUE(ParseServerConfig(text, config, error)) << error;
    const CameraConfig& camera = config.cameras[0];
    EXPECT_EQ(camera.requestLog, "requests.log");
    // The record has a fixed 48 bytes; the two given ones come first and the rest is zero.
    ASSERT_EQ(camera.statusRecord.size(), 48u);
    EXPECT_EQ(camera.statusRecord[1], 2);
    EXPECT_EQ(camera.statusRecord[2], 0);
    EXPECT_EQ(camera.pushFile, "push.bin");
    EXPECT_EQ(camera.pushChunk, 4096u);
    // Parsing a text leaves relative paths as written; only loading from a file ties them to a
    // folder.
    EXPECT_EQ(camera.pullFolder, "pulled");
    EXPECT_EQ(camera.pullChunk, 100u);
    ASSERT_EQ(camera.events.size(), 1u);
    EXPECT_EQ(camera.events[0].repeat, 1000u);

    ASSERT_EQ(camera.vendor.size(), 3u);
    EXPECT_EQ(camera.vendor[0].code, 0x9003);
    // A section with nothing but a code answers success, with no parameters and no data.
    EXPECT_EQ(camera.vendor[0].result, 0u);
    EXPECT_TRUE(camera.vendor[0].parameters.empty());
    EXPECT_TRUE(camera.vendor[0].clip);
    const VendorScript& block = camera.vendor[1];
    EXPECT_EQ(block.result, 0x2019u);
    ASSERT_EQ(block.parameters.size(), 3u);
    EXPECT_EQ(block.parameters[0].value, 7u);
    // The word "size" among the parameters is not a number but a marker for the size of the data,
    // so the entry is flagged and carries no fixed value.
    EXPECT_TRUE(block.parameters[1].dataSize);
    EXPECT_EQ(block.parameters[2].value, 0x10u);
    EXPECT_EQ(block.data, (std::vector<uint8_t>{0x0A, 0x0B}));
    // Asks for an amount of data without spelling out its bytes; a section may have this or data,
    // not both.
    EXPECT_EQ(camera.vendor[2].dataSize, 65536u);
    EXPECT_FALSE(camera.vendor[2].clip);

    ASSERT_EQ(camera.stepScripts.size(), 1u);
    const StepsScript& steps = camera.stepScripts[0];
    EXPECT_EQ(steps.code, 0x9D09);
    // The result belongs to the script as a whole, although the text gives it after the steps.
    EXPECT_EQ(steps.result, 0x2002u);
    ASSERT_EQ(steps.steps.size(), 3u);
    // A step's kind can be a word, such as tell or read, or a bare number. The third step uses 9,
    // for which no word is needed.
    EXPECT_EQ(steps.steps[0].kind, kStepTell);
    EXPECT_EQ(steps.steps[1].kind, kStepRead);
    EXPECT_EQ(steps.steps[1].readCount, 100u);
    const StepScript& odd = steps.steps[2];
    EXPECT_EQ(odd.kind, 9u);
    EXPECT_EQ(odd.p2, 1u);
    EXPECT_EQ(odd.p3, 2u);
    EXPECT_EQ(odd.data, (std::vector<uint8_t>{0xAA, 0xBB}));
    // The given length and size are kept as they are although the data has only two bytes; the
    // parser does not compare them, so a script can describe a step that contradicts itself.
    EXPECT_EQ(odd.length, 3u);
    EXPECT_EQ(odd.size, 44u);
}

TEST(ServerConfigTest, RefusesMalformedVendorAndStepSections) {
    const std::string camera = "[camera]\nmodel = M\nport = P\n";
    // A missing code, a repeated code and the clash of data with data-size depend on the whole
    // section and name its header line. Counts are tested one past their limit: six parameters
    // where five fit, three numbers after a step's kind where two fit, and 98 digits, which are 49
    // bytes, for the 48-byte status record. "ABC" fails because hexadecimal data needs pairs of
    // digits.
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"[vendor]\ncode = 0x9003\n", "line 1: [vendor] outside a [camera]"},
        {camera + "[server]\n[steps]\ncode = 0x9D06\n", "line 5: [steps] outside a [camera]"},
        {camera + "[vendor]\nresult = 1\n", "line 4: [vendor] needs a code"},
        {camera + "[steps]\nstep = data\n[camera]\n", "line 4: [steps] needs a code"},
        {camera + "[vendor]\ncode = 0x1001\n", "line 5: bad value for code: 0x1001"},
        {camera + "[vendor]\ncode = 0x9003\n[vendor]\ncode = 0x9003\n",
         "line 6: another [vendor] answers 0x9003"},
        {camera + "[steps]\ncode = 0x9D06\n[steps]\ncode = 0x9D06\n",
         "line 6: another [steps] answers 0x9D06"},
        {camera + "[vendor]\ncode = 0x9003\ndata = 00\ndata-size = 4\n",
         "line 4: [vendor] has both data and data-size"},
        {camera + "[vendor]\ncode = 0x9003\nparams = 1 2 3 4 5 6\n",
         "line 6: bad value for params: 1 2 3 4 5 6"},
        {camera + "[vendor]\ncode = 0x9003\nparams = 1 sizes\n",
         "line 6: bad value for params: 1 sizes"},
        {camera + "[steps]\ncode = 0x9D06\nstep = jump\n", "line 6: bad value for step: jump"},
        {camera + "[steps]\ncode = 0x9D06\nstep = data 1 2 3\n",
         "line 6: bad value for step: data 1 2 3"},
        {camera + "[steps]\ncode = 0x9D06\nstep = data colour=red\n",
         "line 6: bad value for step: data colour=red"},
        {camera + "[steps]\ncode = 0x9D06\nstep = data data=ABC\n",
         "line 6: bad value for step: data data=ABC"},
        {camera + "[event]\ncode = 1\nrepeat = 0\n", "line 6: bad value for repeat: 0"},
        {camera + "push-chunk = 0\n", "line 4: bad value for push-chunk: 0"},
        {camera + "pull-chunk = 0x1000001\n", "line 4: bad value for pull-chunk: 0x1000001"},
        {camera + "status-record = " + std::string(98, '0') + "\n",
         "line 4: bad value for status-record: " + std::string(98, '0')},
        // Sizes that no message of the server can hold (the longest is 512 MiB).
        {camera + "[vendor]\ncode = 0x9003\ndata-size = 4294967295\n",
         "line 6: bad value for data-size: 4294967295"},
        {camera + "[vendor]\ncode = 0x9003\ndata-size = 536870872\n",
         "line 6: bad value for data-size: 536870872"},
        {camera + "[steps]\ncode = 0x9D06\nstep = data size=4294967295\n",
         "line 6: bad value for step: data size=4294967295"},
        {camera + "[steps]\ncode = 0x9D06\nstep = data size=536870913\n",
         "line 6: bad value for step: data size=536870913"},
    };
    // The size rows are the counterpart of the next test: 536870872 and 536870913 are each one
    // more than the value accepted there.
    for (const auto& c : cases) {
        ServerConfig config;
        std::string error;
        EXPECT_FALSE(ParseServerConfig(c.text, config, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(ServerConfigTest, TakesTheLongestSizesThatAMessageHolds) {
    // 512 MiB is 536870912 bytes, which a step's size may reach in full. The limit for a vendor's
    // data-size is 41 bytes lower, 536870871. Both rows must change together with the refused ones
    // above if a limit moves.
    const std::string text =
        "[camera]\nmodel = M\nport = P\n"
        "[vendor]\ncode = 0x9003\ndata-size = 536870871\n"
        "[steps]\ncode = 0x9D06\nstep = data size=536870912\n";
    ServerConfig config;
    std::string error;
    ASSERT_TRUE(ParseServerConfig(text, config, error)) << error;
    EXPECT_EQ(config.cameras[0].vendor[0].dataSize, 536870871u);
    EXPECT_EQ(config.cameras[0].stepScripts[0].steps[0].size, 536870912u);
}

// A folder of its own for a test's files, removed again.
class ConfigFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device seed;
        // The random number keeps test processes that run at the same time out of each other's
        // folders.
        folder_ = std::filesystem::temp_directory_path() / ("zv-config-" + std::to_string(seed()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        // With an error code the removal does not throw, so a leftover that cannot be deleted does
        // not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    std::filesystem::path folder_;
};

TEST_F(ConfigFileTest, RefusesAFolderInPlaceOfTheFileWhetherOrNotItIsRequired) {
    const std::filesystem::path path = folder_ / "camera_server.cfg";
    std::filesystem::create_directory(path);
    // An optional file may be missing, but a folder under its name is an error in both cases and
    // has its own message.
    for (const bool required : {true, false}) {
        ServerConfig config;
        std::string error;
        EXPECT_FALSE(LoadServerConfig(path.string(), required, config, error)) << required;
        EXPECT_EQ(error, path.string() + " is a folder, not a configuration file");
    }
}

TEST_F(ConfigFileTest, AMissingFileIsAnErrorOnlyWhereItIsRequired) {
    const std::filesystem::path path = folder_ / "camera_server.cfg";
    ServerConfig config;
    // Not the default, so the last check can tell a reset from an untouched configuration.
    config.idleExitMs = 1;
    std::string error;
    EXPECT_FALSE(LoadServerConfig(path.string(), true, config, error));
    EXPECT_EQ(error, "cannot read " + path.string());
    // Uses the configuration and error left by the failed call; neither has to be cleared first.
    EXPECT_TRUE(LoadServerConfig(path.string(), false, config, error));
    // A missing optional file acts like an empty text: the call succeeds and sets the defaults.
    EXPECT_EQ(config.idleExitMs, 60000u);
}

TEST_F(ConfigFileTest, TakesRelativeStorageFoldersFromTheFilesFolder) {
    const std::filesystem::path& folder = folder_;
    const std::filesystem::path file = folder / "camera_server.cfg";
    // The stream is a temporary, so the file is closed and written out at the end of this
    // statement, before it is loaded. The second camera has another model because equal session
    // names would be refused.
    std::ofstream(file) << "[camera]\nmodel = M\nport = P\nstorage = photos\n"
                           "request-log = requests.log\npush-file = out/push.bin\n"
                           "pull-folder = in\n"
                           "[camera]\nmodel = N\nport = P\nstorage = "
                        << (folder / "abs").string() << "\n";
    ServerConfig config;
    std::string error;
    ASSERT_TRUE(LoadServerConfig(file.string(), true, config, error)) << error;
    ASSERT_EQ(config.cameras.size(), 2u);
    // Compared as paths and not as strings, so a difference in separators alone does not matter.
    EXPECT_EQ(std::filesystem::path(config.cameras[0].storage), folder / "photos");
    // An absolute path is taken as it is.
    EXPECT_EQ(std::filesystem::path(config.cameras[1].storage), folder / "abs");
    EXPECT_EQ(std::filesystem::path(config.cameras[0].requestLog), folder / "requests.log");
    EXPECT_EQ(std::filesystem::path(config.cameras[0].pushFile), folder / "out/push.bin");
    EXPECT_EQ(std::filesystem::path(config.cameras[0].pullFolder), folder / "in");
    // A key that was not given stays empty; resolving it would turn "no log" into the folder's own
    // path.
    EXPECT_TRUE(config.cameras[1].requestLog.empty());
}

// Device cameras: one per section that names its port (its model and port name by default the
// driver's and the port's), or a section for every detected camera. A server built without the
// device backend refuses them and says why.
TEST(ServerConfigTest, ReadsDeviceCamerasWhereTheDeviceBackendIsBuilt) {
    // Three device cameras: one with only a port, one that also names its driver, model and port
    // name, and one without a port, which stands for whatever cameras are detected.
    const std::string text =
        "[camera]\nbackend = device\ndevice-port = disk:/srv/card\ndevice-timeout-ms = 500\n"
        "storage-discard = yes\n"
        "[camera]\nbackend = device\ndevice-port = ptpip:127.0.0.1:15740\n"
        "device-driver = PTP/IP Camera\nmodel = LAB\nport = lab\n"
        "[camera]\nbackend = device\nproperty = 0xD02E u32 65536\n";
    ServerConfig config;
    std::string error;
    // The same text has two valid outcomes depending on the build, and each build checks its own.
    // Without the backend the rest of the test cannot apply, so it returns after the message.
    if (!DeviceBackendBuilt()) {
        EXPECT_FALSE(ParseServerConfig(text, config, error));
        EXPECT_EQ(error,
                  "line 2: backend = device: this server is built without the device backend (a "
                  "real camera needs the POSIX server)");
        return;
    }
    ASSERT_TRUE(ParseServerConfig(text, config, error)) << error;
    ASSERT_EQ(config.cameras.size(), 3u);
    const CameraConfig& disk = config.cameras[0];
    EXPECT_EQ(disk.backend, BackendKind::kDevice);
    EXPECT_EQ(disk.devicePort, "disk:/srv/card");
    // No model was given, so the driver's name is used, and the port name is the device port
    // itself.
    EXPECT_EQ(disk.model, "Directory Browse");
    EXPECT_EQ(disk.port, u"disk:/srv/card");
    EXPECT_EQ(disk.deviceTimeoutMs, 500u);
    EXPECT_TRUE(disk.storageDiscard);
    // A section that names its port describes one camera and starts no detection; the third one
    // below has no port and does.
    EXPECT_FALSE(DetectsCameras(disk));
    const CameraConfig& lab = config.cameras[1];
    EXPECT_EQ(lab.deviceDriver, "PTP/IP Camera");
    EXPECT_EQ(lab.model, "LAB");
    EXPECT_EQ(lab.port, u"lab");
    // The default timeout of 30 seconds, as this section gives none.
    EXPECT_EQ(lab.deviceTimeoutMs, 30000u);
    EXPECT_TRUE(DetectsCameras(config.cameras[2]));
    // The given 0xD02E replaces its default, so the count stays at three.
    EXPECT_EQ(config.cameras[2].properties.size(), 3u);

    const std::string device = "[camera]\nbackend = device\n";
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {device + "device-port = usb:\nstorage = /srv\n",
         "line 1: storage, storage-read-only and storage-scratch are for backend = virtual"},
        {"[camera]\nmodel = M\nport = P\ndevice-port = usb:\n",
         "line 1: device-port and device-driver are for backend = device"},
        {device + "model = M\n",
         "line 1: without a device-port the models and ports are the detected cameras'"},
        {device + "device-port = disk:/a\n" + device + "device-port = disk:/a\n",
         "line 4: another camera has the session name Directory Browse_disk:/a"},
        {device + "device-timeout-ms = 0\n", "line 3: bad value for device-timeout-ms: 0"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(ParseServerConfig(c.text, config, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }

    // A relative folder of a disk port is the configuration file's.
    std::random_device seed;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("zv-config-" + std::to_string(seed()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "camera_server.cfg";
    std::ofstream(file) << device << "device-port = disk:card\n";
    ASSERT_TRUE(LoadServerConfig(file.string(), true, config, error)) << error;
    ASSERT_EQ(config.cameras.size(), 1u);
    // Only the part after "disk:" is resolved; the prefix has to stay in front because it selects
    // the kind of port.
    EXPECT_EQ(config.cameras[0].devicePort, "disk:" + (folder / "card").string());
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace zv::server
