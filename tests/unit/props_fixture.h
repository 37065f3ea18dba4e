// What the property tests share: a session in a table with a scripted channel, a model data
// library whose answers each test scripts, and builders of descriptions in the library's untagged
// form and in tagged records, written field by field from the layouts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/scripted_channel.h"
#include "fixtures/test_session.h"
#include "operations/properties.h"
#include "unit/ops_fixture.h"
#include "zivodizu/codes.h"
#include "zivodizu/model_data.h"

namespace zv::test {

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes bytes;
    for (const Bytes& part : parts) {
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return bytes;
}

inline Bytes U8(uint8_t value) {
    return {value};
}
inline Bytes U16(uint16_t value) {
    Bytes bytes;
    PutU16(bytes, value);
    return bytes;
}
inline Bytes U32(uint32_t value) {
    Bytes bytes;
    PutU32(bytes, value);
    return bytes;
}
// An array of 16-bit elements in the packed encoding: u32 count, then the elements.
inline Bytes U16Array(std::initializer_list<uint16_t> values) {
    Bytes bytes = U32(static_cast<uint32_t>(values.size()));
    for (const uint16_t value : values) {
        PutU16(bytes, value);
    }
    return bytes;
}
// A string's zero-filled 260-byte area.
inline Bytes StringArea(const std::string& text) {
    Bytes bytes(260, 0);
    std::memcpy(bytes.data(), text.data(), text.size());
    return bytes;
}
// A string as a model data description holds it: u8 length, then the area unless it is empty.
inline Bytes LibraryString(const std::string& text) {
    return text.empty() ? U8(0) : Cat({U8(static_cast<uint8_t>(text.size())), StringArea(text)});
}
// A string in the packed encoding: u8 length, text, NUL.
inline Bytes PackedString(const std::string& text) {
    Bytes bytes = U8(static_cast<uint8_t>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

// One tagged record: tag, count, element size, then the value bytes.
inline Bytes Tagged(uint32_t tag, uint32_t count, uint32_t elementSize, const Bytes& value) {
    return Cat({U32(tag), U32(count), U32(elementSize), value});
}
inline Bytes TaggedString(uint32_t tag, const std::string& text) {
    return Tagged(tag, 1, 260, StringArea(text));
}

// The three leading records of a camera's description (code, data type, get/set 1).
inline Bytes CameraHead(uint16_t code, uint16_t type) {
    return Cat({Tagged(DPD_PROPERTY_CODE, 1, 2, U16(code)), Tagged(DPD_DATA_TYPE, 1, 2, U16(type)),
                Tagged(DPD_GET_SET, 1, 1, U8(1))});
}
// A camera's description of a UINT32 property without a form.
inline Bytes CameraUint32Description(uint16_t code, uint32_t factory, uint32_t current) {
    return Cat({CameraHead(code, 0x0006), Tagged(DPD_FACTORY_DEFAULT, 1, 4, U32(factory)),
                Tagged(DPD_CURRENT_VALUE, 1, 4, U32(current)), Tagged(DPD_FORM_FLAG, 1, 1, U8(0))});
}

// The leading fields of a model data description (get/set 1).
inline Bytes LibraryHead(uint16_t code, uint16_t type) {
    return Cat({U16(code), U16(type), U8(1)});
}

// The records a stream received, one per write.
inline std::vector<Bytes> WrittenRecords(const TestStream& stream) {
    std::vector<Bytes> records;
    size_t at = 0;
    for (const std::string& call : stream.calls) {
        if (call.rfind("write ", 0) == 0) {
            const size_t size = std::stoul(call.substr(6));
            records.push_back(Slice(stream.written, at, size));
            at += size;
        }
    }
    return records;
}

// A model data library whose answers the test scripts per property code. A code without an
// answer gets 1169 (unknown property). The entry points reach the one current instance.
class FakeModelData {
  public:
    // The call without a buffer announces the bytes' size; the call with a buffer writes them
    // (or fails with fillResult) and reports their size (or reported).
    struct Answer {
        Bytes bytes;
        uint32_t fillResult = 0;
        std::optional<uint32_t> reported;
    };
    struct Call {
        bool description;  // VXGetDevicePropDesc, else VXGetDevicePropValue
        std::string model;
        uint32_t code;
        bool withBuffer;
        std::optional<std::vector<uint32_t>> dependentValues;  // up to the 0; none for null
    };

    FakeModelData() { current_ = this; }
    ~FakeModelData() { current_ = nullptr; }
    FakeModelData(const FakeModelData&) = delete;
    FakeModelData& operator=(const FakeModelData&) = delete;

    [[nodiscard]] OperationContext Services(SessionTable& table) const {
        return {table, {nullptr, &Description, &Value}};
    }

    std::map<uint32_t, Answer> descriptions;
    std::map<uint32_t, Answer> values;
    std::vector<Call> calls;

    static uint32_t ZV_CDECL Description(const char* model, uint32_t code, uint32_t* size,
                                         void* buffer, const uint32_t* dependentValues) {
        return current_->Respond(current_->descriptions, true, model, code, size, buffer,
                                 dependentValues);
    }
    static uint32_t ZV_CDECL Value(const char* model, uint32_t code, uint32_t* size, void* buffer,
                                   const uint32_t* dependentValues) {
        return current_->Respond(current_->values, false, model, code, size, buffer,
                                 dependentValues);
    }

  private:
    uint32_t Respond(std::map<uint32_t, Answer>& answers, bool description, const char* model,
                     uint32_t code, uint32_t* size, void* buffer, const uint32_t* dependentValues) {
        Call call{description, model, code, buffer != nullptr, std::nullopt};
        if (dependentValues != nullptr) {
            call.dependentValues.emplace();
            for (const uint32_t* value = dependentValues; *value != 0; ++value) {
                call.dependentValues->push_back(*value);
            }
        }
        calls.push_back(call);
        const auto found = answers.find(code);
        if (found == answers.end()) {
            return kModelDataUnknownProperty;
        }
        const Answer& answer = found->second;
        const uint32_t length = static_cast<uint32_t>(answer.bytes.size());
        if (buffer == nullptr) {
            *size = length;
            return 0;
        }
        if (answer.fillResult != 0) {
            return answer.fillResult;
        }
        std::memcpy(buffer, answer.bytes.data(), answer.bytes.size());
        *size = answer.reported.value_or(length);
        return 0;
    }

    static inline FakeModelData* current_ = nullptr;
};

inline FakeModelData::Answer Answered(Bytes bytes, uint32_t fillResult = 0,
                                      std::optional<uint32_t> reported = std::nullopt) {
    FakeModelData::Answer answer;
    answer.bytes = std::move(bytes);
    answer.fillResult = fillResult;
    answer.reported = reported;
    return answer;
}

// Requests of the property operations, as the wire carries them.
inline Bytes DescriptionRequest(uint32_t code) {
    return RequestMessage(MakeRequest(0x1014, {code & 0xFFFF}, DATA_IN));
}
inline Bytes ValueRequest(uint32_t code) {
    return RequestMessage(MakeRequest(0x1015, {code & 0xFFFF}, DATA_IN));
}
inline Bytes SetRequest(uint32_t code, const Bytes& data) {
    return RequestMessage(MakeRequest(0x1016, {code & 0xFFFF}, DATA_OUT), data);
}
inline Bytes StatusRequest() {
    return RequestMessage(MakeRequest(0x9D05, {10, 0, 48}, DATA_IN));
}
// A 48-byte status record with the given bytes at their offsets.
inline Bytes StatusRecord(std::initializer_list<std::pair<size_t, uint8_t>> bytes) {
    Bytes record(48, 0);
    for (const auto& [offset, value] : bytes) {
        record[offset] = value;
    }
    return record;
}

// The property type cache that a session's open creates.
inline void GiveTypeCache(TestSession& session) {
    session.record().propertyTypeCache = std::make_unique<PropertyTypeCache>();
}

// One session (model "VX-100", both maximum sizes 1024) on a scripted channel, and the fake
// model data library.
class PropertyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(session_.added());
        GiveTypeCache(session_);
    }

    [[nodiscard]] SessionHandle session() const { return session_.handle(); }
    [[nodiscard]] OperationContext services() { return model_.Services(table_); }
    [[nodiscard]] OperationContext withoutLibrary() { return {table_, {}}; }
    void Expect(const Bytes& request, const Bytes& reply) {
        channel_.ExpectSend(Line::kCommand, request).Receive(Line::kCommand, reply);
    }
    // Reads a value into a buffer of capacity bytes; the buffer's bytes that the read did not
    // write stay 0xEE.
    Result Read(const OperationContext& services, uint32_t code, Bytes& value,
                uint32_t capacity = 64, uint32_t modelDataRequired = 0) {
        value.assign(capacity, 0xEE);
        uint32_t size = capacity;
        const auto result = ReadPropertyValue(services, session(), code, value.data(), &size,
                                              /*lock=*/true, modelDataRequired);
        if (result == VX_OK) {
            value.resize(size);
        }
        return result;
    }

    SessionTable table_;
    TestSession session_{table_, 1024, 1024, "VX-100"};
    ScriptedChannel& channel_ = session_.channel();
    FakeModelData model_;
};

}  // namespace zv::test
