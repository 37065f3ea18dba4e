#include "platform/posix/mailslot_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/posix/named_file.h"
#include "platform/time.h"

namespace zv::platform::posix {

namespace {

// A packet that the socket could not take yet.
struct Pending {
    std::unique_ptr<unsigned char[]> bytes;  // header and inline message
    size_t length = 0;
    int file = -1;  // the memory file of a large message

    Pending() = default;
    Pending(Pending&& other) noexcept
        : bytes(std::move(other.bytes)),
          length(other.length),
          file(std::exchange(other.file, -1)) {}
    Pending& operator=(Pending&&) = delete;
    ~Pending() {
        if (file >= 0) {
            close(file);
        }
    }
};

// The socket's buffer we ask for: big enough that queueing in the writer stays rare.
constexpr int kSendBuffer = 8 * 1024 * 1024;

}  // namespace

struct MailslotWriter {
    int socket = -1;
    std::mutex lock;
    std::deque<Pending> pending;
    Error failure = kOk;  // set once the reader has gone
    bool closed = false;  // the handle is closed; the flusher deletes it when done
    // The last message file, kept for reuse, and its mapping; when a file beyond kKeptFileLimit
    // last carried a message.
    int file = -1;
    unsigned char* view = nullptr;
    uint64_t viewLength = 0;
    uint32_t lastLargeUse = 0;
    // The message reserved: its size, and for a small one the writer's own room that holds it.
    bool reserved = false;
    uint32_t reservedSize = 0;
    std::unique_ptr<unsigned char[]> inlineRoom;

    // Lets go of a large file that has carried no message for kLargeFileKeepMs.
    void DropIdleFile() {
        if (viewLength > kKeptFileLimit && TickCount() - lastLargeUse >= kLargeFileKeepMs) {
            DropFile();
        }
    }

    void DropFile() {
        if (view != nullptr) {
            munmap(view, viewLength);
            view = nullptr;
            viewLength = 0;
        }
        if (file >= 0) {
            close(file);
            file = -1;
        }
    }

    ~MailslotWriter() {
        DropFile();
        if (socket >= 0) {
            close(socket);
        }
    }
};

namespace {

// Sends one packet without waiting: 0, EAGAIN when the socket is full, or another errno.
int SendPacket(int socket, const void* bytes, size_t length, int file) {
    iovec part{const_cast<void*>(bytes), length};
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (file >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &file, sizeof file);
    }
    for (;;) {
        if (sendmsg(socket, &message, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) {
            return 0;
        }
        if (errno != EINTR) {
            return errno;
        }
    }
}

// The background thread that hands queued packets on.
class Flusher {
  public:
    static Flusher& Get() {
        static auto* flusher = new Flusher;
        return *flusher;
    }

    // Called with writer->lock held after queueing its first packet.
    void Watch(MailslotWriter* writer) {
        const std::lock_guard<std::mutex> hold(lock_);
        watched_.push_back(writer);
        if (!started_) {
            started_ = true;
            std::thread([this] { Run(); }).detach();
        }
        const uint64_t one = 1;
        static_cast<void>(write(wake_, &one, sizeof one));
    }

  private:
    Flusher() : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    // Sends what the writer's socket takes now. True when the writer is done with.
    static bool Flush(MailslotWriter* writer) {
        std::unique_lock<std::mutex> hold(writer->lock);
        while (!writer->pending.empty() && writer->failure == kOk) {
            const Pending& next = writer->pending.front();
            const int error = SendPacket(writer->socket, next.bytes.get(), next.length, next.file);
            if (error == EAGAIN) {
                return false;
            }
            if (error != 0) {
                writer->failure = kErrorBrokenPipe;
                writer->pending.clear();
                break;
            }
            writer->pending.pop_front();
        }
        if (writer->failure != kOk) {
            writer->pending.clear();
        }
        if (writer->closed) {
            hold.unlock();
            delete writer;
        }
        return true;
    }

    [[noreturn]] void Run() {
        std::vector<MailslotWriter*> writers;
        std::vector<pollfd> watched;
        for (;;) {
            {
                const std::lock_guard<std::mutex> hold(lock_);
                writers.insert(writers.end(), watched_.begin(), watched_.end());
                watched_.clear();
            }
            watched.assign(1, pollfd{wake_, POLLIN, 0});
            for (MailslotWriter* writer : writers) {
                watched.push_back({writer->socket, POLLOUT, 0});
            }
            if (poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR) {
                continue;
            }
            uint64_t count = 0;
            static_cast<void>(read(wake_, &count, sizeof count));
            std::vector<MailslotWriter*> left;
            for (size_t i = 0; i < writers.size(); ++i) {
                if (watched[i + 1].revents == 0 || !Flush(writers[i])) {
                    left.push_back(writers[i]);
                }
            }
            writers.swap(left);
        }
    }

    std::mutex lock_;
    std::vector<MailslotWriter*> watched_;
    bool started_ = false;
    int wake_;
};

// Makes the writer's message file ready for a message of size bytes: the kept one when the
// reader is done with it, else a new one. errno tells why on failure.
bool PrepareFile(MailslotWriter* writer, uint32_t size) {
    const uint64_t length = kMessageOffset + static_cast<uint64_t>(size);
    if (writer->view != nullptr) {
        const auto* header = reinterpret_cast<const MessageFileHeader*>(writer->view);
        // A large file is not kept on for messages that a kept-size file carries.
        if (header->busy.load(std::memory_order_acquire) == 0 && writer->viewLength >= length &&
            (writer->viewLength <= kKeptFileLimit || length > kKeptFileLimit)) {
            return true;
        }
        writer->DropFile();
    }
    writer->file = memfd_create("zivodizu-message", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (writer->file < 0) {
        return false;
    }
    void* view = MAP_FAILED;
    if (ftruncate(writer->file, static_cast<off_t>(length)) == 0 &&
        fcntl(writer->file, F_ADD_SEALS, F_SEAL_SHRINK) == 0) {
        view = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, writer->file, 0);
    }
    if (view == MAP_FAILED) {
        const int error = errno;
        writer->DropFile();
        errno = error;
        return false;
    }
    writer->view = static_cast<unsigned char*>(view);
    writer->viewLength = length;
    return true;
}

}  // namespace

Error OpenMailslotWriter(const std::string& path, MailslotWriter** out) {
    *out = nullptr;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return kErrorFilenameExcedRange;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    auto* writer = new (std::nothrow) MailslotWriter;
    if (writer == nullptr) {
        return kErrorNotEnoughMemory;
    }
    writer->socket = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (writer->socket < 0) {
        const int error = errno;
        delete writer;
        return ErrorFromErrno(error);
    }
    const int bufferSize = kSendBuffer;
    static_cast<void>(
        setsockopt(writer->socket, SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize));
    int result = 0;
    do {
        result =
            connect(writer->socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        delete writer;
        return error == EAGAIN ? kErrorNoSystemResources : ErrorFromErrno(error);
    }
    *out = writer;
    return kOk;
}

namespace {

// Sends the message of size bytes: inline from data, or in the writer's file, whose view holds it
// already. Called with writer->lock held.
Error SendLocked(MailslotWriter* writer, const void* data, uint32_t size) {
    PacketHeader header{PacketHeader::kInline, size};
    int file = -1;
    if (size > kInlineMessageLimit) {
        header.kind = PacketHeader::kFile;
        reinterpret_cast<MessageFileHeader*>(writer->view)
            ->busy.store(1, std::memory_order_release);
        file = writer->file;
        if (writer->viewLength > kKeptFileLimit) {
            writer->lastLargeUse = TickCount();
        }
    }
    if (writer->pending.empty()) {
        int error = 0;
        if (file < 0) {
            iovec parts[2] = {{&header, sizeof header}, {const_cast<void*>(data), size}};
            msghdr message{};
            message.msg_iov = parts;
            message.msg_iovlen = 2;
            do {
                error =
                    sendmsg(writer->socket, &message, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0 ? 0 : errno;
            } while (error == EINTR);
        } else {
            error = SendPacket(writer->socket, &header, sizeof header, file);
        }
        if (error == 0) {
            return kOk;
        }
        if (error != EAGAIN) {
            writer->failure = kErrorBrokenPipe;
            return writer->failure;
        }
    }
    Pending packet;
    packet.length = sizeof header + (file < 0 ? size : 0);
    packet.bytes.reset(new (std::nothrow) unsigned char[packet.length]);
    if (packet.bytes == nullptr) {
        return kErrorNotEnoughMemory;
    }
    if (file >= 0) {
        // The queued packet keeps the file; the writer makes a new one for its next message.
        packet.file = std::exchange(writer->file, -1);
        writer->DropFile();
    }
    std::memcpy(packet.bytes.get(), &header, sizeof header);
    if (file < 0 && size > 0) {
        std::memcpy(packet.bytes.get() + sizeof header, data, size);
    }
    const bool first = writer->pending.empty();
    writer->pending.push_back(std::move(packet));
    if (first) {
        Flusher::Get().Watch(writer);
    }
    return kOk;
}

// Readies the writer for the next message of size bytes (a large one gets its file and view),
// dropping a reserved view that was not posted. Called with writer->lock held.
Error PrepareLocked(MailslotWriter* writer, uint32_t size) {
    writer->reserved = false;
    if (writer->failure != kOk) {
        return writer->failure;
    }
    writer->DropIdleFile();
    if (size > kInlineMessageLimit && !PrepareFile(writer, size)) {
        return ErrorFromErrno(errno);
    }
    return kOk;
}

}  // namespace

Error WriteMailslotPacket(MailslotWriter* writer, const void* data, uint32_t size) {
    const std::lock_guard<std::mutex> hold(writer->lock);
    if (const Error prepared = PrepareLocked(writer, size); prepared != kOk) {
        return prepared;
    }
    if (size > kInlineMessageLimit) {
        std::memcpy(writer->view + kMessageOffset, data, size);
    }
    return SendLocked(writer, data, size);
}

Error ReserveMailslotPacket(MailslotWriter* writer, uint32_t size, void** view) {
    const std::lock_guard<std::mutex> hold(writer->lock);
    if (const Error prepared = PrepareLocked(writer, size); prepared != kOk) {
        return prepared;
    }
    if (size > kInlineMessageLimit) {
        *view = writer->view + kMessageOffset;
    } else {
        if (writer->inlineRoom == nullptr) {
            writer->inlineRoom.reset(new (std::nothrow) unsigned char[kInlineMessageLimit]);
            if (writer->inlineRoom == nullptr) {
                return kErrorNotEnoughMemory;
            }
        }
        *view = writer->inlineRoom.get();
    }
    writer->reserved = true;
    writer->reservedSize = size;
    return kOk;
}

Error PostMailslotPacket(MailslotWriter* writer, uint32_t size) {
    const std::lock_guard<std::mutex> hold(writer->lock);
    if (!writer->reserved || size > writer->reservedSize) {
        return kErrorInvalidParameter;
    }
    // A large reserved message's bytes are in the file; a message that came out smaller than a
    // file's worth travels inline from there.
    const bool inFile = writer->reservedSize > kInlineMessageLimit;
    writer->reserved = false;
    if (writer->failure != kOk) {
        return writer->failure;
    }
    if (inFile && size <= kInlineMessageLimit) {
        return SendLocked(writer, writer->view + kMessageOffset, size);
    }
    return SendLocked(writer, inFile ? nullptr : writer->inlineRoom.get(), size);
}

Error CheckMailslotWriter(MailslotWriter* writer) {
    const std::lock_guard<std::mutex> hold(writer->lock);
    if (writer->failure == kOk) {
        pollfd state{writer->socket, POLLOUT, 0};
        if (poll(&state, 1, 0) > 0 && (state.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            writer->failure = kErrorBrokenPipe;
        }
    }
    if (!writer->reserved) {
        writer->DropIdleFile();
    }
    return writer->failure;
}

void CloseMailslotWriter(MailslotWriter* writer) {
    {
        const std::lock_guard<std::mutex> hold(writer->lock);
        if (!writer->pending.empty() && writer->failure == kOk) {
            writer->closed = true;
            return;
        }
    }
    delete writer;
}

}  // namespace zv::platform::posix
