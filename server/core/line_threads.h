// What every front end keeps for the lines it serves, whatever carries them: the thread of each
// line (or of each port that accepts lines), a line's time limits, the cap on how many it serves
// at once, one pass of a line's loop, and the list of the lines that are running, which finished
// lines leave and which is closed once when the front end stops.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/line.h"
#include "core/line_conversation.h"

namespace zv::server {

// The thread that serves one line. Its owner joins it before anything the thread uses is
// destroyed (in the owner's destructor at the latest).
class LineThread {
  public:
    LineThread() = default;
    ~LineThread() { Join(); }
    LineThread(const LineThread&) = delete;
    LineThread& operator=(const LineThread&) = delete;

    // Runs serve on a thread of its own; wake makes a wait of serve's return at once (serve then
    // sees Stopping). False when no thread could be started (the system's threads or memory ran
    // out).
    [[nodiscard]] bool Start(std::function<void()> serve, std::function<void()> wake);
    // Asks serve to end; it may be called from any thread, and again.
    void Stop();
    // Stops and waits for the thread.
    void Join();

    [[nodiscard]] bool Stopping() const { return stop_; }
    // Set once the thread is to stop, for waits that poll it.
    [[nodiscard]] const std::atomic<bool>& StopFlag() const { return stop_; }
    [[nodiscard]] bool Finished() const { return finished_; }

  private:
    std::function<void()> wake_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
};

// The time limits of one line: how long it may wait for its client's handshake, and, once
// connected, how long it may go without a message (0: no limit; control lines have one, a
// session's lines none). Used by the line's own thread.
class LineTimer {
  public:
    LineTimer(uint32_t handshakeWaitMs, uint32_t idleMs);

    // A message has arrived and been answered: the idle time starts again.
    void Answered();
    // True once the line has waited too long: for its handshake while it is not connected, else
    // for its next message.
    [[nodiscard]] bool Expired(bool connected) const;

  private:
    uint32_t handshakeWaitMs_;
    uint32_t idleMs_;
    uint32_t opened_;
    uint32_t lastMessage_;
};

// A cap on what a front end serves at once (lines, connections): each one served holds a slot,
// which it gives back as it is destroyed. The first refusal after the cap was reached is logged.
class LineSlots {
  public:
    class Slot {
      public:
        Slot() = default;
        ~Slot() { Reset(); }
        Slot(Slot&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
        Slot& operator=(Slot&& other) noexcept {
            if (this != &other) {
                Reset();
                owner_ = std::exchange(other.owner_, nullptr);
            }
            return *this;
        }
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;

        explicit operator bool() const { return owner_ != nullptr; }

      private:
        friend class LineSlots;
        explicit Slot(LineSlots* owner) : owner_(owner) {}
        void Reset();

        LineSlots* owner_ = nullptr;
    };

    // what: the plural that the log names ("network connections").
    LineSlots(uint32_t most, std::string what) : most_(most), what_(std::move(what)) {}
    LineSlots(const LineSlots&) = delete;
    LineSlots& operator=(const LineSlots&) = delete;

    // A slot, or an empty one when all are taken.
    [[nodiscard]] Slot Take();

  private:
    void Give();

    const uint32_t most_;
    const std::string what_;
    std::mutex mutex_;
    uint32_t taken_ = 0;
    bool refusing_ = false;  // a refusal has been logged since the last slot was given back
};

// What a line's wait for its next message brought.
enum class Arrival {
    kMessage,  // a whole message
    kNothing,  // nothing in time
    kEnded,    // the line failed, was closed by its client or was woken
};

// One pass of a line's loop: a message that arrived goes to the conversation, then the
// conversation has its turn between messages. kClose when the line is finished, also when it
// ended.
[[nodiscard]] LineOutcome ServeLinePass(LineConversation& conversation, Arrival arrival,
                                        std::span<const uint8_t> message, ReplySink& reply);

// The lines (or ports) that a front end runs, shared by its threads. Item has Stop() and
// Finished(); destroying an item joins its thread.
template <typename Item>
class RunningLines {
  public:
    // Keeps a started item until it has finished; false once the list is closed (the item then
    // stops as it is destroyed).
    [[nodiscard]] bool Add(std::unique_ptr<Item> item) {
        const std::lock_guard lock(mutex_);
        if (closed_) {
            return false;
        }
        items_.push_back(std::move(item));
        return true;
    }

    // Drops the finished items; true when any remains.
    [[nodiscard]] bool Reap() {
        std::vector<std::unique_ptr<Item>> finished;  // joined after the lock is released
        const std::lock_guard lock(mutex_);
        for (auto& item : items_) {
            if (item->Finished()) {
                finished.push_back(std::move(item));
            }
        }
        std::erase(items_, nullptr);
        return !items_.empty();
    }

    // Takes no more items, stops every one and waits for them.
    void Close() {
        std::vector<std::unique_ptr<Item>> items;
        {
            const std::lock_guard lock(mutex_);
            closed_ = true;
            items.swap(items_);
        }
        // Outside the lock: an item being stopped may be adding another (a control line its
        // session's lines).
        for (const auto& item : items) {
            item->Stop();
        }
    }

  private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<Item>> items_;
    bool closed_ = false;
};

}  // namespace zv::server
