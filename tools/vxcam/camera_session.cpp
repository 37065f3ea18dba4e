/*
 * Opens one camera session, decodes the library's replies into records, and finds objects by
 * handle or by path. Open must succeed before a Read method is called, because they go through the
 * client and session handle that it fills in. The Read methods share one pattern: a failed call's
 * result comes back unchanged, and a reply that arrives but does not decode becomes
 * VX_ERR_COMMUNICATION. ListFolder builds paths from those reads, and FindObject uses it to walk a
 * path down from each storage's root.
 */
#include "camera_session.h"

#include <cstdio>

#include "commands.h"
#include "library_files.h"
#include "result_text.h"
#include "runtime_folder.h"
#include "sources.h"
#include "zivodizu/codes.h"
#include "zivodizu/datasets.h"
#include "zivodizu/sources.h"
#include "zivodizu/streams.h"

namespace vxcam {
namespace {

// The PTP response for an object handle the camera does not know.
constexpr uint32_t kInvalidObjectHandle = 0x2009;

// The slash after a folder's name lets paths be built by plain concatenation: "DCIM/" and
// "IMG0001.JPG" need no separator between them.
std::string Leaf(const ObjectInfo& info) {
    return info.filename + (info.objectFormat == kFormatAssociation ? "/" : "");
}

}  // namespace

void ReportFailure(const std::string& what, uint32_t result) {
    std::fprintf(stderr, "vxcam: %s: %s\n", what.c_str(), DescribeResult(result).c_str());
    if (const std::string hint = RuntimeFolderHint(result); !hint.empty()) {
        std::fprintf(stderr, "%s\n", hint.c_str());
    }
}

// This body runs before the members are destroyed, so the session closes while client_ still holds
// the library's client. A caller that needs the result of closing must call Close itself.
CameraSession::~CameraSession() {
    (void)Close();
}

int CameraSession::Open(const std::string& camera, EventCallback callback, uintptr_t context) {
    const uint32_t opened = client_.Open();
    if (opened != VX_OK) {
        ReportInitialisationFailure(opened);
        return kExitFailure;
    }
    std::vector<SourceRecord> records;
    const uint32_t listed = zivodizu::EnumerateSources(client_.get(), records);
    if (listed != VX_OK) {
        ReportFailure("cannot list the cameras", listed);
        return kExitFailure;
    }
    // The default takes the same FindCamera route as a number the user typed, so the message below
    // names "0" when nothing is found.
    const std::string wanted = camera.empty() ? "0" : camera;
    const int index = FindCamera(records, wanted);
    if (index < 0) {
        std::fprintf(stderr, "vxcam: no camera '%s'; see 'vxcam list'\n", wanted.c_str());
        // With no cameras listed the command line is not at fault, so only a name that matches
        // none of the listed ones is a usage error.
        return records.empty() ? kExitFailure : kExitUsage;
    }
    const SourceRecord& source = records[static_cast<size_t>(index)];
    model_ = zivodizu::SourceModel(source);
    const uint32_t result = client_->OpenSession(&source, callback, context, &session_, nullptr);
    if (result != VX_OK) {
        // Whatever the failed call left in session_, null keeps Close and the destructor from
        // closing a session that never opened.
        session_ = nullptr;
        ReportFailure("cannot open a session on " + model_, result);
        return kExitFailure;
    }
    return kExitSuccess;
}

// Can be called again: a null session_ means there is nothing to close. The handle is cleared even
// when CloseSession fails, so the destructor does not try a second time.
uint32_t CameraSession::Close() {
    if (session_ == nullptr) {
        return VX_OK;
    }
    const uint32_t result = client_->CloseSession(session_);
    session_ = nullptr;
    return result;
}

uint32_t CameraSession::ReadDeviceInfo(DeviceInfo& info) const {
    zivodizu::VectorStream stream;
    const uint32_t result = client()->GetDeviceInfo(session_, stream.table());
    if (result != VX_OK) {
        return result;
    }
    return zivodizu::DecodeDeviceInfo(stream.bytes(), info) ? VX_OK : VX_ERR_COMMUNICATION;
}

uint32_t CameraSession::ReadStorageIds(std::vector<uint32_t>& ids) const {
    zivodizu::VectorStream stream;
    const uint32_t result = client()->GetStorageIDs(session_, stream.table());
    if (result != VX_OK) {
        return result;
    }
    return zivodizu::DecodeIdList(stream.bytes(), ids) ? VX_OK : VX_ERR_COMMUNICATION;
}

uint32_t CameraSession::ReadStorageInfo(uint32_t storageId, StorageInfo& info) const {
    // Zeroed first, so a field that the call does not write is 0 rather than indeterminate when it
    // is decoded.
    StorageInfoRecord record{};
    const uint32_t result = client()->GetStorageInfo(session_, storageId, &record);
    if (result != VX_OK) {
        return result;
    }
    return zivodizu::DecodeStorageInfo(record, info) ? VX_OK : VX_ERR_COMMUNICATION;
}

uint32_t CameraSession::ReadObjectHandles(uint32_t storageId, uint32_t parent,
                                          std::vector<uint32_t>& handles) const {
    zivodizu::VectorStream stream;
    // The 0 stands where PTP puts the object format and sets no filter, so files and folders both
    // come back.
    const uint32_t result =
        client()->GetObjectHandles(session_, storageId, 0, parent, stream.table());
    if (result != VX_OK) {
        return result;
    }
    return zivodizu::DecodeIdList(stream.bytes(), handles) ? VX_OK : VX_ERR_COMMUNICATION;
}

uint32_t CameraSession::ReadObjectInfo(uint32_t handle, ObjectInfo& info) const {
    ObjectInfoRecord record{};
    const uint32_t result = client()->GetObjectInfo(session_, handle, &record);
    if (result != VX_OK) {
        return result;
    }
    return zivodizu::DecodeObjectInfo(record, info) ? VX_OK : VX_ERR_COMMUNICATION;
}

uint32_t CameraSession::ReadDescription(uint32_t code, PropertyDescription& description) const {
    zivodizu::VectorStream stream;
    const uint32_t result = client()->GetDevicePropDesc(session_, code, stream.table(), 0);
    if (result != VX_OK) {
        return result;
    }
    return ParseDescription(stream.bytes(), description) ? VX_OK : VX_ERR_COMMUNICATION;
}

// Appends to objects without clearing it, which lets the nested calls share one vector. On failure
// the objects found so far stay in it, and the result, checked in the loop condition, stops the
// outer levels too.
uint32_t ListFolder(const CameraSession& session, uint32_t storageId, uint32_t parent,
                    const std::string& folderPath, bool recursive,
                    std::vector<CameraObject>& objects) {
    std::vector<uint32_t> handles;
    uint32_t result = session.ReadObjectHandles(storageId, parent, handles);
    for (size_t i = 0; result == VX_OK && i < handles.size(); ++i) {
        CameraObject object;
        object.handle = handles[i];
        result = session.ReadObjectInfo(object.handle, object.info);
        if (result != VX_OK) {
            break;
        }
        object.path = folderPath + Leaf(object.info);
        objects.push_back(object);
        if (recursive && object.info.objectFormat == kFormatAssociation) {
            // The path passed by reference belongs to the local object, not to the copy in
            // objects, whose storage may move as the nested call appends.
            result = ListFolder(session, storageId, object.handle, object.path, true, objects);
        }
    }
    return result;
}

// ParseNumber decides how name is read. "123" is a handle, while "/123" fails on the slash and
// becomes a path, as does 4294967296, which is beyond 32 bits.
int FindObject(const CameraSession& session, const std::string& name, CameraObject& object) {
    uint32_t handle = 0;
    if (ParseNumber(name, handle)) {
        const uint32_t result = session.ReadObjectInfo(handle, object.info);
        if (result == kInvalidObjectHandle) {
            std::fprintf(stderr, "vxcam: no object with handle %s; see 'vxcam ls'\n", name.c_str());
            return kExitUsage;
        }
        if (result != VX_OK) {
            ReportFailure("cannot read object " + name, result);
            return kExitFailure;
        }
        object.handle = handle;
        // The path, from the object up through its folders.
        object.path = Leaf(object.info);
        ObjectInfo folder = object.info;
        // The limit of 64 ends the climb if the parent handles form a loop. A folder that cannot
        // be read only shortens the path; the object itself was found, so the result is still
        // success.
        for (int depth = 0; folder.parentObject != 0 && depth < 64; ++depth) {
            if (session.ReadObjectInfo(folder.parentObject, folder) != VX_OK) {
                break;
            }
            object.path = Leaf(folder) + object.path;
        }
        return kExitSuccess;
    }
    // Walk the path's parts down from each storage's root.
    std::vector<std::string> parts;
    size_t start = 0;
    // start may equal the size after a trailing slash; substr then gives an empty part, which is
    // dropped. "/DCIM//100/" thus yields "DCIM" and "100".
    while (start <= name.size()) {
        const size_t slash = name.find('/', start);
        const std::string part = name.substr(start, slash - start);
        if (!part.empty()) {
            parts.push_back(part);
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    std::vector<uint32_t> storages;
    uint32_t result = session.ReadStorageIds(storages);
    if (result != VX_OK) {
        ReportFailure("cannot list the storages", result);
        return kExitFailure;
    }
    for (const uint32_t storage : storages) {
        uint32_t parent = kRootOnly;
        std::string path;
        // A name without parts, such as "/", matches no object and ends in the usage message.
        bool found = !parts.empty();
        for (size_t k = 0; found && k < parts.size(); ++k) {
            std::vector<CameraObject> children;
            result = ListFolder(session, storage, parent, path, false, children);
            if (result != VX_OK) {
                ReportFailure("cannot list " + (path.empty() ? std::string("the storage") : path),
                              result);
                return kExitFailure;
            }
            found = false;
            for (const CameraObject& child : children) {
                const bool last = k + 1 == parts.size();
                // Names are compared exactly and without Leaf's slash. Only the last part may be a
                // file, since the earlier ones must be folders to descend into.
                if (child.info.filename == parts[k] &&
                    (last || child.info.objectFormat == kFormatAssociation)) {
                    // Overwritten at each level, so after a partial match object holds a folder on
                    // the way; it is the answer only with kExitSuccess.
                    object = child;
                    parent = child.handle;
                    path = child.path;
                    found = true;
                    break;
                }
            }
        }
        if (found) {
            return kExitSuccess;
        }
    }
    std::fprintf(stderr, "vxcam: no object '%s' on the camera; see 'vxcam ls'\n", name.c_str());
    return kExitUsage;
}

// Leaves value alone on failure. Signs, blanks and a bare "0x" are refused; "0x1F" gives 1 * 16 +
// 15 = 31.
bool ParseNumber(const std::string& text, uint32_t& value) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    // At most 8 hexadecimal or 10 decimal digits, leading zeros included, keep the 64-bit sum from
    // overflowing before the range check.
    if (digits.empty() || digits.size() > (hex ? 8u : 10u)) {
        return false;
    }
    uint64_t number = 0;
    for (const char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (hex && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (hex && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        }
        if (digit < 0) {
            return false;
        }
        number = number * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    }
    if (number > UINT32_MAX) {
        return false;
    }
    value = static_cast<uint32_t>(number);
    return true;
}

}  // namespace vxcam
