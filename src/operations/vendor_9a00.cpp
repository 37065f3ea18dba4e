// Vendor operations 0x9A01 to 0x9A19: simple methods and the two block families.
#include "operations/operations.h"
#include "operations/shapes.h"
#include "operations/vendor_families.h"
#include "streams/result.h"

namespace zv {
namespace {

// The fixed record of 0x9A07 and 0x9A08.
constexpr uint32_t kRecord9A07Size = 40;

}  // namespace

// An empty parameter list makes a request without parameters; the Result is all that the caller
// gets.
Result ops::VendorOp9A01(const OperationContext& context, SessionHandle session) {
    return SimpleVendorOperation(context.sessions, session, 0x9A01, {});
}

Result ops::VendorOp9A02(const OperationContext& context, SessionHandle session) {
    return SimpleVendorOperation(context.sessions, session, 0x9A02, {});
}

// The out-value is written after a failed exchange too, as 0, so the Result must be checked before
// it is used.
Result ops::VendorOp9A03(const OperationContext& context, SessionHandle session, uint32_t a,
                         uint32_t* out) {
    return SimpleVendorQuery(context.sessions, session, 0x9A03, {a}, {out}, OutValues::kAlways);
}

// Resembles the block-in family, with two differences: a comes first, which moves the buffer size
// to Parameter2, and a size of 0 is allowed.
Result ops::VendorOp9A04(const OperationContext& context, SessionHandle session, uint32_t a,
                         uint32_t bufferSize, void* buffer) {
    // A size of 0 is sent as it is; no data byte can then arrive.
    if (buffer == nullptr) {
        // Only the pointer is tested, so even a call with size 0 needs a non-null buffer.
        return VX_ERR_INVALID_ARGUMENT;
    }
    // The same bufferSize is announced to the camera and used as the receive capacity, so the
    // caller's buffer must hold at least that many bytes.
    return RunBlockIn(context.sessions, session,
                      MakeOperationRequest(0x9A04, DATA_IN, {a, bufferSize}), buffer, bufferSize);
}

// The three values become Parameter1 to Parameter3 in the order given.
Result ops::VendorOp9A05(const OperationContext& context, SessionHandle session, uint32_t a,
                         uint32_t b, uint32_t c) {
    return SimpleVendorOperation(context.sessions, session, 0x9A05, {a, b, c});
}

Result ops::VendorOp9A06(const OperationContext& context, SessionHandle session, uint32_t a) {
    return SimpleVendorOperation(context.sessions, session, 0x9A06, {a});
}

// Sends the 40-byte record whose size 0x9A08 also uses. The request has no parameters, so the
// length shows only in the data phase, and the caller must supply 40 readable bytes.
Result ops::VendorOp9A07(const OperationContext& context, SessionHandle session,
                         const void* record) {
    if (record == nullptr) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    return RunDataOut(context.sessions, session, MakeOperationRequest(0x9A07, DATA_OUT, {}), record,
                      kRecord9A07Size);
}

// Receives a record of the same 40 bytes as 0x9A07 sends, chosen by a as Parameter1. The caller's
// memory must have room for all 40, since no size is passed in.
Result ops::VendorOp9A08(const OperationContext& context, SessionHandle session, uint32_t a,
                         void* record) {
    if (record == nullptr) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    return RunBlockIn(context.sessions, session, MakeOperationRequest(0x9A08, DATA_IN, {a}), record,
                      kRecord9A07Size);
}

// The first of the block-out methods. They leave the checks for a null pointer and a zero length
// to BlockOutFamily, so a method added here needs no test of its own.
Result ops::VendorOp9A09(const OperationContext& context, SessionHandle session,
                         uint32_t dataLength, const void* data) {
    return BlockOutFamily(context.sessions, session, 0x9A09, dataLength, data);
}

// The block-in counterpart: BlockInFamily refuses a null buffer and a size of 0, then uses the
// size both as Parameter1 and as the capacity.
Result ops::VendorOp9A0A(const OperationContext& context, SessionHandle session,
                         uint32_t bufferSize, void* buffer) {
    return BlockInFamily(context.sessions, session, 0x9A0A, bufferSize, buffer);
}

Result ops::VendorOp9A0B(const OperationContext& context, SessionHandle session,
                         uint32_t dataLength, const void* data) {
    return BlockOutFamily(context.sessions, session, 0x9A0B, dataLength, data);
}

Result ops::VendorOp9A0C(const OperationContext& context, SessionHandle session,
                         uint32_t bufferSize, void* buffer) {
    return BlockInFamily(context.sessions, session, 0x9A0C, bufferSize, buffer);
}

// This code breaks the run of block methods: it takes one parameter and has no data phase.
Result ops::VendorOp9A0D(const OperationContext& context, SessionHandle session, uint32_t a) {
    return SimpleVendorOperation(context.sessions, session, 0x9A0D, {a});
}

// Sends no parameters and hands out response Parameter1, which reads 0 after a failure.
Result ops::VendorOp9A0E(const OperationContext& context, SessionHandle session, uint32_t* out) {
    return SimpleVendorQuery(context.sessions, session, 0x9A0E, {}, {out}, OutValues::kAlways);
}

Result ops::VendorOp9A0F(const OperationContext& context, SessionHandle session,
                         uint32_t dataLength, const void* data) {
    return BlockOutFamily(context.sessions, session, 0x9A0F, dataLength, data);
}

Result ops::VendorOp9A10(const OperationContext& context, SessionHandle session,
                         uint32_t bufferSize, void* buffer) {
    return BlockInFamily(context.sessions, session, 0x9A10, bufferSize, buffer);
}

// The length is a byte count; a value of 512 becomes Parameter1 and makes a data phase of 512
// bytes.
Result ops::VendorOp9A11(const OperationContext& context, SessionHandle session,
                         uint32_t dataLength, const void* data) {
    return BlockOutFamily(context.sessions, session, 0x9A11, dataLength, data);
}

Result ops::VendorOp9A12(const OperationContext& context, SessionHandle session,
                         uint32_t bufferSize, void* buffer) {
    return BlockInFamily(context.sessions, session, 0x9A12, bufferSize, buffer);
}

Result ops::VendorOp9A13(const OperationContext& context, SessionHandle session,
                         uint32_t dataLength, const void* data) {
    return BlockOutFamily(context.sessions, session, 0x9A13, dataLength, data);
}

Result ops::VendorOp9A14(const OperationContext& context, SessionHandle session,
                         uint32_t bufferSize, void* buffer) {
    return BlockInFamily(context.sessions, session, 0x9A14, bufferSize, buffer);
}

// The same form as 0x9A0E, under another code.
Result ops::VendorOp9A15(const OperationContext& context, SessionHandle session, uint32_t* out) {
    return SimpleVendorQuery(context.sessions, session, 0x9A15, {}, {out}, OutValues::kAlways);
}

// From here the in and out codes no longer alternate as in the earlier pairs: in is 0x9A16 and out
// is 0x9A17, so take the direction from the call, not from whether the code is odd or even.
Result ops::VendorOp9A16(const OperationContext& context, SessionHandle session,
                         uint32_t bufferSize, void* buffer) {
    return BlockInFamily(context.sessions, session, 0x9A16, bufferSize, buffer);
}

Result ops::VendorOp9A17(const OperationContext& context, SessionHandle session,
                         uint32_t dataLength, const void* data) {
    return BlockOutFamily(context.sessions, session, 0x9A17, dataLength, data);
}

// Not a member of the block-out family, because three values precede the length and push it to
// Parameter4. The family's checks are therefore repeated here.
Result ops::VendorOp9A18(const OperationContext& context, SessionHandle session, uint32_t a,
                         uint32_t b, uint32_t c, uint32_t dataLength, const void* data) {
    if (data == nullptr || dataLength == 0) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    // Parameter4 and the length of the data phase come from the same variable and must stay equal.
    return RunDataOut(context.sessions, session,
                      MakeOperationRequest(0x9A18, DATA_OUT, {a, b, c, dataLength}), data,
                      dataLength);
}

// Uses the block-in family although its code is odd, like 0x9A09 and 0x9A0B, which send.
Result ops::VendorOp9A19(const OperationContext& context, SessionHandle session,
                         uint32_t bufferSize, void* buffer) {
    return BlockInFamily(context.sessions, session, 0x9A19, bufferSize, buffer);
}

}  // namespace zv
