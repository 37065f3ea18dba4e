// The Python records (zivodizu._types) made from what the library returns, decoded with the
// SDK's helpers (zivodizu/datasets.h); and the text of a result for ZivodizuError.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zivodizu/records.h"

namespace zvpy {

namespace py = pybind11;

// A record class of zivodizu._types ("ObjectInfo"), with the interpreter's lock held.
[[nodiscard]] py::object RecordType(const char* name);

// Each raises ZivodizuError (2, communication failure) for a dataset that does not decode.
[[nodiscard]] py::object DecodeDeviceInfo(const std::vector<unsigned char>& data);
[[nodiscard]] py::object DecodeStorageInfo(uint32_t storageId, const StorageInfoRecord& record);
[[nodiscard]] py::object DecodeObjectInfo(uint32_t handle, const ObjectInfoRecord& record);
// what names the list ("storage-ID list") for the error.
[[nodiscard]] std::vector<uint32_t> DecodeIdList(const std::vector<unsigned char>& data,
                                                 const char* what);

// The record that SendObjectInfo announces a file with; ValueError for a name that the record
// cannot hold.
[[nodiscard]] ObjectInfoRecord EncodeObjectInfo(const std::string& name, uint16_t format,
                                                uint32_t size);

// ZivodizuError's name and message for a result: name "" when the code has none; the message is
// what failed, and what the code means where that is known.
[[nodiscard]] std::string ResultNameOf(uint32_t code);
[[nodiscard]] std::string ResultMessageOf(uint32_t code, const std::string& what);
// Raises ZivodizuError(code, name, message) in Python (sets the error indicator).
void SetResultError(uint32_t code, const std::string& what);

}  // namespace zvpy
