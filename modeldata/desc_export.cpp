// VXGetDevicePropDesc: a property's description in the untagged field sequence.
#include "tables.h"
#include "zivodizu/model_data.h"

// Passes Part::kDescription to AnswerProperty, so a call with a null buffer announces
// descriptionSize, the largest over all answers, while a copy reports the selected answer's own
// length.
extern "C" ZV_EXPORT uint32_t ZV_CDECL VXGetDevicePropDesc(const char* model, uint32_t code,
                                                           uint32_t* size, void* buffer,
                                                           const uint32_t* dependentValues) {
    return zv::modeldata::AnswerProperty(zv::modeldata::Part::kDescription, model, code, size,
                                         buffer, dependentValues);
}
