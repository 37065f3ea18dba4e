// Model data, data types and tagged-record blocks: the slots that take no session.
#include "module/ptp_client.h"
#include "operations/data_types.h"
#include "operations/prop_desc_converter.h"
#include "operations/properties.h"
#include "zivodizu/codes.h"

namespace zv {

uint32_t CPTPClient::GetModelPropDescs(const char* modelName, uint32_t propertyCode,
                                       StreamTable* stream, const uint32_t* dependentValues) {
    return DescribeModelProperty(getDevicePropDesc_, modelName, propertyCode, stream,
                                 dependentValues);
}

uint32_t CPTPClient::GetModelPropValue(const char* modelName, uint32_t propertyCode, void* buffer,
                                       const uint32_t* dependentValues, uint32_t* size) {
    if (getDevicePropValue_ == nullptr) {
        return VX_ERR_ENTRY_POINT_MISSING;
    }
    uint32_t valueSize = 0;
    const uint32_t result =
        getDevicePropValue_(modelName, propertyCode, &valueSize, buffer, dependentValues);
    if (size != nullptr) {
        *size = valueSize;
    }
    return result;
}

uint32_t CPTPClient::GetDataTypeLayout(uint32_t typeCode, uint32_t* countPrefixSize,
                                       uint32_t* elementSize) {
    DataTypeLayout layout{};
    if (!FindDataTypeLayout(typeCode, layout)) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    if (countPrefixSize != nullptr) {
        *countPrefixSize = layout.countPrefixSize;
    }
    if (elementSize != nullptr) {
        *elementSize = layout.elementSize;
    }
    return VX_OK;
}

uint32_t CPTPClient::FindBlockRecord(uint32_t key, const void* block, uint32_t blockLength,
                                     uint32_t n, const void** record) {
    if (block == nullptr || record == nullptr) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    const uint8_t* found =
        FindTaggedRecord(key, static_cast<const uint8_t*>(block), blockLength, n);
    if (found == nullptr) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    *record = found;
    return VX_OK;
}

}  // namespace zv
