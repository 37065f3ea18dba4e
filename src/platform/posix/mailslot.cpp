#include "platform/mailslot.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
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
// writer we do not fully trust.
bool UsableFile(int file, uint32_t size) {
    struct stat info {};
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
    // The last message file read, still mapped: a writer reuses its file, so the next large
    // message usually arrives in the same one.
    dev_t mappedDevice = 0;
    ino_t mappedInode = 0;
    unsigned char* mapped = nullptr;
    uint64_t mappedLength = 0;
    // Writing end.
    posix::MailslotWriter* writer = nullptr;

    void Unmap() {
        if (mapped != nullptr) {
            munmap(mapped, mappedLength);
            mapped = nullptr;
            mappedLength = 0;
        }
    }

    ~MailslotObject() {
        Unmap();
        delete[] spill;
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

// Copies a message out of its file and tells the writer that the file is free again.
bool CopyFromFile(MailslotObject* object, int file, void* buffer, uint32_t size) {
    struct stat info {};
    if (fstat(file, &info) != 0) {
        return false;
    }
    const uint64_t length = posix::kMessageOffset + uint64_t{size};
    if (object->mapped == nullptr || info.st_dev != object->mappedDevice ||
        info.st_ino != object->mappedInode || object->mappedLength < length) {
        object->Unmap();
        void* view = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
        if (view == MAP_FAILED) {
            return false;
        }
        object->mapped = static_cast<unsigned char*>(view);
        object->mappedLength = length;
        object->mappedDevice = info.st_dev;
        object->mappedInode = info.st_ino;
    }
    if (size > 0) {
        std::memcpy(buffer, object->mapped + posix::kMessageOffset, size);
    }
    reinterpret_cast<posix::MessageFileHeader*>(object->mapped)
        ->busy.store(0, std::memory_order_release);
    if (object->mappedLength > (256u << 20)) {
        object->Unmap();
    }
    return true;
}

bool SameFile(int fd, const std::string& path) {
    struct stat held {};
    struct stat named {};
    return fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Takes the reading role of the name: 183 while a live reader holds it.
uint32_t TakeReaderLock(MailslotObject* object) {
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

// Removes the names that readers which died left behind: a reader lock file that no one holds,
// and the socket beside it. The lock is held while both go, so that a reader taking the name
// meanwhile finds it taken (183, as while a reader lives) or makes it afresh.
void RemoveStaleNames() {
    std::string directory;
    if (posix::RuntimeDirectory(directory) != kOk) {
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

// Accepts every connection that waits; true when there was one.
bool AcceptWriters(MailslotObject* object) {
    bool accepted = false;
    for (;;) {
        const int connection =
            accept4(object->listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return accepted;
        }
        epoll_event watch{};
        watch.events = EPOLLIN;
        watch.data.fd = connection;
        if (epoll_ctl(object->poller, EPOLL_CTL_ADD, connection, &watch) != 0) {
            close(connection);
            continue;
        }
        object->connections.push_back(connection);
        accepted = true;
    }
}

enum class Receive { kMessage, kTooLarge, kEmpty, kClosed, kDropped, kNoMemory };

// Takes the next packet of a connection in one call. An inline message lands in buffer when it
// fits; one that does not (its tail lands in the spill buffer) and a memory file too large for
// the buffer are kept in the local queue instead, first in line. A malformed packet is dropped.
Receive ReceivePacket(MailslotObject* object, int connection, void* buffer, uint32_t capacity,
                      uint32_t* received) {
    PacketHeader header{};
    iovec parts[3] = {
        {&header, sizeof header}, {buffer, capacity}, {object->spill, posix::kInlineMessageLimit}};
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
    CloseReceivedFiles(&message, file);
    const bool wellFormed =
        (message.msg_flags & MSG_TRUNC) == 0 && static_cast<size_t>(n) >= sizeof header &&
        ((header.kind == PacketHeader::kInline &&
          static_cast<uint64_t>(n) == sizeof header + uint64_t{header.size}) ||
         (header.kind == PacketHeader::kFile && static_cast<size_t>(n) == sizeof header &&
          UsableFile(file, header.size)));
    if (!wellFormed) {
        if (file >= 0) {
            close(file);
        }
        return Receive::kDropped;
    }
    if (header.size <= capacity) {
        if (file >= 0) {
            const bool copied = CopyFromFile(object, file, buffer, header.size);
            close(file);
            if (!copied) {
                return Receive::kDropped;
            }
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
        if (capacity > 0) {
            std::memcpy(entry.data, buffer, capacity);
        }
        std::memcpy(entry.data + capacity, object->spill, header.size - capacity);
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
uint32_t DrainConnections(MailslotObject* object) {
    static_cast<void>(AcceptWriters(object));
    const std::vector<int> connections = object->connections;
    for (const int connection : connections) {
        for (;;) {
            uint32_t received = 0;
            const Receive result = ReceivePacket(object, connection, nullptr, 0, &received);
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

uint32_t DeliverQueued(MailslotObject* object, void* buffer, uint32_t capacity,
                       uint32_t* received) {
    Queued& front = object->queued.front();
    if (front.size > capacity) {
        return kErrorInsufficientBuffer;
    }
    if (front.file >= 0) {
        if (!CopyFromFile(object, front.file, buffer, front.size)) {
            object->queued.pop_front();
            return kErrorGenFailure;
        }
    } else if (front.size > 0) {
        std::memcpy(buffer, front.data, front.size);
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

uint32_t ReadMessage(MailslotObject* object, void* buffer, uint32_t capacity, uint32_t* received) {
    if (!object->queued.empty()) {
        return DeliverQueued(object, buffer, capacity, received);
    }
    const uint32_t timeout = object->timeoutMs.load();
    const posix::Deadline deadline(timeout == kMailslotWaitForever ? kInfinite : timeout);
    constexpr int kEventsPerWait = 16;
    epoll_event events[kEventsPerWait];
    // The connections with something to read, at most one per event: no allocation per read.
    int ready[kEventsPerWait];
    for (;;) {
        // One wait for the wake-up, new writers and every connection; it returns at once when
        // something is there already.
        const int count = epoll_wait(object->poller, events, kEventsPerWait, PollMs(deadline));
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
        if (newWriters && AcceptWriters(object)) {
            continue;  // look at the new writers too
        }
        const size_t start = readyCount == 0 ? 0 : object->nextConnection % readyCount;
        for (size_t k = 0; k < readyCount; ++k) {
            const int connection = ready[(start + k) % readyCount];
            switch (ReceivePacket(object, connection, buffer, capacity, received)) {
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

uint32_t BindListener(MailslotObject* object) {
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
uint32_t WatchReader(MailslotObject* object) {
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

uint32_t CreateMailslotReader(const std::string& name, uint32_t readTimeoutMs, SecurityHandle,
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
    uint32_t result = posix::ObjectPath("mailslot", name, object->socketPath);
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

uint32_t OpenMailslotWriter(const std::string& name, MailslotHandle* out) {
    if (out == nullptr) {
        return kErrorInvalidParameter;
    }
    *out = nullptr;
    std::string path;
    if (const uint32_t result = posix::ObjectPath("mailslot", name, path); result != kOk) {
        return result;
    }
    auto* object = new (std::nothrow) MailslotObject;
    if (object == nullptr) {
        return kErrorNotEnoughMemory;
    }
    if (const uint32_t result = posix::OpenMailslotWriter(path, &object->writer); result != kOk) {
        delete object;
        return result;
    }
    *out = object;
    return kOk;
}

uint32_t WriteMailslotMessage(MailslotHandle writer, const void* data, uint32_t size,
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
    const uint32_t result = posix::WriteMailslotPacket(writer->writer, data, size);
    if (result == kOk && written != nullptr) {
        *written = size;
    }
    return result;
}

uint32_t LendMailslotMessage(MailslotHandle writer, uint32_t size, void** view) {
    if (writer == nullptr || writer->writer == nullptr) {
        return kErrorInvalidHandle;
    }
    if (view == nullptr) {
        return kErrorInvalidParameter;
    }
    return posix::LendMailslotPacket(writer->writer, size, view);
}

uint32_t PostMailslotMessage(MailslotHandle writer, uint32_t size, uint32_t* written) {
    if (written != nullptr) {
        *written = 0;
    }
    if (writer == nullptr || writer->writer == nullptr) {
        return kErrorInvalidHandle;
    }
    const uint32_t result = posix::PostMailslotPacket(writer->writer, size);
    if (result == kOk && written != nullptr) {
        *written = size;
    }
    return result;
}

uint32_t CheckMailslotReader(MailslotHandle writer) {
    if (writer == nullptr || writer->writer == nullptr) {
        return kErrorInvalidHandle;
    }
    return posix::CheckMailslotWriter(writer->writer);
}

uint32_t SetMailslotReadTimeout(MailslotHandle reader, uint32_t readTimeoutMs) {
    if (reader == nullptr || !reader->isReader) {
        return kErrorInvalidHandle;
    }
    reader->timeoutMs = readTimeoutMs;
    return kOk;
}

uint32_t ReadMailslotMessage(MailslotHandle reader, void* buffer, uint32_t capacity,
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
    return ReadMessage(reader, buffer, capacity, received);
}

uint32_t GetMailslotState(MailslotHandle reader, uint32_t* nextSize, uint32_t* count) {
    if (reader == nullptr || !reader->isReader) {
        return kErrorInvalidHandle;
    }
    const std::lock_guard<std::mutex> hold(reader->lock);
    const uint32_t result = DrainConnections(reader);
    if (nextSize != nullptr) {
        *nextSize = reader->queued.empty() ? kMailslotNoMessage : reader->queued.front().size;
    }
    if (count != nullptr) {
        *count = static_cast<uint32_t>(reader->queued.size());
    }
    return result;
}

uint32_t WakeMailslotReader(MailslotHandle reader) {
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
