/*
 * Builds the answers to vendor operations, either from a configured script or from two fixed
 * cases. VendorScriptFor finds the script for a code and VendorAnswer turns it into a response,
 * cutting the data to what DataCapacity computes from the request. BuiltInVendorAnswer works
 * without a script and returns nothing for requests it does not know. No state is kept between
 * calls.
 */
#include "exchanges/vendor_operations.h"

#include <algorithm>

#include "core/server_core.h"

namespace zv::server {
namespace {

// 256 is 5 more than 251, so byte 256 holds 5 where byte 0 holds 0, and a chunk displaced by 256
// differs.
constexpr uint32_t kPatternModulus = 251;
constexpr uint32_t kFixedRecordIn = 20;      // 0x900E
constexpr uint32_t kLargeStreamIn = 65536;   // 0x9010
constexpr uint32_t kMediumStreamIn = 25600;  // 0x901D, 0x9D07
constexpr uint32_t kBlockRecordIn = 40;      // 0x9A08
constexpr uint32_t kResponseFixedPart = 30;  // what an announced size counts besides the data

bool InVendorRanges(uint16_t code) {
    return (code >= 0x9001 && code <= 0x9027) || (code >= 0x9A01 && code <= 0x9A19) ||
           (code >= 0x9D01 && code <= 0x9D0B);
}

}  // namespace

std::vector<uint8_t> PatternData(size_t size) {
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i) {
        data[i] = static_cast<uint8_t>(i % kPatternModulus);
    }
    return data;
}

std::optional<uint32_t> DataCapacity(const RequestMessage& request, uint32_t maxIncoming) {
    // An announced size of 130 leaves 100 bytes for data and one of 30 leaves none; below 30 the
    // operation code decides.
    if (request.announcedSize >= kResponseFixedPart) {
        return request.announcedSize - kResponseFixedPart;
    }
    const auto& p = request.parameters;
    switch (request.operationCode) {
        case 0x900E:
            return kFixedRecordIn;
        case 0x900F:
        case 0x9013:
        case 0x9020:
        case 0x9027:
            return maxIncoming;
        case 0x9010:
            return kLargeStreamIn;
        case 0x901D:
        case 0x9D07:
            return kMediumStreamIn;
        case 0x901B:
        case 0x9D05:
            return p[2];
        case 0x9A04:
        case 0x9D03:
            return p[1];
        case 0x9A08:
            return kBlockRecordIn;
        case 0x9A0A:
        case 0x9A0C:
        case 0x9A10:
        case 0x9A12:
        case 0x9A14:
        case 0x9A16:
        case 0x9A19:
            return p[0];
        // This code lies inside the vendor ranges, so without its own case it would fall through
        // to a capacity of 0 and lose all its data to clipping.
        case 0x9021:
            return std::nullopt;
        default:
            break;
    }
    // Zero means that no data fits, whereas an empty result means that no limit is known and
    // nothing is clipped.
    return InVendorRanges(request.operationCode) ? std::optional<uint32_t>(0) : std::nullopt;
}

const VendorScript* VendorScriptFor(const CameraConfig& camera, uint16_t code) {
    const auto found =
        std::find_if(camera.vendor.begin(), camera.vendor.end(),
                     [code](const VendorScript& script) { return script.code == code; });
    // The first section wins when several share a code. The pointer refers into camera.vendor and
    // holds only while that list is unchanged.
    return found == camera.vendor.end() ? nullptr : &*found;
}

ResponseMessage VendorAnswer(const VendorScript& script, const RequestMessage& request,
                             uint32_t maxIncoming) {
    ResponseMessage response = ResultAnswer(request, script.result);
    response.data = script.dataSize ? PatternData(*script.dataSize) : script.data;
    const std::optional<uint32_t> capacity = DataCapacity(request, maxIncoming);
    // Clipping has to precede the parameters, since one marked dataSize reports the bytes actually
    // sent: 1000 pattern bytes cut to 100 are reported as 100.
    if (script.clip && capacity && response.data.size() > *capacity) {
        response.data.resize(*capacity);
    }
    for (size_t i = 0; i < script.parameters.size(); ++i) {
        const VendorParameter& parameter = script.parameters[i];
        response.parameters[i] =
            parameter.dataSize ? static_cast<uint32_t>(response.data.size()) : parameter.value;
    }
    return response;
}

std::optional<ResponseMessage> BuiltInVendorAnswer(const CameraConfig& camera,
                                                   const RequestMessage& request) {
    if (request.operationCode == kOpVendorNoOperation) {
        return AnswerTo(request);
    }
    if (request.operationCode == kOpVendorStatus && request.parameters[0] == kStatusRecordSubCode) {
        ResponseMessage response = AnswerTo(request);
        // A record of 64 bytes with a Parameter3 of 16 yields its first 16 bytes; a Parameter3 of
        // 0 yields no data.
        const size_t size = std::min<size_t>(camera.statusRecord.size(), request.parameters[2]);
        response.data.assign(camera.statusRecord.begin(),
                             camera.statusRecord.begin() + static_cast<std::ptrdiff_t>(size));
        return response;
    }
    return std::nullopt;
}

}  // namespace zv::server
