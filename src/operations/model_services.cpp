// Model data, data types and tagged-record blocks: the slots that take no session.
#include "operations/data_types.h"
#include "operations/operations.h"
#include "operations/prop_desc_converter.h"
#include "operations/properties.h"
#include "streams/result.h"

namespace zv {

Result ops::EnumModelNames(const OperationContext& context, uintptr_t a, uintptr_t b) {
    // The library is tested before the arguments, so a call with a == 0 while the library is not
    // loaded answers VX_ERR_ENTRY_POINT_MISSING.
    if (context.modelData.enumModelNames == nullptr) {
        return VX_ERR_ENTRY_POINT_MISSING;
    }
    if (a == 0) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    // The library's own return code becomes the operation's result.
    return Result(context.modelData.enumModelNames(a, b));
}

Result ops::GetModelPropDescs(const OperationContext& context, const char* modelName,
                              uint32_t propertyCode, StreamTable* stream,
                              const uint32_t* dependentValues) {
    // The entry point is handed over as a plain function pointer, and DescribeModelProperty does
    // the rest of the work.
    return DescribeModelProperty(context.modelData.getDesc, modelName, propertyCode, stream,
                                 dependentValues);
}

Result ops::GetModelPropValue(const OperationContext& context, const char* modelName,
                              uint32_t propertyCode, void* buffer, const uint32_t* dependentValues,
                              uint32_t* size) {
    if (context.modelData.getValue == nullptr) {
        return VX_ERR_ENTRY_POINT_MISSING;
    }
    // Starts at 0, so that a defined size is reported even if the library does not set one. The
    // local also lets the library have a valid pointer when the caller passes no size.
    uint32_t valueSize = 0;
    const Result result(
        context.modelData.getValue(modelName, propertyCode, &valueSize, buffer, dependentValues));
    // Stored whatever the result is, so the size can be read after a failure too.
    if (size != nullptr) {
        *size = valueSize;
    }
    return result;
}

Result ops::GetDataTypeLayout(const OperationContext& /*context*/, uint32_t typeCode,
                              uint32_t* countPrefixSize, uint32_t* elementSize) {
    DataTypeLayout layout{};
    // An unknown type code returns before either output is written.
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

Result ops::FindBlockRecord(const OperationContext& /*context*/, uint32_t key, const void* block,
                            uint32_t blockLength, uint32_t n, const void** record) {
    if (block == nullptr || record == nullptr) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    // The search returns a pointer into the caller's block, not a copy, so the record lives only
    // as long as the block.
    const uint8_t* found =
        FindTaggedRecord(key, static_cast<const uint8_t*>(block), blockLength, n);
    // A missing key, too few matches and a record that overruns the block all give the same
    // answer, and *record keeps its old value.
    if (found == nullptr) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    *record = found;
    return VX_OK;
}

}  // namespace zv
