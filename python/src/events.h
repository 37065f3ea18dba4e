// A session's events as the library's listener thread delivers them: to the session's on_event
// callable (the thread takes the interpreter's lock for it) and into a queue that
// Session.events() iterates. An exception that the callable raises is kept and raised again from
// the session's next call or iteration.
#pragma once

#include <pybind11/pybind11.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "zivodizu/abi.h"

namespace zvpy {

namespace py = pybind11;

struct RawEvent {
    uint32_t code = 0;
    std::vector<unsigned char> data;
};

// The Python record of an event (zivodizu.Event).
[[nodiscard]] py::object MakeEvent(const RawEvent& event);

class EventListener {
  public:
    // onEvent: a callable taking an Event, or None. Without one, events are queued from the
    // start; with one, only once StartQueueing has been called.
    explicit EventListener(py::object onEvent);
    ~EventListener();
    EventListener(const EventListener&) = delete;
    EventListener& operator=(const EventListener&) = delete;

    // The library's event callback; context is the listener.
    static uint32_t ZV_CDECL Deliver(uint32_t code, const void* data, uint32_t length,
                                     uintptr_t context);

    void StartQueueing();
    // Waits (without the interpreter's lock) at most seconds for the next event. Nothing when
    // none came in time, and then ended tells whether the listener is closed and every event
    // queued before has been taken.
    [[nodiscard]] std::optional<RawEvent> Next(double seconds, bool& ended);
    // No more events will come: the session's listener thread has ended. Wakes every waiter.
    // With the interpreter's lock held: the callable is let go.
    void Close();

    // Raises the exception that the callable raised, once (with the interpreter's lock held).
    void RaisePending();

    // True on a listener thread while it calls a callable of this listener.
    [[nodiscard]] bool InCallback() const;

  private:
    uint32_t Dispatch(RawEvent event);

    const bool hasCallback_;
    py::object onEvent_;  // null once closed; guarded by the interpreter's lock
    std::optional<py::error_already_set> pending_;  // likewise
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<RawEvent> queue_;
    bool queueing_;
    bool closed_ = false;
};

// True on a thread that runs a listener's callable, of any session.
[[nodiscard]] bool OnListenerThread();

}  // namespace zvpy
