// The camera model data library's three entry points, as the operations call them.
#pragma once

#include "zivodizu/model_data.h"

namespace zv {

// Null while the library is not loaded (before initialisation, after termination): the operations
// that need an entry point then answer 7.
struct ModelDataEntries {
    VXEnumCamModelNameEntry enumModelNames = nullptr;
    VXGetDevicePropDescEntry getDesc = nullptr;
    VXGetDevicePropValueEntry getValue = nullptr;
};

}  // namespace zv
