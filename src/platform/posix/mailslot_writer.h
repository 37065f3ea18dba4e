// The writing end of a POSIX mailslot (see posix/mailslot.cpp for how messages travel).
//
// A write never waits for the reader: when the socket cannot take a packet now (the reader has
// left many unread), the packet waits in the writer's own queue, in order, and a background
// thread of the process hands it on as the reader catches up. A writer whose reader has gone
// fails from then on.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/errors.h"

namespace zv::platform::posix {

// The start of every packet on a mailslot connection.
struct PacketHeader {
    static constexpr uint32_t kInline = 0;  // the message follows in the packet
    static constexpr uint32_t kFile = 1;    // the packet carries a memory file holding it

    uint32_t kind;
    uint32_t size;  // the message's length in bytes
};
static_assert(sizeof(PacketHeader) == 8);

// Messages up to this size travel inside their packet.
inline constexpr uint32_t kInlineMessageLimit = 64 * 1024;

// A large message's memory file: this header page, then the message. The file is sealed against
// shrinking, so the reader may map it safely. A writer keeps its last file and reuses it (its
// pages are already there, which is most of the cost of a fresh file) once the reader has
// cleared `busy`: a file of up to kKeptFileLimit bytes for as long as the writer is open, a larger
// one until a lend, write or check finds it unused for kLargeFileKeepMs.
struct MessageFileHeader {
    std::atomic<uint32_t> busy;  // 1 from the write until the reader has copied the message out
};
inline constexpr uint32_t kMessageOffset = 4096;
static_assert(sizeof(MessageFileHeader) <= kMessageOffset);
// Room for a message of 16 MiB of data and its header.
inline constexpr uint64_t kKeptFileLimit = kMessageOffset + (16u << 20) + (64u << 10);
inline constexpr uint32_t kLargeFileKeepMs = 1000;

struct MailslotWriter;

// Connects to the reader listening at path: 2 when there is none.
[[nodiscard]] Error OpenMailslotWriter(const std::string& path, MailslotWriter** out);
// Sends one message, or queues it when the socket is full. 109 once the reader has gone.
[[nodiscard]] Error WriteMailslotPacket(MailslotWriter* writer, const void* data, uint32_t size);
// Reserves a writable view of the next message of size bytes (the memory file's for a large one),
// which PostMailslotPacket sends without copying it again.
[[nodiscard]] Error ReserveMailslotPacket(MailslotWriter* writer, uint32_t size, void** view);
// Sends the first size bytes of the reserved view as WriteMailslotPacket sends a message; 87 when
// nothing is reserved or size is more than was.
[[nodiscard]] Error PostMailslotPacket(MailslotWriter* writer, uint32_t size);
// 0 while the reader is there, 109 once it has gone. Lets go of a large message file that has not
// carried a message for a while.
[[nodiscard]] Error CheckMailslotWriter(MailslotWriter* writer);
// Closes the writer; messages still queued are handed on in the background first.
void CloseMailslotWriter(MailslotWriter* writer);

}  // namespace zv::platform::posix
