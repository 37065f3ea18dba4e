// A camera server started standalone for network clients, as `PROGRAM --listen 127.0.0.1:0`: the
// server picks a free port itself and prints it, so that no other program can take the port between
// choosing it and listening on it.
#pragma once

#include <cstdint>
#include <string>

namespace zv::test {

// How long Stop waits for the server to end.
inline constexpr uint32_t kStopWaitMs = 5000;

// The port of the server's "camera server: listening on A.B.C.D:P" line, else 0.
[[nodiscard]] uint16_t ListeningPort(const std::string& line);

class StandaloneServer {
  public:
    StandaloneServer() = default;
    // A server that is still running is stopped.
    ~StandaloneServer();
    StandaloneServer(const StandaloneServer&) = delete;
    StandaloneServer& operator=(const StandaloneServer&) = delete;

    // Starts program (the server's path) with the caller's environment and waits at most timeoutMs
    // for its "listening on" line. False, with the reason in error, when it could not be started or
    // ended without listening; a server that did not answer in time is stopped.
    [[nodiscard]] bool Start(const std::string& program, uint32_t timeoutMs, std::string& error);
    // The port the server listens on; 0 before a successful Start.
    [[nodiscard]] uint16_t port() const { return port_; }
    [[nodiscard]] bool running() const { return process_ > 0; }

    // Waits at most timeoutMs for the server to end by itself. True with its exit status (-1 when a
    // signal ended it) once it has; false while it still runs.
    [[nodiscard]] bool WaitForExit(uint32_t timeoutMs, int& status);
    // Asks the server to end (as a stop signal does) and waits for it.
    void Stop();

  private:
    void CloseOutput();

    long process_ = 0;
    int output_ = -1;  // the reading end of the server's standard output
    uint16_t port_ = 0;
};

}  // namespace zv::test
