/*
 * Reads and writes the 32-bit slots of a control block held in shared memory. ReadFileMap and
 * WriteFileMap map the block for a single call and can open it by name when no handle is given.
 * ControlBlockView keeps its mapping between calls and works only from a handle. Both ways check
 * the slot number before touching memory and flush after a write.
 */
#include "transport/control_block.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/errors.h"

namespace zv {
namespace {

std::atomic<TraceSink> traceSink{nullptr};

// The trace hook: formats the text for the sink, when there is one.
[[gnu::format(printf, 1, 2)]] void Trace(const char* format, ...) {
    // Loaded once, so that the pointer tested is the one called even if another thread changes the
    // sink in between.
    const TraceSink sink = traceSink.load();
    if (sink == nullptr) {
        return;
    }
    char text[128];
    va_list arguments;
    va_start(arguments, format);
    // Longer text is cut to 127 characters and a terminating NUL.
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    sink(text);
}

// The block to work on: the given one, or one opened by name and closed with this object.
class BlockAccess {
  public:
    // A given handle is only borrowed and the name is then unused. Only a handle opened here goes
    // into owned_, so only that one is closed with the object.
    BlockAccess(platform::SharedMemoryHandle given, const std::string& name,
                platform::MapAccess access)
        : handle_(given) {
        if (handle_ == nullptr) {
            platform::SharedMemoryHandle opened = nullptr;
            error_ = platform::OpenSharedMemory(name, access, &opened);
            if (error_ == platform::kOk) {
                owned_.Reset(opened);
                handle_ = opened;
            }
        }
    }

    [[nodiscard]] bool opened() const { return handle_ != nullptr; }
    [[nodiscard]] platform::Error error() const { return error_; }
    [[nodiscard]] platform::SharedMemoryHandle handle() const { return handle_; }

  private:
    platform::SharedMemory owned_;
    platform::SharedMemoryHandle handle_;
    platform::Error error_ = platform::kOk;
};

}  // namespace

void SetTraceSinkForTesting(TraceSink sink) {
    traceSink.store(sink);
}

Result ReadFileMap(platform::SharedMemoryHandle block, const std::string& name, uint32_t slot,
                   uint32_t* out) {
    const BlockAccess access(block, name, platform::MapAccess::kRead);
    if (!access.opened()) {
        Trace("ReadFileMap err1 %d\n", static_cast<int>(access.error().value()));
        return VX_ERR_COMMUNICATION;
    }
    void* mapped = nullptr;
    if (platform::MapSharedView(access.handle(), platform::MapAccess::kRead, kControlBlockSize,
                                &mapped) != platform::kOk) {
        Trace("ReadFileMap err2\n");
        return VX_ERR_COMMUNICATION;
    }
    // Declared after access, so the view is released before a handle opened here is closed. It
    // also covers the early return for a bad slot.
    const platform::SharedView view(mapped, kControlBlockSize);
    if (slot >= kControlSlotCount) {
        Trace("ReadFileMap err3\n");
        return VX_ERR_COMMUNICATION;
    }
    // Slots lie 4 bytes apart, so slot 3 is read from byte 12. On the failure paths above, out is
    // not written.
    std::memcpy(out, static_cast<const uint8_t*>(view.Get()) + 4 * slot, sizeof *out);
    return VX_OK;
}

Result WriteFileMap(platform::SharedMemoryHandle block, const std::string& name, uint32_t slot,
                    uint32_t value) {
    const BlockAccess access(block, name, platform::MapAccess::kReadWrite);
    if (!access.opened()) {
        return VX_ERR_COMMUNICATION;
    }
    void* mapped = nullptr;
    if (platform::MapSharedView(access.handle(), platform::MapAccess::kReadWrite, kControlBlockSize,
                                &mapped) != platform::kOk) {
        return VX_ERR_COMMUNICATION;
    }
    const platform::SharedView view(mapped, kControlBlockSize);
    if (slot >= kControlSlotCount) {
        return VX_ERR_COMMUNICATION;
    }
    std::memcpy(static_cast<uint8_t*>(view.Get()) + 4 * slot, &value, sizeof value);
    // The value is already in the mapping when the flush runs, so an error from it does not mean
    // that the slot kept its old value.
    return platform::FlushSharedView(view.Get(), kControlBlockSize) == platform::kOk
               ? VX_OK
               : VX_ERR_COMMUNICATION;
}

// Reuses the mapping while the same handle comes in. Handles are compared by value, so call Forget
// when a block is closed: the system may give the same value to another block, and the old mapping
// would be taken for it.
bool ControlBlockView::Map(platform::SharedMemoryHandle block) {
    if (block == nullptr) {
        return false;
    }
    if (view_ && block_ == block) {
        return true;
    }
    // Dropped before the new mapping is tried, so a failure leaves the view empty and the next
    // call maps afresh.
    Forget();
    void* mapped = nullptr;
    // Mapped for reading and writing even when a read comes first, because Write shares this
    // mapping.
    if (platform::MapSharedView(block, platform::MapAccess::kReadWrite, kControlBlockSize,
                                &mapped) != platform::kOk) {
        return false;
    }
    view_ = platform::SharedView(mapped, kControlBlockSize);
    block_ = block;
    return true;
}

void ControlBlockView::Forget() {
    view_.Reset();
    block_ = nullptr;
}

// A null block fails here as a mapping error, with no fallback to a name.
Result ControlBlockView::Read(platform::SharedMemoryHandle block, uint32_t slot, uint32_t* out) {
    if (!Map(block)) {
        Trace("ReadFileMap err2\n");
        return VX_ERR_COMMUNICATION;
    }
    if (slot >= kControlSlotCount) {
        Trace("ReadFileMap err3\n");
        return VX_ERR_COMMUNICATION;
    }
    std::memcpy(out, static_cast<const uint8_t*>(view_.Get()) + 4 * slot, sizeof *out);
    return VX_OK;
}

// Flushes on each call, as WriteFileMap does, although the mapping stays in place for the next
// one.
Result ControlBlockView::Write(platform::SharedMemoryHandle block, uint32_t slot, uint32_t value) {
    if (!Map(block) || slot >= kControlSlotCount) {
        return VX_ERR_COMMUNICATION;
    }
    std::memcpy(static_cast<uint8_t*>(view_.Get()) + 4 * slot, &value, sizeof value);
    return platform::FlushSharedView(view_.Get(), kControlBlockSize) == platform::kOk
               ? VX_OK
               : VX_ERR_COMMUNICATION;
}

}  // namespace zv
