// Vendor operations 0x9001 to 0x9027.
#include <algorithm>
#include <cstring>

#include "operations/operations.h"
#include "operations/shapes.h"
#include "operations/transfer.h"
#include "operations/vendor_families.h"
#include "session/first_failure.h"
#include "session/transaction.h"
#include "streams/stream_calls.h"
#include "zivodizu/codes.h"

namespace zv {
namespace {

// The longest text that 0x9006 sends (without its NUL).
constexpr uint32_t kMaxText9006 = 258;
// Fixed data-phase capacities.
constexpr uint32_t kRecord900ESize = 20;
constexpr uint32_t kCapacity9010 = 65536;
constexpr uint32_t kCapacity901D = 25600;
constexpr uint32_t kCapacity9011 = 65536;
// 0x900F delivers nothing when fewer data bytes arrive.
constexpr uint32_t kMinimumData900F = 16;
// The message's OperationResponse and data begin after 11 bytes; the data after 41.
constexpr uint32_t kMessageDataOffset = 41;

constexpr uint32_t Received(uint32_t dataBytes) {
    return sizeof(OperationResponse) + dataBytes;
}

}  // namespace

uint32_t ops::VendorOp9001(const OperationContext& context, SessionHandle session, uint32_t a,
                           uint32_t b, uint32_t* out1, uint32_t* out2) {
    return SimpleVendorQuery(context.sessions, session, 0x9001, {a, b}, {out1, out2},
                             OutValues::kAlways);
}

uint32_t ops::VendorOp9002(const OperationContext& context, SessionHandle session, uint32_t a,
                           uint32_t b) {
    return SimpleVendorOperation(context.sessions, session, 0x9002, {a, b});
}

uint32_t ops::VendorOp9003(const OperationContext& context, SessionHandle session) {
    return SimpleVendorOperation(context.sessions, session, 0x9003, {});
}

uint32_t ops::VendorOp9006(const OperationContext& context, SessionHandle session, const char* text,
                           uint32_t* out) {
    if (out == nullptr) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    return SendVendorText(context.sessions, session, 0x9006, text, kMaxText9006, out);
}

uint32_t ops::VendorOp9008(const OperationContext& context, SessionHandle session) {
    return SimpleVendorOperation(context.sessions, session, 0x9008, {});
}

uint32_t ops::VendorOp9009(const OperationContext& context, SessionHandle session) {
    return SimpleVendorOperation(context.sessions, session, 0x9009, {});
}

uint32_t ops::VendorOp900A(const OperationContext& context, SessionHandle session) {
    return SimpleVendorOperation(context.sessions, session, 0x900A, {});
}

uint32_t ops::VendorOp900B(const OperationContext& context, SessionHandle session) {
    return SimpleVendorOperation(context.sessions, session, 0x900B, {});
}

uint32_t ops::VendorOp900C(const OperationContext& context, SessionHandle session) {
    return SimpleVendorOperation(context.sessions, session, 0x900C, {});
}

uint32_t ops::VendorOp900D(const OperationContext& context, SessionHandle session, uint32_t a) {
    return SimpleVendorOperation(context.sessions, session, 0x900D, {a});
}

uint32_t ops::VendorOp900E(const OperationContext& context, SessionHandle session, void* record) {
    if (record == nullptr) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    return RunBlockIn(context.sessions, session, MakeOperationRequest(0x900E, DATA_IN, {}), record,
                      kRecord900ESize);
}

uint32_t ops::VendorOp900F(const OperationContext& context, SessionHandle session,
                           StreamTable* stream) {
    if (!HasStreamEntries(stream, kStreamOpenWriteClose)) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    return RunDataIn(context.sessions, session, MakeOperationRequest(0x900F, DATA_IN, {}),
                     DataInOptions().MinimumReceived(Received(1)),
                     [stream](const OperationResponse&, const uint8_t* data, uint32_t length) {
                         return length < kMinimumData900F ? VX_OK
                                                          : DeliverToStream(*stream, data, length);
                     });
}

uint32_t ops::VendorOp9010(const OperationContext& context, SessionHandle session, uint32_t a,
                           StreamTable* stream) {
    return StreamInOperation(context.sessions, session, MakeOperationRequest(0x9010, DATA_IN, {a}),
                             DataInOptions().Capacity(kCapacity9010).MinimumReceived(Received(1)),
                             stream);
}

uint32_t ops::VendorOp9011(const OperationContext& context, SessionHandle session, uint32_t a,
                           StreamTable* stream) {
    if (session == nullptr || !HasStreamEntries(stream, kStreamOpenReadClose)) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    LockedSession held(context.sessions);
    const uint32_t acquired = held.Acquire(session);
    if (acquired != VX_OK) {
        return acquired;
    }
    OperationBuffer buffer;
    const uint32_t allocated = buffer.AllocateRequest(kCapacity9011);
    if (allocated != VX_OK) {
        return held.Release(allocated);
    }
    const uint32_t opened = StreamOpen(*stream, kStreamModeRead);
    if (opened != VX_OK) {
        return held.Release(opened);
    }
    uint32_t delivered = kCapacity9011;
    FirstFailure result(StreamRead(*stream, buffer.data(), delivered));
    result.Add(StreamClose(*stream));
    if (result.failed()) {
        return held.Release(result.value());
    }
    // A stream that claims more than it was asked for delivered only what fits.
    delivered = std::min(delivered, kCapacity9011);
    const OperationRequest request = MakeOperationRequest(0x9011, DATA_OUT, {a});
    std::memcpy(buffer.request(), &request, sizeof request);
    OperationResponse response{};
    uint32_t received = 0;
    return held.Release(held.Exchange(buffer.request(), delivered, &response, 0, &received));
}

uint32_t ops::VendorOp9012(const OperationContext& context, SessionHandle session, uint32_t* out) {
    return SimpleVendorQuery(context.sessions, session, 0x9012, {}, {out}, OutValues::kAlways);
}

uint32_t ops::VendorOp9013(const OperationContext& context, SessionHandle session,
                           StreamTable* stream) {
    // An empty data phase reaches the stream as one write of 0 bytes.
    return StreamInOperation(context.sessions, session, MakeOperationRequest(0x9013, DATA_IN, {}),
                             DataInOptions().MinimumReceived(Received(0)), stream);
}

uint32_t ops::VendorOp9014(const OperationContext& context, SessionHandle session) {
    return SimpleVendorOperation(context.sessions, session, 0x9014, {});
}

uint32_t ops::VendorOp9015(const OperationContext& context, SessionHandle session) {
    return SimpleVendorOperation(context.sessions, session, 0x9015, {});
}

uint32_t ops::VendorOp9018(const OperationContext& context, SessionHandle session) {
    return SimpleVendorOperation(context.sessions, session, 0x9018, {});
}

uint32_t ops::VendorOp9019(const OperationContext& context, SessionHandle session, uint32_t a,
                           uint32_t dataLength, uint32_t c, const void* data) {
    if (data == nullptr || dataLength == 0) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    return SendVendorBlock(context.sessions, session,
                           MakeOperationRequest(0x9019, DATA_OUT, {a, dataLength, c}), data,
                           dataLength);
}

uint32_t ops::VendorOp901A(const OperationContext& context, SessionHandle session) {
    return SimpleVendorOperation(context.sessions, session, 0x901A, {});
}

uint32_t ops::VendorOp901B(const OperationContext& context, SessionHandle session, uint32_t a,
                           uint32_t b, uint32_t bufferSize, uint32_t d, uint32_t* out,
                           void* buffer) {
    if (out == nullptr || buffer == nullptr || bufferSize == 0) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    OperationBuffer response;
    const uint32_t allocated = response.AllocateResponse(bufferSize);
    if (allocated != VX_OK) {
        return allocated;
    }
    const OperationRequest request = MakeOperationRequest(0x901B, DATA_IN, {a, b, bufferSize, d});
    uint32_t received = 0;
    const uint32_t result = DoOperation(context.sessions, session, &request, 0, response.response(),
                                        bufferSize, &received, /*lock=*/true);
    if (result != VX_OK) {
        return result;
    }
    // The count the camera names must be what arrived, and fit the buffer.
    const uint32_t count = response.response()->Parameter1;
    *out = count;
    if (received < sizeof(OperationResponse) || count != received - sizeof(OperationResponse) ||
        count > bufferSize) {
        return VX_ERR_COMMUNICATION;
    }
    if (count != 0) {
        std::memcpy(buffer, response.data(), count);
    }
    return VX_OK;
}

uint32_t ops::VendorOp901C(const OperationContext& context, SessionHandle session, uint32_t a,
                           uint32_t b, uint32_t c) {
    return SimpleVendorOperation(context.sessions, session, 0x901C, {a, b, c});
}

uint32_t ops::VendorOp901D(const OperationContext& context, SessionHandle session,
                           StreamTable* stream) {
    return StreamInOperation(context.sessions, session, MakeOperationRequest(0x901D, DATA_IN, {}),
                             DataInOptions().Capacity(kCapacity901D).MinimumReceived(Received(0)),
                             stream);
}

uint32_t ops::VendorOp901E(const OperationContext& context, SessionHandle session, uint32_t a,
                           uint32_t* out) {
    return SimpleVendorQuery(context.sessions, session, 0x901E, {a}, {out}, OutValues::kOnSuccess);
}

uint32_t ops::VendorOp901F(const OperationContext& context, SessionHandle session, uint32_t a) {
    return SimpleVendorOperation(context.sessions, session, 0x901F, {a});
}

uint32_t ops::VendorOp9020(const OperationContext& context, SessionHandle session,
                           StreamTable* stream) {
    return StreamInOperation(context.sessions, session, MakeOperationRequest(0x9020, DATA_IN, {}),
                             DataInOptions().MinimumReceived(Received(4)), stream);
}

uint32_t ops::VendorOp9021(const OperationContext& context, SessionHandle session, uint32_t a,
                           uint32_t b, uint32_t c, uint32_t d, StreamTable* stream) {
    if (session == nullptr || !HasStreamEntries(stream, kStreamOpenWriteClose)) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    LockedSession held(context.sessions);
    const uint32_t acquired = held.Acquire(session);
    if (acquired != VX_OK) {
        return acquired;
    }
    // The data phase may be larger than any buffer: the reply is received whole into the
    // session's response stream.
    ResponseView view;
    const uint32_t transacted = held.TransactIntoResponseStream(
        MakeOperationRequest(0x9021, DATA_IN, {a, Low16(b), c, d}), view);
    if (transacted != VX_OK) {
        return held.Release(transacted);
    }
    if (view.totalLength < kMessageDataOffset) {
        return held.Release(VX_ERR_COMMUNICATION);
    }
    const uint8_t* data = view.record + sizeof(OperationResponse);
    return held.Release(DeliverToStream(*stream, data, view.totalLength - kMessageDataOffset));
}

uint32_t ops::VendorOp9022(const OperationContext& context, SessionHandle session) {
    return SimpleVendorOperation(context.sessions, session, 0x9022, {});
}

uint32_t ops::VendorOp9023(const OperationContext& context, SessionHandle session) {
    return SimpleVendorOperation(context.sessions, session, 0x9023, {});
}

uint32_t ops::VendorOp9024(const OperationContext& context, SessionHandle session, uint32_t a,
                           uint32_t b, const ObjectInfoRecord* info, uint32_t* out1, uint32_t* out2,
                           uint32_t* out3) {
    return RunSendObjectInfo(context.sessions, session, 0x9024, a, b, info, out1, out2, out3);
}

uint32_t ops::VendorOp9025(const OperationContext& context, SessionHandle session, uint32_t size,
                           StreamTable* stream, uint32_t mode) {
    if (session == nullptr || !HasStreamEntries(stream, kStreamOpenReadClose)) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    return RunChunkedWrite(context.sessions, session, 0x9025, size, *stream, mode);
}

uint32_t ops::VendorOp9026(const OperationContext& context, SessionHandle session) {
    return SimpleVendorOperation(context.sessions, session, 0x9026, {});
}

uint32_t ops::VendorOp9027(const OperationContext& context, SessionHandle session, uint32_t a,
                           uint32_t b, uint32_t c, StreamTable* stream) {
    if (b == 0) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    return StreamInOperation(context.sessions, session,
                             MakeOperationRequest(0x9027, DATA_IN, {a, b, Low16(c)}),
                             DataInOptions().MinimumReceived(Received(4)), stream);
}

}  // namespace zv
