// Model data, data types and tagged-record blocks.
#include "module/ptp_client.h"

#include "streams/stream_calls.h"
#include "zivodizu/codes.h"

namespace zv {

uint32_t CPTPClient::EnumModelNames(uintptr_t a, uintptr_t b) {
    if (enumModelNames_ == nullptr) {
        return VX_ERR_ENTRY_POINT_MISSING;
    }
    if (a == 0) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    return enumModelNames_(a, b);
}

uint32_t CPTPClient::GetModelPropDescs(const char* modelName, uint32_t /*propertyCode*/,
                                       StreamTable* stream, const uint32_t* /*dependentValues*/) {
    return PendingSlot({modelName != nullptr, HasStreamEntries(stream, kStreamOpenWriteClose)});
}

uint32_t CPTPClient::GetModelPropValue(const char* /*modelName*/, uint32_t /*propertyCode*/,
                                       void* /*buffer*/, const uint32_t* /*dependentValues*/,
                                       uint32_t* /*size*/) {
    return PendingSlot({});
}

uint32_t CPTPClient::GetDataTypeLayout(uint32_t /*typeCode*/, uint32_t* /*countPrefixSize*/,
                                       uint32_t* /*elementSize*/) {
    return PendingSlot({});
}

uint32_t CPTPClient::FindBlockRecord(uint32_t /*key*/, const void* block, uint32_t /*blockLength*/,
                                     uint32_t /*n*/, const void** record) {
    return PendingSlot({block != nullptr, record != nullptr});
}

}  // namespace zv
