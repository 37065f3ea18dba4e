/*
 * Lists cameras and models for Python, opens sessions on a shared native client and closes them
 * again. Native calls are made with the interpreter's lock released and mutex_ held; Python
 * objects are built and exceptions raised after the interpreter's lock is back. A Client owns a
 * ClientState that is also registered in g_open, so that CloseAll can close whatever is still
 * open, and Close takes it off that list.
 */
#include "client.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "library.h"
#include "records.h"
#include "zivodizu/codes.h"
#include "zivodizu/sources.h"
#include "zivodizu/streams.h"

namespace zvpy {
namespace {

// The clients that are open, closed at the interpreter's exit.
std::mutex g_openMutex;
std::vector<std::shared_ptr<ClientState>> g_open;

// Drops the list's shared reference. Close passes this, so whoever calls Close must hold another
// reference, as Client and the copy in CloseAll do.
void Forget(const ClientState* state) {
    const std::lock_guard lock(g_openMutex);
    g_open.erase(std::remove_if(g_open.begin(), g_open.end(),
                                [state](const auto& open) { return open.get() == state; }),
                 g_open.end());
}

// One source as enumeration found it, its texts copied out while the records' name copies are
// valid (until the client's next enumeration).
struct Source {
    SourceRecord record{};
    std::string model;
    std::string port;
};

// Enumerates the sources (without the interpreter's lock, with the sources lock held).
uint32_t Enumerate(vxCPTPClient* client, std::vector<Source>& sources) {
    zivodizu::VectorStream stream;
    uint32_t count = 0;
    const uint32_t result = client->EnumSources(&count, stream.table());
    if (result != VX_OK) {
        return result;
    }
    std::vector<SourceRecord> records;
    // Bytes that do not decode into count records are reported like a failed transfer.
    if (!zivodizu::DecodeSourceItems(stream.bytes(), count, records)) {
        return VX_ERR_COMMUNICATION;
    }
    // Reached only when both the call and the decoding succeeded; on failure the caller's list
    // keeps its former content.
    sources.clear();
    for (const SourceRecord& record : records) {
        sources.push_back(
            Source{record, zivodizu::SourceModel(record), zivodizu::SourcePort(record)});
    }
    return VX_OK;
}

// Bytes that are not valid UTF-8 become replacement characters instead of raising, so one odd name
// cannot spoil a whole listing. The new reference is handed over to the returned str.
py::str Utf8(const std::string& bytes) {
    PyObject* text =
        PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "replace");
    if (text == nullptr) {
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::str>(text);
}

// Runs while Models has released the interpreter's lock, so it touches only the C++ vector behind
// context. An exception is turned into a result code here rather than thrown through the library
// that calls back.
uint32_t ZV_CDECL CollectModel(const char* name, uintptr_t context) {
    try {
        reinterpret_cast<std::vector<std::string>*>(context)->emplace_back(name);
    } catch (const std::exception&) {
        return VX_ERR_NO_MEMORY;
    }
    return 0;
}

}  // namespace

// --- ClientState ---

ClientState::ClientState(const std::string& folder) {
    const py::gil_scoped_release unlocked;
    // Balanced by the Release in Close; the destructor does not give the client back.
    client_ = SharedClient::Instance().Acquire(folder);
}

ClientState::~ClientState() = default;

vxCPTPClient* ClientState::Object() {
    if (client_ == nullptr) {
        throw py::value_error("the client is closed");
    }
    return client_;
}

void ClientState::Close() {
    std::vector<std::shared_ptr<SessionState>> sessions;
    {
        // Declared before the mutex guard, so mutex_ is unlocked before the interpreter's lock is
        // taken again. In the reverse order this thread could hold mutex_ while waiting for a
        // thread that holds the interpreter's lock and waits for mutex_.
        const py::gil_scoped_release unlocked;
        const std::lock_guard lock(mutex_);
        if (client_ == nullptr) {
            return;
        }
        // Taking the sessions out lets them be closed below without holding mutex_.
        sessions.swap(sessions_);
    }
    // Every session is closed; the first failure is raised once the client is closed too.
    std::exception_ptr failure;
    for (const std::shared_ptr<SessionState>& session : sessions) {
        try {
            session->Close();
        } catch (...) {
            if (!failure) {
                failure = std::current_exception();
            }
        }
    }
    {
        const py::gil_scoped_release unlocked;
        const std::lock_guard lock(mutex_);
        // Comes after the loop because the sessions were opened on this client and must be closed
        // before it is released.
        client_ = nullptr;
        SharedClient::Instance().Release();
    }
    // Last references may go here, with the interpreter's lock held, as the sessions were created
    // with a Python callback.
    sessions.clear();
    Forget(this);
    // Raised last, so a failing session still leaves the client closed and off the list, and a
    // second Close returns early.
    if (failure) {
        std::rethrow_exception(failure);
    }
}

bool ClientState::closed() {
    const std::lock_guard lock(mutex_);
    return client_ == nullptr;
}

py::list ClientState::Cameras() {
    std::vector<Source> sources;
    uint32_t result = VX_OK;
    {
        const py::gil_scoped_release unlocked;
        const std::lock_guard lock(mutex_);
        // For a closed client result stays VX_OK and the list empty; the Object() call below then
        // raises.
        if (client_ != nullptr) {
            // Taken after mutex_, as in Open; keep that order, since opposite orders could
            // deadlock.
            const std::lock_guard sourcesLock(SharedClient::Instance().SourcesLock());
            result = Enumerate(client_, sources);
        }
    }
    (void)Object();
    if (result != VX_OK) {
        throw ResultError(result, "cannot list the cameras");
    }
    py::list cameras;
    const py::object camera = RecordType("Camera");
    for (size_t i = 0; i < sources.size(); ++i) {
        // The record is packed: its fields are copied, never bound to references.
        const uint32_t kind = sources[i].record.portKind;
        const uint32_t parameter = sources[i].record.portParameter;
        // The index is only the position in this enumeration; Open enumerates afresh and matches
        // model and port instead.
        cameras.append(camera(i, Utf8(sources[i].model), Utf8(sources[i].port), kind, parameter));
    }
    return cameras;
}

std::vector<std::string> ClientState::Models() {
    std::vector<std::string> models;
    uint32_t result = VX_OK;
    {
        const py::gil_scoped_release unlocked;
        const std::lock_guard lock(mutex_);
        if (client_ != nullptr) {
            result = client_->EnumModelNames(reinterpret_cast<uintptr_t>(&CollectModel),
                                             reinterpret_cast<uintptr_t>(&models));
        }
    }
    (void)Object();
    if (result != VX_OK) {
        throw ResultError(result, "cannot list the camera models");
    }
    return models;
}

std::shared_ptr<SessionState> ClientState::Open(const std::string& model, const std::string& port,
                                                const py::object& onEvent) {
    // Built before the interpreter's lock is released, because it is given a Python object.
    auto session = std::make_shared<SessionState>(model, port, onEvent);
    // Sessions closed since the last open leave the list here, and go with the interpreter's
    // lock held, at the end.
    std::vector<std::shared_ptr<SessionState>> closed;
    uint32_t result = VX_OK;
    bool found = false;
    bool open = false;
    {
        const py::gil_scoped_release unlocked;
        const std::lock_guard lock(mutex_);
        if (client_ != nullptr) {
            open = true;
            std::vector<Source> sources;
            // Held from the enumeration through session->Open, because the record's name copies
            // are valid only until the next enumeration.
            const std::lock_guard sourcesLock(SharedClient::Instance().SourcesLock());
            result = Enumerate(client_, sources);
            // The first source with this model and port is the only one tried. If its open fails,
            // found is already true, which selects the error text about the session rather than
            // the listing.
            for (size_t i = 0; result == VX_OK && !found && i < sources.size(); ++i) {
                if (sources[i].model == model && sources[i].port == port) {
                    found = true;
                    result = session->Open(client_, sources[i].record);
                }
            }
            if (result == VX_OK && found) {
                // Live sessions move to the front in their old order: with A open, B closed and C
                // open the list becomes A, C, B; B goes to closed and the new session follows C.
                const auto gone = std::stable_partition(
                    sessions_.begin(), sessions_.end(),
                    [](const std::shared_ptr<SessionState>& open) { return !open->closed(); });
                std::move(gone, sessions_.end(), std::back_inserter(closed));
                sessions_.erase(gone, sessions_.end());
                sessions_.push_back(session);
            }
        }
    }
    if (!open) {
        (void)Object();
    }
    if (result != VX_OK) {
        throw ResultError(result, found ? "cannot open a session on " + model
                                        : std::string("cannot list the cameras"));
    }
    // Tested after result, so a failed enumeration is not mistaken for a missing camera.
    if (!found) {
        PyErr_SetString(PyExc_LookupError,
                        ("no camera " + model + " on port " + port + " any more").c_str());
        throw py::error_already_set();
    }
    return session;
}

void ClientState::CloseAll() {
    std::vector<std::shared_ptr<ClientState>> open;
    {
        const std::lock_guard lock(g_openMutex);
        // Works on a copy because each Close calls Forget, which locks g_openMutex and erases from
        // g_open; holding the lock here would deadlock. The copy also keeps each state alive
        // through its Close.
        open = g_open;
    }
    for (const std::shared_ptr<ClientState>& client : open) {
        try {
            client->Close();
        } catch (py::error_already_set& error) {
            error.discard_as_unraisable("closing a client at exit");
        } catch (const std::exception&) {
            // At exit nothing is left to report a failed close to.
        }
    }
}

// --- Client ---

Client::Client(const std::string& folder) : state_(std::make_shared<ClientState>(folder)) {
    // Registers the state only once its constructor has succeeded, so a failed Acquire leaves no
    // entry.
    const std::lock_guard lock(g_openMutex);
    g_open.push_back(state_);
}

Client::~Client() {
    // On the listener thread nothing is closed; a state still open lives on through its reference
    // in g_open until CloseAll.
    if (OnListenerThread()) {
        return;
    }
    try {
        // Returns early after an explicit Close. Exceptions are caught here because one leaving a
        // destructor would terminate the process.
        state_->Close();
    } catch (py::error_already_set& error) {
        error.discard_as_unraisable("closing a client that was not closed");
    } catch (const std::exception&) {
        // The client is closed, whatever its sessions' closes answered.
    }
}

}  // namespace zvpy
