/*
 * Carries events from the library's listener thread into Python. Deliver copies the raw callback
 * arguments and passes them to Dispatch, which runs the callable under the interpreter's lock,
 * keeps an exception it raises in pending_, and appends the event to queue_ for Next to take on
 * another thread. mutex_ guards the queue and its two flags, while the interpreter's lock guards
 * the callable and the kept exception; Dispatch takes the two locks one after the other, not
 * together.
 */
#include "events.h"

#include <chrono>
#include <cstring>
#include <utility>

#include "records.h"
#include "zivodizu/names.h"

namespace zvpy {
namespace {

// The listener whose callable this thread runs, if any.
thread_local const EventListener* t_callbackOf = nullptr;

// At most this many 32-bit parameters make an event's data.
constexpr size_t kMaxEventParameters = 3;

}  // namespace

// Data that divides evenly into one to three 32-bit values is also given as parameters: 8 bytes
// make two, while 6 or 16 bytes leave the tuple empty.
py::object MakeEvent(const RawEvent& event) {
    py::tuple parameters(0);
    const size_t length = event.data.size();
    if (length != 0 && length % 4 == 0 && length / 4 <= kMaxEventParameters) {
        parameters = py::tuple(length / 4);
        for (size_t i = 0; i < length / 4; ++i) {
            uint32_t value = 0;
            std::memcpy(&value, event.data.data() + 4 * i, 4);
            parameters[i] = py::int_(value);
        }
    }
    const py::bytes data(reinterpret_cast<const char*>(event.data.data()), length);
    const char* name = zivodizu::EventName(event.code);
    return RecordType("Event")(event.code, name != nullptr ? name : "", parameters, data);
}

// hasCallback_ is declared first and so reads onEvent before the move empties it; queueing_ then
// relies on hasCallback_. Reordering the fields would break this.
EventListener::EventListener(py::object onEvent)
    : hasCallback_(!onEvent.is_none()), onEvent_(std::move(onEvent)), queueing_(!hasCallback_) {}

EventListener::~EventListener() = default;

uint32_t EventListener::Deliver(uint32_t code, const void* data, uint32_t length,
                                uintptr_t context) {
    // Nothing is thrown back into the library: an event that cannot be kept is let go.
    try {
        RawEvent event;
        event.code = code;
        if (data != nullptr && length != 0) {
            const auto* bytes = static_cast<const unsigned char*>(data);
            event.data.assign(bytes, bytes + length);
        }
        return reinterpret_cast<EventListener*>(context)->Dispatch(std::move(event));
    } catch (const std::exception&) {
        return 0;
    }
}

uint32_t EventListener::Dispatch(RawEvent event) {
    // Whether the event is queued is decided as it arrives: an event that came before the
    // first events() goes to the callable alone.
    bool queued = false;
    {
        // mutex_ is free again before the callable runs, since the callable may call events(),
        // whose StartQueueing takes it.
        const std::lock_guard lock(mutex_);
        queued = queueing_ && !closed_;
    }
    uint32_t answer = 0;
    if (hasCallback_) {
        const py::gil_scoped_acquire gil;
        if (onEvent_) {
            const EventListener* outer = std::exchange(t_callbackOf, this);
            try {
                const py::object result = onEvent_(MakeEvent(event));
                // An int answers the event's acknowledgement; anything else answers 0.
                if (py::isinstance<py::int_>(result)) {
                    // The mask keeps the low 32 bits and raises nothing for a large int:
                    // 0x100000001 answers 1, and -1 answers 0xFFFFFFFF.
                    answer = static_cast<uint32_t>(PyLong_AsUnsignedLongMask(result.ptr()));
                }
            } catch (py::error_already_set& error) {
                // The first exception is kept; later ones are dropped until RaisePending has
                // emptied pending_.
                if (!pending_) {
                    pending_ = std::move(error);
                }
            } catch (const std::exception& error) {
                if (!pending_) {
                    PyErr_SetString(PyExc_RuntimeError, error.what());
                    pending_.emplace();
                }
            }
            t_callbackOf = outer;
        }
    }
    if (queued) {
        const std::lock_guard lock(mutex_);
        queue_.push_back(std::move(event));
        arrived_.notify_all();
    }
    return answer;
}

void EventListener::StartQueueing() {
    const std::lock_guard lock(mutex_);
    queueing_ = true;
}

std::optional<RawEvent> EventListener::Next(double seconds, bool& ended) {
    std::unique_lock lock(mutex_);
    (void)arrived_.wait_for(lock, std::chrono::duration<double>(seconds > 0 ? seconds : 0),
                            [this] { return !queue_.empty() || closed_; });
    // A closed listener still hands out what is queued; ended waits for the empty queue.
    ended = queue_.empty() && closed_;
    if (queue_.empty()) {
        return std::nullopt;
    }
    RawEvent event = std::move(queue_.front());
    queue_.pop_front();
    return event;
}

void EventListener::Close() {
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        arrived_.notify_all();
    }
    // Letting the callable go can run Python code, so it happens after mutex_ is released.
    onEvent_ = py::object();
}

void EventListener::RaisePending() {
    if (pending_) {
        py::error_already_set error = std::move(*pending_);
        pending_.reset();
        throw error;
    }
}

bool EventListener::InCallback() const {
    return t_callbackOf == this;
}

bool OnListenerThread() {
    return t_callbackOf != nullptr;
}

}  // namespace zvpy
