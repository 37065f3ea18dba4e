// Error numbers of the platform layer.
//
// Every platform call reports failure with the Windows error number that names it, on every
// platform, so that the core reads the same on POSIX and on Win32. 0 is success.
#pragma once

#include <cstdint>

namespace zv::platform {

inline constexpr uint32_t kOk = 0;
inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorInvalidHandle = 6;
inline constexpr uint32_t kErrorNotEnoughMemory = 8;
inline constexpr uint32_t kErrorHandleEof = 38;
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorSemTimeout = 121;
inline constexpr uint32_t kErrorInsufficientBuffer = 122;
inline constexpr uint32_t kErrorAlreadyExists = 183;
inline constexpr uint32_t kErrorNotOwner = 288;
inline constexpr uint32_t kErrorWaitTimeout = 258;
inline constexpr uint32_t kWsaWouldBlock = 10035;
inline constexpr uint32_t kWsaTimedOut = 10060;

}  // namespace zv::platform
