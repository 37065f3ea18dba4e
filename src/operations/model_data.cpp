// Model data: the enumeration of the model data library's camera models.
#include "module/ptp_client.h"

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

}  // namespace zv
