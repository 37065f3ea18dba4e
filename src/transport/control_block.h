// The control block: 20 bytes of named shared memory through which the library and the camera
// server meet. Five u32 slots; every access is made while holding the block's control mutex
// (the helpers below take no lock themselves).
#pragma once

#include <cstdint>
#include <string>

#include "platform/shared_memory.h"
#include "streams/result.h"

namespace zv {

inline constexpr uint32_t kControlBlockSize = 20;
inline constexpr uint32_t kControlSlotCount = 5;

// kind of the channel that created the block: 1 local, 0 network.
inline constexpr uint32_t kSlotCreatorKind = 0;
// The server's TCP port; 0 not yet published, kServerStopped not running.
inline constexpr uint32_t kSlotServerPort = 1;
// Nonzero: the server's error, which ends every wait of the library.
inline constexpr uint32_t kSlotServerError = 2;
// The id of the server's main mailslot; 0 not yet published, kServerStopped not running.
inline constexpr uint32_t kSlotServerMailslotId = 3;
// The line id that answers a line request; 0 and kServerStopped: no answer yet.
inline constexpr uint32_t kSlotLineIdAnswer = 4;

inline constexpr uint32_t kServerStopped = 0xFFFFFFFFu;

// Reads one slot of the block: through block when it is not null, else by opening the block
// called name. 0, or 2 (no such block, a view that cannot be mapped, a slot outside 0 to 4).
[[nodiscard]] Result ReadFileMap(platform::SharedMemoryHandle block, const std::string& name,
                                 uint32_t slot, uint32_t* out);
// Writes one slot and flushes the view. 0 or 2 as ReadFileMap.
[[nodiscard]] Result WriteFileMap(platform::SharedMemoryHandle block, const std::string& name,
                                  uint32_t slot, uint32_t value);

// The slots of one block handle through a single read-write view, mapped at the first access and
// kept until Forget or the end of this object: an attach maps the block once, not once a slot.
// The handle must stay open while the view is in use; a different handle is mapped afresh.
class ControlBlockView {
  public:
    ControlBlockView() = default;
    ControlBlockView(const ControlBlockView&) = delete;
    ControlBlockView& operator=(const ControlBlockView&) = delete;

    // As ReadFileMap and WriteFileMap with a handle: 0, or 2 (a null handle, a view that cannot
    // be mapped, a slot outside 0 to 4, a failed flush).
    [[nodiscard]] Result Read(platform::SharedMemoryHandle block, uint32_t slot, uint32_t* out);
    [[nodiscard]] Result Write(platform::SharedMemoryHandle block, uint32_t slot, uint32_t value);
    // Drops the view: before the handle it came from is closed or replaced.
    void Forget();

  private:
    [[nodiscard]] bool Map(platform::SharedMemoryHandle block);

    platform::SharedMemoryHandle block_ = nullptr;
    platform::SharedView view_;
};

// Where the diagnostics of the control block go. Nothing is written unless a sink is set; the
// sink receives each formatted text. For tests.
using TraceSink = void (*)(const char* text);
void SetTraceSinkForTesting(TraceSink sink);

}  // namespace zv
