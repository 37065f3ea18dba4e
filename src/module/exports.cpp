// The library's two exported functions and its one client object.
#include "client/ptp_client.h"
#include "module/settings.h"
#include "zivodizu/codes.h"
#include "zivodizu/zivodizu.h"

namespace {

// Constructed when the library is loaded, destroyed when it is unloaded.
zv::CPTPClient g_client(zv::ReadSettingsFile);

}  // namespace

extern "C" uint32_t ZV_CDECL Get_vxCPTPClient(vxCPTPClient** client) {
    if (client == nullptr) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    // Building the file paths is the only step that allocates through the standard library.
    try {
        const uint32_t result = g_client.Initialise().value();
        if (result == VX_OK) {
            *client = &g_client;
        }
        return result;
    } catch (...) {
        return VX_ERR_NO_MEMORY;
    }
}

extern "C" uint32_t ZV_CDECL Free_vxCPTPClient(vxCPTPClient* client) {
    if (client == nullptr) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    g_client.Terminate();
    return VX_OK;
}
