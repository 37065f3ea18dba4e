// Vendor operations 0x9001 to 0x9027.
#include <algorithm>
#include <cstring>

#include "operations/operations.h"
#include "operations/shapes.h"
#include "operations/transfer.h"
#include "operations/vendor_families.h"
#include "session/first_failure.h"
#include "session/transaction.h"
#include "streams/result.h"
#include "streams/stream_calls.h"

namespace zv {
namespace {

// The longest text that 0x9006 sends (without its NUL).
constexpr uint32_t kMaxText9006 = 258;
// Fixed data-phase capacities.
constexpr uint32_t kRecord900ESize = 20;
// These capacities bound single data phases: 0x9010 and 0x901D pass theirs to DataInOptions, while
// 0x9011 uses its own as both the stream read size and the send limit.
constexpr uint32_t kCapacity9010 = 65536;
constexpr uint32_t kCapacity901D = 25600;
constexpr uint32_t kCapacity9011 = 65536;
// 0x900F delivers nothing when fewer data bytes arrive.
constexpr uint32_t kMinimumData900F = 16;

// Received lengths count the response record as well as the data behind it, so a minimum given in
// data bytes has to be raised by the record's size. Received(4) therefore asks for the record plus
// four data bytes, and Received(0) accepts the bare record.
constexpr uint32_t Received(uint32_t dataBytes) {
    return sizeof(OperationResponse) + dataBytes;
}

}  // namespace

// Both out-values are overwritten even when the exchange fails, so a caller must judge them by the
// Result: a 0 in them can be a real answer or the trace of a failure.
Result ops::VendorOp9001(const OperationContext& context, SessionHandle session, uint32_t a,
                         uint32_t b, uint32_t* out1, uint32_t* out2) {
    return SimpleVendorQuery(context.sessions, session, 0x9001, {a, b}, {out1, out2},
                             OutValues::kAlways);
}

// Only the Result comes back; SimpleVendorOperation drops the response parameters.
Result ops::VendorOp9002(const OperationContext& context, SessionHandle session, uint32_t a,
                         uint32_t b) {
    return SimpleVendorOperation(context.sessions, session, 0x9002, {a, b});
}

Result ops::VendorOp9003(const OperationContext& context, SessionHandle session) {
    return SimpleVendorOperation(context.sessions, session, 0x9003, {});
}

Result ops::VendorOp9006(const OperationContext& context, SessionHandle session, const char* text,
                         uint32_t* out) {
    // SendVendorText takes a null out as "not wanted" and would still send the text, so the
    // pointer that this method requires is checked here first.
    if (out == nullptr) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    // The limit leaves out the NUL, which is sent too: a text of 258 characters goes out as 259
    // data bytes, and one of 259 characters is refused unsent.
    return SendVendorText(context.sessions, session, 0x9006, text, kMaxText9006, out);
}

Result ops::VendorOp9008(const OperationContext& context, SessionHandle session) {
    return SimpleVendorOperation(context.sessions, session, 0x9008, {});
}

Result ops::VendorOp9009(const OperationContext& context, SessionHandle session) {
    return SimpleVendorOperation(context.sessions, session, 0x9009, {});
}

Result ops::VendorOp900A(const OperationContext& context, SessionHandle session) {
    return SimpleVendorOperation(context.sessions, session, 0x900A, {});
}

Result ops::VendorOp900B(const OperationContext& context, SessionHandle session) {
    return SimpleVendorOperation(context.sessions, session, 0x900B, {});
}

Result ops::VendorOp900C(const OperationContext& context, SessionHandle session) {
    return SimpleVendorOperation(context.sessions, session, 0x900C, {});
}

Result ops::VendorOp900D(const OperationContext& context, SessionHandle session, uint32_t a) {
    return SimpleVendorOperation(context.sessions, session, 0x900D, {a});
}

// The record must have room for 20 bytes. The size is not sent as a parameter and the caller
// cannot pass it, so a smaller block would go unnoticed here.
Result ops::VendorOp900E(const OperationContext& context, SessionHandle session, void* record) {
    if (record == nullptr) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    return RunBlockIn(context.sessions, session, MakeOperationRequest(0x900E, DATA_IN, {}), record,
                      kRecord900ESize);
}

// Like the other stream deliveries, but with a callback of its own, because a short answer counts
// as success here without the stream being used.
Result ops::VendorOp900F(const OperationContext& context, SessionHandle session,
                         StreamTable* stream) {
    if (!HasStreamEntries(stream, kStreamOpenWriteClose)) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    // Two thresholds apply: the options ask for at least one data byte, and the callback then
    // wants 16 before it delivers.
    return RunDataIn(context.sessions, session, MakeOperationRequest(0x900F, DATA_IN, {}),
                     DataInOptions().MinimumReceived(Received(1)),
                     [stream](const OperationResponse&, const uint8_t* data, uint32_t length) {
                         // With 15 data bytes the result is VX_OK and the stream is neither opened
                         // nor written; with 16 the whole block is delivered. A caller that gets
                         // VX_OK can't conclude that its stream received something.
                         return length < kMinimumData900F ? VX_OK
                                                          : DeliverToStream(*stream, data, length);
                     });
}

// The data phase is limited to 65536 bytes and must bring at least one, in contrast to 0x9013 and
// 0x901D, which accept an empty one.
Result ops::VendorOp9010(const OperationContext& context, SessionHandle session, uint32_t a,
                         StreamTable* stream) {
    return RunDataInToStream(context.sessions, session, MakeOperationRequest(0x9010, DATA_IN, {a}),
                             DataInOptions().Capacity(kCapacity9010).MinimumReceived(Received(1)),
                             stream);
}

// Sends what one read of the stream yields, at most 65536 bytes, as the data phase. The session is
// locked before the stream is opened and stays locked until the send is over, so the stream's
// callbacks run with the lock held. Data beyond the first read is not sent.
Result ops::VendorOp9011(const OperationContext& context, SessionHandle session, uint32_t a,
                         StreamTable* stream) {
    if (session == nullptr || !HasStreamEntries(stream, kStreamOpenReadClose)) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    // From a successful Acquire on, each return passes its code through held.Release.
    LockedSession held(context.sessions);
    const auto acquired = held.Acquire(session);
    if (acquired != VX_OK) {
        return acquired;
    }
    OperationBuffer buffer;
    const auto allocated = buffer.AllocateRequest(kCapacity9011);
    if (allocated != VX_OK) {
        return held.Release(allocated);
    }
    // A failed open returns without StreamClose; once the open has succeeded, the close below runs
    // whatever the read gave.
    const auto opened = StreamOpen(*stream, kStreamModeRead);
    if (opened != VX_OK) {
        return held.Release(opened);
    }
    // Goes in as the number of bytes wanted and comes back as the number that the stream reports.
    uint32_t delivered = kCapacity9011;
    // Read and close are both attempted, and the earlier failure is the one reported. A failed
    // close also stops the send, although the data has been read by then.
    FirstFailure result(StreamRead(*stream, buffer.data(), delivered));
    result.Add(StreamClose(*stream));
    if (result.failed()) {
        return held.Release(result.value());
    }
    // A stream that claims more than it was asked for delivered only what fits.
    delivered = std::min(delivered, kCapacity9011);
    // The send uses the lock that is already held. A stream reporting 70000 bytes leads to 65536
    // being sent; one reporting 0 still leads to the request, with a data length of 0.
    return held.Release(
        SendData(held, MakeOperationRequest(0x9011, DATA_OUT, {a}), buffer.data(), delivered));
}

// As with 0x9001, a failed exchange still overwrites the out-value.
Result ops::VendorOp9012(const OperationContext& context, SessionHandle session, uint32_t* out) {
    return SimpleVendorQuery(context.sessions, session, 0x9012, {}, {out}, OutValues::kAlways);
}

Result ops::VendorOp9013(const OperationContext& context, SessionHandle session,
                         StreamTable* stream) {
    // An empty data phase reaches the stream as one write of 0 bytes.
    return RunDataInToStream(context.sessions, session, MakeOperationRequest(0x9013, DATA_IN, {}),
                             DataInOptions().MinimumReceived(Received(0)), stream);
}

Result ops::VendorOp9014(const OperationContext& context, SessionHandle session) {
    return SimpleVendorOperation(context.sessions, session, 0x9014, {});
}

Result ops::VendorOp9015(const OperationContext& context, SessionHandle session) {
    return SimpleVendorOperation(context.sessions, session, 0x9015, {});
}

Result ops::VendorOp9018(const OperationContext& context, SessionHandle session) {
    return SimpleVendorOperation(context.sessions, session, 0x9018, {});
}

// The length travels twice, as Parameter2 and as the size of the data phase, and both come from
// dataLength so that they agree. Data must point to at least that many readable bytes.
Result ops::VendorOp9019(const OperationContext& context, SessionHandle session, uint32_t a,
                         uint32_t dataLength, uint32_t c, const void* data) {
    if (data == nullptr || dataLength == 0) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    return RunDataOut(context.sessions, session,
                      MakeOperationRequest(0x9019, DATA_OUT, {a, dataLength, c}), data, dataLength);
}

Result ops::VendorOp901A(const OperationContext& context, SessionHandle session) {
    return SimpleVendorOperation(context.sessions, session, 0x901A, {});
}

// Receives into a buffer of its own and copies to the caller's only after the count in the
// response has been checked. It calls DoOperation directly because it needs both the response
// parameters and the received length for that check.
Result ops::VendorOp901B(const OperationContext& context, SessionHandle session, uint32_t a,
                         uint32_t b, uint32_t bufferSize, uint32_t d, uint32_t* out, void* buffer) {
    if (out == nullptr || buffer == nullptr || bufferSize == 0) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    OperationBuffer response;
    const auto allocated = response.AllocateResponse(bufferSize);
    if (allocated != VX_OK) {
        return allocated;
    }
    // The buffer size is sent as Parameter3 and is also the receive capacity given to DoOperation,
    // so the two have to stay equal.
    const OperationRequest request = MakeOperationRequest(0x901B, DATA_IN, {a, b, bufferSize, d});
    uint32_t received = 0;
    const auto result = DoOperation(context.sessions, session, &request, 0, response.response(),
                                    bufferSize, &received, Locking::kTake);
    if (result != VX_OK) {
        return result;
    }
    // The count the camera names must be what arrived, and fit the buffer.
    const uint32_t count = response.response()->Parameter1;
    *out = count;
    // The first test must stay first: with fewer bytes than the response record, the unsigned
    // subtraction in the second would wrap to a huge number. For a bufferSize of 100 and 40 data
    // bytes received, a count of 40 passes and one of 41 fails. By then the out-value already
    // holds the count, while the caller's buffer is untouched.
    if (received < sizeof(OperationResponse) || count != received - sizeof(OperationResponse) ||
        count > bufferSize) {
        return VX_ERR_COMMUNICATION;
    }
    // A count of 0 is a success that leaves the buffer as it was.
    if (count != 0) {
        std::memcpy(buffer, response.data(), count);
    }
    return VX_OK;
}

Result ops::VendorOp901C(const OperationContext& context, SessionHandle session, uint32_t a,
                         uint32_t b, uint32_t c) {
    return SimpleVendorOperation(context.sessions, session, 0x901C, {a, b, c});
}

// An empty data phase is accepted, and the limit is 25600 bytes; 0x9D07 receives its data in the
// same way.
Result ops::VendorOp901D(const OperationContext& context, SessionHandle session,
                         StreamTable* stream) {
    return RunDataInToStream(context.sessions, session, MakeOperationRequest(0x901D, DATA_IN, {}),
                             DataInOptions().Capacity(kCapacity901D).MinimumReceived(Received(0)),
                             stream);
}

// Unlike 0x9001 and 0x9012, the out-value keeps its old content when the exchange fails.
Result ops::VendorOp901E(const OperationContext& context, SessionHandle session, uint32_t a,
                         uint32_t* out) {
    return SimpleVendorQuery(context.sessions, session, 0x901E, {a}, {out}, OutValues::kOnSuccess);
}

Result ops::VendorOp901F(const OperationContext& context, SessionHandle session, uint32_t a) {
    return SimpleVendorOperation(context.sessions, session, 0x901F, {a});
}

// At least four data bytes are asked for, and no capacity is named, so the default of
// DataInOptions applies.
Result ops::VendorOp9020(const OperationContext& context, SessionHandle session,
                         StreamTable* stream) {
    return RunDataInToStream(context.sessions, session, MakeOperationRequest(0x9020, DATA_IN, {}),
                             DataInOptions().MinimumReceived(Received(4)), stream);
}

// Only b passes through Low16 on its way into the request; the other three values go as given.
Result ops::VendorOp9021(const OperationContext& context, SessionHandle session, uint32_t a,
                         uint32_t b, uint32_t c, uint32_t d, StreamTable* stream) {
    // The data phase may be larger than any buffer: the reply is received whole.
    return RunWholeDataInToStream(context.sessions, session,
                                  MakeOperationRequest(0x9021, DATA_IN, {a, Low16(b), c, d}),
                                  stream);
}

Result ops::VendorOp9022(const OperationContext& context, SessionHandle session) {
    return SimpleVendorOperation(context.sessions, session, 0x9022, {});
}

Result ops::VendorOp9023(const OperationContext& context, SessionHandle session) {
    return SimpleVendorOperation(context.sessions, session, 0x9023, {});
}

// Shares its body with SendObjectInfo, so a is the storage ID and b the parent object handle, and
// the out-values stay untouched on failure.
Result ops::VendorOp9024(const OperationContext& context, SessionHandle session, uint32_t a,
                         uint32_t b, const ObjectInfoRecord* info, uint32_t* out1, uint32_t* out2,
                         uint32_t* out3) {
    return RunSendObjectInfo(context.sessions, session, 0x9024, a, b, info, out1, out2, out3);
}

Result ops::VendorOp9025(const OperationContext& context, SessionHandle session, uint32_t size,
                         StreamTable* stream, uint32_t mode) {
    // The stream is dereferenced in the call below, so its table has to be checked first; size and
    // mode are handed on unchecked.
    if (session == nullptr || !HasStreamEntries(stream, kStreamOpenReadClose)) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    return RunChunkedWrite(context.sessions, session, 0x9025, size, *stream, mode);
}

Result ops::VendorOp9026(const OperationContext& context, SessionHandle session) {
    return SimpleVendorOperation(context.sessions, session, 0x9026, {});
}

Result ops::VendorOp9027(const OperationContext& context, SessionHandle session, uint32_t a,
                         uint32_t b, uint32_t c, StreamTable* stream) {
    // A zero b is refused before anything is sent; a and c may be zero.
    if (b == 0) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    // Parameter3 is c after Low16, and as with 0x9020 at least four data bytes are asked for.
    return RunDataInToStream(context.sessions, session,
                             MakeOperationRequest(0x9027, DATA_IN, {a, b, Low16(c)}),
                             DataInOptions().MinimumReceived(Received(4)), stream);
}

}  // namespace zv
