/*
 * Words a result code for the user, taking the text from zivodizu's own tables or from a small
 * local table for model-data results. The source argument decides which applies: a library result
 * is also passed to NoteResult, so that describing it has a lasting side effect, while a
 * model-data result is not.
 */
#include "result_text.h"

#include "server_log.h"

#include "zivodizu/model_data.h"
#include "zivodizu/names.h"

namespace vxcam {
namespace {

struct Meaning {
    uint32_t code;
    const char* text;
};

// The reference model-data library's own results, which the model-data slots pass on.
constexpr Meaning kModelDataMeanings[] = {
    {kModelDataBadDataFile, "lmCamDat's data file lmCamDat.dat is malformed"},
    {kModelDataInvalidArgument, "lmCamDat was given an invalid argument"},
    {kModelDataNoDataFile, "lmCamDat's data file lmCamDat.dat cannot be read"},
    {kModelDataUnknownModel, "lmCamDat does not know the model"},
    {kModelDataUnknownProperty, "lmCamDat does not know the property"},
    {kModelDataNoValue, "lmCamDat does not know the property's value"},
    {kModelDataNoDescription, "lmCamDat has no description of the property"},
};

}  // namespace

std::string DescribeResult(uint32_t result, ResultSource source) {
    if (source == ResultSource::kLibrary) {
        NoteResult(result);
    }
    // The local table is tried only when zivodizu has no message for the code, so a number known
    // to both keeps zivodizu's wording.
    if (source == ResultSource::kModelData && zivodizu::ResultMessage(result) == nullptr) {
        for (const Meaning& meaning : kModelDataMeanings) {
            if (meaning.code == result) {
                return "result " + std::to_string(result) + " (" + meaning.text + ")";
            }
        }
    }
    return zivodizu::DescribeResult(result);
}

}  // namespace vxcam
