#include "platform/security.h"

#include <new>

#include "platform/errors.h"

namespace zv::platform {

// Nothing to carry: the runtime directory's mode keeps the objects to the user.
struct SecurityObject {};

namespace {

// The result that CreateUserOnlySecurity gives when memory is short.
constexpr uint32_t kOutOfMemory = 3;

}  // namespace

uint32_t CreateUserOnlySecurity(SecurityHandle* out) {
    if (out == nullptr) {
        return kErrorInvalidParameter;
    }
    *out = new (std::nothrow) SecurityObject;
    return *out == nullptr ? kOutOfMemory : kOk;
}

void CloseSecurity(SecurityHandle handle) {
    delete handle;
}

}  // namespace zv::platform
