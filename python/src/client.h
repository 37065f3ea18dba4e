// The package's client: one use of the library's shared client object, and the sessions opened
// through it. Closing it closes its sessions, then gives the use back. Every client that is still
// open when the interpreter exits is closed then.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "session.h"
#include "zivodizu/client.h"

namespace zvpy {

namespace py = pybind11;

class ClientState {
  public:
    // Loads the library from folder and takes a use of its client object (throws LoadError,
    // ResultError, std::invalid_argument). With the interpreter's lock held.
    explicit ClientState(const std::string& folder);
    ~ClientState();
    ClientState(const ClientState&) = delete;
    ClientState& operator=(const ClientState&) = delete;

    // Closes the sessions and gives the use back, once. With the interpreter's lock held; raises
    // the first failure of a session's close after closing everything.
    void Close();
    [[nodiscard]] bool closed();

    // The cameras, as records (zivodizu.Camera).
    [[nodiscard]] py::list Cameras();
    [[nodiscard]] std::vector<std::string> Models();
    // Opens a session on the camera that has this model and port (LookupError when there is
    // none).
    [[nodiscard]] std::shared_ptr<SessionState> Open(const std::string& model,
                                                     const std::string& port,
                                                     const py::object& onEvent);

    // Closes every client that is still open (at the interpreter's exit).
    static void CloseAll();

  private:
    // The client object; ValueError once the client is closed.
    [[nodiscard]] vxCPTPClient* Object();

    std::mutex mutex_;
    vxCPTPClient* client_ = nullptr;
    std::vector<std::shared_ptr<SessionState>> sessions_;
};

// The extension module's Client: owns its state, which it closes when it goes (unless on a
// listener thread, where closing its sessions would wait for that thread: the state then stays
// open until the interpreter's exit).
class Client {
  public:
    explicit Client(const std::string& folder);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    [[nodiscard]] ClientState& state() const { return *state_; }

  private:
    std::shared_ptr<ClientState> state_;
};

}  // namespace zvpy
