// The PTP operations of a session as the server's own protocol carries them,
// independent of the line they travel on, and the PTP codes the server speaks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zv::server {

// PTP operation codes.
namespace ptp_op {
inline constexpr uint16_t kGetDeviceInfo = 0x1001;
inline constexpr uint16_t kOpenSession = 0x1002;
inline constexpr uint16_t kCloseSession = 0x1003;
inline constexpr uint16_t kGetStorageIds = 0x1004;
inline constexpr uint16_t kGetStorageInfo = 0x1005;
inline constexpr uint16_t kGetNumObjects = 0x1006;
inline constexpr uint16_t kGetObjectHandles = 0x1007;
inline constexpr uint16_t kGetObjectInfo = 0x1008;
inline constexpr uint16_t kGetObject = 0x1009;
inline constexpr uint16_t kGetThumb = 0x100A;
inline constexpr uint16_t kDeleteObject = 0x100B;
inline constexpr uint16_t kSendObjectInfo = 0x100C;
inline constexpr uint16_t kSendObject = 0x100D;
inline constexpr uint16_t kInitiateCapture = 0x100E;
inline constexpr uint16_t kFormatStore = 0x100F;
inline constexpr uint16_t kSetObjectProtection = 0x1012;
inline constexpr uint16_t kGetDevicePropDesc = 0x1014;
inline constexpr uint16_t kGetDevicePropValue = 0x1015;
inline constexpr uint16_t kSetDevicePropValue = 0x1016;
inline constexpr uint16_t kSendObjectChunk = 0x9019;
inline constexpr uint16_t kGetObjectChunk = 0x901B;
}  // namespace ptp_op

// PTP response codes; every one but kOk is also the result a failed request
// answers with.
namespace ptp_rc {
inline constexpr uint16_t kOk = 0x2001;
inline constexpr uint16_t kGeneralError = 0x2002;
inline constexpr uint16_t kSessionNotOpen = 0x2003;
inline constexpr uint16_t kOperationNotSupported = 0x2005;
inline constexpr uint16_t kParameterNotSupported = 0x2006;
inline constexpr uint16_t kIncompleteTransfer = 0x2007;
inline constexpr uint16_t kInvalidStorageId = 0x2008;
inline constexpr uint16_t kInvalidObjectHandle = 0x2009;
inline constexpr uint16_t kDevicePropNotSupported = 0x200A;
inline constexpr uint16_t kInvalidObjectFormatCode = 0x200B;
inline constexpr uint16_t kStoreFull = 0x200C;
inline constexpr uint16_t kObjectWriteProtected = 0x200D;
inline constexpr uint16_t kStoreReadOnly = 0x200E;
inline constexpr uint16_t kAccessDenied = 0x200F;
inline constexpr uint16_t kNoThumbnailPresent = 0x2010;
inline constexpr uint16_t kPartialDeletion = 0x2012;
inline constexpr uint16_t kNoValidObjectInfo = 0x2015;
inline constexpr uint16_t kDeviceBusy = 0x2019;
inline constexpr uint16_t kInvalidParentObject = 0x201A;
inline constexpr uint16_t kInvalidDevicePropFormat = 0x201B;
inline constexpr uint16_t kInvalidDevicePropValue = 0x201C;
inline constexpr uint16_t kInvalidParameter = 0x201D;
inline constexpr uint16_t kSessionAlreadyOpen = 0x201E;
inline constexpr uint16_t kTransactionCancelled = 0x201F;
}  // namespace ptp_rc

// PTP event codes.
namespace ptp_event {
inline constexpr uint16_t kObjectAdded = 0x4002;
inline constexpr uint16_t kDevicePropChanged = 0x4006;
inline constexpr uint16_t kCaptureComplete = 0x400D;
}  // namespace ptp_event

// PTP object format codes.
namespace ptp_format {
inline constexpr uint16_t kUndefined = 0x3000;
inline constexpr uint16_t kAssociation = 0x3001;  // a folder
inline constexpr uint16_t kText = 0x3004;
inline constexpr uint16_t kHtml = 0x3005;
inline constexpr uint16_t kWav = 0x3008;
inline constexpr uint16_t kMp3 = 0x3009;
inline constexpr uint16_t kAvi = 0x300A;
inline constexpr uint16_t kMpeg = 0x300B;
inline constexpr uint16_t kQuickTime = 0x300D;
inline constexpr uint16_t kExifJpeg = 0x3801;
inline constexpr uint16_t kBmp = 0x3804;
inline constexpr uint16_t kGif = 0x3807;
inline constexpr uint16_t kJfif = 0x3808;
inline constexpr uint16_t kPng = 0x380B;
inline constexpr uint16_t kTiff = 0x380D;
}  // namespace ptp_format

// What puts an object's bytes into the areas a DataRoom gives it: the area
// for the bytes from offset on. False when they cannot be had.
class PieceSource {
  public:
    [[nodiscard]] virtual bool Fill(uint64_t offset, std::span<uint8_t> area) = 0;
    // True when the bytes are those of an open file from start on (file: its system handle, as
    // ReadableFile gives it), which a room may send straight from the file instead of Fill.
    [[nodiscard]] virtual bool InFile(intptr_t& file, uint64_t& start) const {
        static_cast<void>(file);
        static_cast<void>(start);
        return false;
    }

  protected:
    ~PieceSource() = default;
};

// Room for a response's data inside the message that will carry it, so that
// the contents of a file are read once, straight to where they are sent from.
// The caller owns it and may reuse it for every request.
class DataRoom {
  public:
    // A writable area of size bytes whose contents are undefined, valid until
    // the next call; empty when that much memory cannot be had.
    [[nodiscard]] virtual std::span<uint8_t> Reserve(size_t size) = 0;
    // Takes size bytes from source, which fills the areas it is given one after
    // the other (in order, from offset 0); a room may send each area before it
    // asks for the next, so that a large object needs no room of its size.
    // False when the room cannot take them or source fails. The default fills
    // one area of Reserve.
    [[nodiscard]] virtual bool Take(size_t size, PieceSource& source) {
        const std::span<uint8_t> area = Reserve(size);
        return area.size() == size && source.Fill(0, area);
    }

  protected:
    ~DataRoom() = default;
};

// One operation as the client asked for it. dataPhase is 3 (data to the
// client), 4 (data from the client, in data) or 5 (none).
struct PtpRequest {
    uint16_t code = 0;
    uint32_t transactionId = 0;
    std::array<uint32_t, 5> parameters{};
    uint32_t numParameters = 0;
    uint32_t dataPhase = 0;
    std::span<const uint8_t> data;
    // Where the contents of an object read (GetObject, partial reads) go
    // instead of into the response's data; null: into its data.
    DataRoom* room = nullptr;
};

// The answer. result is 0 when the operation succeeded, else the PTP response
// code, which the client returns to its caller; responseCode always holds the
// PTP response code.
struct PtpResponse {
    uint32_t result = 0;
    uint16_t responseCode = ptp_rc::kOk;
    std::array<uint32_t, 5> parameters{};
    std::vector<uint8_t> data;
    // Set when the data was put in the request's room: it is the room's first
    // inRoom bytes, and data is empty.
    std::optional<size_t> inRoom;
};

}  // namespace zv::server
