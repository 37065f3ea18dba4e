// The commands that talk to cameras through the camera server.
#pragma once

#include "commands.h"

namespace vxcam {

// vxcam list: one camera per line (number, model, port, port kind).
[[nodiscard]] int RunList(const Options& options, const Arguments& arguments);

// Device, storages and objects (object_commands.cpp).
[[nodiscard]] int RunInfo(const Options& options, const Arguments& arguments);
[[nodiscard]] int RunStorages(const Options& options, const Arguments& arguments);
[[nodiscard]] int RunLs(const Options& options, const Arguments& arguments);
[[nodiscard]] int RunPut(const Options& options, const Arguments& arguments);
[[nodiscard]] int RunProtect(const Options& options, const Arguments& arguments);

// Downloads and deletions of many objects, thumbnails (transfer_commands.cpp).
[[nodiscard]] int RunGet(const Options& options, const Arguments& arguments);
[[nodiscard]] int RunRm(const Options& options, const Arguments& arguments);
[[nodiscard]] int RunThumb(const Options& options, const Arguments& arguments);

// Tethered work (tethered_commands.cpp): capture, with its download; watch [CAMERA], which opens
// a session and prints each event as it arrives (downloading new objects when asked), until
// SIGINT or SIGTERM, its count or its time-out; then closes the session.
[[nodiscard]] int RunCapture(const Options& options, const Arguments& arguments);
[[nodiscard]] int RunWatch(const Options& options, const Arguments& arguments);

// Device properties and raw operations (property_commands.cpp).
[[nodiscard]] int RunProps(const Options& options, const Arguments& arguments);
[[nodiscard]] int RunPropGet(const Options& options, const Arguments& arguments);
[[nodiscard]] int RunPropSet(const Options& options, const Arguments& arguments);
[[nodiscard]] int RunRaw(const Options& options, const Arguments& arguments);

// Vendor methods by operation code, the camera's push and pull (vendor_commands.cpp).
[[nodiscard]] int RunVendor(const Options& options, const Arguments& arguments);
[[nodiscard]] int RunPush(const Options& options, const Arguments& arguments);
[[nodiscard]] int RunPull(const Options& options, const Arguments& arguments);

}  // namespace vxcam
