// The streams through which a transfer's data passes between the library and Python without a
// copy of the extension's own, built on the SDK's Stream (zivodizu/streams.h): a file named by
// its path, written or read by the extension itself with the operating system's errors kept; a
// Python file object, whose write() or readinto() gets a view of the library's own buffer; and
// the memory of an object with the buffer protocol, which the SDK's MemoryStream fills or reads.
//
// The library calls the entries on the thread that runs the transfer, without the interpreter's
// lock; what reaches Python takes it. Whatever an entry or the progress callable raises is kept
// by the Stream, which stops the transfer; RunTransfer raises it once the library call is over.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "library.h"
#include "zivodizu/streams.h"

namespace zvpy {

namespace py = pybind11;

// An operating-system error on a file (OSError in Python, with its errno and file name).
class OsFailure : public std::runtime_error {
  public:
    OsFailure(int error, std::string path)
        : std::runtime_error(path), error_(error), path_(std::move(path)) {}
    [[nodiscard]] int error() const { return error_; }
    [[nodiscard]] const std::string& path() const { return path_; }

  private:
    int error_;
    std::string path_;
};

// A file by its path. Writing (mode 3): created or emptied, or, with keep, cut to its first keep
// bytes and written after them. Reading (mode 1): from its start.
class PathStream final : public zivodizu::Stream {
  public:
    explicit PathStream(std::string path, uint64_t keep = 0);
    ~PathStream() override;

  protected:
    uint32_t Open(uint32_t mode) override;
    uint32_t Close() override;
    uint32_t Read(void* buffer, uint32_t& length) override;
    uint32_t Write(const void* buffer, uint32_t& length) override;
    uint32_t Seek(uint32_t origin, uint32_t offset) override;
    uint32_t Tell(uint32_t& position) override;
    [[nodiscard]] uint64_t ProgressBytes() const noexcept override;

  private:
    std::string path_;
    uint64_t keep_;
    int fd_ = -1;
};

// A Python file object, used from its current position and left open. write() and readinto()
// (read() when it has none) get a memoryview of the library's buffer, released when the call
// returns: a file that keeps a view of it beyond the call fails the transfer.
class FileObjectStream final : public zivodizu::Stream {
  public:
    explicit FileObjectStream(py::object file) : file_(std::move(file)) {}

  protected:
    uint32_t Open(uint32_t mode) override;
    uint32_t Close() override;
    uint32_t Read(void* buffer, uint32_t& length) override;
    uint32_t Write(const void* buffer, uint32_t& length) override;
    uint32_t Seek(uint32_t origin, uint32_t offset) override;
    uint32_t Tell(uint32_t& position) override;

  private:
    py::object file_;
};

// A Py_buffer held for the length of a transfer (so that a bytearray cannot be resized
// meanwhile); taken and released with the interpreter's lock held.
class HeldBuffer {
  public:
    // Raises TypeError or BufferError when object has no such buffer: C-contiguous, and
    // writable when writable is set.
    HeldBuffer(const py::object& object, bool writable);
    ~HeldBuffer();
    HeldBuffer(const HeldBuffer&) = delete;
    HeldBuffer& operator=(const HeldBuffer&) = delete;

    [[nodiscard]] unsigned char* data() const { return static_cast<unsigned char*>(view_.buf); }
    [[nodiscard]] size_t size() const { return static_cast<size_t>(view_.len); }

  private:
    Py_buffer view_{};
};

// Sends the stream's progress reports to progress (a callable taking the bytes done and the
// bytes in all, with the interpreter's lock), or to none when progress is None; a signal that
// has come (Ctrl-C) raises its exception there, which ends the transfer.
void SetProgress(zivodizu::Stream& stream, const py::object& progress, uint64_t total);

// Runs a library call that takes the stream, without the interpreter's lock; then raises what
// the stream kept (an exception of the progress callable or of a file), else ResultError for a
// result other than 0.
template <typename Call>
void RunTransfer(zivodizu::Stream& stream, const std::string& what, Call call) {
    uint32_t result = 0;
    {
        const py::gil_scoped_release unlocked;
        result = call(stream.table());
    }
    if (const std::exception_ptr failure = stream.failure()) {
        std::rethrow_exception(failure);
    }
    if (result != 0) {
        throw ResultError(result, what);
    }
}

}  // namespace zvpy
