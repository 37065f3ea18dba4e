/*
 * Builds the security attributes that limit a new object to the current user. The user's SID is
 * read from the process token, put into an access list, and the list is hung on a descriptor that
 * the attributes point to. All these parts live in or are owned by one heap object, and they point
 * at one another, so it must not be copied or moved and must outlive each use of its attributes.
 */
#include "platform/security.h"

#include <new>

#include "platform/errors.h"
#include "platform/win32/security_attributes.h"

namespace zv::platform {

// A descriptor whose access list grants the current user full access and no one else any.
struct SecurityObject {
    unsigned char* user = nullptr;  // the token's TOKEN_USER record
    unsigned char* list = nullptr;  // the access list
    SECURITY_DESCRIPTOR descriptor{};
    SECURITY_ATTRIBUTES attributes{};

    ~SecurityObject() {
        delete[] user;
        delete[] list;
    }
};

namespace win32 {

// The pointer leads into the handle's own object and dies with CloseSecurity.
SECURITY_ATTRIBUTES* AttributesOf(SecurityHandle handle) {
    return handle == nullptr ? nullptr : &handle->attributes;
}

}  // namespace win32

namespace {

// The current user's record from the process token: 0, 3 or 2.
Error CurrentUser(SecurityObject* object) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return kErrorFileNotFound;
    }
    DWORD size = 0;
    // This first call has no buffer and is expected to fail; it only fetches the size, which
    // varies with the length of the SID.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    auto result = kErrorFileNotFound;
    if (size > 0) {
        // The record and the SID it points to share this block. The object owns it from here on,
        // so a later failure needs no cleanup in this method.
        object->user = new (std::nothrow) unsigned char[size];
        if (object->user == nullptr) {
            result = kSecurityOutOfMemory;
        } else if (GetTokenInformation(token, TokenUser, object->user, size, &size)) {
            result = kOk;
        }
    }
    CloseHandle(token);
    return result;
}

}  // namespace

Error CreateUserOnlySecurity(SecurityHandle* out) {
    if (out == nullptr) {
        return kErrorInvalidParameter;
    }
    *out = nullptr;
    auto* object = new (std::nothrow) SecurityObject;
    if (object == nullptr) {
        return kSecurityOutOfMemory;
    }
    Error result = CurrentUser(object);
    if (result == kOk) {
        PSID sid = reinterpret_cast<TOKEN_USER*>(object->user)->User.Sid;
        // A SID with five subauthorities has 28 bytes, which gives 8 + 12 + 28 = 48. The entry's
        // size already counts the SID's first four bytes, so this is slightly more than needed.
        const DWORD listSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid);
        object->list = new (std::nothrow) unsigned char[listSize];
        if (object->list == nullptr) {
            result = kSecurityOutOfMemory;
        } else {
            auto* list = reinterpret_cast<ACL*>(object->list);
            // The order matters: the list must be initialised before an entry is added, and the
            // descriptor before the list is attached. The descriptor stores only a pointer to the
            // list.
            const bool built =
                InitializeAcl(list, listSize, ACL_REVISION) &&
                AddAccessAllowedAce(list, ACL_REVISION, GENERIC_ALL, sid) &&
                InitializeSecurityDescriptor(&object->descriptor, SECURITY_DESCRIPTOR_REVISION) &&
                SetSecurityDescriptorDacl(&object->descriptor, TRUE, list, FALSE);
            result = built ? kOk : kErrorFileNotFound;
        }
    }
    // The destructor frees whatever was allocated so far; members not reached are still null.
    if (result != kOk) {
        delete object;
        return result;
    }
    object->attributes.nLength = sizeof object->attributes;
    object->attributes.lpSecurityDescriptor = &object->descriptor;
    object->attributes.bInheritHandle = FALSE;
    *out = object;
    return kOk;
}

void CloseSecurity(SecurityHandle handle) {
    delete handle;
}

}  // namespace zv::platform
