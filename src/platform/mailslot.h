// Mailslots: one-way message queues between processes of the user, with Windows semantics.
//
// The reading end is created by name and owned by one process; any number of writers open it by
// name and write whole messages to it. What the local transport relies on:
//  - a message arrives whole or not at all, and messages from one writer arrive in order;
//  - a write never waits for the reader, whatever the size or the number of messages queued;
//  - there is no size cap (messages of 64 MiB and more work), and an empty message is a message;
//  - a read into a buffer that is too small fails with 122 and leaves the message queued;
//  - a writer whose reader has gone gets a failure, never a hang.
// Names are the short names of the transport ("00000000.420"); each backend places them in its
// own namespace (Win32: \\.\mailslot\ and the name, prefixed as platform/win32/object_names.h
// says).
// POSIX keeps its mailslots in the runtime directory of platform/sync.h. When a reader leaves a
// great deal unread (more than the socket buffer, several MiB), further messages wait in the
// writer's process and are handed on as the reader catches up; those are lost if the writer's
// process dies before that. Wine's mailslots fall short of Windows: at most 212960 bytes per
// message (larger writes fail with 31), a writer blocks once about 200 KiB is unread, no empty
// messages, GetMailslotState counts 1 whenever any message waits, and writes to a reader that
// has gone succeed. (The Win32 backend reads small buffers through a scratch area, so that a
// message that does not fit still fails with 122 and stays queued there too.)
#pragma once

#include <cstdint>
#include <string>

#include "platform/errors.h"
#include "platform/owner.h"
#include "platform/security.h"

namespace zv::platform {

struct MailslotObject;
using MailslotHandle = MailslotObject*;

// The read time-out that makes a read wait without limit.
inline constexpr uint32_t kMailslotWaitForever = 0xFFFFFFFFu;
// GetMailslotState's next size when no message is waiting.
inline constexpr uint32_t kMailslotNoMessage = 0xFFFFFFFFu;

// Creates the reading end with a read time-out: 183 when a reader of that name exists. security
// may be null (the backend's default, which is also reachable by the current user only).
[[nodiscard]] Error CreateMailslotReader(const std::string& name, uint32_t readTimeoutMs,
                                         SecurityHandle security, MailslotHandle* out);
// Opens a writing end: 2 when there is no reader of that name.
[[nodiscard]] Error OpenMailslotWriter(const std::string& name, MailslotHandle* out);

// Writes one message; *written receives size on success. Fails (never blocks) when the reader
// has gone.
[[nodiscard]] Error WriteMailslotMessage(MailslotHandle writer, const void* data, uint32_t size,
                                         uint32_t* written);
// Reserves a writable view of the next message, of size bytes, for the caller to build in place;
// PostMailslotMessage then sends it as WriteMailslotMessage would. POSIX: the view is where the
// message travels from (the memory file of a large message), so the bytes are not copied again;
// Win32: a buffer of the writer's, which the post copies. The view stays valid until the post, the
// next reserve or write, or the close; a view that is not posted is dropped by the next one.
[[nodiscard]] Error ReserveMailslotMessage(MailslotHandle writer, uint32_t size, void** view);
// Sends the first size bytes of the reserved view (size at most what was reserved) as one
// message; 87 when nothing is reserved. *written as for WriteMailslotMessage.
[[nodiscard]] Error PostMailslotMessage(MailslotHandle writer, uint32_t size, uint32_t* written);
// Whether the writer's reader is still there: 0, or the error of a writer whose reader has gone
// (2 or 109). Win32: the mailslot is opened afresh by its name (the writer's handle is replaced).
// POSIX: also lets go of a large message's memory file that has not been used for a while.
[[nodiscard]] Error CheckMailslotReader(MailslotHandle writer);

// Sets the time-out of later reads: 0 returns at once, kMailslotWaitForever waits without limit.
[[nodiscard]] Error SetMailslotReadTimeout(MailslotHandle reader, uint32_t readTimeoutMs);
// Reads the next message into buffer: 0 with *received set; 121 when none arrived within the
// read time-out; 122 when it is larger than capacity (it stays queued); 38 once the reader has
// been woken for shutdown.
[[nodiscard]] Error ReadMailslotMessage(MailslotHandle reader, void* buffer, uint32_t capacity,
                                        uint32_t* received);
// Reads the next message as ReadMailslotMessage does (the same results, capacity the largest
// message taken), but lends it instead of copying it: *view points at its *received bytes,
// read-only, valid until the next read, lend or release on this reader or its close. POSIX lends
// a large message where it arrived, in the writer's memory file, and a small one in a buffer of
// the reader's; Win32 copies it into a buffer that the reader keeps.
[[nodiscard]] Error LendMailslotMessage(MailslotHandle reader, uint32_t capacity,
                                        const uint8_t** view, uint32_t* received);
// Ends the loan of the last message lent, if any, so that its writer may use its memory again.
// A reader keeps the mapping of a writer's memory file up to kMailslotKeptMapping bytes, for the
// next large message, which usually arrives in the same file.
void ReleaseMailslotView(MailslotHandle reader);
inline constexpr uint64_t kMailslotKeptMapping = 256u << 20;
// The size of the next message (kMailslotNoMessage when none waits) and the number waiting.
[[nodiscard]] Error GetMailslotState(MailslotHandle reader, uint32_t* nextSize, uint32_t* count);
// Wakes every read blocked on this reader from another thread; that read and every later one
// fail with 38. For shutting a line down.
[[nodiscard]] Error WakeMailslotReader(MailslotHandle reader);

void CloseMailslot(MailslotHandle handle);

struct MailslotClose {
    using Handle = MailslotHandle;
    static void Close(Handle handle) { CloseMailslot(handle); }
};
// The owner of a MailslotHandle.
using Mailslot = UniqueHandle<MailslotClose>;

}  // namespace zv::platform
