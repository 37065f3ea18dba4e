// The library as the package uses it: loaded once per process from the folder that the first
// client names, and its one client object, which Get_vxCPTPClient hands out to the whole process
// and whose release closes every session. The package's clients share that object and count
// their uses of it: the first use initialises it, the last one releases it.
#pragma once

#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>

#include "zivodizu/zivodizu.h"

namespace zvpy {

// A library call answered with a result other than 0; what says which call, in words.
class ResultError : public std::runtime_error {
  public:
    ResultError(uint32_t code, const std::string& what) : std::runtime_error(what), code_(code) {}
    [[nodiscard]] uint32_t code() const { return code_; }

  private:
    uint32_t code_;
};

// The library file cannot be loaded from a folder (OSError in Python).
class LoadError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The file name of the library in an installation folder.
inline constexpr const char kLibraryFile[] = ZV_LIBRARY_FILE;

class SharedClient {
  public:
    // The process's one instance.
    static SharedClient& Instance();

    // Loads the library from folder (an absolute path), unless it is loaded already, and takes a
    // use of its client object; the first use initialises it. Throws LoadError when the file
    // cannot be loaded, std::invalid_argument when another folder's library is loaded, and
    // ResultError when the initialisation fails. Called without the interpreter's lock.
    [[nodiscard]] vxCPTPClient* Acquire(const std::string& folder);
    // Gives a use back; the last one releases the client object, which closes every session.
    void Release();

    // The path of the loaded library, "" before the first Acquire.
    [[nodiscard]] std::string Path();

    // Held across an enumeration and the session open that uses its records: the records of some
    // sources point at name copies that the client's next enumeration frees.
    [[nodiscard]] std::mutex& SourcesLock() { return sources_; }

  private:
    SharedClient() = default;

    std::mutex mutex_;
    std::string folder_;
    std::string path_;
    void* handle_ = nullptr;
    decltype(&Get_vxCPTPClient) get_ = nullptr;
    decltype(&Free_vxCPTPClient) free_ = nullptr;
    vxCPTPClient* client_ = nullptr;
    unsigned uses_ = 0;
    std::mutex sources_;
};

}  // namespace zvpy
