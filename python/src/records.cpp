/*
 * Turns the library's datasets into Python records and its result codes into Python errors. Each
 * record decoder has a zivodizu helper unpack the data into a C++ struct, then calls a class of
 * zivodizu._types with the fields, passing text, code lists and dates through the small converters
 * at the top; data that does not unpack ends in Malformed. EncodeObjectInfo goes the other way,
 * for uploads. Whatever makes a Python object here needs the interpreter's lock.
 */
#include "records.h"

#include <pybind11/stl.h>

#include "library.h"
#include "zivodizu/codes.h"
#include "zivodizu/datasets.h"
#include "zivodizu/names.h"
#include "zivodizu/streams.h"

namespace zvpy {
namespace {

// A module, imported once and kept for the life of the process.
py::handle Module(const char* name, PyObject*& cache) {
    if (cache == nullptr) {
        // release() gives up ownership, so the module's reference is never dropped; a static
        // py::object would be destroyed after the interpreter has ended. A failed import throws
        // before cache is set, and the next call tries again.
        cache = py::module_::import(name).release().ptr();
    }
    return cache;
}

// The import waits for the first use, so loading the extension does not need zivodizu._types yet.
py::handle Types() {
    static PyObject* types = nullptr;
    return Module("zivodizu._types", types);
}

py::handle Dates() {
    static PyObject* datetime = nullptr;
    return Module("datetime", datetime);
}

// Text from the camera's 8-bit fields: UTF-8, anything else shown with replacement characters.
py::str Text(const std::string& text) {
    // With "replace" a stray byte such as 0xFF becomes U+FFFD instead of an error. A null result
    // thus has another cause, such as a lack of memory, and the Python error is already set.
    PyObject* decoded =
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
    if (decoded == nullptr) {
        throw py::error_already_set();
    }
    // The decoder returned a new reference, which is taken over; borrowing it would leak the
    // string.
    return py::reinterpret_steal<py::str>(decoded);
}

py::tuple Codes(const std::vector<uint16_t>& codes) {
    py::tuple tuple(codes.size());
    for (size_t i = 0; i < codes.size(); ++i) {
        tuple[i] = py::int_(codes[i]);
    }
    return tuple;
}

// Reads count decimal digits starting at from: in "20240131", from 4 and count 2 give 1. Signs and
// spaces are refused. The caller makes sure that the text is long enough, and ignores value when
// the answer is false.
bool Digits(const std::string& text, size_t from, size_t count, int& value) {
    value = 0;
    for (size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// "YYYYMMDDThhmmss" (UTC) as a datetime, None when it is not a date.
py::object Date(const std::string& text) {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    // The length is tested first, which keeps the fixed positions inside the text.
    // "20240131T235959" passes; the same text with a trailing "Z" has 16 characters and gives
    // None.
    if (text.size() != 15 || text[8] != 'T' || !Digits(text, 0, 4, year) ||
        !Digits(text, 4, 2, month) || !Digits(text, 6, 2, day) || !Digits(text, 9, 2, hour) ||
        !Digits(text, 11, 2, minute) || !Digits(text, 13, 2, second)) {
        return py::none();
    }
    const py::handle datetime = Dates();
    try {
        // datetime checks the ranges itself, leap years included, so a second of 60 also ends as
        // None.
        return datetime.attr("datetime")(year, month, day, hour, minute, second, 0,
                                         datetime.attr("timezone").attr("utc"));
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_ValueError)) {
            throw;
        }
        return py::none();  // digits, but no date ("20261332T250000")
    }
}

// The code makes a bad dataset look like a failed call to Python. As this never returns, the
// decoders go on to their fields without an else.
[[noreturn]] void Malformed(const std::string& what) {
    throw ResultError(VX_ERR_COMMUNICATION, "the camera sent a malformed " + what);
}

}  // namespace

py::object RecordType(const char* name) {
    return Types().attr(name);
}

py::object DecodeDeviceInfo(const std::vector<unsigned char>& data) {
    zivodizu::DeviceInfo info;
    if (!zivodizu::DecodeDeviceInfo(data, info)) {
        Malformed("device information");
    }
    // Keywords tie each value to its field, so the order in the Python class does not matter, but
    // a field renamed there fails here at run time.
    return RecordType("DeviceInfo")(
        py::arg("manufacturer") = Text(info.manufacturer), py::arg("model") = Text(info.model),
        py::arg("device_version") = Text(info.deviceVersion),
        py::arg("serial_number") = Text(info.serialNumber),
        py::arg("standard_version") = info.standardVersion,
        py::arg("vendor_extension_id") = info.vendorExtensionId,
        py::arg("vendor_extension_version") = info.vendorExtensionVersion,
        py::arg("vendor_extension_desc") = Text(info.vendorExtensionDesc),
        py::arg("functional_mode") = info.functionalMode,
        py::arg("operations") = Codes(info.operationsSupported),
        py::arg("events") = Codes(info.eventsSupported),
        py::arg("properties") = Codes(info.devicePropertiesSupported),
        py::arg("capture_formats") = Codes(info.captureFormats),
        py::arg("image_formats") = Codes(info.imageFormats));
}

py::object DecodeStorageInfo(uint32_t storageId, const StorageInfoRecord& record) {
    zivodizu::StorageInfo info;
    if (!zivodizu::DecodeStorageInfo(record, info)) {
        Malformed("storage information");
    }
    // The id is the one the caller asked about. read_only is true for that one access value; a
    // storage with another restriction shows False.
    return RecordType("StorageInfo")(
        py::arg("id") = storageId, py::arg("storage_type") = info.storageType,
        py::arg("filesystem_type") = info.filesystemType,
        py::arg("read_only") = info.accessCapability == zivodizu::kAccessReadOnly,
        py::arg("capacity") = info.maxCapacity, py::arg("free") = info.freeSpaceInBytes,
        py::arg("free_images") = info.freeSpaceInImages,
        py::arg("description") = Text(info.storageDescription),
        py::arg("label") = Text(info.volumeLabel));
}

py::object DecodeObjectInfo(uint32_t handle, const ObjectInfoRecord& record) {
    zivodizu::ObjectInfo info;
    if (!zivodizu::DecodeObjectInfo(record, info)) {
        Malformed("object information");
    }
    // Either date may be None, independently of the other.
    return RecordType("ObjectInfo")(
        py::arg("handle") = handle, py::arg("storage") = info.storageId,
        py::arg("name") = Text(info.filename), py::arg("format") = info.objectFormat,
        py::arg("size") = info.objectCompressedSize, py::arg("parent") = info.parentObject,
        py::arg("protected") = info.protectionStatus == zivodizu::kProtectionReadOnly,
        py::arg("captured") = Date(info.captureDate),
        py::arg("modified") = Date(info.modificationDate),
        py::arg("thumb_format") = info.thumbFormat,
        py::arg("thumb_size") = info.thumbCompressedSize,
        py::arg("association_type") = info.associationType);
}

std::vector<uint32_t> DecodeIdList(const std::vector<unsigned char>& data, const char* what) {
    std::vector<uint32_t> ids;
    if (!zivodizu::DecodeIdList(data, ids)) {
        Malformed(what);
    }
    return ids;
}

// Fields other than these three keep the defaults of zivodizu::ObjectInfo. Upload calls this
// before it sends anything, so a name that does not fit never reaches the camera.
ObjectInfoRecord EncodeObjectInfo(const std::string& name, uint16_t format, uint32_t size) {
    zivodizu::ObjectInfo info;
    info.objectFormat = format;
    info.objectCompressedSize = size;
    info.filename = name;
    ObjectInfoRecord record{};
    if (!zivodizu::EncodeObjectInfo(info, record)) {
        throw py::value_error("the name '" + name +
                              "' does not fit an object's record (at most 255 bytes, no NUL)");
    }
    return record;
}

std::string ResultNameOf(uint32_t code) {
    const char* name = zivodizu::ResultName(code);
    return name != nullptr ? name : "";
}

// A transfer can fail with a library result or with a stream's error, so both tables are asked,
// the results first. A code that neither knows leaves what unchanged.
std::string ResultMessageOf(uint32_t code, const std::string& what) {
    const char* meaning = zivodizu::ResultMessage(code);
    if (meaning == nullptr) {
        meaning = zivodizu::StreamErrorMessage(code);
    }
    return meaning != nullptr ? what + ": " + meaning : what;
}

// The exception object is built here because its class takes three arguments, where
// PyErr_SetString would pass only a message.
void SetResultError(uint32_t code, const std::string& what) {
    const py::object type = RecordType("ZivodizuError");
    const py::object error = type(code, ResultNameOf(code), ResultMessageOf(code, what));
    PyErr_SetObject(type.ptr(), error.ptr());
}

}  // namespace zvpy
