/// @file
/// The library's public interface: the two exported functions and everything they hand out.
///
/// @mainpage ZIVODIZU SDK
///
/// The client side of a camera SDK's communication layer. A program gets the one client object
/// with Get_vxCPTPClient, lists the cameras with vxCPTPClient::EnumSources, opens a session on
/// one with vxCPTPClient::OpenSession, and runs PTP operations on it (device and object
/// information, downloads and uploads, device properties, vendor operations); the library starts
/// the camera server when none runs and talks to it over a local channel or over TCP.
///
/// - zivodizu.h: the exports; client.h: the 100 operations; records.h, codes.h, stream_table.h,
///   model_data.h: what they take and answer; version.h: the SDK's version.
/// - Header-only helpers, compiled into the caller: datasets.h (the camera's datasets decoded),
///   sources.h (the camera list), streams.h (stream tables over a file, a buffer, a
///   std::vector), names.h (names of result and event codes).
/// - The examples (list_cameras, download_object, watch_events) show each in under 60 lines.
#pragma once

#include <cstdint>

#include "zivodizu/abi.h"
#include "zivodizu/client.h"
#include "zivodizu/codes.h"
#include "zivodizu/records.h"
#include "zivodizu/stream_table.h"
#include "zivodizu/version.h"

extern "C" {

/// Initialises the process-wide client object and hands it out. Every call initialises again (a
/// failed call may be repeated); the object stays the library's.
/// @param client receives the object's address on success; left as it was on failure
/// @return 0; VX_ERR_INVALID_ARGUMENT (96) for a null client; VX_ERR_COMMUNICATION (2) when
///         network mode is configured but the socket library is unusable; VX_ERR_NO_MEMORY (3);
///         VX_ERR_MODEL_DATA (10) when the model-data library lmCamDat beside the library, or one
///         of its exports, is missing (a missing settings file only means local mode)
ZV_EXPORT uint32_t ZV_CDECL Get_vxCPTPClient(vxCPTPClient** client);

/// Terminates the client object: closes every session and releases what initialisation took.
/// @param client the object from Get_vxCPTPClient
/// @return VX_ERR_INVALID_ARGUMENT (96) for a null client, else 0 (also when called twice)
ZV_EXPORT uint32_t ZV_CDECL Free_vxCPTPClient(vxCPTPClient* client);

}  // extern "C"
