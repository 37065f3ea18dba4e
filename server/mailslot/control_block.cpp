/*
 * Opens the shared control block with its mutex and event, and copies 32-bit slots into and out of
 * the mapped view. Open must succeed before a slot is touched, and Read and Write belong inside a
 * Guard that reports Held, as neither checks for the mutex or the view. Wake stands apart: it
 * needs no guard and does nothing without an event.
 */
#include "mailslot/control_block.h"

#include <bit>
#include <cstring>

#include "platform/errors.h"

namespace zv::server {

static_assert(std::endian::native == std::endian::little,
              "the slots are little-endian and copied as they lie in memory");

platform::Error ControlBlock::Open(const ObjectNames& names, bool wake) {
    // The name of the wake-up event is not required here, since the block works without one.
    if (names.controlBlock.empty() || names.controlMutex.empty()) {
        return platform::kErrorInvalidParameter;
    }
    platform::SharedMemoryHandle block = nullptr;
    auto error = platform::CreateSharedMemory(names.controlBlock, kControlBlockSize, &block);
    if (error != platform::kOk) {
        return error;
    }
    block_.Reset(block);
    void* view = nullptr;
    error =
        platform::MapSharedView(block, platform::MapAccess::kReadWrite, kControlBlockSize, &view);
    if (error != platform::kOk) {
        return error;
    }
    view_ = platform::SharedView(view, kControlBlockSize);
    platform::MutexHandle mutex = nullptr;
    error = platform::CreateMutexObject(names.controlMutex, &mutex);
    if (error != platform::kOk) {
        return error;
    }
    mutex_.Reset(mutex);
    platform::EventHandle event = nullptr;
    // The event starts unset. A failure here is not passed on: wake_ stays empty and Open still
    // succeeds.
    if (wake && !names.wakeEvent.empty() &&
        platform::CreateEventObject(names.wakeEvent, platform::EventReset::kManual, false,
                                    &event) == platform::kOk) {
        wake_.Reset(event);
    }
    return platform::kOk;
}

// Waits at most timeoutMs. Without a mutex, as before a successful Open, held_ stays false and the
// caller must leave the slots alone.
ControlBlock::Guard::Guard(ControlBlock& block, uint32_t timeoutMs) : block_(block) {
    if (block_.mutex_) {
        const platform::WaitResult result = platform::WaitMutex(block_.mutex_.Get(), timeoutMs);
        // A client that died holding the mutex left it abandoned: it is ours now all the same.
        held_ =
            result == platform::WaitResult::kSignaled || result == platform::WaitResult::kAbandoned;
    }
}

// Releases only what the constructor acquired; it must run on the same thread, since the mutex
// belongs to that one.
ControlBlock::Guard::~Guard() {
    if (held_) {
        static_cast<void>(platform::ReleaseMutexObject(block_.mutex_.Get()));
    }
}

uint32_t ControlBlock::Read(ControlSlot slot) const {
    uint32_t value = 0;
    // The slot's number times 4 is its byte offset: kLineIdAnswer, number 4, lies at bytes 16 to
    // 19, the last of the 20.
    std::memcpy(&value,
                static_cast<const unsigned char*>(view_.Get()) + 4 * static_cast<uint32_t>(slot),
                sizeof value);
    return value;
}

bool ControlBlock::Write(ControlSlot slot, uint32_t value) {
    std::memcpy(static_cast<unsigned char*>(view_.Get()) + 4 * static_cast<uint32_t>(slot), &value,
                sizeof value);
    // The value is already in the view by now, so false means that the flush failed, not that the
    // slot kept its old value.
    return platform::FlushSharedView(view_.Get(), kControlBlockSize) == platform::kOk;
}

void ControlBlock::Wake() {
    if (wake_) {
        static_cast<void>(platform::SetEventObject(wake_.Get()));
    }
}

}  // namespace zv::server
