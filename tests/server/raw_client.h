// A raw client of the camera server for its tests: it builds every message byte by byte and moves
// it through the platform layer's mailslots, events, mutexes and shared memory, the way a client
// of either Windows family does, without any of the library's own transport code.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/event.h"
#include "platform/mailslot.h"
#include "platform/mutex.h"
#include "platform/shared_memory.h"

namespace zv::server_test {

using Bytes = std::vector<uint8_t>;

// Slots of the control block.
inline constexpr uint32_t kCreatorKind = 0;
inline constexpr uint32_t kServerPort = 1;
inline constexpr uint32_t kServerError = 2;
inline constexpr uint32_t kServerMailslotId = 3;
inline constexpr uint32_t kLineIdAnswer = 4;
inline constexpr uint32_t kNotRunning = 0xFFFFFFFFu;

uint32_t U32At(const Bytes& bytes, size_t offset);
uint16_t U16At(const Bytes& bytes, size_t offset);
void PutU32(Bytes& bytes, size_t offset, uint32_t value);

// "00000000.420" for id 42, kind 0.
std::string MailslotName(uint32_t id, uint32_t kind);

// The 273-byte handshake: type 3, version, the identity (name, command line id), status 0.
Bytes HandshakeMessage(const std::string& name, uint32_t lineId, uint32_t version = 0x01000001u);
// A request message of 47 + data bytes: type 0, the operation code, NumParameters, DataPhase.
Bytes RequestMessage(uint16_t operationCode, const Bytes& data = {}, uint32_t numParameters = 0,
                     uint32_t dataPhase = 5);
// The 6-byte line request.
Bytes LineRequest(uint8_t which);

// The control block and its mutex, as a client that launches the server creates them.
class RawControl {
  public:
    // Creates both objects; a new block gets CreatorKind 1 and zeros, as a launching client does.
    [[nodiscard]] bool Open(const std::string& blockName, const std::string& mutexName);
    [[nodiscard]] uint32_t Read(uint32_t slot);
    void Write(uint32_t slot, uint32_t value);
    // Polls the slot until pred(value) holds or timeoutMs passes; returns the last value.
    uint32_t WaitFor(uint32_t slot, const std::function<bool(uint32_t)>& pred, uint32_t timeoutMs);
    void Close();

  private:
    platform::SharedMemory block_;
    platform::SharedView view_;
    platform::Mutex mutex_;
};

// A writer to a server mailslot (Windows 9x family: with the server's event and the probe byte).
class RawWriter {
  public:
    [[nodiscard]] bool Open(const std::string& name, bool win9x);
    // Writes one message: NT one mailslot message; 9x chunks of 4092 bytes, each awaiting the
    // server's acknowledgement (false when one does not come within a second).
    [[nodiscard]] bool Send(const Bytes& message);
    // Writes exactly these bytes as one mailslot message, with no chunking or acknowledgement.
    [[nodiscard]] bool SendRaw(const Bytes& bytes);
    [[nodiscard]] const std::vector<uint32_t>& ChunkSizes() const { return chunks_; }
    void Close();

  private:
    platform::Mailslot mailslot_;
    platform::Event event_;
    bool win9x_ = false;
    std::vector<uint32_t> chunks_;
};

// The client's own mailslot of a line (Windows 9x family: with its event).
class RawReader {
  public:
    [[nodiscard]] bool Create(const std::string& name, bool win9x);
    // One whole message (9x: chunks joined; a lone byte at a message start is returned alone), or
    // false when none arrived within timeoutMs.
    [[nodiscard]] bool Receive(Bytes& message, uint32_t timeoutMs);
    void Close();

  private:
    platform::Mailslot mailslot_;
    platform::Event event_;
    bool win9x_ = false;
};

// One line of a client: its own mailslot and the server's.
struct RawLine {
    uint32_t id = 0;
    RawReader reader;
    RawWriter writer;

    // Creates the client's mailslot of kind ownKind and opens the server's of kind peerKind.
    [[nodiscard]] bool Connect(uint32_t lineId, uint32_t ownKind, uint32_t peerKind, bool win9x);
    // Sends a message and waits for one answer.
    [[nodiscard]] bool Exchange(const Bytes& message, Bytes& answer, uint32_t timeoutMs = 3000);
    void Close();
};

}  // namespace zv::server_test
