// A session on one camera: the state that the library's listener thread, the package's client
// and the Python Session object share, and the operations that the Python layer builds on.
//
// Every library call runs without the interpreter's lock. A session counts the calls in flight:
// Close waits for them to end, and a call that comes while the session closes is refused at once
// (so that a listener's callable that calls the session cannot hold the close up). A call from
// within one of the session's own transfer callbacks, or a close from within its event callable,
// would wait for itself and is refused.
#pragma once

#include <pybind11/pybind11.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "events.h"
#include "zivodizu/client.h"

namespace zvpy {

namespace py = pybind11;

class SessionState {
  public:
    // With the interpreter's lock held. onEvent: the event callable or None.
    SessionState(std::string model, std::string port, py::object onEvent);
    // Closed before (by Close): the owner closes it.
    ~SessionState();
    SessionState(const SessionState&) = delete;
    SessionState& operator=(const SessionState&) = delete;

    // Opens the session on source with the library's client object, without the interpreter's
    // lock: 0 or the library's result.
    [[nodiscard]] uint32_t Open(vxCPTPClient* client, const SourceRecord& source);
    // Closes the session once (later calls return at once; a call from another thread while
    // it closes waits for the close). With the interpreter's lock held; raises ResultError for a
    // failed close (the session is closed all the same) and then what the event callable raised.
    void Close();
    [[nodiscard]] bool closed();

    [[nodiscard]] const std::string& model() const { return model_; }
    [[nodiscard]] const std::string& port() const { return port_; }
    [[nodiscard]] vxCPTPClient* client() const { return client_; }
    [[nodiscard]] EventListener& listener() { return *listener_; }

    // One library call on the session, from its start to its end (with the interpreter's lock
    // held when it is made and when it ends). Raises what the event callable raised, and
    // ValueError once the session is closed or closing.
    class Call {
      public:
        explicit Call(SessionState& session);
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;
        [[nodiscard]] SessionHandle handle() const { return handle_; }
        // True while this thread makes a call on session.
        [[nodiscard]] static bool Active(const SessionState* session);

      private:
        SessionState& session_;
        const Call* outer_;
        SessionHandle handle_ = nullptr;
    };

  private:
    vxCPTPClient* client_ = nullptr;
    std::string model_;
    std::string port_;
    // The listener's address is the event callback's context: it lives as long as the state.
    std::unique_ptr<EventListener> listener_;
    std::mutex mutex_;
    std::condition_variable changed_;
    SessionHandle handle_ = nullptr;
    unsigned calls_ = 0;
    bool closing_ = false;
};

// The operations of an open session, as the extension module offers them.
class Session {
  public:
    explicit Session(std::shared_ptr<SessionState> state) : state_(std::move(state)) {}
    // A session that was not closed is closed (not on a listener thread, where the close would
    // wait for that thread: the client closes it then).
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    [[nodiscard]] const std::shared_ptr<SessionState>& state() const { return state_; }

    void Close() { state_->Close(); }
    [[nodiscard]] bool closed() { return state_->closed(); }

    [[nodiscard]] py::object DeviceInfo();
    [[nodiscard]] std::vector<uint32_t> StorageIds();
    [[nodiscard]] py::object StorageInfo(uint32_t storageId);
    [[nodiscard]] std::vector<uint32_t> ObjectHandles(uint32_t storageId, uint32_t format,
                                                      uint32_t parent);
    [[nodiscard]] py::object ObjectInfo(uint32_t handle);
    // target: a path (str), a file object (with write) or a writable buffer. keep: the bytes
    // that the target holds already; the download continues after them.
    void Download(uint32_t handle, uint32_t size, const py::object& target,
                  const py::object& progress, uint32_t keep);
    [[nodiscard]] py::bytes Read(uint32_t handle, uint32_t offset, uint32_t size);
    // source: a path (str), a file object (with readinto or read) or a buffer, of size bytes.
    // Returns the new object's handle.
    [[nodiscard]] uint32_t Upload(uint32_t storageId, uint32_t parent, const std::string& name,
                                  uint16_t format, uint32_t size, const py::object& source,
                                  const py::object& progress);
    void Delete(uint32_t handle, uint32_t format);
    void Protect(uint32_t handle, uint32_t status);
    void Capture(uint32_t storageId, uint32_t format);
    [[nodiscard]] py::bytes Thumbnail(uint32_t handle);
    // The property's description as the library streams it: tagged records.
    [[nodiscard]] py::bytes PropertyDescription(uint32_t code);
    // value: in the packed encoding.
    void SetPropertyValue(uint32_t code, const py::bytes& value);
    [[nodiscard]] py::object Execute(uint32_t opcode, const std::vector<uint32_t>& parameters,
                                     const py::object& data, uint32_t receive);

  private:
    std::shared_ptr<SessionState> state_;
};

// Session.events(): the iterator over a session's events.
class EventIterator {
  public:
    EventIterator(std::shared_ptr<SessionState> state, std::optional<double> timeout);
    [[nodiscard]] py::object Next();

  private:
    std::shared_ptr<SessionState> state_;
    std::optional<double> timeout_;
};

}  // namespace zvpy
