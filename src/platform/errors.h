// Error numbers of the platform layer.
//
// Every platform call reports failure with the Windows error number that names it, on every
// platform, so that the core reads the same on POSIX and on Win32. 0 is success.
#pragma once

#include <cstdint>

namespace zv::platform {

inline constexpr uint32_t kOk = 0;
inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorTooManyOpenFiles = 4;
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorInvalidHandle = 6;
inline constexpr uint32_t kErrorNotEnoughMemory = 8;
inline constexpr uint32_t kErrorGenFailure = 31;
inline constexpr uint32_t kErrorHandleEof = 38;
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorBrokenPipe = 109;
inline constexpr uint32_t kErrorDiskFull = 112;
inline constexpr uint32_t kErrorSemTimeout = 121;
inline constexpr uint32_t kErrorInsufficientBuffer = 122;
inline constexpr uint32_t kErrorAlreadyExists = 183;
inline constexpr uint32_t kErrorFilenameExcedRange = 206;
inline constexpr uint32_t kErrorNotOwner = 288;
inline constexpr uint32_t kErrorWaitTimeout = 258;
inline constexpr uint32_t kErrorTooManyPosts = 298;
inline constexpr uint32_t kErrorNoSystemResources = 1450;
inline constexpr uint32_t kWsaWouldBlock = 10035;
inline constexpr uint32_t kWsaTimedOut = 10060;
inline constexpr uint32_t kErrorBadExeFormat = 193;
inline constexpr uint32_t kWsaInterrupted = 10004;
inline constexpr uint32_t kWsaAccessDenied = 10013;
inline constexpr uint32_t kWsaInvalidArgument = 10022;
inline constexpr uint32_t kWsaTooManySockets = 10024;
inline constexpr uint32_t kWsaInProgress = 10036;
inline constexpr uint32_t kWsaNotSocket = 10038;
inline constexpr uint32_t kWsaMessageSize = 10040;
inline constexpr uint32_t kWsaAddressFamilyNotSupported = 10047;
inline constexpr uint32_t kWsaAddressInUse = 10048;
inline constexpr uint32_t kWsaAddressNotAvailable = 10049;
inline constexpr uint32_t kWsaNetworkDown = 10050;
inline constexpr uint32_t kWsaNetworkUnreachable = 10051;
inline constexpr uint32_t kWsaConnectionAborted = 10053;
inline constexpr uint32_t kWsaConnectionReset = 10054;
inline constexpr uint32_t kWsaNoBufferSpace = 10055;
inline constexpr uint32_t kWsaIsConnected = 10056;
inline constexpr uint32_t kWsaNotConnected = 10057;
inline constexpr uint32_t kWsaShutdown = 10058;
inline constexpr uint32_t kWsaConnectionRefused = 10061;
inline constexpr uint32_t kWsaHostUnreachable = 10065;
inline constexpr uint32_t kWsaSystemNotReady = 10091;
inline constexpr uint32_t kWsaVersionNotSupported = 10092;
inline constexpr uint32_t kWsaNotInitialised = 10093;
inline constexpr uint32_t kWsaHostNotFound = 11001;
inline constexpr uint32_t kWsaNoData = 11004;
inline constexpr uint32_t kErrorOperationAborted = 995;
inline constexpr uint32_t kWsaFault = 10014;
inline constexpr uint32_t kWsaAlready = 10037;
inline constexpr uint32_t kWsaTryAgain = 11002;
inline constexpr uint32_t kWsaNoRecovery = 11003;

}  // namespace zv::platform
