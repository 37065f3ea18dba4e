#include "platform/mailslot.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/posix/futex.h"
#include "platform/posix/mailslot_writer.h"
#include "platform/posix/named_file.h"

// How messages travel: the reader listens on a sequenced-packet Unix socket in the runtime
// directory and every writer connects to it, so each writer's messages keep their order and
// arrive whole. Each packet starts with a PacketHeader. A small message travels in the packet
// itself; a larger one is written to an anonymous memory file whose descriptor the packet
// carries, so that its size is bound only by memory and it costs the socket almost no buffer
// space. The reader takes the single reading role: a lock on a file beside the socket, which
// the kernel drops when the reader dies, so a name left behind by a crash is free again.

namespace zv::platform {

namespace {

using posix::PacketHeader;

// A message taken off its connection before the caller read it (GetMailslotState, or a read
// whose buffer was too small).
struct Queued {
    uint32_t size = 0;
    unsigned char* data = nullptr;  // an inline message
    int file = -1;                  // or the memory file that holds it

    Queued() = default;
    Queued(Queued&& other) noexcept
        : size(other.size),
          data(std::exchange(other.data, nullptr)),
          file(std::exchange(other.file, -1)) {}
    Queued& operator=(Queued&&) = delete;
    ~Queued() {
        delete[] data;
        if (file >= 0) {
            close(file);
        }
    }
};

// Packets a connection may carry before it counts as broken: one descriptor at most.
constexpr size_t kControlSpace = CMSG_SPACE(sizeof(int) * 4);

void CloseReceivedFiles(msghdr* message, int keep) {
    for (cmsghdr* header = CMSG_FIRSTHDR(message); header != nullptr;
         header = CMSG_NXTHDR(message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) {
            continue;
        }
        const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
            if (fd != keep) {
                close(fd);
            }
        }
    }
}

// The one descriptor a memory-file packet carries, or -1.
int ReceivedFile(msghdr* message) {
    cmsghdr* header = CMSG_FIRSTHDR(message);
    if (header == nullptr || header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS ||
        header->cmsg_len != CMSG_LEN(sizeof(int))) {
        return -1;
    }
    int fd = -1;
    std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
    return fd;
}

// A message file that holds a message of size bytes and cannot shrink under a mapping, from a
// writer we do not fully trust; info receives its status.
bool UsableFile(int file, uint32_t size, struct stat& info) {
    return file >= 0 && fstat(file, &info) == 0 && S_ISREG(info.st_mode) &&
           static_cast<uint64_t>(info.st_size) >= posix::kMessageOffset + uint64_t{size} &&
           (fcntl(file, F_GET_SEALS) & F_SEAL_SHRINK) != 0;
}

}  // namespace

struct MailslotObject {
    bool isReader = false;
    // Reading end.
    std::mutex lock;  // held for a whole read, state query or close
    int lockFile = -1;
    int listener = -1;
    int poller = -1;  // epoll set of the wake-up, the listener and every connection
    int wake = -1;
    std::atomic<bool> woken{false};
    std::atomic<uint32_t> timeoutMs{0};
    std::string lockPath;
    std::string socketPath;
    std::vector<int> connections;
    size_t nextConnection = 0;  // turns the start of the search among ready writers (fairness)
    std::deque<Queued> queued;
    unsigned char* spill = nullptr;  // the part of an inline message beyond the caller's buffer
    // The last message file read, still mapped (read-only, but for its header page): a writer
    // reuses its file, so the next large message usually arrives in the same one.
    dev_t mappedDevice = 0;
    ino_t mappedInode = 0;
    unsigned char* mapped = nullptr;
    uint64_t mappedLength = 0;
    // The loan of LendMailslotMessage: the mapped file's message, not yet handed back to its
    // writer; or a small message, in lendArea (made on the first lend) or in lentQueued (taken
    // from the local queue).
    bool lendingFile = false;
    unsigned char* lendArea = nullptr;
    unsigned char* lentQueued = nullptr;
    // Writing end.
    posix::MailslotWriter* writer = nullptr;

    void Unmap() {
        if (mapped != nullptr) {
            munmap(mapped, mappedLength);
            mapped = nullptr;
            mappedLength = 0;
        }
    }

    // Tells the writer that the mapped file is free again; a mapping beyond the kept size goes.
    void FinishFile() {
        reinterpret_cast<posix::MessageFileHeader*>(mapped)->busy.store(0,
                                                                        std::memory_order_release);
        if (mappedLength > kMailslotKeptMapping) {
            Unmap();
        }
    }

    void EndLoan() {
        if (lendingFile) {
            lendingFile = false;
            FinishFile();
        }
        delete[] lentQueued;
        lentQueued = nullptr;
    }

    ~MailslotObject() {
        EndLoan();
        Unmap();
        delete[] spill;
        delete[] lendArea;
        for (const int connection : connections) {
            close(connection);
        }
        if (listener >= 0) {
            unlink(socketPath.c_str());
            close(listener);
        }
        if (lockFile >= 0) {
            unlink(lockPath.c_str());
            close(lockFile);
        }
        if (wake >= 0) {
            close(wake);
        }
        if (poller >= 0) {
            close(poller);
        }
        if (writer != nullptr) {
            posix::CloseMailslotWriter(writer);
        }
    }
};

namespace {

// Maps the file that holds a message of size bytes, unless the mapping of the last one is that
// file and holds it already: the message read-only, the header page (whose busy flag the reader
// clears) writable. The file cannot shrink (UsableFile), so the mapping stays valid. info is the
// file's status.
bool MapFile(MailslotObject* object, int file, const struct stat& info, uint32_t size) {
    const uint64_t length = posix::kMessageOffset + uint64_t{size};
    if (object->mapped != nullptr && info.st_dev == object->mappedDevice &&
        info.st_ino == object->mappedInode && object->mappedLength >= length) {
        return true;
    }
    object->Unmap();
    void* view = mmap(nullptr, length, PROT_READ, MAP_SHARED, file, 0);
    if (view == MAP_FAILED) {
        return false;
    }
    if (mprotect(view, posix::kMessageOffset, PROT_READ | PROT_WRITE) != 0) {
        munmap(view, length);
        return false;
    }
    object->mapped = static_cast<unsigned char*>(view);
    object->mappedLength = length;
    object->mappedDevice = info.st_dev;
    object->mappedInode = info.st_ino;
    return true;
}

// Takes a message out of its file: copied into buffer and the file handed back to its writer,
// or, with view given, lent where it lies until the loan ends.
bool TakeFromFile(MailslotObject* object, int file, const struct stat& info, void* buffer,
                  uint32_t size, const unsigned char** view) {
    if (!MapFile(object, file, info, size)) {
        return false;
    }
    if (view != nullptr) {
        *view = object->mapped + posix::kMessageOffset;
        object->lendingFile = true;
        return true;
    }
    if (size > 0) {
        std::memcpy(buffer, object->mapped + posix::kMessageOffset, size);
    }
    object->FinishFile();
    return true;
}

bool SameFile(int fd, const std::string& path) {
    struct stat held {};
    struct stat named {};
    return fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Takes the reading role of the name: 183 while a live reader holds it.
Error TakeReaderLock(MailslotObject* object) {
    for (;;) {
        const int fd =
            open(object->lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EINTR) {
                continue;
            }
            return posix::ErrorFromErrno(errno);
        }
        if (!posix::LockByte(fd, 0, true, false)) {
            const int error = errno;
            close(fd);
            return error == EAGAIN || error == EACCES ? kErrorAlreadyExists
                                                      : posix::ErrorFromErrno(error);
        }
        if (SameFile(fd, object->lockPath)) {
            object->lockFile = fd;
            return kOk;
        }
        close(fd);
    }
}

// How often a process sweeps one runtime directory for the names of dead readers. A sweep opens
// every reader's lock file, and a busy server has hundreds: sweeping at each creation made half
// the cost of every line's set-up.
constexpr int64_t kSweepIntervalMs = 1000;

// True when this process has not swept directory within the last kSweepIntervalMs (and notes
// the sweep about to be made).
bool SweepDue(const std::string& directory) {
    static std::mutex lock;
    static std::string lastDirectory;
    static int64_t lastMs = 0;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t nowMs = int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
    const std::lock_guard<std::mutex> hold(lock);
    if (directory == lastDirectory && nowMs - lastMs < kSweepIntervalMs) {
        return false;
    }
    lastDirectory = directory;
    lastMs = nowMs;
    return true;
}

// Removes the names that readers which died left behind: a reader lock file that no one holds,
// and the socket beside it. The lock is held while both go, so that a reader taking the name
// meanwhile finds it taken (183, as while a reader lives) or makes it afresh. A process sweeps a
// directory at its first creation of a reader there and then at most once a second; a dead
// reader's own name is free again at once all the same (TakeReaderLock, BindListener).
void RemoveStaleNames() {
    std::string directory;
    if (posix::RuntimeDirectory(directory) != kOk || !SweepDue(directory)) {
        return;
    }
    DIR* listing = opendir(directory.c_str());
    if (listing == nullptr) {
        return;
    }
    constexpr std::string_view kLockPrefix = "mailslot-reader.";
    while (const dirent* entry = readdir(listing)) {
        const std::string_view file = entry->d_name;
        if (file.substr(0, kLockPrefix.size()) != kLockPrefix) {
            continue;
        }
        std::string lockPath = directory;
        lockPath += '/';
        lockPath += file;
        const int fd = open(lockPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) {
            continue;
        }
        if (posix::LockByte(fd, 0, true, false) && SameFile(fd, lockPath)) {
            std::string socketPath = directory;
            socketPath += "/mailslot.";
            socketPath += file.substr(kLockPrefix.size());
            unlink(socketPath.c_str());
            unlink(lockPath.c_str());
        }
        close(fd);
    }
    closedir(listing);
}

// What AcceptWriters found.
enum class Accepted {
    kNone,          // no writer waited
    kSome,          // new writers were accepted
    kNoDescriptor,  // a writer waits, but the process has no descriptor (or memory) for it now
};

// Accepts every connection that waits.
Accepted AcceptWriters(MailslotObject* object) {
    Accepted accepted = Accepted::kNone;
    for (;;) {
        const int connection =
            accept4(object->listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            const bool exhausted =
                errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM;
            return accepted == Accepted::kNone && exhausted ? Accepted::kNoDescriptor : accepted;
        }
        epoll_event watch{};
        watch.events = EPOLLIN;
        watch.data.fd = connection;
        if (epoll_ctl(object->poller, EPOLL_CTL_ADD, connection, &watch) != 0) {
            close(connection);
            continue;
        }
        object->connections.push_back(connection);
        accepted = Accepted::kSome;
    }
}

enum class Receive { kMessage, kTooLarge, kEmpty, kClosed, kDropped, kNoMemory };

// Where a read puts the message it takes: an inline message lands in buffer (room bytes); a
// message of at most capacity bytes is taken, a larger one stays queued. With view given the
// message is lent: *view names it, in buffer or in its memory file.
struct Destination {
    void* buffer = nullptr;
    uint32_t room = 0;
    uint32_t capacity = 0;
    const unsigned char** view = nullptr;
};

// Takes the next packet of a connection in one call. An inline message lands in the buffer when
// it fits; one that does not (its tail lands in the spill buffer) and a memory file too large for
// the capacity are kept in the local queue instead, first in line. A malformed packet is dropped.
Receive ReceivePacket(MailslotObject* object, int connection, const Destination& to,
                      uint32_t* received) {
    PacketHeader header{};
    iovec parts[3] = {{&header, sizeof header},
                      {to.buffer, to.room},
                      {object->spill, posix::kInlineMessageLimit}};
    alignas(cmsghdr) unsigned char control[kControlSpace];
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 3;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n = 0;
    do {
        n = recvmsg(connection, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        return errno == EAGAIN ? Receive::kEmpty : Receive::kClosed;
    }
    if (n == 0) {
        return Receive::kClosed;
    }
    const int file = header.kind == PacketHeader::kFile ? ReceivedFile(&message) : -1;
    struct stat info {};
    CloseReceivedFiles(&message, file);
    const bool wellFormed =
        (message.msg_flags & MSG_TRUNC) == 0 && static_cast<size_t>(n) >= sizeof header &&
        ((header.kind == PacketHeader::kInline &&
          static_cast<uint64_t>(n) == sizeof header + uint64_t{header.size}) ||
         (header.kind == PacketHeader::kFile && static_cast<size_t>(n) == sizeof header &&
          UsableFile(file, header.size, info)));
    if (!wellFormed) {
        if (file >= 0) {
            close(file);
        }
        return Receive::kDropped;
    }
    if (header.size <= to.capacity) {
        if (file >= 0) {
            const bool taken = TakeFromFile(object, file, info, to.buffer, header.size, to.view);
            close(file);
            if (!taken) {
                return Receive::kDropped;
            }
        } else if (to.view != nullptr) {
            *to.view = static_cast<const unsigned char*>(to.buffer);
        }
        *received = header.size;
        return Receive::kMessage;
    }
    Queued entry;
    entry.size = header.size;
    entry.file = file;
    if (file < 0) {
        entry.data = new (std::nothrow) unsigned char[header.size];
        if (entry.data == nullptr) {
            return Receive::kNoMemory;
        }
        if (to.room > 0) {
            std::memcpy(entry.data, to.buffer, to.room);
        }
        std::memcpy(entry.data + to.room, object->spill, header.size - to.room);
    }
    object->queued.push_back(std::move(entry));
    return Receive::kTooLarge;
}

void DropConnection(MailslotObject* object, int connection) {
    auto& connections = object->connections;
    for (size_t i = 0; i < connections.size(); ++i) {
        if (connections[i] == connection) {
            epoll_ctl(object->poller, EPOLL_CTL_DEL, connection, nullptr);
            close(connection);
            connections.erase(connections.begin() + static_cast<ptrdiff_t>(i));
            return;
        }
    }
}

// Takes everything that waits on the connections into the local queue.
Error DrainConnections(MailslotObject* object) {
    static_cast<void>(AcceptWriters(object));
    const std::vector<int> connections = object->connections;
    for (const int connection : connections) {
        for (;;) {
            uint32_t received = 0;
            const Receive result = ReceivePacket(object, connection, Destination{}, &received);
            if (result == Receive::kNoMemory) {
                return kErrorNotEnoughMemory;
            }
            if (result == Receive::kClosed) {
                DropConnection(object, connection);
            }
            if (result == Receive::kEmpty || result == Receive::kClosed) {
                break;
            }
            if (result == Receive::kMessage) {
                // An empty message fits the empty buffer: keep it too.
                object->queued.emplace_back();
            }
        }
    }
    return kOk;
}

Error DeliverQueued(MailslotObject* object, const Destination& to, uint32_t* received) {
    Queued& front = object->queued.front();
    if (front.size > to.capacity) {
        return kErrorInsufficientBuffer;
    }
    if (front.file >= 0) {
        struct stat info {};
        if (fstat(front.file, &info) != 0 ||
            !TakeFromFile(object, front.file, info, to.buffer, front.size, to.view)) {
            object->queued.pop_front();
            return kErrorGenFailure;
        }
    } else if (to.view != nullptr) {
        // The queued copy itself is lent; an empty message is lent in the lend area.
        object->lentQueued = std::exchange(front.data, nullptr);
        *to.view = object->lentQueued != nullptr ? object->lentQueued
                                                 : static_cast<const unsigned char*>(to.buffer);
    } else if (front.size > 0) {
        std::memcpy(to.buffer, front.data, front.size);
    }
    *received = front.size;
    object->queued.pop_front();
    return kOk;
}

int PollMs(const posix::Deadline& deadline) {
    if (deadline.Infinite()) {
        return -1;
    }
    const timespec left = deadline.Left();
    return static_cast<int>(left.tv_sec * 1000 + (left.tv_nsec + 999999) / 1000000);
}

// While the process has no descriptor for a new writer, the listener rests: it leaves the wait for
// kAcceptRestMs at a time, its writers waiting in the backlog, instead of ending every wait at
// once while the accept keeps failing. It is back in the wait when the rest ends.
class ListenerRest {
  public:
    explicit ListenerRest(MailslotObject* object) : object_(object) {}
    ~ListenerRest() { End(); }
    ListenerRest(const ListenerRest&) = delete;
    ListenerRest& operator=(const ListenerRest&) = delete;

    void Start() {
        if (!until_ && Watch(0)) {
            until_.emplace(kAcceptRestMs);
        }
    }
    // Ends a rest whose time is up, so that the listener's writers are tried again.
    void EndWhenDue() {
        if (until_ && until_->Passed()) {
            End();
        }
    }
    // The wait of waitMs (-1 without limit), cut to what is left of the rest.
    [[nodiscard]] int Cut(int waitMs) const {
        if (!until_) {
            return waitMs;
        }
        const int left = PollMs(*until_);
        return waitMs < 0 ? left : std::min(waitMs, left);
    }

  private:
    static constexpr uint32_t kAcceptRestMs = 20;

    void End() {
        if (until_ && Watch(EPOLLIN)) {
            until_.reset();
        }
    }
    [[nodiscard]] bool Watch(uint32_t events) const {
        epoll_event watch{};
        watch.events = events;
        watch.data.fd = object_->listener;
        return epoll_ctl(object_->poller, EPOLL_CTL_MOD, object_->listener, &watch) == 0;
    }

    MailslotObject* object_;
    std::optional<posix::Deadline> until_;
};

Error ReadMessage(MailslotObject* object, const Destination& to, uint32_t* received) {
    object->EndLoan();
    if (!object->queued.empty()) {
        return DeliverQueued(object, to, received);
    }
    const uint32_t timeout = object->timeoutMs.load();
    const posix::Deadline deadline(timeout == kMailslotWaitForever ? kInfinite : timeout);
    constexpr int kEventsPerWait = 16;
    epoll_event events[kEventsPerWait];
    // The connections with something to read, at most one per event: no allocation per read.
    int ready[kEventsPerWait];
    ListenerRest rest(object);
    for (;;) {
        rest.EndWhenDue();
        // One wait for the wake-up, new writers and every connection; it returns at once when
        // something is there already.
        const int count =
            epoll_wait(object->poller, events, kEventsPerWait, rest.Cut(PollMs(deadline)));
        if (object->woken.load()) {
            return kErrorHandleEof;
        }
        if (count < 0 && errno != EINTR) {
            return posix::ErrorFromErrno(errno);
        }
        if (count <= 0) {
            if (deadline.Passed()) {
                return kErrorSemTimeout;
            }
            continue;
        }
        size_t readyCount = 0;
        bool newWriters = false;
        for (int i = 0; i < count; ++i) {
            const int fd = events[i].data.fd;
            if (fd == object->listener) {
                newWriters = true;
            } else if (fd != object->wake) {
                ready[readyCount++] = fd;
            }
        }
        if (newWriters) {
            const Accepted accepted = AcceptWriters(object);
            if (accepted == Accepted::kSome) {
                continue;  // look at the new writers too
            }
            if (accepted == Accepted::kNoDescriptor) {
                rest.Start();
            }
        }
        const size_t start = readyCount == 0 ? 0 : object->nextConnection % readyCount;
        for (size_t k = 0; k < readyCount; ++k) {
            const int connection = ready[(start + k) % readyCount];
            switch (ReceivePacket(object, connection, to, received)) {
                case Receive::kMessage:
                    ++object->nextConnection;
                    return kOk;
                case Receive::kTooLarge:
                    ++object->nextConnection;
                    return kErrorInsufficientBuffer;
                case Receive::kNoMemory:
                    return kErrorNotEnoughMemory;
                case Receive::kClosed:
                    DropConnection(object, connection);
                    break;
                case Receive::kEmpty:
                case Receive::kDropped:
                    break;
            }
        }
    }
}

Error BindListener(MailslotObject* object) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (object->socketPath.size() >= sizeof address.sun_path) {
        return kErrorFilenameExcedRange;
    }
    std::memcpy(address.sun_path, object->socketPath.c_str(), object->socketPath.size() + 1);
    object->listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (object->listener < 0) {
        return posix::ErrorFromErrno(errno);
    }
    // A socket file left by a reader that died is ours to replace: we hold the reading role.
    unlink(object->socketPath.c_str());
    if (bind(object->listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(object->listener, SOMAXCONN) != 0) {
        const int error = errno;
        close(object->listener);
        object->listener = -1;
        return posix::ErrorFromErrno(error);
    }
    return kOk;
}

// Puts the wake-up and the listener into a new epoll set.
Error WatchReader(MailslotObject* object) {
    object->poller = epoll_create1(EPOLL_CLOEXEC);
    if (object->poller < 0) {
        return posix::ErrorFromErrno(errno);
    }
    for (const int fd : {object->wake, object->listener}) {
        epoll_event watch{};
        watch.events = EPOLLIN;
        watch.data.fd = fd;
        if (epoll_ctl(object->poller, EPOLL_CTL_ADD, fd, &watch) != 0) {
            return posix::ErrorFromErrno(errno);
        }
    }
    return kOk;
}

}  // namespace

Error CreateMailslotReader(const std::string& name, uint32_t readTimeoutMs, SecurityHandle,
                           MailslotHandle* out) {
    if (out == nullptr) {
        return kErrorInvalidParameter;
    }
    *out = nullptr;
    auto* object = new (std::nothrow) MailslotObject;
    if (object == nullptr) {
        return kErrorNotEnoughMemory;
    }
    object->isReader = true;
    object->timeoutMs = readTimeoutMs;
    object->spill = new (std::nothrow) unsigned char[posix::kInlineMessageLimit];
    if (object->spill == nullptr) {
        delete object;
        return kErrorNotEnoughMemory;
    }
    auto result = posix::ObjectPath("mailslot", name, object->socketPath);
    if (result == kOk) {
        result = posix::ObjectPath("mailslot-reader", name, object->lockPath);
    }
    if (result == kOk) {
        RemoveStaleNames();
        result = TakeReaderLock(object);
    }
    if (result == kOk) {
        object->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (object->wake < 0) {
            result = posix::ErrorFromErrno(errno);
        }
    }
    if (result == kOk) {
        result = BindListener(object);
    }
    if (result == kOk) {
        result = WatchReader(object);
    }
    if (result != kOk) {
        delete object;
        return result;
    }
    *out = object;
    return kOk;
}

Error OpenMailslotWriter(const std::string& name, MailslotHandle* out) {
    if (out == nullptr) {
        return kErrorInvalidParameter;
    }
    *out = nullptr;
    std::string path;
    if (const auto result = posix::ObjectPath("mailslot", name, path); result != kOk) {
        return result;
    }
    auto* object = new (std::nothrow) MailslotObject;
    if (object == nullptr) {
        return kErrorNotEnoughMemory;
    }
    if (const auto result = posix::OpenMailslotWriter(path, &object->writer); result != kOk) {
        delete object;
        return result;
    }
    *out = object;
    return kOk;
}

Error WriteMailslotMessage(MailslotHandle writer, const void* data, uint32_t size,
                           uint32_t* written) {
    if (written != nullptr) {
        *written = 0;
    }
    if (writer == nullptr || writer->writer == nullptr) {
        return kErrorInvalidHandle;
    }
    if (data == nullptr && size > 0) {
        return kErrorInvalidParameter;
    }
    const auto result = posix::WriteMailslotPacket(writer->writer, data, size);
    if (result == kOk && written != nullptr) {
        *written = size;
    }
    return result;
}

Error ReserveMailslotMessage(MailslotHandle writer, uint32_t size, void** view) {
    if (writer == nullptr || writer->writer == nullptr) {
        return kErrorInvalidHandle;
    }
    if (view == nullptr) {
        return kErrorInvalidParameter;
    }
    return posix::ReserveMailslotPacket(writer->writer, size, view);
}

Error PostMailslotMessage(MailslotHandle writer, uint32_t size, uint32_t* written) {
    if (written != nullptr) {
        *written = 0;
    }
    if (writer == nullptr || writer->writer == nullptr) {
        return kErrorInvalidHandle;
    }
    const Error result = posix::PostMailslotPacket(writer->writer, size);
    if (result == kOk && written != nullptr) {
        *written = size;
    }
    return result;
}

Error CheckMailslotReader(MailslotHandle writer) {
    if (writer == nullptr || writer->writer == nullptr) {
        return kErrorInvalidHandle;
    }
    return posix::CheckMailslotWriter(writer->writer);
}

Error SetMailslotReadTimeout(MailslotHandle reader, uint32_t readTimeoutMs) {
    if (reader == nullptr || !reader->isReader) {
        return kErrorInvalidHandle;
    }
    reader->timeoutMs = readTimeoutMs;
    return kOk;
}

Error ReadMailslotMessage(MailslotHandle reader, void* buffer, uint32_t capacity,
                          uint32_t* received) {
    if (received != nullptr) {
        *received = 0;
    }
    if (reader == nullptr || !reader->isReader) {
        return kErrorInvalidHandle;
    }
    if (received == nullptr || (buffer == nullptr && capacity > 0)) {
        return kErrorInvalidParameter;
    }
    const std::lock_guard<std::mutex> hold(reader->lock);
    if (reader->woken.load()) {
        return kErrorHandleEof;
    }
    Destination to;
    to.buffer = buffer;
    to.room = capacity;
    to.capacity = capacity;
    return ReadMessage(reader, to, received);
}

Error LendMailslotMessage(MailslotHandle reader, uint32_t capacity, const uint8_t** view,
                          uint32_t* received) {
    if (received != nullptr) {
        *received = 0;
    }
    if (view != nullptr) {
        *view = nullptr;
    }
    if (reader == nullptr || !reader->isReader) {
        return kErrorInvalidHandle;
    }
    if (received == nullptr || view == nullptr) {
        return kErrorInvalidParameter;
    }
    const std::lock_guard<std::mutex> hold(reader->lock);
    if (reader->woken.load()) {
        return kErrorHandleEof;
    }
    if (reader->lendArea == nullptr) {
        reader->lendArea = new (std::nothrow) unsigned char[posix::kInlineMessageLimit];
        if (reader->lendArea == nullptr) {
            return kErrorNotEnoughMemory;
        }
    }
    Destination to;
    to.buffer = reader->lendArea;
    to.room = capacity < posix::kInlineMessageLimit ? capacity : posix::kInlineMessageLimit;
    to.capacity = capacity;
    const unsigned char* lent = nullptr;
    to.view = &lent;
    const Error result = ReadMessage(reader, to, received);
    if (result == kOk) {
        *view = lent;
    }
    return result;
}

void ReleaseMailslotView(MailslotHandle reader) {
    if (reader == nullptr || !reader->isReader) {
        return;
    }
    const std::lock_guard<std::mutex> hold(reader->lock);
    reader->EndLoan();
}

Error GetMailslotState(MailslotHandle reader, uint32_t* nextSize, uint32_t* count) {
    if (reader == nullptr || !reader->isReader) {
        return kErrorInvalidHandle;
    }
    const std::lock_guard<std::mutex> hold(reader->lock);
    const auto result = DrainConnections(reader);
    if (nextSize != nullptr) {
        *nextSize = reader->queued.empty() ? kMailslotNoMessage : reader->queued.front().size;
    }
    if (count != nullptr) {
        *count = static_cast<uint32_t>(reader->queued.size());
    }
    return result;
}

Error WakeMailslotReader(MailslotHandle reader) {
    if (reader == nullptr || !reader->isReader) {
        return kErrorInvalidHandle;
    }
    reader->woken = true;
    const uint64_t one = 1;
    return write(reader->wake, &one, sizeof one) == sizeof one || errno == EAGAIN
               ? kOk
               : posix::ErrorFromErrno(errno);
}

void CloseMailslot(MailslotHandle handle) {
    delete handle;
}

}  // namespace zv::platform
