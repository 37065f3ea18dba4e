/*
 * Moves a transfer's bytes between the library's buffers and a file descriptor or a Python file
 * object, and fits Python buffers and progress callables to the same transfer. The entries take an
 * in-out length: the bytes wanted or offered on entry, the bytes moved on return. Misuse comes
 * back as a stream error code, while system and Python errors leave as exceptions, which stop the
 * transfer. The file-object entries take the interpreter's lock, lend the library's memory as a
 * LentView and check the returned number with Count; the path entries make system calls only and
 * need no lock.
 */
#include "transfer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace zvpy {
namespace {

// A memoryview of memory that the library owns, usable only until it is released.
class LentView {
  public:
    // The memoryview copies nothing and does not keep the memory alive, so it must be released
    // before the library takes its buffer back. The const_cast only suits the Python API: with
    // PyBUF_READ the view is read-only.
    LentView(const void* data, uint32_t length, int access)
        : view_(py::reinterpret_steal<py::object>(
              PyMemoryView_FromMemory(static_cast<char*>(const_cast<void*>(data)),
                                      static_cast<Py_ssize_t>(length), access))) {
        if (!view_) {
            throw py::error_already_set();
        }
    }
    // A view still held here belongs to a call that raised; it is released all the same.
    ~LentView() {
        // Done empties view_, so this runs only when an exception skipped it. The error_scope sets
        // a pending Python error aside, because release() must be called with none set, and
        // restores it afterwards.
        if (view_) {
            const py::error_scope keep;
            (void)Release();
        }
    }
    LentView(const LentView&) = delete;
    LentView& operator=(const LentView&) = delete;

    [[nodiscard]] const py::object& object() const { return view_; }

    // Releases the view; raises ValueError when the callee kept a view of it.
    void Done() {
        if (!Release()) {
            throw py::value_error(
                "the file object kept a view of the data beyond the call; it must copy what it "
                "keeps");
        }
    }

  private:
    // Takes the view out of view_ first, so that it is released once even when that fails.
    // memoryview.release() raises BufferError while a buffer exported from the view is in use;
    // that error is cleared and becomes false.
    bool Release() {
        const py::object view = std::exchange(view_, py::object());
        PyObject* released = PyObject_CallMethod(view.ptr(), "release", nullptr);
        if (released == nullptr) {
            PyErr_Clear();
            return false;
        }
        Py_DECREF(released);
        return true;
    }

    py::object view_;
};

// A byte count that a file object's method returned, at most limit.
uint32_t Count(const py::object& count, uint32_t limit, const char* method) {
    // Rejects a non-integer, such as the None that a non-blocking raw file may return, and a
    // number above limit: 5000 for a limit of 4096 raises ValueError.
    if (py::isinstance<py::int_>(count)) {
        const unsigned long long value = PyLong_AsUnsignedLongLong(count.ptr());
        if (PyErr_Occurred() == nullptr && value <= limit) {
            return static_cast<uint32_t>(value);
        }
        // A negative or huge integer leaves an OverflowError set, which must go before repr runs
        // and the ValueError is raised.
        PyErr_Clear();
    }
    throw py::value_error(std::string("the file object's ") + method + "() returned " +
                          py::repr(count).cast<std::string>() + " for " + std::to_string(limit) +
                          " bytes");
}

}  // namespace

// --- PathStream ---

PathStream::PathStream(std::string path, uint64_t keep) : path_(std::move(path)), keep_(keep) {}

PathStream::~PathStream() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

uint32_t PathStream::Open(uint32_t mode) {
    if (fd_ >= 0) {
        ::close(std::exchange(fd_, -1));
    }
    int flags = O_CLOEXEC;
    switch (mode) {
        case kStreamModeRead:
            flags |= O_RDONLY;
            break;
        case kStreamModeReadWrite:
            flags |= O_RDWR;
            break;
        case kStreamModeWrite:
            // With bytes to keep, O_TRUNC would destroy them, and without O_CREAT a missing file
            // fails instead of starting anew.
            flags |= keep_ > 0 ? O_WRONLY : O_WRONLY | O_CREAT | O_TRUNC;
            break;
        default:
            return zivodizu::kStreamErrorInvalidArgument;
    }
    fd_ = ::open(path_.c_str(), flags, 0666);
    if (fd_ < 0) {
        throw OsFailure(errno, path_);
    }
    // ftruncate leaves the file position at 0, so the seek is needed as well. With keep 1000, a
    // file of 1500 bytes is cut to 1000 and the next write lands at offset 1000.
    if (mode == kStreamModeWrite && keep_ > 0 &&
        (::ftruncate(fd_, static_cast<off_t>(keep_)) != 0 ||
         ::lseek(fd_, static_cast<off_t>(keep_), SEEK_SET) < 0)) {
        throw OsFailure(errno, path_);
    }
    return 0;
}

uint32_t PathStream::Close() {
    if (fd_ < 0) {
        return zivodizu::kStreamErrorNotOpen;
    }
    // fd_ is reset before the result is known, so a failed close is not repeated on a number that
    // another thread may have been given since. close can report a delayed write error, hence the
    // exception.
    if (::close(std::exchange(fd_, -1)) != 0) {
        throw OsFailure(errno, path_);
    }
    return 0;
}

uint32_t PathStream::Read(void* buffer, uint32_t& length) {
    if (fd_ < 0) {
        length = 0;
        return zivodizu::kStreamErrorNotOpen;
    }
    auto* bytes = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    // read may return less than asked, so only a full buffer or the end of the file stops the
    // loop. With 5000 bytes left and a length of 8192, length becomes 5000.
    while (done < length) {
        const ssize_t got = ::read(fd_, bytes + done, length - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            length = 0;
            throw OsFailure(errno, path_);
        }
        if (got == 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    length = static_cast<uint32_t>(done);
    return 0;
}

uint32_t PathStream::Write(const void* buffer, uint32_t& length) {
    if (fd_ < 0) {
        length = 0;
        return zivodizu::kStreamErrorNotOpen;
    }
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    size_t done = 0;
    while (done < length) {
        const ssize_t written = ::write(fd_, bytes + done, length - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            // Tells how much reached the file before the error; on success length already equals
            // done.
            length = static_cast<uint32_t>(done);
            throw OsFailure(errno, path_);
        }
        done += static_cast<size_t>(written);
    }
    return 0;
}

uint32_t PathStream::Seek(uint32_t origin, uint32_t offset) {
    if (fd_ < 0) {
        return zivodizu::kStreamErrorNotOpen;
    }
    const int whence = origin == kStreamSeekBegin     ? SEEK_SET
                       : origin == kStreamSeekCurrent ? SEEK_CUR
                       : origin == kStreamSeekEnd     ? SEEK_END
                                                      : -1;
    if (whence < 0) {
        return zivodizu::kStreamErrorInvalidArgument;
    }
    return ::lseek(fd_, static_cast<off_t>(offset), whence) < 0 ? zivodizu::kStreamErrorSeek : 0;
}

uint32_t PathStream::Tell(uint32_t& position) {
    if (fd_ < 0) {
        return zivodizu::kStreamErrorNotOpen;
    }
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    // A position beyond 32 bits is an error rather than a wrapped number.
    if (at < 0 || static_cast<uint64_t>(at) > UINT32_MAX) {
        return zivodizu::kStreamErrorSeek;
    }
    position = static_cast<uint32_t>(at);
    return 0;
}

uint64_t PathStream::ProgressBytes() const noexcept {
    // Counts the kept bytes as done: keep 1000 and 200 transferred give 1200.
    return keep_ + transferred();
}

// --- FileObjectStream ---

uint32_t FileObjectStream::Open(uint32_t) {
    return 0;
}

uint32_t FileObjectStream::Close() {
    return 0;
}

uint32_t FileObjectStream::Read(void* buffer, uint32_t& length) {
    const uint32_t wanted = length;
    // Cleared before anything can raise, so that a failed read reports no bytes.
    length = 0;
    // Declared before the Python objects below, so that they are destroyed while the lock is still
    // held.
    const py::gil_scoped_acquire gil;
    if (py::hasattr(file_, "readinto")) {
        LentView view(buffer, wanted, PyBUF_WRITE);
        const py::object count = file_.attr("readinto")(view.object());
        view.Done();
        length = Count(count, wanted, "readinto");
        return 0;
    }
    const py::object chunk = file_.attr("read")(wanted);
    const HeldBuffer bytes(chunk, false);
    if (bytes.size() > wanted) {
        throw py::value_error("the file object's read(" + std::to_string(wanted) + ") returned " +
                              std::to_string(bytes.size()) + " bytes");
    }
    // An empty chunk may have a null pointer, which memcpy must not get even for zero bytes.
    if (bytes.size() != 0) {
        std::memcpy(buffer, bytes.data(), bytes.size());
    }
    length = static_cast<uint32_t>(bytes.size());
    return 0;
}

uint32_t FileObjectStream::Write(const void* buffer, uint32_t& length) {
    const uint32_t given = length;
    length = 0;
    const py::gil_scoped_acquire gil;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    // A raw file may write less than it is given.
    while (length < given) {
        // Each turn lends only the remainder: if 600 of 1000 bytes were taken, the next view
        // covers the last 400.
        LentView view(bytes + length, given - length, PyBUF_READ);
        const py::object count = file_.attr("write")(view.object());
        view.Done();
        const uint32_t written = Count(count, given - length, "write");
        // Without this check, a file that accepts nothing would keep the loop running forever.
        if (written == 0) {
            throw py::value_error("the file object's write() wrote nothing");
        }
        length += written;
    }
    return 0;
}

uint32_t FileObjectStream::Seek(uint32_t, uint32_t) {
    return zivodizu::kStreamErrorInvalidArgument;
}

uint32_t FileObjectStream::Tell(uint32_t&) {
    return zivodizu::kStreamErrorInvalidArgument;
}

// --- HeldBuffer ---

HeldBuffer::HeldBuffer(const py::object& object, bool writable) {
    // If this fails the constructor throws, so the destructor does not run and nothing is left to
    // release.
    if (PyObject_GetBuffer(object.ptr(), &view_, writable ? PyBUF_CONTIG : PyBUF_CONTIG_RO) != 0) {
        throw py::error_already_set();
    }
}

HeldBuffer::~HeldBuffer() {
    PyBuffer_Release(&view_);
}

void SetProgress(zivodizu::Stream& stream, const py::object& progress, uint64_t total) {
    // Reports come per chunk also without a callable: each looks for a signal (Ctrl-C), so that
    // a long transfer can be interrupted. The callable is held by the stream, which lives with
    // the interpreter's lock held.
    stream.SetProgress([progress, total](uint32_t, uint64_t bytes) -> uint32_t {
        const py::gil_scoped_acquire gil;
        // Python runs signal handlers only in the main thread; on other threads this check does
        // nothing and returns 0.
        if (PyErr_CheckSignals() != 0) {
            throw py::error_already_set();
        }
        if (!progress.is_none()) {
            progress(bytes, total);
        }
        return 0;
    });
}

}  // namespace zvpy
