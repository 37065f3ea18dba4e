// libgphoto2 keeps a few bytes that it never frees when it loads its port drivers, and libusb's
// walk of the bus during detection does too. The leak checker of the sanitizer builds does not
// report what is allocated while an IgnoredLeaks lives on the thread (it wraps only those library
// calls); in every other build it does nothing.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace zv::server::gphoto {

#if defined(__SANITIZE_ADDRESS__)
class IgnoredLeaks {
  public:
    IgnoredLeaks() { __lsan_disable(); }
    ~IgnoredLeaks() { __lsan_enable(); }
    IgnoredLeaks(const IgnoredLeaks&) = delete;
    IgnoredLeaks& operator=(const IgnoredLeaks&) = delete;
};
#else
class IgnoredLeaks {
  public:
    IgnoredLeaks() {}
    IgnoredLeaks(const IgnoredLeaks&) = delete;
    IgnoredLeaks& operator=(const IgnoredLeaks&) = delete;
};
#endif

}  // namespace zv::server::gphoto
