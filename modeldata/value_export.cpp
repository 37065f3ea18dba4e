// VXGetDevicePropValue: a property's value in the packed encoding.
#include "tables.h"
#include "zivodizu/model_data.h"

// Takes the same lookup path as the description export, but Part::kValue makes the announced size
// come from valueSize and the copied bytes from the answer's value.
extern "C" ZV_EXPORT uint32_t ZV_CDECL VXGetDevicePropValue(const char* model, uint32_t code,
                                                            uint32_t* size, void* buffer,
                                                            const uint32_t* dependentValues) {
    return zv::modeldata::AnswerProperty(zv::modeldata::Part::kValue, model, code, size, buffer,
                                         dependentValues);
}
