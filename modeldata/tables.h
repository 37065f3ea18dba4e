// The library's tables, read once from the data file beside the library, and
// the answer of the two property exports.
#pragma once

#include <cstdint>

#include "catalog.h"

namespace zv::modeldata {

// The data file's name; it lies in the library's own folder.
inline constexpr const char kDataFileName[] = "lmCamDat.dat";

struct LoadedTables {
    uint32_t status = 0;  // 0, kModelDataNoDataFile or kModelDataBadDataFile
    Catalog catalog;
};

// The tables, loaded at the first call (from any thread) and kept until the
// library is unloaded. May throw std::bad_alloc, in which case a later call
// tries again.
[[nodiscard]] const LoadedTables& Tables();

enum class Part { kDescription, kValue };

// The common body of VXGetDevicePropDesc and VXGetDevicePropValue. Never
// throws.
[[nodiscard]] uint32_t AnswerProperty(Part part, const char* model, uint32_t code, uint32_t* size,
                                      void* buffer, const uint32_t* dependentValues) noexcept;

}  // namespace zv::modeldata
