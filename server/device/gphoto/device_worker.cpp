/*
 * Runs all work on one camera on a single thread. Callers queue jobs under the shared mutex; the
 * serving loop takes them from the front, runs them with the mutex released and polls for events
 * when the queue is empty. One condition variable carries news both ways: new work, a finished
 * job, a polling change, stop and exit. The camera is opened on demand and dropped when a result
 * says its connection is lost, so the next opening looks its port up afresh.
 */
#include "device/gphoto/device_worker.h"

#include <algorithm>
#include <chrono>
#include <csignal>

namespace zv::server::gphoto {

namespace {

// How long a stopping worker waits for a job that is still inside the library.
constexpr std::chrono::milliseconds kStopWait{3000};

// The library writes to a network camera's sockets with plain writes: once the camera is gone, a
// write raises SIGPIPE, which would end the server. Nothing of the server's needs the signal (its
// own sockets never raise it), so from the first camera it opens the process ignores it.
void IgnoreBrokenPipes() {
    // The static makes this happen once, whichever camera's thread comes first.
    static const bool ignored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    static_cast<void>(ignored);
}

}  // namespace

Device::Device(std::string port, std::string driver)
    : port_(std::move(port)), driver_(std::move(driver)), context_(gp_context_new()) {
    if (context_) {
        // The library keeps this pointer and asks through it during its work, so the object must
        // stay where it is.
        gp_context_set_cancel_func(context_.get(), &Device::OnCancelQuery, this);
    }
}

Device::~Device() {
    Close();
}

GPContextFeedback Device::OnCancelQuery(GPContext*, void* data) {
    return static_cast<Device*>(data)->cancel_ ? GP_CONTEXT_FEEDBACK_CANCEL
                                               : GP_CONTEXT_FEEDBACK_OK;
}

int Device::Open() {
    if (camera_) {
        return GP_OK;
    }
    if (!context_) {
        return GP_ERROR_NO_MEMORY;
    }
    PortSetup setup;
    int result = FindPort(port_, driver_, setup);
    if (result < GP_OK) {
        return result;
    }
    IgnoreBrokenPipes();
    Camera* camera = nullptr;
    if ((result = gp_camera_new(&camera)) < GP_OK) {
        return result;
    }
    CameraHandle owned(camera);
    // Taken only now: FindPort locks the same mutex itself, and it is not recursive.
    const std::lock_guard lock(LibraryMutex());
    if ((result = gp_camera_set_abilities(camera, setup.abilities)) < GP_OK ||
        (result = gp_camera_set_port_info(camera, setup.port)) < GP_OK ||
        (result = gp_camera_init(camera, context_.get())) < GP_OK) {
        return result;
    }
    // Kept only after a successful init, so a failed try changes no member. The port info stays
    // valid, since the move hands over the lists' owners and not the lists.
    setup_ = std::move(setup);
    camera_ = std::move(owned);
    ++openings_;
    return GP_OK;
}

void Device::Close() {
    if (camera_) {
        const std::lock_guard lock(LibraryMutex());
        static_cast<void>(gp_camera_exit(camera_.get(), context_.get()));
        camera_.reset();
    }
}

// After a lost connection Handle() is null, so a camera pointer fetched before this call must not
// be used again.
int Device::Check(int result) {
    if (IsConnectionLost(result)) {
        Close();
    }
    return result;
}

DeviceWorker::DeviceWorker(std::unique_ptr<Device> device, Job poll, uint32_t pollMs)
    : state_(std::make_shared<State>()) {
    state_->device = std::move(device);
    state_->poll = std::move(poll);
    state_->pollMs = pollMs;
    try {
        thread_ = std::thread(&DeviceWorker::Serve, state_);
    } catch (const std::system_error&) {
        // No thread: every Run fails.
    }
}

DeviceWorker::~DeviceWorker() {
    if (!thread_.joinable()) {
        return;
    }
    std::unique_lock lock(state_->mutex);
    state_->stop = true;
    // Set under the mutex along with stop: the loop clears the flag only under that mutex and
    // after seeing stop unset, so no later job can wipe this cancel.
    state_->device->Cancel();
    state_->changed.notify_all();
    if (state_->changed.wait_for(lock, kStopWait, [this] { return state_->exited; })) {
        lock.unlock();
        thread_.join();
    } else {
        lock.unlock();
        thread_.detach();
    }
}

bool DeviceWorker::Run(Job job, uint32_t timeoutMs) {
    if (!thread_.joinable()) {
        return false;
    }
    auto task = std::make_shared<Task>();
    task->job = std::move(job);
    std::unique_lock lock(state_->mutex);
    state_->tasks.push_back(task);
    state_->changed.notify_all();
    // The time spent in the queue counts too: with 5000 ms and a job ahead that takes 3000, this
    // one has 2000 left.
    if (state_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [&] { return task->done; })) {
        return true;
    }
    // Taken off the queue when it has not started; else cancelled where it runs.
    const auto queued = std::find(state_->tasks.begin(), state_->tasks.end(), task);
    if (queued != state_->tasks.end()) {
        state_->tasks.erase(queued);
    } else {
        // Neither done nor queued, it is the job now running. The mutex is held, so the loop
        // cannot start another session's job that the cancel would hit.
        state_->device->Cancel();
    }
    return false;
}

void DeviceWorker::Post(Job job) {
    if (!thread_.joinable()) {
        return;
    }
    auto task = std::make_shared<Task>();
    task->job = std::move(job);
    const std::lock_guard lock(state_->mutex);
    state_->tasks.push_back(std::move(task));
    state_->changed.notify_all();
}

void DeviceWorker::SetPolling(bool polling) {
    const std::lock_guard lock(state_->mutex);
    state_->polling = polling;
    state_->changed.notify_all();
}

void DeviceWorker::Serve(const std::shared_ptr<State>& state) {
    std::unique_lock lock(state->mutex);
    auto nextPoll = std::chrono::steady_clock::now();
    while (!state->stop) {
        if (!state->tasks.empty()) {
            const std::shared_ptr<Task> task = state->tasks.front();
            state->tasks.pop_front();
            state->device->ClearCancel();
            // Released for the job, so that others can queue work, time out and cancel meanwhile.
            lock.unlock();
            task->job(*state->device);
            lock.lock();
            task->done = true;
            state->changed.notify_all();
            continue;
        }
        if (state->polling && std::chrono::steady_clock::now() >= nextPoll) {
            lock.unlock();
            state->poll(*state->device);
            lock.lock();
            // Counted from the poll's end, so a slow poll is not followed at once by the next.
            nextPoll = std::chrono::steady_clock::now() + std::chrono::milliseconds(state->pollMs);
            continue;
        }
        if (state->polling) {
            state->changed.wait_until(lock, nextPoll);
        } else {
            state->changed.wait(lock);
        }
    }
    // The camera closes on this thread, which used it.
    lock.unlock();
    state->device->Close();
    lock.lock();
    // Set after the closing, so the destructor's wait covers that too. Jobs still queued at a stop
    // are not run.
    state->exited = true;
    state->changed.notify_all();
}

}  // namespace zv::server::gphoto
