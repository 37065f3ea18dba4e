#include "result_text.h"

#include <cstdio>
#include <iterator>

#include "ptp_names.h"
#include "zivodizu/codes.h"
#include "zivodizu/model_data.h"

namespace vxcam {
namespace {

struct Meaning {
    uint32_t code;
    const char* text;
};

constexpr Meaning kMeanings[] = {
    {VX_ERR_COMMUNICATION, "communication with the camera server failed"},
    {VX_ERR_NO_MEMORY, "out of memory"},
    {VX_ERR_INCOMPATIBLE_SERVER, "the camera server is incompatible"},
    {VX_ERR_ENTRY_POINT_MISSING, "the model-data library is not loaded"},
    {VX_ERR_MODEL_DATA, "the model-data library lmCamDat or one of its exports is missing"},
    {VX_ERR_INVALID_ARGUMENT, "invalid argument"},
    {VX_ERR_BUFFER_TOO_SMALL, "the buffer is too small"},
    {VX_ERR_TIMEOUT_OR_CLOSED, "timed out, or the camera server closed the connection"},
    {VX_ERR_SERVER_NOT_STARTED, "the camera server could not be started"},
};

constexpr Meaning kModelDataMeanings[] = {
    {kModelDataBadDataFile, "lmCamDat's data file lmCamDat.dat is malformed"},
    {kModelDataInvalidArgument, "lmCamDat was given an invalid argument"},
    {kModelDataNoDataFile, "lmCamDat's data file lmCamDat.dat cannot be read"},
    {kModelDataUnknownModel, "lmCamDat does not know the model"},
    {kModelDataUnknownProperty, "lmCamDat does not know the property"},
    {kModelDataNoValue, "lmCamDat does not know the property's value"},
    {kModelDataNoDescription, "lmCamDat has no description of the property"},
};

// The range of PTP response codes, standard and vendor.
constexpr uint32_t kPtpResponseFirst = 0x2000;
constexpr uint32_t kPtpResponseLast = 0xAFFF;

const char* Lookup(const Meaning* begin, const Meaning* end, uint32_t result) {
    for (const Meaning* meaning = begin; meaning != end; ++meaning) {
        if (meaning->code == result) {
            return meaning->text;
        }
    }
    return nullptr;
}

}  // namespace

std::string DescribeResult(uint32_t result, ResultSource source) {
    // The camera's refusals are PTP response codes, which are read in hexadecimal.
    const std::string response = result >= kPtpResponseFirst && result <= kPtpResponseLast
                                     ? ResponseName(result)
                                     : std::string();
    char number[32];
    std::snprintf(number, sizeof(number),
                  result > 0xFFFF     ? "0x%08X"
                  : !response.empty() ? "0x%04X"
                                      : "%u",
                  static_cast<unsigned>(result));
    std::string text = std::string("result ") + number;
    const char* meaning = Lookup(std::begin(kMeanings), std::end(kMeanings), result);
    if (meaning == nullptr && source == ResultSource::kModelData) {
        meaning = Lookup(std::begin(kModelDataMeanings), std::end(kModelDataMeanings), result);
    }
    if (meaning != nullptr) {
        text += std::string(" (") + meaning + ")";
    } else if (!response.empty()) {
        text += " (" + response + ")";
    }
    return text;
}

}  // namespace vxcam
