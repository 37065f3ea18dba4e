// Named objects of the POSIX backend: files in the user's runtime directory.
//
// The runtime directory is $ZIVODIZU_RUNTIME_DIR when that is set (tests give each test its
// own), else $XDG_RUNTIME_DIR/zivodizu, else /tmp/zivodizu-<uid>: the rule the README gives users
// ("Where the library keeps its named objects"), which vxcam follows to explain a refusal. It is
// created with mode 0700 when missing, and refused (error 5) unless it is a real directory of the
// current user that neither group nor others may enter: that mode is what keeps the objects
// private.
//
// Every named object is one file there. A handle holds a shared lock on the file's first byte
// for as long as it lives; the kernel drops that lock when the process dies. Whoever finds no
// other holder owns the file alone: a creator then starts the object afresh (a file that no one
// holds is what a crashed process leaves behind, never a live object), and the last closer
// removes the file.
#pragma once

#include <cstdint>
#include <string>

#include "platform/errors.h"

namespace zv::platform::posix {

// The checked runtime directory, without a trailing slash.
[[nodiscard]] Error RuntimeDirectory(std::string& path);

// The path of the object of a kind ("mutex", "event", ...) and a name. Any name is allowed: bytes
// other than letters, digits, '-' and '_' are written as %XX, so no name leaves the directory.
// 87 for an empty name, 206 when the name is too long for a file name.
[[nodiscard]] Error ObjectPath(const char* kind, const std::string& name, std::string& path);

// The Windows error number for an errno value.
[[nodiscard]] Error ErrorFromErrno(int error);

// Sets the file's size to size bytes with its storage allocated, so that a mapping of it never
// faults for want of space: 112 when the file system is full.
[[nodiscard]] Error ReserveSpace(int fd, uint32_t size);

// Reopens fd as a new open file description of the same file (own locks), close-on-exec.
[[nodiscard]] int ReopenFile(int fd);

// Takes or tests a lock on one byte of a file for an open file description: exclusive when
// exclusive is set, else shared. With wait false the call does not block (false when the byte
// is held).
[[nodiscard]] bool LockByte(int fd, uint32_t offset, bool exclusive, bool wait);
void UnlockByte(int fd, uint32_t offset);
// True when some open file description holds a lock on the byte that an exclusive lock would
// meet.
[[nodiscard]] bool ByteLocked(int fd, uint32_t offset);

enum class OpenMode { kCreateOrOpen, kOpenExisting };

// The file of one named object held by one handle.
class NamedFile {
  public:
    NamedFile() = default;
    ~NamedFile() { Close(); }
    NamedFile(const NamedFile&) = delete;
    NamedFile& operator=(const NamedFile&) = delete;

    // Opens the object's file, creating it in kCreateOrOpen mode when no one holds it (2 in
    // kOpenExisting mode). When *created is set the caller holds the file alone, with its old
    // contents cut to nothing, and sets it up before calling Publish; openers wait until then.
    [[nodiscard]] Error Open(const char* kind, const std::string& name, OpenMode mode,
                             bool* created);
    // Ends the set-up of a created object: other handles may open it from now on.
    void Publish();
    // Lets go of the file; the last holder removes it.
    void Close();

    [[nodiscard]] int fd() const { return fd_; }

  private:
    int fd_ = -1;
    bool exclusive_ = false;
    std::string path_;
};

}  // namespace zv::platform::posix
