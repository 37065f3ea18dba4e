// Owners of libgphoto2's objects, its results in PTP's terms, and the one lock of its library-wide
// calls. libgphoto2 is used from the device threads and, for detection, from control lines; it
// keeps library-wide state (its driver and port lists, the drivers it loads), so the calls that
// touch it (loading the lists, detection, opening and closing a camera) hold LibraryMutex().
#pragma once

#include <gphoto2/gphoto2.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zv::server::gphoto {

[[nodiscard]] std::mutex& LibraryMutex();

struct ListFree {
    void operator()(CameraList* list) const { gp_list_free(list); }
};
struct FileUnref {
    void operator()(CameraFile* file) const { gp_file_unref(file); }
};
struct WidgetFree {
    void operator()(CameraWidget* widget) const { gp_widget_free(widget); }
};
struct CameraUnref {
    void operator()(Camera* camera) const { gp_camera_unref(camera); }
};
struct ContextUnref {
    void operator()(GPContext* context) const { gp_context_unref(context); }
};
struct AbilitiesListFree {
    void operator()(CameraAbilitiesList* list) const { gp_abilities_list_free(list); }
};
struct PortInfoListFree {
    void operator()(GPPortInfoList* list) const { gp_port_info_list_free(list); }
};

using List = std::unique_ptr<CameraList, ListFree>;
using File = std::unique_ptr<CameraFile, FileUnref>;
using Widget = std::unique_ptr<CameraWidget, WidgetFree>;
using CameraHandle = std::unique_ptr<Camera, CameraUnref>;
using Context = std::unique_ptr<GPContext, ContextUnref>;

// Empty owners when the library is out of memory.
[[nodiscard]] List NewList();
[[nodiscard]] File NewFile();

// The names (and values) of a list, in its order.
[[nodiscard]] std::vector<std::string> NamesOf(CameraList* list);

// The PTP response code that a failed libgphoto2 result stands for.
[[nodiscard]] uint16_t PtpCodeOf(int result);
// True for a result that says the camera can no longer be reached (unplugged, its connection
// broken, its port gone): the camera is to be closed and opened afresh.
[[nodiscard]] bool IsConnectionLost(int result);

// What a port's camera needs to be opened: the driver's abilities and the port's info.
struct PortSetup {
    CameraAbilities abilities{};
    GPPortInfo port = nullptr;
    // Keep the lists that the two came from: the port info lives in its list.
    std::unique_ptr<CameraAbilitiesList, AbilitiesListFree> drivers;
    std::unique_ptr<GPPortInfoList, PortInfoListFree> ports;
};

// Finds the port and its driver: driver names it (as the library's list of models does), else the
// port's kind implies it (disk: the directory driver, ptpip: the PTP/IP driver), else it is the
// camera detected on the port. A libgphoto2 result: GP_OK or why not. Holds LibraryMutex().
[[nodiscard]] int FindPort(const std::string& port, const std::string& driver, PortSetup& setup);

}  // namespace zv::server::gphoto
