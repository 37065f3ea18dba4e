// The one thread that drives a device camera. libgphoto2 uses a camera from one thread, so every
// call on the camera runs here: the jobs of the camera's sessions, one at a time in the order they
// come, and between them, while an event line watches, the camera's events.
//
// A session waits for its job at most its time-out. A job that does not finish in time is
// cancelled (libgphoto2 gives up at its next progress report) and the session is answered without
// it, so a job owns whatever it uses (its results are shared with the waiting session). Each
// device camera has its own worker: a slow camera holds up its own sessions only.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "device/gphoto/gphoto.h"

namespace zv::server::gphoto {

// A camera of libgphoto2 on one port, opened on demand and closed when its connection is lost (the
// next call opens it afresh). Used on its worker's thread only, but for Cancel.
class Device {
  public:
    // driver: the library's model name of the driver; empty: found from the port.
    Device(std::string port, std::string driver);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Opens the camera unless it is open: GP_OK, or libgphoto2's reason why not.
    [[nodiscard]] int Open();
    void Close();
    [[nodiscard]] bool IsOpen() const { return camera_ != nullptr; }
    // Set by every Open; counts the times the camera has been opened, so that what was learned of
    // an earlier opening (its storages) can be told apart.
    [[nodiscard]] uint32_t Openings() const { return openings_; }

    // Valid while the camera is open.
    [[nodiscard]] Camera* Handle() const { return camera_.get(); }
    [[nodiscard]] GPContext* ContextOf() const { return context_.get(); }
    [[nodiscard]] const CameraAbilities& Abilities() const { return setup_.abilities; }

    // What a call on the open camera answered: when it says that the connection is lost, the
    // camera is closed. Returns result.
    int Check(int result);

    // Makes libgphoto2 give up what it is doing at its next progress report (any thread); cleared
    // when the next job starts.
    void Cancel() { cancel_ = true; }
    void ClearCancel() { cancel_ = false; }

  private:
    static GPContextFeedback OnCancelQuery(GPContext* context, void* data);

    std::string port_;
    std::string driver_;
    Context context_;
    PortSetup setup_;
    CameraHandle camera_;
    uint32_t openings_ = 0;
    std::atomic<bool> cancel_{false};
};

class DeviceWorker {
  public:
    using Job = std::function<void(Device&)>;

    // poll runs between jobs every pollMs while polling is on; it must return soon (it asks the
    // camera for what has come, without waiting long).
    DeviceWorker(std::unique_ptr<Device> device, Job poll, uint32_t pollMs);
    // Stops the thread: the job running is cancelled and waited for at most a few seconds (a
    // thread that is still inside the library then is left to end with the process).
    ~DeviceWorker();
    DeviceWorker(const DeviceWorker&) = delete;
    DeviceWorker& operator=(const DeviceWorker&) = delete;

    // Runs job on the camera's thread and waits for it: false when it did not finish within
    // timeoutMs (it is cancelled, and may still run) or no thread could be started.
    [[nodiscard]] bool Run(Job job, uint32_t timeoutMs);
    // Queues job and returns at once.
    void Post(Job job);
    // Whether poll runs between jobs.
    void SetPolling(bool polling);

  private:
    struct Task {
        Job job;
        bool done = false;
    };
    // What the thread shares with the worker; the thread keeps it alive, so that a thread left to
    // end with the process touches nothing freed.
    struct State {
        std::unique_ptr<Device> device;
        Job poll;
        uint32_t pollMs = 0;
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<std::shared_ptr<Task>> tasks;
        bool polling = false;
        bool stop = false;
        bool exited = false;
    };

    static void Serve(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace zv::server::gphoto
