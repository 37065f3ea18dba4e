#include "platform/security.h"

#include <new>

#include "platform/errors.h"

namespace zv::platform {

// Nothing to carry: the runtime directory's mode keeps the objects to the user.
struct SecurityObject {};

Error CreateUserOnlySecurity(SecurityHandle* out) {
    if (out == nullptr) {
        return kErrorInvalidParameter;
    }
    *out = new (std::nothrow) SecurityObject;
    return *out == nullptr ? kSecurityOutOfMemory : kOk;
}

void CloseSecurity(SecurityHandle handle) {
    delete handle;
}

}  // namespace zv::platform
