#include "operations/properties.h"

#include <cstring>
#include <iterator>
#include <memory>

#include "operations/data_types.h"
#include "operations/operations.h"
#include "operations/prop_desc_converter.h"
#include "operations/shapes.h"
#include "operations/vendor_9d05.h"
#include "platform/owner.h"
#include "session/first_failure.h"
#include "session/session.h"
#include "streams/result.h"
#include "streams/stream_calls.h"
#include "transport/wire.h"

namespace zv {
namespace {

// A camera description (tagged records): where the data type lies, where the factory default's
// record starts, and the current value's record counted from there.
constexpr uint32_t kDescriptionTypeOffset = 26;
constexpr uint32_t kFactoryDefaultOffset = 41;
constexpr uint32_t kCurrentValueIndex = 1;

// Properties whose model data depend on the camera's state, and where the status record keeps
// the value that selects it.
struct DependentValueRow {
    uint16_t code;
    uint32_t offset;
    uint32_t width;  // 1 or 2 bytes
};
constexpr DependentValueRow kDependentValues[] = {
    {0xD01E, 28, 2},
    {0xD00A, 8, 1},
    {0xD01C, 8, 1},
    {0xD040, 8, 1},
};
// The values and the 0 that ends them.
using DependentValueList = uint32_t[std::size(kDependentValues) + 1];

using ByteBuffer = std::unique_ptr<uint8_t[]>;

// A zero-filled buffer; null when memory is short.
ByteBuffer Allocate(uint32_t size) {
    return platform::NewOwnedArray<uint8_t>(size);
}

// sum = a + b; false when that does not fit in 32 bits.
bool AddSizes(uint32_t a, uint32_t b, uint32_t& sum) {
    if (a > UINT32_MAX - b) {
        return false;
    }
    sum = a + b;
    return true;
}

// Properties the library alone answers for have bits 12 to 15 clear; the others may be asked of
// the camera.
bool CameraMayKnow(uint32_t code) {
    return (code & 0xF000u) != 0;
}

// The library's calls; an absent entry point counts as result 7.
Result AskDescription(VXGetDevicePropDescEntry entry, const char* model, uint32_t code,
                      uint32_t* size, void* buffer, const uint32_t* dependentValues) {
    return entry == nullptr ? VX_ERR_ENTRY_POINT_MISSING
                            : Result(entry(model, code, size, buffer, dependentValues));
}
Result AskValue(VXGetDevicePropValueEntry entry, const char* model, uint32_t code, uint32_t* size,
                void* buffer, const uint32_t* dependentValues) {
    return entry == nullptr ? VX_ERR_ENTRY_POINT_MISSING
                            : Result(entry(model, code, size, buffer, dependentValues));
}

// Copies a value of length bytes to the caller: 100, with neither buffer nor size written, when
// it needs more than size bytes.
Result Deliver(const uint8_t* value, uint32_t length, uint8_t* out, uint32_t& size) {
    if (length > size) {
        return VX_ERR_BUFFER_TOO_SMALL;
    }
    std::memcpy(out, value, length);
    size = length;
    return VX_OK;
}

// The session of one property operation: the session held for all its exchanges (with its
// operation lock when the operation takes it) and the data types the session has cached.
class PropertySession {
  public:
    explicit PropertySession(SessionTable& table) : held_(table) {}

    // 96 for an unknown session, 2 when the lock is wanted and cannot be taken.
    [[nodiscard]] Result Begin(SessionHandle session, bool lock) {
        const auto found = held_.Find(session);
        if (found != VX_OK) {
            return found;
        }
        std::memcpy(model_, held_.snapshot().modelName, kModelNameSize);
        model_[kModelNameSize - 1] = '\0';
        return lock ? held_.Lock() : VX_OK;
    }
    // Releases the lock if Begin took it and folds the release into result.
    [[nodiscard]] Result End(Result result) { return held_.Release(result); }

    [[nodiscard]] SessionRecord& record() const { return held_.record(); }
    [[nodiscard]] const SessionSnapshot& snapshot() const { return held_.snapshot(); }
    // The session's model name, the first argument of the library's calls.
    [[nodiscard]] const char* model() const { return model_; }

    // The cache lives in the record and is used only while the session's operation lock is held
    // (by this operation or by its caller), during which a close waits before freeing it.
    [[nodiscard]] bool CachedType(uint32_t code, uint16_t& type) {
        const PropertyTypeCache* cache = held_.record().propertyTypeCache.get();
        if (cache == nullptr) {
            return false;
        }
        for (size_t index = 0; index < cache->size(); ++index) {
            const uint32_t entry = (*cache)[index];
            if ((entry & 0xFFFFu) == Low16(code)) {
                type = static_cast<uint16_t>(entry >> 16);
                return true;
            }
        }
        return false;
    }

    // Remembers the data type of code (one entry per code): 0, or 3 when memory is short. The
    // session's open gives it its cache; a session without one remembers nothing.
    [[nodiscard]] Result CacheType(uint32_t code, uint16_t type) {
        PropertyTypeCache* cache = held_.record().propertyTypeCache.get();
        if (cache == nullptr) {
            return VX_OK;
        }
        const uint32_t entry = (uint32_t{type} << 16) | Low16(code);
        for (size_t index = 0; index < cache->size(); ++index) {
            if (((*cache)[index] & 0xFFFFu) == Low16(code)) {
                (*cache)[index] = entry;
                return VX_OK;
            }
        }
        return cache->Append(entry) ? VX_OK : VX_ERR_NO_MEMORY;
    }

    // One DATA_IN request on code (Parameter1, low 16 bits) into response with its data
    // capacity; the answer must bring at least one data byte (2 otherwise). dataLength: the data
    // bytes that arrived.
    [[nodiscard]] Result RequestData(uint16_t operation, uint32_t code, OperationBuffer& response,
                                     uint32_t& dataLength) {
        const OperationRequest request = MakeOperationRequest(operation, DATA_IN, {Low16(code)});
        uint32_t received = 0;
        const Result result =
            held_.Exchange(request, response.response(), response.dataCapacity(), &received);
        if (result != VX_OK) {
            return result;
        }
        if (received <= sizeof(OperationResponse)) {
            return VX_ERR_COMMUNICATION;
        }
        dataLength = received - sizeof(OperationResponse);
        return VX_OK;
    }

    // The camera's description of code (0x1014, its tagged records) into response; its data
    // type is cached. A description too short to hold the data type gives 2.
    [[nodiscard]] Result RequestDescription(uint32_t code, OperationBuffer& response,
                                            uint32_t& dataLength, uint16_t& type) {
        const auto result = RequestData(kOpGetDevicePropDesc, code, response, dataLength);
        if (result != VX_OK) {
            return result;
        }
        if (dataLength < kDescriptionTypeOffset + sizeof(uint16_t)) {
            return VX_ERR_COMMUNICATION;
        }
        WireReader reader(response.data(), dataLength);
        reader.Seek(kDescriptionTypeOffset);
        type = reader.U16();
        return CacheType(code, type);
    }

    // ExchangeOperation on the session.
    [[nodiscard]] Result Exchange(const OperationRequest* request, uint32_t n,
                                  OperationResponse* response, uint32_t m) {
        uint32_t received = 0;
        return held_.Exchange(*request, request + 1, n, response, m, &received);
    }

  private:
    LockedSession held_;
    char model_[kModelNameSize] = {};
};

// The dependent-value list for code: the value the status record holds for it, when code is one
// of the dependent properties, then 0. A failed fetch of the status record ends the list and is
// returned.
Result BuildDependentValues(PropertySession& session, uint32_t code, DependentValueList& list) {
    size_t used = 0;
    for (const DependentValueRow& row : kDependentValues) {
        if (row.code != (code & 0xFFFFu)) {
            continue;
        }
        uint8_t status[kStatusRecordSize] = {};
        const auto fetched = FetchStatusRecord(session.record(), status);
        if (fetched != VX_OK) {
            list[used] = 0;
            return fetched;
        }
        WireReader reader(status, sizeof status);
        reader.Seek(row.offset);
        list[used++] = row.width == 1 ? reader.U8() : reader.U16();
    }
    list[used] = 0;
    return VX_OK;
}

// The working size of an operation: the session's maxIncomingDataSize, or the size the library
// announced when it answered and that is larger.
uint32_t WorkingSize(const PropertySession& session, Result asked, uint32_t librarySize) {
    const uint32_t maxIncoming = session.snapshot().maxIncomingDataSize;
    return asked == VX_OK && librarySize > maxIncoming ? librarySize : maxIncoming;
}

Result ReadValueLocked(const OperationContext& services, PropertySession& session, uint32_t code,
                       uint8_t* out, uint32_t& size) {
    uint32_t librarySize = 0;
    const auto asked = AskValue(services.modelData.getValue, session.model(), code, &librarySize,
                                nullptr, nullptr);
    if (asked != VX_OK && !CameraMayKnow(code)) {
        return asked;
    }
    OperationBuffer buffer;
    Result result = buffer.AllocateResponse(WorkingSize(session, asked, librarySize));
    if (result != VX_OK) {
        return result;
    }

    if (asked == VX_OK) {
        DependentValueList dependentValues;
        if (BuildDependentValues(session, code, dependentValues) != VX_OK) {
            return VX_ERR_COMMUNICATION;
        }
        // The library writes into the whole buffer, which holds its announced size and more.
        uint8_t* const value = reinterpret_cast<uint8_t*>(buffer.response());
        uint32_t valueSize = 0;
        if (AskValue(services.modelData.getValue, session.model(), code, &valueSize, value,
                     dependentValues) != VX_OK ||
            valueSize == 0 || valueSize > buffer.dataCapacity()) {
            return VX_ERR_COMMUNICATION;
        }
        return Deliver(value, valueSize, out, size);
    }

    uint16_t type = 0;
    uint32_t dataLength = 0;
    if (session.CachedType(code, type)) {
        result = session.RequestData(kOpGetDevicePropValue, code, buffer, dataLength);
        return result != VX_OK ? result : Deliver(buffer.data(), dataLength, out, size);
    }

    result = session.RequestDescription(code, buffer, dataLength, type);
    if (result != VX_OK) {
        return result;
    }
    DataTypeLayout layout{};
    if (!FindDataTypeLayout(type, layout)) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    ValueSpan value;
    if (!ReadTaggedValue(buffer.data(), dataLength, kFactoryDefaultOffset, kCurrentValueIndex,
                         layout, value)) {
        return VX_ERR_COMMUNICATION;
    }
    const uint32_t packedSize = PackedValueSize(value);
    if (packedSize > size) {
        return VX_ERR_BUFFER_TOO_SMALL;
    }
    WritePackedValue(value, out);
    size = packedSize;
    return VX_OK;
}

// The current value of a library description, read from the camera when the library does not
// know the property's value; the description's own stands when the camera cannot tell it.
class CameraCurrentValue final : public CurrentValueSource {
  public:
    CameraCurrentValue(const OperationContext& services, PropertySession& session, uint32_t code,
                       uint32_t capacity)
        : services_(services), session_(session), code_(code), capacity_(capacity) {}

    Result Read(const DataTypeLayout& layout, ValueSpan& value, bool& replaced) override {
        replaced = false;
        uint32_t size = 0;
        if (AskValue(services_.modelData.getValue, session_.model(), code_, &size, nullptr,
                     nullptr) == VX_OK) {
            return VX_OK;
        }
        buffer_ = Allocate(capacity_);
        if (buffer_ == nullptr) {
            return VX_ERR_NO_MEMORY;
        }
        uint32_t length = capacity_;
        if (ReadValueLocked(services_, session_, code_, buffer_.get(), length) != VX_OK) {
            return VX_OK;
        }
        replaced = ReadPackedValue(buffer_.get(), length, layout, value);
        return VX_OK;
    }

  private:
    const OperationContext& services_;
    PropertySession& session_;
    uint32_t code_;
    uint32_t capacity_;
    ByteBuffer buffer_;
};

Result DescribeLocked(const OperationContext& services, PropertySession& session, uint32_t code,
                      const StreamTable& stream) {
    uint32_t librarySize = 0;
    const auto asked = AskDescription(services.modelData.getDesc, session.model(), code,
                                      &librarySize, nullptr, nullptr);
    if (asked != VX_OK && !CameraMayKnow(code)) {
        return asked;
    }
    const uint32_t working = WorkingSize(session, asked, librarySize);
    OperationBuffer buffer;
    Result result = buffer.AllocateResponse(working);
    if (result != VX_OK) {
        return result;
    }

    // From the library: its untagged fields over the whole buffer, converted one record at a
    // time through scratch. From the camera: its tagged records after the response record.
    const uint8_t* data = buffer.data();
    uint32_t dataLength = 0;
    ByteBuffer scratch;
    uint32_t scratchSize = 0;
    if (asked == VX_OK) {
        DependentValueList dependentValues;
        uint8_t* const description = reinterpret_cast<uint8_t*>(buffer.response());
        if (BuildDependentValues(session, code, dependentValues) != VX_OK ||
            AskDescription(services.modelData.getDesc, session.model(), code, &dataLength,
                           description, dependentValues) != VX_OK ||
            dataLength > buffer.dataCapacity()) {
            return VX_ERR_COMMUNICATION;
        }
        data = description;
        // Every record holds a field of the description or the camera's current value (at most
        // working bytes).
        if (!AddSizes(working, kTaggedRecordOverhead, scratchSize)) {
            return VX_ERR_NO_MEMORY;
        }
        scratch = Allocate(scratchSize);
        if (scratch == nullptr) {
            return VX_ERR_NO_MEMORY;
        }
    } else {
        uint16_t type = 0;
        result = session.RequestDescription(code, buffer, dataLength, type);
        if (result != VX_OK) {
            return result;
        }
    }

    const auto opened = StreamOpen(stream, kStreamModeWrite);
    if (opened != VX_OK) {
        return opened;
    }
    FirstFailure written;
    if (asked == VX_OK) {
        CameraCurrentValue current(services, session, code, working);
        written.Add(WriteLibraryDescription(stream, data, dataLength, scratch.get(), scratchSize,
                                            &current, VX_ERR_COMMUNICATION));
    } else {
        written.Add(StreamWriteBlock(stream, data, dataLength));
    }
    written.Add(StreamClose(stream));
    return written.value();
}

Result WriteLocked(PropertySession& session, uint32_t code, const uint8_t* value) {
    const uint32_t maxOutgoing = session.snapshot().maxOutgoingDataSize;
    const uint32_t maxIncoming = session.snapshot().maxIncomingDataSize;
    OperationBuffer request;
    OperationBuffer response;
    FirstFailure allocated(request.AllocateRequest(maxOutgoing));
    allocated.Add(response.AllocateResponse(maxIncoming));
    if (allocated.failed()) {
        return allocated.value();
    }

    uint16_t type = 0;
    if (!session.CachedType(code, type)) {
        uint32_t dataLength = 0;
        const auto result = session.RequestDescription(code, response, dataLength, type);
        if (result != VX_OK) {
            return result;
        }
    }
    DataTypeLayout layout{};
    uint32_t length = 0;
    if (!FindDataTypeLayout(type, layout) ||
        !EncodeCallerValue(value, layout, request.data(), maxOutgoing, length)) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    *request.request() = MakeOperationRequest(kOpSetDevicePropValue, DATA_OUT, {Low16(code)});
    return session.Exchange(request.request(), length, response.response(), maxIncoming);
}

}  // namespace

Result ReadPropertyValue(const OperationContext& services, SessionHandle session, uint32_t code,
                         void* buffer, uint32_t* size, bool lock, uint32_t modelDataRequired) {
    if (session == nullptr || buffer == nullptr || size == nullptr) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    if (modelDataRequired == 1 && services.modelData.getValue == nullptr) {
        return VX_ERR_ENTRY_POINT_MISSING;
    }
    PropertySession opened(services.sessions);
    const auto begun = opened.Begin(session, lock);
    if (begun != VX_OK) {
        return begun;
    }
    return opened.End(
        ReadValueLocked(services, opened, code, static_cast<uint8_t*>(buffer), *size));
}

Result DescribeProperty(const OperationContext& services, SessionHandle session, uint32_t code,
                        StreamTable* stream, uint32_t modelDataRequired) {
    if (session == nullptr || !HasStreamEntries(stream, kStreamOpenWriteClose)) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    if (modelDataRequired == 1 && services.modelData.getDesc == nullptr) {
        return VX_ERR_ENTRY_POINT_MISSING;
    }
    PropertySession opened(services.sessions);
    const auto begun = opened.Begin(session, /*lock=*/true);
    if (begun != VX_OK) {
        return begun;
    }
    return opened.End(DescribeLocked(services, opened, code, *stream));
}

Result WritePropertyValue(SessionTable& sessions, SessionHandle session, uint32_t code,
                          const void* value) {
    if (session == nullptr || value == nullptr) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    PropertySession opened(sessions);
    const auto begun = opened.Begin(session, /*lock=*/true);
    if (begun != VX_OK) {
        return begun;
    }
    return opened.End(WriteLocked(opened, code, static_cast<const uint8_t*>(value)));
}

Result DescribeModelProperty(VXGetDevicePropDescEntry getDesc, const char* modelName, uint32_t code,
                             StreamTable* stream, const uint32_t* dependentValues) {
    if (getDesc == nullptr) {
        return VX_ERR_ENTRY_POINT_MISSING;
    }
    if (modelName == nullptr || !HasStreamEntries(stream, kStreamOpenWriteClose)) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    uint32_t announced = 0;
    if (getDesc(modelName, code, &announced, nullptr, nullptr) != ::VX_OK) {
        return VX_ERR_MODEL_DATA;
    }
    uint32_t bufferSize = 0;
    uint32_t scratchSize = 0;
    if (!AddSizes(announced, 1, bufferSize) ||
        !AddSizes(bufferSize, kTaggedRecordOverhead, scratchSize)) {
        return VX_ERR_NO_MEMORY;
    }
    const ByteBuffer buffer = Allocate(bufferSize);
    const ByteBuffer scratch = Allocate(scratchSize);
    if (buffer == nullptr || scratch == nullptr) {
        return VX_ERR_NO_MEMORY;
    }
    uint32_t length = 0;
    if (getDesc(modelName, code, &length, buffer.get(), dependentValues) != ::VX_OK ||
        length > bufferSize) {
        return VX_ERR_MODEL_DATA;
    }
    const auto opened = StreamOpen(*stream, kStreamModeWrite);
    if (opened != VX_OK) {
        return opened;
    }
    FirstFailure result(WriteLibraryDescription(*stream, buffer.get(), length, scratch.get(),
                                                scratchSize, nullptr, VX_ERR_MODEL_DATA));
    result.Add(StreamClose(*stream));
    return result.value();
}

Result ops::GetDevicePropDesc(const OperationContext& context, SessionHandle session,
                              uint32_t propertyCode, StreamTable* stream,
                              uint32_t modelDataRequired) {
    return DescribeProperty(context, session, propertyCode, stream, modelDataRequired);
}

Result ops::GetDevicePropValue(const OperationContext& context, SessionHandle session,
                               uint32_t propertyCode, void* buffer, uint32_t* size,
                               uint32_t modelDataRequired) {
    return ReadPropertyValue(context, session, propertyCode, buffer, size, /*lock=*/true,
                             modelDataRequired);
}

Result ops::SetDevicePropValue(const OperationContext& context, SessionHandle session,
                               uint32_t propertyCode, const void* value) {
    return WritePropertyValue(context.sessions, session, propertyCode, value);
}

}  // namespace zv
