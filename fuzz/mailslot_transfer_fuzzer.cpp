// Messages as they arrive in the client's own mailslot: each record is one mailslot message (on
// the Windows 9x family a chunk of the message), written to a real mailslot of this process and
// then read with ReadMailslot into a buffer or with ReadMailslotToStream into a memory stream,
// with a read time-out of 0 (what has been written is all there is).
//
// Input: option byte (bit 0: Windows 9x family, else NT; bit 1: into a stream), u16 option
// (buffer reads: the capacity; 9x stream reads: the line buffer size, from 16 bytes up), then one
// record per mailslot message.
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/event.h"
#include "platform/mailslot.h"
#include "platform/os_family.h"
#include "platform/version.h"
#include "streams/memory_stream.h"
#include "support/fuzz_input.h"
#include "transport/mailslot_name.h"
#include "transport/mailslot_session_channel.h"
#include "zivodizu/codes.h"

namespace {

using namespace zv;

// A mailslot channel whose stream reads on the 9x family may use a small line buffer, so that
// the paths that flush a full buffer are reached with small inputs.
class ChunkReader final : public CMailslotSessionChannel {
  public:
    void SetReceiveBufferSize(uint32_t size) { receiveBufferSize_ = size; }
};

// One mailslot of this process with a writer to it and the reader's event, made once.
struct Mailslot {
    platform::Mailslot reader;
    platform::Mailslot writer;
    platform::Event event;
    bool ready = false;

    Mailslot() {
        std::random_device random;
        const std::string name = MakeMailslotName(random() & 0x7FFFFFFFu, 0);
        platform::MailslotHandle raw = nullptr;
        if (platform::CreateMailslotReader(name, 0, nullptr, &raw) != zv::platform::kOk) {
            return;
        }
        reader.Reset(raw);
        if (platform::OpenMailslotWriter(name, &raw) != zv::platform::kOk) {
            return;
        }
        writer.Reset(raw);
        platform::EventHandle handle = nullptr;
        if (platform::CreateEventObject("", platform::EventReset::kManual, false, &handle) !=
            zv::platform::kOk) {
            return;
        }
        event.Reset(handle);
        ready = true;
    }

    // Takes every message that an earlier input left unread.
    void Drain() {
        (void)platform::SetMailslotReadTimeout(reader.Get(), 0);
        std::vector<uint8_t> buffer;
        for (;;) {
            uint32_t next = 0;
            uint32_t count = 0;
            if (platform::GetMailslotState(reader.Get(), &next, &count) != zv::platform::kOk ||
                next == platform::kMailslotNoMessage) {
                return;
            }
            buffer.resize(next + 1);
            uint32_t received = 0;
            if (platform::ReadMailslotMessage(reader.Get(), buffer.data(),
                                              static_cast<uint32_t>(buffer.size()),
                                              &received) != zv::platform::kOk) {
                return;
            }
        }
    }
};

void SelectFamily(bool windows9x) {
    static int selected = 0;
    const int wanted = windows9x ? 1 : 2;
    if (selected == wanted) {
        return;
    }
    platform::SetOsVersionForTesting(
        windows9x ? platform::OsVersion{platform::kPlatformWindows9x, 4, 10, 0}
                  : platform::OsVersion{platform::kPlatformWindowsNt, 5, 1, 2600});
    platform::ForgetOsFamilyForTesting();
    selected = wanted;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Mailslot mailslot;
    if (!mailslot.ready) {
        return 0;
    }
    fuzz::FuzzInput input(data, size);
    const uint8_t options = input.Byte();
    const uint32_t option = input.Byte() | (uint32_t{input.Byte()} << 8);
    const bool windows9x = (options & 1u) != 0;
    const bool toStream = (options & 2u) != 0;
    SelectFamily(windows9x);
    mailslot.Drain();
    fuzz::Record record;
    while (input.Next(record)) {
        uint32_t written = 0;
        if (platform::WriteMailslotMessage(mailslot.writer.Get(), record.bytes.data(),
                                           static_cast<uint32_t>(record.bytes.size()),
                                           &written) != zv::platform::kOk) {
            return 0;
        }
    }

    ChunkReader channel;
    LineBuffer line;
    platform::EventHandle event = windows9x ? mailslot.event.Get() : nullptr;
    if (toStream) {
        channel.SetReceiveBufferSize(option < 16 ? 16 : option);
        StreamTable stream{};
        if (CreateLibraryMemoryStream(&stream) != zv::VX_OK) {
            return 0;
        }
        if (channel.ReadMailslotToStream(mailslot.reader.Get(), line, &stream, 0, event) ==
            zv::VX_OK) {
            uint32_t length = 0;
            const uint8_t* bytes = nullptr;
            if (QueryMemoryStream(&stream, &length, nullptr) == zv::VX_OK &&
                QueryMemoryStream(&stream, nullptr, &bytes) == zv::VX_OK && bytes != nullptr) {
                (void)fuzz::Touch(bytes, length);
            }
        }
        DestroyMemoryStream(&stream);
        return 0;
    }
    std::vector<uint8_t> buffer(option);
    uint32_t received = option;
    const auto result =
        channel.ReadMailslot(mailslot.reader.Get(), line, buffer.data(), &received, 0, event);
    if (result == zv::VX_OK && received > option) {
        std::abort();
    }
    return 0;
}
