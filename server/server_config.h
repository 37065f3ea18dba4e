// The server's configuration: a small text file of sections and "key = value" lines.
//
// The file is named by the environment variable ZIVODIZU_SERVER_CONFIG, else it is
// "camera_server.cfg" beside the executable; a file beside the executable may be missing (every
// setting then has its default), a file named by the variable must exist.
//
// server/README.md documents the format and every key: [server] for the process, one [camera]
// per camera (source record, storage folder, device properties, descriptor block, request log,
// step exchanges, faults), and for the camera above them: [event] for a scripted event, [vendor]
// for a vendor operation's answer and [steps] for a scripted step exchange.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "camera/config.h"

namespace zv::server {

inline constexpr const char* kConfigVariable = "ZIVODIZU_SERVER_CONFIG";
inline constexpr const char* kConfigFileName = "camera_server.cfg";

// Limits of the source record's names: a model name's NUL within its first 32 bytes, a port name
// of at most 127 UTF-16 units.
inline constexpr size_t kModelNameMax = 31;
inline constexpr size_t kPortNameMax = 127;

enum class ServerErrorTrigger { kStart, kLineRequest };

// PTP data type codes of the property values a camera can be given.
inline constexpr uint16_t kTypeInt8 = 0x0001;
inline constexpr uint16_t kTypeUint8 = 0x0002;
inline constexpr uint16_t kTypeInt16 = 0x0003;
inline constexpr uint16_t kTypeUint16 = 0x0004;
inline constexpr uint16_t kTypeInt32 = 0x0005;
inline constexpr uint16_t kTypeUint32 = 0x0006;
inline constexpr uint16_t kTypeInt64 = 0x0007;
inline constexpr uint16_t kTypeUint64 = 0x0008;
inline constexpr uint16_t kTypeString = 0xFFFF;

// Device properties that every camera has unless its section sets them.
inline constexpr uint16_t kPropMaxIncoming = 0xD02E;
inline constexpr uint16_t kPropMaxOutgoing = 0xD02F;
inline constexpr uint16_t kPropVersionAndFlags = 0xD030;
// The transfer limits' (0xD02E, 0xD02F) value when the section sets none.
inline constexpr uint32_t kDefaultTransferLimit = 1048576;

struct EventScript {
    uint32_t code = 0;
    std::vector<uint8_t> data;
    uint32_t afterMs = 0;
    std::optional<uint32_t> length;  // a length field that lies (fault injection)
    uint32_t repeat = 1;             // sent this many times, each awaiting its reply
};

// One response parameter of a vendor answer: a number, or the count of data bytes answered.
struct VendorParameter {
    bool dataSize = false;
    uint32_t value = 0;
};

// How the camera answers one vendor operation code.
struct VendorScript {
    uint16_t code = 0;
    uint32_t result = 0;
    std::vector<VendorParameter> parameters;  // at most five; the rest are 0
    std::vector<uint8_t> data;
    std::optional<uint32_t> dataSize;  // this many bytes of the pattern instead of data
    bool clip = true;                  // never more data than the request leaves room for
};

// Step kinds of a server-driven exchange.
inline constexpr uint32_t kStepRead = 0;
inline constexpr uint32_t kStepData = 1;
inline constexpr uint32_t kStepSeek = 2;
inline constexpr uint32_t kStepTell = 3;
inline constexpr uint32_t kStepProgress = 4;

// One step message of a scripted exchange, sent as it stands.
struct StepScript {
    uint32_t kind = 0;
    uint32_t p2 = 0;
    uint32_t p3 = 0;
    uint32_t readCount = 0;  // offset 5: the bytes a read step asks for
    std::vector<uint8_t> data;
    std::optional<uint32_t> length;  // a total-length field that lies
    std::optional<uint32_t> size;    // the message cut (or zero-padded) to this many bytes
};

// A scripted exchange: the steps that answer a request of this code, then the final result.
struct StepsScript {
    uint16_t code = 0;
    std::vector<StepScript> steps;
    uint32_t result = 0;
};

struct DescriptorEntry {
    uint32_t index = 0;
    uint32_t value = 0;  // below 0x80000000; the block stores it with bit 31 set
};

// What answers a camera's operations: the virtual camera (storage folders and a property table)
// or a real camera through the device backend.
enum class BackendKind { kVirtual, kDevice };

struct CameraConfig {
    BackendKind backend = BackendKind::kVirtual;
    std::string model;
    std::u16string port;
    uint32_t portKind = 1;
    uint32_t portParameter = 0;
    std::string storage;  // empty: none; after loading, relative paths are the file's folder's
    bool storageReadOnly = false;  // nothing in the storage is written, deleted or protected
    bool storageScratch = false;   // FormatStore may empty the storage
    bool storageDiscard = false;   // uploads are received and dropped, nothing is written
    // The device backend: the camera library's port of the camera (empty: the section stands for
    // every camera the library detects), the library's driver for it (empty: the one detection
    // finds, else the one the port's kind implies), how long a request waits for the camera.
    std::string devicePort;
    std::string deviceDriver;
    uint32_t deviceTimeoutMs = 30000;
    uint32_t pollMs = 200;
    std::vector<PropertyDefinition> properties;  // the defaults included, in code order
    uint32_t descriptorCount = 40;
    std::vector<DescriptorEntry> descriptors;
    std::vector<EventScript> events;
    std::string requestLog;  // empty: none; after loading, relative paths are the file's folder's
    std::vector<uint8_t> statusRecord = std::vector<uint8_t>(48, 0);  // 0x9D05 sub-code 10
    std::string pushFile;  // what 0x9D06 pushes; empty: none
    uint32_t pushChunk = 65536;
    std::string pullFolder;  // where 0x9D09, 0x9D0A and 0x9D0C write; empty: none
    uint32_t pullChunk = 65536;
    std::vector<VendorScript> vendor;
    std::vector<StepsScript> stepScripts;
    // Faults.
    uint32_t openResult = 0;
    uint32_t openDelayMs = 0;
    uint32_t linesFail = 0;
    uint32_t sessionOpenResult = 0;
    uint32_t registerResult = 0;
    uint32_t closeResult = 0;
    uint32_t responseDelayMs = 0;
    bool endMarker = true;
    uint32_t eventReplyTimeoutMs = 10000;
};

struct ServerConfig {
    uint32_t publishDelayMs = 0;
    bool publish = true;
    // Whether the rendezvous sets its wake-up event after each answer (clients poll without it).
    bool wakeClients = true;
    uint32_t serverError = 0;
    ServerErrorTrigger serverErrorAt = ServerErrorTrigger::kStart;
    uint32_t handshakeVersion = 0x01000001u;
    uint32_t handshakeStatus = 0;
    uint32_t exitAfterMs = 0;
    uint32_t idleExitMs = 60000;
    uint32_t ackTimeoutMs = 60000;
    uint32_t maxConnections = 256;  // TCP connections served at once
    uint32_t maxLines = 256;        // mailslot lines served at once
    // How long a line waits for its client's handshake, and how long a control line may then go
    // without a message (0: no limit).
    uint32_t handshakeWaitMs = 10000;
    uint32_t controlIdleMs = 60000;
    std::vector<CameraConfig> cameras;
};

// The session name that identifies a camera in OpenSession, given the port name as narrow text:
// the model, '_' and what follows the port name's first backslash (all of it when it has none).
[[nodiscard]] std::string SessionNameOf(const std::string& model, const std::string& narrowPort);

// True for a section that stands for every camera the device backend detects.
[[nodiscard]] inline bool DetectsCameras(const CameraConfig& camera) {
    return camera.backend == BackendKind::kDevice && camera.devicePort.empty();
}

// Parses the text of a configuration file; on failure error says which line and why.
[[nodiscard]] bool ParseServerConfig(std::string_view text, ServerConfig& config,
                                     std::string& error);
// Reads the file at path; a missing file is an error only when required. Relative storage
// folders are resolved against the file's folder.
[[nodiscard]] bool LoadServerConfig(const std::string& path, bool required, ServerConfig& config,
                                    std::string& error);

}  // namespace zv::server
