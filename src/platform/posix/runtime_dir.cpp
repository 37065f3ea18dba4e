/*
 * Keeps each named object as one file in a directory checked to belong to the user, and reads the
 * state of that object from locks on the file's first byte. NamedFile::Open gets its path through
 * ObjectPath and RuntimeDirectory, then holds the byte exclusively as creator or shared as one
 * more opener; Publish turns the first into the second, and Close asks for exclusive again to
 * learn whether it is the last. The locks belong to an open file description, so two handles in
 * one process exclude each other just as two processes do. NamedObjectScope, at the end, lets a
 * thread reuse one directory check for several opens.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "platform/errors.h"
#include "platform/posix/named_file.h"
#include "platform/sync.h"

namespace zv::platform::posix {

namespace {

// Longest file name we make (NAME_MAX is 255 on the file systems we meet).
constexpr size_t kMaxFileName = 250;

// Creates first and judges afterwards: EEXIST is accepted, so two processes that start together
// both get through, and the check below covers a new directory and an old one alike. Only the last
// path component is created; a missing parent ends as kErrorFileNotFound.
Error CheckedDirectory(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return ErrorFromErrno(errno);
    }
    struct stat info {};
    // lstat does not follow a symbolic link in the last component, so a link fails the S_ISDIR
    // test even when it leads to a proper directory.
    if (lstat(path.c_str(), &info) != 0) {
        return ErrorFromErrno(errno);
    }
    // 077 covers all group and other bits: mode 0750 leaves 050 and is refused, 0700 leaves 0 and
    // passes.
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
        return kErrorAccessDenied;
    }
    return kOk;
}

// The runtime directory's check as the scopes of this thread keep it.
struct CheckedInScope {
    uint32_t depth = 0;  // scopes open on this thread
    bool checked = false;
    std::string path;  // the directory checked, and the check's result
    // decltype(kOk) is a const type; without the const removed, the result could not be assigned
    // later.
    std::remove_const_t<decltype(kOk)> result = kOk;
};

// One per thread, so it needs no lock, and a scope on one thread never changes what another thread
// checks.
thread_local CheckedInScope scopeCheck;

// '%' and '.' are not plain and get escaped themselves, so two different names cannot give the
// same file name.
bool Plain(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// Compares device and inode, not names. It is also false when the path no longer exists, which is
// how a file removed between open and lock is noticed.
bool SameFile(int fd, const std::string& path) {
    struct stat held {};
    struct stat named {};
    return fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Open file description locks require l_pid to be 0, which the empty initializer provides. A
// signal restarts the call; any other failure, a byte held by someone else included, gives false
// with errno left for the caller.
bool SetLock(int fd, short type, uint32_t offset, bool wait) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = offset;
    lock.l_len = 1;
    for (;;) {
        if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

}  // namespace

// ELOOP is what open gives for a symbolic link under O_NOFOLLOW, hence access denied. A full disk
// counts as lack of memory here; ReserveSpace picks out ENOSPC beforehand to report it as a full
// disk.
Error ErrorFromErrno(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
        case ECONNREFUSED:
            return kErrorFileNotFound;
        case EACCES:
        case EPERM:
        case ELOOP:
            return kErrorAccessDenied;
        case ENOMEM:
        case ENOSPC:
            return kErrorNotEnoughMemory;
        case EMFILE:
        case ENFILE:
            return kErrorTooManyOpenFiles;
        case ENAMETOOLONG:
            return kErrorFilenameExcedRange;
        case EPIPE:
        case ECONNRESET:
        case ENOTCONN:
            return kErrorBrokenPipe;
        case EAGAIN:
            return kErrorNoSystemResources;
        default:
            return kErrorGenFailure;
    }
}

Error RuntimeDirectory(std::string& path) {
    const char* chosen = std::getenv("ZIVODIZU_RUNTIME_DIR");
    if (chosen != nullptr && chosen[0] != '\0') {
        path = chosen;
    } else if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && xdg[0] == '/') {
        path = std::string(xdg) + "/zivodizu";
    } else {
        path = "/tmp/zivodizu-" + std::to_string(geteuid());
    }
    // "/run/a//" becomes "/run/a"; the size test keeps a bare "/" from becoming empty.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    CheckedInScope& scope = scopeCheck;
    if (scope.depth == 0) {
        return CheckedDirectory(path);
    }
    // Inside a scope the first result is kept, a refusal included. A different path, after a
    // change of the environment, is checked again.
    if (!scope.checked || scope.path != path) {
        scope.result = CheckedDirectory(path);
        scope.path = path;
        scope.checked = true;
    }
    return scope.result;
}

Error ObjectPath(const char* kind, const std::string& name, std::string& path) {
    if (name.empty()) {
        return kErrorInvalidParameter;
    }
    // Kind "shm" and name "a/b" give "shm.a%2Fb". The kind is written unescaped, so it must itself
    // be fit for a file name.
    std::string file = kind;
    file += '.';
    for (const char c : name) {
        if (Plain(c)) {
            file += c;
        } else {
            char escaped[4];
            // The cast keeps a byte such as 0xE9 from being sign-extended; it prints as "%E9",
            // which with its terminator fills the four characters.
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            file += escaped;
        }
    }
    // Counted after escaping: "shm." takes 4, which leaves room for 246 plain bytes or 82 escaped
    // ones.
    if (file.size() > kMaxFileName) {
        return kErrorFilenameExcedRange;
    }
    std::string directory;
    if (const auto result = RuntimeDirectory(directory); result != kOk) {
        return result;
    }
    path = directory + '/' + file;
    return kOk;
}

Error ReserveSpace(int fd, uint32_t size) {
    int error = 0;
    do {
        // posix_fallocate returns its error instead of setting errno, so the result is tested
        // directly.
        error = posix_fallocate(fd, 0, static_cast<off_t>(size));
    } while (error == EINTR);
    if (error == ENOSPC || error == EDQUOT) {
        return kErrorDiskFull;
    }
    return error == 0 ? kOk : ErrorFromErrno(error);
}

int ReopenFile(int fd) {
    // Opening through /proc gives a new description even when the file has lost its name; dup
    // would share the old description and its locks.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return open(self.c_str(), O_RDWR | O_CLOEXEC);
}

bool LockByte(int fd, uint32_t offset, bool exclusive, bool wait) {
    return SetLock(fd, exclusive ? F_WRLCK : F_RDLCK, offset, wait);
}

void UnlockByte(int fd, uint32_t offset) {
    static_cast<void>(SetLock(fd, F_UNLCK, offset, false));
}

bool ByteLocked(int fd, uint32_t offset) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = offset;
    lock.l_len = 1;
    // The kernel changes l_type to F_UNLCK when the lock could be placed. Locks held through fd's
    // own description do not conflict and so are not seen; a failed call also reads as not locked.
    return fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

Error NamedFile::Open(const char* kind, const std::string& name, OpenMode mode, bool* created) {
    Close();
    *created = false;
    std::string path;
    if (const auto result = ObjectPath(kind, name, path); result != kOk) {
        return result;
    }
    const int flags =
        O_RDWR | O_CLOEXEC | O_NOFOLLOW | (mode == OpenMode::kCreateOrOpen ? O_CREAT : 0);
    for (;;) {
        const int fd = open(path.c_str(), flags, 0600);
        if (fd < 0) {
            if (errno == EINTR) {
                continue;
            }
            return ErrorFromErrno(errno);
        }
        if (LockByte(fd, 0, true, false)) {
            // No one else holds the file: it is new, or left behind by a dead process.
            if (!SameFile(fd, path)) {
                // The last holder removed the file between our open and our lock. What we locked
                // has no name any more, so no one else could find it: start again from the path.
                close(fd);
                continue;
            }
            if (mode == OpenMode::kOpenExisting) {
                // Removed while the lock is still held, so that no creator can take over this file
                // in between and then lose its name.
                unlink(path.c_str());
                close(fd);
                return kErrorFileNotFound;
            }
            if (ftruncate(fd, 0) != 0) {
                const int error = errno;
                unlink(path.c_str());
                close(fd);
                return ErrorFromErrno(error);
            }
            fd_ = fd;
            // The exclusive lock stays until Publish, which keeps openers waiting in the shared
            // request below.
            exclusive_ = true;
            path_ = path;
            *created = true;
            return kOk;
        }
        // Held by others: wait while a creator sets it up or the last holder removes it.
        if (!LockByte(fd, 0, false, true)) {
            const int error = errno;
            close(fd);
            return ErrorFromErrno(error);
        }
        // The wait may have ended because the holder removed the file, for instance after a failed
        // set-up. The next round then opens whatever the path names now, or creates it if the mode
        // allows.
        if (!SameFile(fd, path)) {
            close(fd);
            continue;
        }
        fd_ = fd;
        exclusive_ = false;
        path_ = path;
        return kOk;
    }
}

void NamedFile::Publish() {
    if (fd_ >= 0 && exclusive_) {
        // Asking for a shared lock on the same description converts the exclusive one in place, so
        // there is no moment without a lock in which another could claim the file.
        static_cast<void>(LockByte(fd_, 0, false, false));
        exclusive_ = false;
    }
}

void NamedFile::Close() {
    if (fd_ < 0) {
        return;
    }
    // The last holder removes the file. Two holders that close at once may each still see the
    // other's lock when they ask for the file alone, so one that sees another lets its own lock go
    // and asks once more: the one of them that asks last finds no lock (or the other has the file
    // and removes it).
    bool last = exclusive_ || LockByte(fd_, 0, true, false);
    if (!last) {
        UnlockByte(fd_, 0);
        last = LockByte(fd_, 0, true, false);
    }
    if (last) {
        // Comes before close, while the lock is held: whoever gets the lock afterwards fails the
        // SameFile test and tries again.
        unlink(path_.c_str());
    }
    close(fd_);
    fd_ = -1;
    exclusive_ = false;
    path_.clear();
}

}  // namespace zv::platform::posix

namespace zv::platform {

NamedObjectScope::NamedObjectScope() {
    ++posix::scopeCheck.depth;
}

// The end of the outermost scope drops the kept check, so the next scope looks at the directory
// anew.
NamedObjectScope::~NamedObjectScope() {
    posix::CheckedInScope& scope = posix::scopeCheck;
    if (--scope.depth == 0) {
        scope.checked = false;
        scope.path.clear();
    }
}

}  // namespace zv::platform
