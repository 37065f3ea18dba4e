// The library's public interface: the two exported functions and everything they hand out.
#pragma once

#include <cstdint>

#include "zivodizu/abi.h"
#include "zivodizu/client.h"
#include "zivodizu/codes.h"
#include "zivodizu/records.h"
#include "zivodizu/stream_table.h"

extern "C" {

// Initialises the process-wide client object and hands it out. Returns 0 with *client set, or
// leaves *client as it was and returns 96 (client null), 2 (network mode configured but the
// socket library unusable), 3 (out of memory) or 10 (model-data library or an export missing).
// Every call initialises again; a failed call may be repeated.
ZV_EXPORT uint32_t ZV_CDECL Get_vxCPTPClient(vxCPTPClient** client);

// Terminates the client object: closes every session and releases what initialisation took.
// Returns 96 for a null client, else 0 (also when called twice).
ZV_EXPORT uint32_t ZV_CDECL Free_vxCPTPClient(vxCPTPClient* client);

}  // extern "C"
