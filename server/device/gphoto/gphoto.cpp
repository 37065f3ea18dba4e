/*
 * Wraps the library's calls for the rest of the device code: it makes owned objects, sorts result
 * codes into PTP answers and lost connections, and finds what is needed to open a port. The port
 * search loads the library's driver and port lists, takes the driver from the caller, from the
 * port's prefix or from detection, in that order, and leaves the lists with the caller because the
 * port info lives in one of them.
 */
#include "device/gphoto/gphoto.h"

#include <cstring>

#include "backend/ptp.h"
#include "device/gphoto/library_leaks.h"

namespace zv::server::gphoto {

namespace {

// The drivers that a port's kind implies when nothing else names one.
constexpr const char* kDirectoryDriver = "Directory Browse";
// Must be spelt as the library's model list has it, since the driver is looked up by this name.
constexpr const char* kPtpIpDriver = "PTP/IP Camera";

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

}  // namespace

// Made at its first use, so it is ready whatever the order in which other statics are set up.
std::mutex& LibraryMutex() {
    static std::mutex mutex;
    return mutex;
}

List NewList() {
    CameraList* list = nullptr;
    return List(gp_list_new(&list) == GP_OK ? list : nullptr);
}

File NewFile() {
    CameraFile* file = nullptr;
    return File(gp_file_new(&file) == GP_OK ? file : nullptr);
}

std::vector<std::string> NamesOf(CameraList* list) {
    std::vector<std::string> names;
    // A negative count is an error and gives no names. A name that cannot be read is left out, so
    // positions here may differ from the library's.
    const int count = gp_list_count(list);
    for (int i = 0; i < count; ++i) {
        const char* name = nullptr;
        if (gp_list_get_name(list, i, &name) == GP_OK && name != nullptr) {
            names.emplace_back(name);
        }
    }
    return names;
}

// Only exactly 0 counts as success: a call that answers a positive count must not be mapped here
// as it stands. Lost connections have no code of their own and become the general error.
uint16_t PtpCodeOf(int result) {
    switch (result) {
        case GP_OK:
            return ptp_rc::kOk;
        case GP_ERROR_NOT_SUPPORTED:
            return ptp_rc::kOperationNotSupported;
        case GP_ERROR_FILE_NOT_FOUND:
        case GP_ERROR_DIRECTORY_NOT_FOUND:
            return ptp_rc::kInvalidObjectHandle;
        case GP_ERROR_FILE_EXISTS:
        case GP_ERROR_DIRECTORY_EXISTS:
            return ptp_rc::kAccessDenied;
        case GP_ERROR_NO_SPACE:
            return ptp_rc::kStoreFull;
        case GP_ERROR_CAMERA_BUSY:
            return ptp_rc::kDeviceBusy;
        case GP_ERROR_BAD_PARAMETERS:
            return ptp_rc::kInvalidParameter;
        default:
            return ptp_rc::kGeneralError;
    }
}

// Covers failures of the port search (unknown port, no model) as well as broken transfers. Busy
// and cancelled are not among them, so a job that was cancelled does not by itself close the
// camera.
bool IsConnectionLost(int result) {
    switch (result) {
        case GP_ERROR_IO:
        case GP_ERROR_TIMEOUT:
        case GP_ERROR_IO_INIT:
        case GP_ERROR_IO_READ:
        case GP_ERROR_IO_WRITE:
        case GP_ERROR_IO_UPDATE:
        case GP_ERROR_IO_USB_CLEAR_HALT:
        case GP_ERROR_IO_USB_FIND:
        case GP_ERROR_IO_USB_CLAIM:
        case GP_ERROR_IO_LOCK:
        case GP_ERROR_UNKNOWN_PORT:
        case GP_ERROR_MODEL_NOT_FOUND:
            return true;
        default:
            return false;
    }
}

int FindPort(const std::string& port, const std::string& driver, PortSetup& setup) {
    const std::lock_guard lock(LibraryMutex());
    const IgnoredLeaks loading;
    const Context context(gp_context_new());
    CameraAbilitiesList* drivers = nullptr;
    GPPortInfoList* ports = nullptr;
    if (!context || gp_abilities_list_new(&drivers) != GP_OK) {
        return GP_ERROR_NO_MEMORY;
    }
    // Owned before it is loaded, so every early return below leaves it to the setup to free. After
    // a failure the setup may be partly filled and is not to be used.
    setup.drivers.reset(drivers);
    if (gp_port_info_list_new(&ports) != GP_OK) {
        return GP_ERROR_NO_MEMORY;
    }
    setup.ports.reset(ports);
    int result = gp_abilities_list_load(drivers, context.get());
    if (result < GP_OK) {
        return result;
    }
    if ((result = gp_port_info_list_load(ports)) < GP_OK) {
        return result;
    }
    const int portIndex = gp_port_info_list_lookup_path(ports, port.c_str());
    if (portIndex < GP_OK) {
        return portIndex;
    }
    if ((result = gp_port_info_list_get_info(ports, portIndex, &setup.port)) < GP_OK) {
        return result;
    }
    // A port whose kind implies its driver needs no detection (which walks the USB bus).
    std::string model = !driver.empty()              ? driver
                        : StartsWith(port, "disk:")  ? kDirectoryDriver
                        : StartsWith(port, "ptpip:") ? kPtpIpDriver
                                                     : "";
    // Reached only for a port such as "usb:" with no driver named; "disk:/photos" already has
    // "Directory Browse".
    if (model.empty()) {
        // The camera detected on that port, if any.
        const List detected = NewList();
        if (detected &&
            gp_abilities_list_detect(drivers, ports, detected.get(), context.get()) >= GP_OK) {
            const int count = gp_list_count(detected.get());
            for (int i = 0; i < count && model.empty(); ++i) {
                const char* name = nullptr;
                const char* value = nullptr;
                // Each detected entry pairs a model's name with its port's path as the value. The
                // first entry whose path equals the port exactly wins and ends the loop.
                if (gp_list_get_name(detected.get(), i, &name) == GP_OK &&
                    gp_list_get_value(detected.get(), i, &value) == GP_OK && value != nullptr &&
                    name != nullptr && port == value) {
                    model = name;
                }
            }
        }
    }
    // A failed detection ends here too, with the same answer as a port that has no camera.
    if (model.empty()) {
        return GP_ERROR_MODEL_NOT_FOUND;
    }
    const int driverIndex = gp_abilities_list_lookup_model(drivers, model.c_str());
    if (driverIndex < GP_OK) {
        return driverIndex;
    }
    return gp_abilities_list_get_abilities(drivers, driverIndex, &setup.abilities);
}

}  // namespace zv::server::gphoto
