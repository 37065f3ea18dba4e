/// @file
/// Names of result codes and event codes, for messages and logs. Header-only, like the other
/// helpers: compiled into the caller, nothing exported by the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "zivodizu/codes.h"

namespace zivodizu {

// The PTP event codes with which the session's event callback is called for the camera's
// events.
/// Undefined event.
inline constexpr uint32_t kEventUndefined = 0x4000;
/// The camera cancelled a transaction.
inline constexpr uint32_t kEventCancelTransaction = 0x4001;
/// An object was added; data: the new object's handle (u32).
inline constexpr uint32_t kEventObjectAdded = 0x4002;
/// An object was removed.
inline constexpr uint32_t kEventObjectRemoved = 0x4003;
/// A storage was added.
inline constexpr uint32_t kEventStoreAdded = 0x4004;
/// A storage was removed.
inline constexpr uint32_t kEventStoreRemoved = 0x4005;
/// A device property changed; data: the property's code (u32).
inline constexpr uint32_t kEventDevicePropChanged = 0x4006;
/// An object's information changed.
inline constexpr uint32_t kEventObjectInfoChanged = 0x4007;
/// The camera's device information changed.
inline constexpr uint32_t kEventDeviceInfoChanged = 0x4008;
/// The camera asks for an object to be downloaded.
inline constexpr uint32_t kEventRequestObjectTransfer = 0x4009;
/// A storage is full.
inline constexpr uint32_t kEventStoreFull = 0x400A;
/// The camera was reset.
inline constexpr uint32_t kEventDeviceReset = 0x400B;
/// A storage's information changed.
inline constexpr uint32_t kEventStorageInfoChanged = 0x400C;
/// A capture ended; data: the transaction ID of the InitiateCapture request (u32).
inline constexpr uint32_t kEventCaptureComplete = 0x400D;
/// The camera has a status it could not report.
inline constexpr uint32_t kEventUnreportedStatus = 0x400E;

/// The PTP name of an event code.
/// @param code the event code
/// @return a static text ("ObjectAdded" for 0x4002), or null for a code that PTP does not
///         name (vendor events among them)
[[nodiscard]] inline const char* EventName(uint32_t code) noexcept {
    static constexpr const char* kNames[] = {
        "Undefined",          "CancelTransaction",     "ObjectAdded",       "ObjectRemoved",
        "StoreAdded",         "StoreRemoved",          "DevicePropChanged", "ObjectInfoChanged",
        "DeviceInfoChanged",  "RequestObjectTransfer", "StoreFull",         "DeviceReset",
        "StorageInfoChanged", "CaptureComplete",       "UnreportedStatus",
    };
    constexpr size_t kCount = sizeof kNames / sizeof kNames[0];
    return code >= kEventUndefined && code - kEventUndefined < kCount
               ? kNames[code - kEventUndefined]
               : nullptr;
}

/// The name of a result code: the constant of codes.h for the codes that the library makes
/// ("VX_ERR_COMMUNICATION" for 2), PTP's name for a response code that the camera refused an
/// operation with ("InvalidObjectHandle" for 0x2009).
/// @param code the result code
/// @return a static text, or null for a code without a name (vendor response codes 0xA000 to
///         0xAFFF, codes of the caller's own streams, codes the model-data library returns)
[[nodiscard]] inline const char* ResultName(uint32_t code) noexcept {
    switch (code) {
        case VX_OK:
            return "VX_OK";
        case VX_ERR_COMMUNICATION:
            return "VX_ERR_COMMUNICATION";
        case VX_ERR_NO_MEMORY:
            return "VX_ERR_NO_MEMORY";
        case VX_ERR_INCOMPATIBLE_SERVER:
            return "VX_ERR_INCOMPATIBLE_SERVER";
        case VX_ERR_ENTRY_POINT_MISSING:
            return "VX_ERR_ENTRY_POINT_MISSING";
        case VX_ERR_MODEL_DATA:
            return "VX_ERR_MODEL_DATA";
        case VX_ERR_INVALID_ARGUMENT:
            return "VX_ERR_INVALID_ARGUMENT";
        case VX_ERR_BUFFER_TOO_SMALL:
            return "VX_ERR_BUFFER_TOO_SMALL";
        case VX_ERR_TIMEOUT_OR_CLOSED:
            return "VX_ERR_TIMEOUT_OR_CLOSED";
        case VX_CLOSED_AFTER_DATA:
            return "VX_CLOSED_AFTER_DATA";
        case VX_ERR_SERVER_NOT_STARTED:
            return "VX_ERR_SERVER_NOT_STARTED";
        default:
            break;
    }
    static constexpr const char* kResponses[] = {
        "Undefined",
        "OK",
        "GeneralError",
        "SessionNotOpen",
        "InvalidTransactionID",
        "OperationNotSupported",
        "ParameterNotSupported",
        "IncompleteTransfer",
        "InvalidStorageID",
        "InvalidObjectHandle",
        "DevicePropNotSupported",
        "InvalidObjectFormatCode",
        "StoreFull",
        "ObjectWriteProtected",
        "StoreReadOnly",
        "AccessDenied",
        "NoThumbnailPresent",
        "SelfTestFailed",
        "PartialDeletion",
        "StoreNotAvailable",
        "FormatSelectionUnsupported",
        "NoValidObjectInfo",
        "InvalidCodeFormat",
        "UnknownVendorCode",
        "CaptureAlreadyTerminated",
        "DeviceBusy",
        "InvalidParentObject",
        "InvalidDevicePropFormat",
        "InvalidDevicePropValue",
        "InvalidParameter",
        "SessionAlreadyOpen",
        "TransactionCancelled",
        "DestinationUnsupported",
    };
    constexpr uint32_t kFirstResponse = 0x2000;
    constexpr size_t kCount = sizeof kResponses / sizeof kResponses[0];
    return code >= kFirstResponse && code - kFirstResponse < kCount
               ? kResponses[code - kFirstResponse]
               : nullptr;
}

/// What a result code that the library makes means, as a sentence for a message
/// ("communication with the camera server failed" for 2).
/// @param code the result code
/// @return a static text, or null for the codes that the library passes on from the camera,
///         the caller's streams or the model-data library
[[nodiscard]] inline const char* ResultMessage(uint32_t code) noexcept {
    switch (code) {
        case VX_OK:
            return "success";
        case VX_ERR_COMMUNICATION:
            return "communication with the camera server failed";
        case VX_ERR_NO_MEMORY:
            return "out of memory";
        case VX_ERR_INCOMPATIBLE_SERVER:
            return "the camera server is incompatible";
        case VX_ERR_ENTRY_POINT_MISSING:
            return "the model-data library is not loaded";
        case VX_ERR_MODEL_DATA:
            return "the model-data library lmCamDat or one of its exports is missing";
        case VX_ERR_INVALID_ARGUMENT:
            return "invalid argument";
        case VX_ERR_BUFFER_TOO_SMALL:
            return "the buffer is too small";
        case VX_ERR_TIMEOUT_OR_CLOSED:
            return "timed out, or the camera server closed the connection";
        case VX_CLOSED_AFTER_DATA:
            return "the camera server closed the connection after sending its data";
        case VX_ERR_SERVER_NOT_STARTED:
            return "the camera server could not be started";
        default:
            return nullptr;
    }
}

/// A result code as one text for a message: "result 2 (communication with the camera server
/// failed)" for the library's codes, "result 0x2009 (InvalidObjectHandle)" for the camera's
/// response codes (in hexadecimal, as PTP writes them; "vendor response" for 0xA000 to 0xAFFF),
/// "result 0x0C00008B (...)" for codes beyond 16 bits, the number alone for any other code.
/// @param code the result code
/// @return the text
[[nodiscard]] inline std::string DescribeResult(uint32_t code) {
    const bool vendor = code >= 0xA000 && code <= 0xAFFF;
    const char* message = ResultMessage(code);
    const char* response = code >= 0x2000 && code <= 0xFFFF ? ResultName(code) : nullptr;
    const char* meaning = message != nullptr ? message : vendor ? "vendor response" : response;
    char number[16];
    std::snprintf(number, sizeof number,
                  code > 0xFFFF                                 ? "0x%08X"
                  : vendor || (response != nullptr && !message) ? "0x%04X"
                                                                : "%u",
                  static_cast<unsigned>(code));
    std::string text = std::string("result ") + number;
    if (meaning != nullptr) {
        text += std::string(" (") + meaning + ")";
    }
    return text;
}

}  // namespace zivodizu
