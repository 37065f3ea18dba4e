// Whole messages through mailslots, in the two ways the Windows families move them.
//
// NT family: one message is one mailslot message. Windows 9x family: a message travels in chunks
// of at most 4092 bytes; the reader sets the event beside its mailslot after taking each chunk and
// the writer waits for it before it writes the next. On both, a message of one byte is a control
// byte: 0x00 is a writer's probe and is skipped, 0xFF says that the writer is closing its line.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/event.h"
#include "platform/mailslot.h"
#include "wire/wire_types.h"

namespace zv::server {

inline constexpr uint32_t kChunkSize = 4092;

// The reading end of one of this server's mailslots, with its event on the Windows 9x family.
class MailslotReader {
  public:
    enum class Status {
        kMessage,  // a whole message (or, on the Windows 9x family, bytes that do not frame one)
        kTimeout,  // nothing complete arrived in time
        kClosed,   // the writer sent its close byte, or the reader was woken
        kFailed,   // the mailslot failed
    };

    MailslotReader() = default;

    // Creates the mailslot of that short name (on the Windows 9x family its event first): 0, 183
    // when the name is taken, or another error number.
    [[nodiscard]] platform::Error Create(const std::string& name, bool win9x);

    // Waits at most timeoutMs for the next whole message. message views the reader's own buffer:
    // it stays valid until the next Receive.
    [[nodiscard]] Status Receive(std::span<const uint8_t>& message, uint32_t timeoutMs);
    // Makes a Receive blocked on another thread, and every later one, return kClosed.
    void Wake();
    // The number of messages waiting (chunks on the Windows 9x family).
    [[nodiscard]] uint32_t Waiting() const;

  private:
    [[nodiscard]] platform::Error ReadOne(uint32_t timeoutMs, uint32_t& received);
    void Acknowledge();

    platform::Mailslot mailslot_;
    platform::Event event_;
    bool win9x_ = false;
    uint32_t readTimeout_ = 0;
    uint32_t failures_ = 0;
    std::vector<uint8_t> buffer_;
    std::vector<uint8_t> partial_;  // Windows 9x family: the chunks of the message so far
    std::vector<uint8_t> whole_;    // Windows 9x family: the message last put together
};

// The writing end of a client's mailslot, with the client's event on the Windows 9x family.
class MailslotWriter {
  public:
    MailslotWriter() = default;

    // 0, or 2 when the client's mailslot (or its event) does not exist.
    [[nodiscard]] platform::Error Open(const std::string& name, bool win9x);
    [[nodiscard]] bool IsOpen() const { return static_cast<bool>(mailslot_); }
    void Close();

    // Writes the whole message; on the Windows 9x family each chunk waits at most ackTimeoutMs for
    // the client's acknowledgement, and gives up early once cancel is set. False when the message
    // could not be delivered.
    [[nodiscard]] bool Send(std::span<const uint8_t> message, uint32_t ackTimeoutMs,
                            const std::atomic<bool>& cancel);
    // Room for the next message, of size bytes, built in place where it travels from (POSIX: the
    // memory file of a large message), which SendRoom then sends; empty when there is none (the
    // Windows 9x family sends its messages in chunks; the mailslot failed). Valid until the next
    // call.
    [[nodiscard]] std::span<uint8_t> Room(size_t size);
    // Sends the first size bytes of the room as one message; false when it could not be
    // delivered.
    [[nodiscard]] bool SendRoom(size_t size);
    // Whether the client's mailslot is still there (the writer stays open while it is).
    [[nodiscard]] bool ReaderPresent();
    // Tells the client that this end of the line is closing (no acknowledgement is awaited).
    void SendCloseByte();

  private:
    [[nodiscard]] bool AwaitAcknowledgement(uint32_t timeoutMs, const std::atomic<bool>& cancel);

    platform::Mailslot mailslot_;
    platform::Event event_;
    bool win9x_ = false;
};

// Whether a mailslot of that short name has a reader.
[[nodiscard]] bool MailslotExists(const std::string& name);

// The largest message of at most wanted bytes that a mailslot of this machine carries whole (a
// platform may cap its mailslot messages): wanted when it carries that much, else the largest
// size that passed, found by halving the interval. The probe runs through a mailslot of its own,
// of the short name given (free); 0 when that mailslot cannot be made.
[[nodiscard]] uint32_t ProbeMessageCap(const std::string& name, uint32_t wanted);

}  // namespace zv::server
