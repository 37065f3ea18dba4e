#include "platform/mailslot.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "platform/errors.h"
#include "platform/win32/object_names.h"
#include "platform/win32/security_attributes.h"
#include "platform/win32/windows_shim.h"

namespace zv::platform {

// A read into a buffer smaller than this goes through the reader's scratch area, which holds
// any message that Wine's mailslots can carry (212960 bytes). Wine's ReadFile cuts a message
// that does not fit the buffer and GetMailslotInfo reports at most 65536 as the next size;
// reading whole and holding what did not fit gives the Windows behaviour on both: 122 with the
// message kept and its true size reported. On Windows a larger message fails the scratch read
// with 122 itself and stays queued.
constexpr uint32_t kScratchSize = 256 * 1024;
// The largest reserved buffer that a writer keeps for its next message.
constexpr uint32_t kKeptReserveSize = 16u * 1024u * 1024u + 64u * 1024u;

struct MailslotObject {
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool isReader = false;
    std::string path;
    std::atomic<bool> woken{false};
    // Reading thread only: the scratch area and the message held after a 122, if any.
    std::unique_ptr<unsigned char[]> scratch;
    bool holding = false;
    uint32_t heldSize = 0;
    // Reading end: the buffer of a lent message larger than the scratch area, kept for the next.
    std::unique_ptr<unsigned char[]> lent;
    uint32_t lentSize = 0;
    // Writing end: the buffer reserved for the next message, its capacity and the size reserved.
    std::unique_ptr<unsigned char[]> reserved;
    uint32_t reservedCapacity = 0;
    uint32_t reservedSize = 0;
    bool reserving = false;

    ~MailslotObject() {
        if (handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
    }
};

namespace {

// Hands out the message held in the scratch area when it fits; otherwise it stays held.
Error DeliverHeld(MailslotObject& reader, void* buffer, uint32_t capacity, uint32_t* received) {
    if (reader.heldSize > capacity) {
        return kErrorInsufficientBuffer;
    }
    if (reader.heldSize > 0) {
        std::memcpy(buffer, reader.scratch.get(), reader.heldSize);
    }
    reader.holding = false;
    *received = reader.heldSize;
    return kOk;
}

std::string FullName(const std::string& name) {
    return "\\\\.\\mailslot\\" + win32::ObjectName(name);
}

Error OpenWriterHandle(const std::string& path, HANDLE* out) {
    *out = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return *out == INVALID_HANDLE_VALUE ? Error(GetLastError()) : kOk;
}

}  // namespace

Error CreateMailslotReader(const std::string& name, uint32_t readTimeoutMs, SecurityHandle security,
                           MailslotHandle* out) {
    if (out == nullptr) {
        return kErrorInvalidParameter;
    }
    *out = nullptr;
    if (name.empty()) {
        return kErrorInvalidParameter;
    }
    auto* object = new (std::nothrow) MailslotObject;
    if (object == nullptr) {
        return kErrorNotEnoughMemory;
    }
    object->isReader = true;
    object->path = FullName(name);
    object->handle =
        CreateMailslotA(object->path.c_str(), 0, readTimeoutMs, win32::AttributesOf(security));
    if (object->handle == INVALID_HANDLE_VALUE) {
        const Error error(GetLastError());
        delete object;
        return error;
    }
    *out = object;
    return kOk;
}

Error OpenMailslotWriter(const std::string& name, MailslotHandle* out) {
    if (out == nullptr) {
        return kErrorInvalidParameter;
    }
    *out = nullptr;
    if (name.empty()) {
        return kErrorInvalidParameter;
    }
    auto* object = new (std::nothrow) MailslotObject;
    if (object == nullptr) {
        return kErrorNotEnoughMemory;
    }
    object->path = FullName(name);
    if (const auto result = OpenWriterHandle(object->path, &object->handle); result != kOk) {
        delete object;
        return result;
    }
    *out = object;
    return kOk;
}

Error WriteMailslotMessage(MailslotHandle writer, const void* data, uint32_t size,
                           uint32_t* written) {
    if (written != nullptr) {
        *written = 0;
    }
    if (writer == nullptr || writer->isReader) {
        return kErrorInvalidHandle;
    }
    writer->reserving = false;
    DWORD done = 0;
    if (!WriteFile(writer->handle, data, size, &done, nullptr)) {
        return Error(GetLastError());
    }
    if (written != nullptr) {
        *written = done;
    }
    return kOk;
}

Error ReserveMailslotMessage(MailslotHandle writer, uint32_t size, void** view) {
    if (writer == nullptr || writer->isReader) {
        return kErrorInvalidHandle;
    }
    if (view == nullptr) {
        return kErrorInvalidParameter;
    }
    writer->reserving = false;
    if (writer->reserved == nullptr || writer->reservedCapacity < size) {
        writer->reserved.reset();
        writer->reservedCapacity = 0;
        writer->reserved.reset(new (std::nothrow) unsigned char[size == 0 ? 1 : size]);
        if (writer->reserved == nullptr) {
            return kErrorNotEnoughMemory;
        }
        writer->reservedCapacity = size;
    }
    writer->reserving = true;
    writer->reservedSize = size;
    *view = writer->reserved.get();
    return kOk;
}

Error PostMailslotMessage(MailslotHandle writer, uint32_t size, uint32_t* written) {
    if (written != nullptr) {
        *written = 0;
    }
    if (writer == nullptr || writer->isReader) {
        return kErrorInvalidHandle;
    }
    if (!writer->reserving || size > writer->reservedSize) {
        return kErrorInvalidParameter;
    }
    const Error result = WriteMailslotMessage(writer, writer->reserved.get(), size, written);
    if (writer->reservedCapacity > kKeptReserveSize) {
        writer->reserved.reset();
        writer->reservedCapacity = 0;
    }
    return result;
}

Error CheckMailslotReader(MailslotHandle writer) {
    if (writer == nullptr || writer->isReader) {
        return kErrorInvalidHandle;
    }
    // Writes to a mailslot whose reader has gone may still succeed: only opening it by its name
    // tells. The old handle is closed first, since a second writer beside it is refused.
    if (writer->handle != INVALID_HANDLE_VALUE) {
        CloseHandle(writer->handle);
        writer->handle = INVALID_HANDLE_VALUE;
    }
    return OpenWriterHandle(writer->path, &writer->handle);
}

Error SetMailslotReadTimeout(MailslotHandle reader, uint32_t readTimeoutMs) {
    if (reader == nullptr || !reader->isReader) {
        return kErrorInvalidHandle;
    }
    return SetMailslotInfo(reader->handle, readTimeoutMs) ? kOk : Error(GetLastError());
}

Error ReadMailslotMessage(MailslotHandle reader, void* buffer, uint32_t capacity,
                          uint32_t* received) {
    if (received != nullptr) {
        *received = 0;
    }
    if (reader == nullptr || !reader->isReader) {
        return kErrorInvalidHandle;
    }
    if (received == nullptr) {
        return kErrorInvalidParameter;
    }
    if (reader->woken.load()) {
        return kErrorHandleEof;
    }
    if (reader->holding) {
        return DeliverHeld(*reader, buffer, capacity, received);
    }
    const bool direct = capacity >= kScratchSize;
    if (!direct && reader->scratch == nullptr) {
        reader->scratch.reset(new (std::nothrow) unsigned char[kScratchSize]);
        if (reader->scratch == nullptr) {
            return kErrorNotEnoughMemory;
        }
    }
    DWORD done = 0;
    const BOOL read = ReadFile(reader->handle, direct ? buffer : reader->scratch.get(),
                               direct ? capacity : kScratchSize, &done, nullptr);
    const auto error = read ? kOk : Error(GetLastError());
    // The wake-up arrives as a message of its own; once woken, nothing more is delivered.
    if (reader->woken.load()) {
        return kErrorHandleEof;
    }
    if (error != kOk) {
        return error;
    }
    if (direct) {
        *received = done;
        return kOk;
    }
    reader->holding = true;
    reader->heldSize = done;
    return DeliverHeld(*reader, buffer, capacity, received);
}

Error LendMailslotMessage(MailslotHandle reader, uint32_t capacity, const uint8_t** view,
                          uint32_t* received) {
    if (received != nullptr) {
        *received = 0;
    }
    if (view != nullptr) {
        *view = nullptr;
    }
    if (reader == nullptr || !reader->isReader) {
        return kErrorInvalidHandle;
    }
    if (received == nullptr || view == nullptr) {
        return kErrorInvalidParameter;
    }
    if (reader->woken.load()) {
        return kErrorHandleEof;
    }
    if (reader->scratch == nullptr) {
        reader->scratch.reset(new (std::nothrow) unsigned char[kScratchSize]);
        if (reader->scratch == nullptr) {
            return kErrorNotEnoughMemory;
        }
    }
    // A message is read whole into the scratch area and lent there; one that is larger than the
    // capacity is held, as a read would hold it.
    if (!reader->holding) {
        DWORD done = 0;
        const BOOL read =
            ReadFile(reader->handle, reader->scratch.get(), kScratchSize, &done, nullptr);
        const auto error = read ? kOk : Error(GetLastError());
        if (reader->woken.load()) {
            return kErrorHandleEof;
        }
        if (error == kErrorInsufficientBuffer) {
            // Windows: a message larger than the scratch area stays queued; it is read into the
            // lend buffer, grown to its size when it fits the capacity.
            DWORD next = 0;
            if (!GetMailslotInfo(reader->handle, nullptr, &next, nullptr, nullptr)) {
                return Error(GetLastError());
            }
            if (next == kMailslotNoMessage || next > capacity) {
                return kErrorInsufficientBuffer;
            }
            if (reader->lentSize < next) {
                reader->lent.reset(new (std::nothrow) unsigned char[next]);
                reader->lentSize = reader->lent != nullptr ? next : 0;
                if (reader->lent == nullptr) {
                    return kErrorNotEnoughMemory;
                }
            }
            if (!ReadFile(reader->handle, reader->lent.get(), next, &done, nullptr)) {
                return Error(GetLastError());
            }
            if (reader->woken.load()) {
                return kErrorHandleEof;
            }
            *view = reader->lent.get();
            *received = done;
            return kOk;
        }
        if (error != kOk) {
            return error;
        }
        reader->holding = true;
        reader->heldSize = done;
    }
    if (reader->heldSize > capacity) {
        return kErrorInsufficientBuffer;
    }
    reader->holding = false;
    *view = reader->scratch.get();
    *received = reader->heldSize;
    return kOk;
}

void ReleaseMailslotView(MailslotHandle reader) {
    if (reader != nullptr && reader->isReader && reader->lentSize > kMailslotKeptMapping) {
        reader->lent.reset();
        reader->lentSize = 0;
    }
}

Error GetMailslotState(MailslotHandle reader, uint32_t* nextSize, uint32_t* count) {
    if (reader == nullptr || !reader->isReader) {
        return kErrorInvalidHandle;
    }
    DWORD next = 0;
    DWORD waiting = 0;
    if (!GetMailslotInfo(reader->handle, nullptr, &next, &waiting, nullptr)) {
        return Error(GetLastError());
    }
    // A held message comes before everything still queued in the system.
    if (reader->holding) {
        next = reader->heldSize;
        ++waiting;
    }
    if (nextSize != nullptr) {
        *nextSize = next;
    }
    if (count != nullptr) {
        *count = waiting;
    }
    return kOk;
}

Error WakeMailslotReader(MailslotHandle reader) {
    if (reader == nullptr || !reader->isReader) {
        return kErrorInvalidHandle;
    }
    reader->woken = true;
    // A read blocked in the system ends when a message arrives: send it one.
    HANDLE writer = INVALID_HANDLE_VALUE;
    if (const auto result = OpenWriterHandle(reader->path, &writer); result != kOk) {
        return result;
    }
    const unsigned char wake = 0;
    DWORD done = 0;
    const BOOL sent = WriteFile(writer, &wake, 1, &done, nullptr);
    const auto result = sent ? kOk : Error(GetLastError());
    CloseHandle(writer);
    return result;
}

void CloseMailslot(MailslotHandle handle) {
    delete handle;
}

}  // namespace zv::platform
