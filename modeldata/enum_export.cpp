// VXEnumCamModelName: the models of the data file, one callback each.
#include <new>

#include "tables.h"
#include "zivodizu/model_data.h"

// Calls the function whose address is a once per loaded model, in data-file order, and hands b
// through unchanged.
extern "C" ZV_EXPORT uint32_t ZV_CDECL VXEnumCamModelName(uintptr_t a, uintptr_t b) {
    if (a == 0) {
        return kModelDataInvalidArgument;
    }
    const zv::modeldata::LoadedTables* tables = nullptr;
    try {
        tables = &zv::modeldata::Tables();
    } catch (const std::bad_alloc&) {
        return kModelDataNotEnoughMemory;
    }
    if (tables->status != 0) {
        return tables->status;
    }
    const auto callback = reinterpret_cast<VXModelNameCallback>(a);
    for (const zv::modeldata::Model& model : tables->catalog.models) {
        // A nonzero answer from the callback ends the walk and becomes the export's result; the
        // name passed is the catalog's own string.
        const uint32_t result = callback(model.name.c_str(), b);
        if (result != 0) {
            return result;
        }
    }
    return 0;
}
