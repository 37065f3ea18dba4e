// Error numbers of the platform layer.
//
// Every platform call reports failure with the Windows error number that names it, on every
// platform, so that the core reads the same on POSIX and on Win32. 0 is success.
//
// Error is a type of its own, so that an error number is never taken for a library result (nor
// for a count or a size): it is made from a number and gives its number back only when asked,
// with value(), where a number must be shown (a log line) or mapped to a library result.
#pragma once

#include <cstdint>

namespace zv::platform {

class Error {
  public:
    // Success (kOk).
    constexpr Error() = default;
    constexpr explicit Error(uint32_t number) : number_(number) {}

    [[nodiscard]] constexpr uint32_t value() const { return number_; }

    friend constexpr bool operator==(Error, Error) = default;

  private:
    uint32_t number_ = 0;
};

inline constexpr Error kOk{0};
inline constexpr Error kErrorFileNotFound{2};
inline constexpr Error kErrorTooManyOpenFiles{4};
inline constexpr Error kErrorAccessDenied{5};
inline constexpr Error kErrorInvalidHandle{6};
inline constexpr Error kErrorNotEnoughMemory{8};
inline constexpr Error kErrorGenFailure{31};
inline constexpr Error kErrorHandleEof{38};
inline constexpr Error kErrorInvalidParameter{87};
inline constexpr Error kErrorBrokenPipe{109};
inline constexpr Error kErrorDiskFull{112};
inline constexpr Error kErrorSemTimeout{121};
inline constexpr Error kErrorInsufficientBuffer{122};
inline constexpr Error kErrorAlreadyExists{183};
inline constexpr Error kErrorFilenameExcedRange{206};
inline constexpr Error kErrorNotOwner{288};
inline constexpr Error kErrorWaitTimeout{258};
inline constexpr Error kErrorTooManyPosts{298};
inline constexpr Error kErrorNoSystemResources{1450};
inline constexpr Error kWsaWouldBlock{10035};
inline constexpr Error kWsaTimedOut{10060};
inline constexpr Error kErrorBadExeFormat{193};
inline constexpr Error kWsaInterrupted{10004};
inline constexpr Error kWsaAccessDenied{10013};
inline constexpr Error kWsaInvalidArgument{10022};
inline constexpr Error kWsaTooManySockets{10024};
inline constexpr Error kWsaInProgress{10036};
inline constexpr Error kWsaNotSocket{10038};
inline constexpr Error kWsaMessageSize{10040};
inline constexpr Error kWsaAddressFamilyNotSupported{10047};
inline constexpr Error kWsaAddressInUse{10048};
inline constexpr Error kWsaAddressNotAvailable{10049};
inline constexpr Error kWsaNetworkDown{10050};
inline constexpr Error kWsaNetworkUnreachable{10051};
inline constexpr Error kWsaConnectionAborted{10053};
inline constexpr Error kWsaConnectionReset{10054};
inline constexpr Error kWsaNoBufferSpace{10055};
inline constexpr Error kWsaIsConnected{10056};
inline constexpr Error kWsaNotConnected{10057};
inline constexpr Error kWsaShutdown{10058};
inline constexpr Error kWsaConnectionRefused{10061};
inline constexpr Error kWsaHostUnreachable{10065};
inline constexpr Error kWsaSystemNotReady{10091};
inline constexpr Error kWsaVersionNotSupported{10092};
inline constexpr Error kWsaNotInitialised{10093};
inline constexpr Error kWsaHostNotFound{11001};
inline constexpr Error kWsaNoData{11004};
inline constexpr Error kErrorOperationAborted{995};
inline constexpr Error kWsaFault{10014};
inline constexpr Error kWsaAlready{10037};
inline constexpr Error kWsaTryAgain{11002};
inline constexpr Error kWsaNoRecovery{11003};

}  // namespace zv::platform
