// Object transfer methods that other operations share with an operation code of their own.
#pragma once

#include <cstdint>

#include "session/session_table.h"
#include "streams/result.h"
#include "zivodizu/client.h"
#include "zivodizu/records.h"

namespace zv {

// SendObjectInfo's method with operation `code` (0x100C): the data-out shape with the 582-byte
// ObjectInfoRecord as data (Parameter1 = storage ID, Parameter2 = parent object handle); on success
// the three out-values receive the response's Parameter1 to Parameter3, on failure they are left
// alone. A null record or out-pointer gives 96.
[[nodiscard]] Result RunSendObjectInfo(SessionTable& table, SessionHandle session, uint16_t code,
                                       uint32_t storageId, uint32_t parentObject,
                                       const ObjectInfoRecord* info, uint32_t* storageIdOut,
                                       uint32_t* parentObjectOut, uint32_t* objectHandleOut);

}  // namespace zv
