// zivodizu._zivodizu: the library's client object and sessions for the package's Python layer
// (zivodizu/__init__.py), which is where the documented interface is; _zivodizu.pyi describes
// this module's own.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cerrno>
#include <cstring>

#include "client.h"
#include "library.h"
#include "records.h"
#include "session.h"
#include "transfer.h"
#include "zivodizu/datasets.h"
#include "zivodizu/names.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace zvpy {
namespace {

// pybind11 tries the translators registered last first. ResultError and LoadError derive from
// std::runtime_error and would become RuntimeError without their handlers here; an exception with
// no handler leaves the rethrow and reaches pybind11's own translator, which makes
// std::invalid_argument a ValueError.
void TranslateErrors(std::exception_ptr failure) {
    try {
        if (failure) {
            std::rethrow_exception(failure);
        }
    } catch (const ResultError& error) {
        SetResultError(error.code(), error.what());
    } catch (const OsFailure& error) {
        // PyErr_SetFromErrnoWithFilename reads errno, so the saved code goes back first; OSError
        // picks its subclass from it, such as FileNotFoundError for ENOENT.
        errno = error.error();
        PyErr_SetFromErrnoWithFilename(PyExc_OSError, error.path().c_str());
    } catch (const LoadError& error) {
        PyErr_SetString(PyExc_OSError, error.what());
    }
}

// A null pointer cannot become a std::string, so it is replaced here.
std::string NameOr(const char* name) {
    return name != nullptr ? name : "";
}

}  // namespace
}  // namespace zvpy

// No binding releases the interpreter's lock. ClientState and Session expect to be entered with it
// held, and Session's operations drop it themselves around the library's calls; a call guard that
// released it here would leave them touching Python objects without it.
PYBIND11_MODULE(_zivodizu, m) {
    using namespace zvpy;
    m.doc() = "The library's client object and sessions; use the zivodizu package instead.";
    py::register_exception_translator(&TranslateErrors);

    m.attr("LIBRARY_FILE") = kLibraryFile;
    // Asking for the path loads nothing: only Acquire opens the library file.
    m.def(
        "library_path", [] { return SharedClient::Instance().Path(); },
        "The path that the library was loaded from, '' before the first client.");
    m.def(
        "result_name", [](uint32_t code) { return ResultNameOf(code); }, "code"_a,
        "The name of a result code ('' when it has none).");
    m.def(
        "event_name", [](uint32_t code) { return NameOr(zivodizu::EventName(code)); }, "code"_a,
        "The PTP name of an event code ('' when it has none).");
    m.def(
        "object_format_of_name",
        [](const std::string& name) { return zivodizu::ObjectFormatOfName(name); }, "name"_a,
        "The object format that the camera gives a file of this name.");
    // This also reaches the state that a Client destroyed on a listener thread has left open.
    m.def("close_all", &ClientState::CloseAll, "Closes every client that is still open.");

    py::class_<Client>(m, "Client")
        .def(py::init<const std::string&>(), "folder"_a)
        .def(
            "close", [](Client& client) { client.state().Close(); },
            "Closes the client's sessions and gives its use of the library back.")
        .def_property_readonly("closed", [](Client& client) { return client.state().closed(); })
        .def(
            "cameras", [](Client& client) { return client.state().Cameras(); },
            "The cameras, as zivodizu.Camera records.")
        .def(
            "models", [](Client& client) { return client.state().Models(); },
            "The camera models that the model-data library knows.")
        .def(
            "open",
            [](Client& client, const std::string& model, const std::string& port,
               const py::object& onEvent) {
                // keep_alive<0, 1> ties the client to the returned session. Without it, the client
                // in Client(folder).open(model, port) would be collected at once, and its
                // destructor would close the session just opened.
                return std::make_unique<Session>(client.state().Open(model, port, onEvent));
            },
            "model"_a, "port"_a, "on_event"_a = py::none(), py::keep_alive<0, 1>(),
            "Opens a session on the camera of this model and port.");

    // Apart from the timeout of events, no argument has a default here: the caller passes each
    // one.
    py::class_<Session>(m, "Session")
        .def("close", &Session::Close)
        .def_property_readonly("closed", &Session::closed)
        .def("device_info", &Session::DeviceInfo)
        .def("storage_ids", &Session::StorageIds)
        .def("storage_info", &Session::StorageInfo, "storage"_a)
        .def("object_handles", &Session::ObjectHandles, "storage"_a, "format"_a, "parent"_a)
        .def("object_info", &Session::ObjectInfo, "handle"_a)
        .def("download", &Session::Download, "handle"_a, "size"_a, "target"_a, "progress"_a,
             "keep"_a)
        .def("read", &Session::Read, "handle"_a, "offset"_a, "size"_a)
        .def("upload", &Session::Upload, "storage"_a, "parent"_a, "name"_a, "format"_a, "size"_a,
             "source"_a, "progress"_a)
        .def("delete", &Session::Delete, "handle"_a, "format"_a)
        .def("protect", &Session::Protect, "handle"_a, "status"_a)
        .def("capture", &Session::Capture, "storage"_a, "format"_a)
        .def("thumbnail", &Session::Thumbnail, "handle"_a)
        .def("property_description", &Session::PropertyDescription, "code"_a)
        .def("set_property_value", &Session::SetPropertyValue, "code"_a, "value"_a)
        .def("execute", &Session::Execute, "opcode"_a, "parameters"_a, "data"_a, "receive"_a)
        .def(
            "events",
            [](Session& session, std::optional<double> timeout) {
                // The iterator's constructor makes no such check. One made before the close stays
                // usable and hands out what is still queued.
                if (session.closed()) {
                    throw py::value_error("the session on " + session.state()->model() +
                                          " is closed");
                }
                // Each call gives a new iterator over the listener's one queue, so with two at
                // work an event goes to only one of them.
                return EventIterator(session.state(), timeout);
            },
            "timeout"_a = py::none());

    // No constructor is bound: Python gets an iterator only from Session.events().
    py::class_<EventIterator>(m, "EventIterator")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", &EventIterator::Next);
}
