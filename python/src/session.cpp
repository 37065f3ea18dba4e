/*
 * Runs camera operations for Python over a session of the library. SessionState holds the handle,
 * the number of running calls and the event listener. Each operation of Session opens a Call,
 * which turns away a closed session and keeps the handle valid while it lives, then lets the
 * library work and turns a bad result into ResultError. Close first bars new calls, then waits for
 * the running ones before it closes the handle; mutex_ and changed_ tie the two together.
 * EventIterator takes events from the listener's queue, also after the close.
 */
#include "session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

#include "library.h"
#include "records.h"
#include "transfer.h"
#include "zivodizu/codes.h"
#include "zivodizu/streams.h"

namespace zvpy {
namespace {

// The innermost session call that this thread makes.
thread_local const SessionState::Call* t_calls = nullptr;

// Values of up to 16 bits get four digits, larger ones eight: 4097 gives 0x1001 and 65536 gives
// 0x00010000. The longest text needs 11 bytes with its NUL.
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, value > 0xFFFF ? "0x%08X" : "0x%04X", value);
    return text;
}

void Check(uint32_t result, const std::string& what) {
    if (result != VX_OK) {
        throw ResultError(result, what);
    }
}

// A bytes object of size bytes to be filled, and cut to what was filled.
class BytesResult {
  public:
    // A null source leaves the content unset, so the transfer can write straight into the Python
    // object without a copy. Bytes may be changed only while nobody else holds them, which is why
    // the object stays private until Take.
    explicit BytesResult(size_t size)
        : bytes_(py::reinterpret_steal<py::object>(
              PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size)))) {
        if (!bytes_) {
            throw py::error_already_set();
        }
    }
    [[nodiscard]] unsigned char* data() const {
        return reinterpret_cast<unsigned char*>(PyBytes_AS_STRING(bytes_.ptr()));
    }
    [[nodiscard]] py::bytes Take(size_t used) {
        PyObject* bytes = bytes_.release().ptr();
        // The resize wants the only reference, held in a plain pointer. When it fails it frees the
        // object itself and sets the Python error, so there is nothing left to release. The
        // pointer from data() is no longer valid afterwards.
        if (_PyBytes_Resize(&bytes, static_cast<Py_ssize_t>(used)) != 0) {
            throw py::error_already_set();
        }
        return py::reinterpret_steal<py::bytes>(bytes);
    }

  private:
    py::object bytes_;
};

}  // namespace

// --- SessionState ---

SessionState::SessionState(std::string model, std::string port, py::object onEvent)
    : model_(std::move(model)),
      port_(std::move(port)),
      listener_(std::make_unique<EventListener>(std::move(onEvent))) {}

SessionState::~SessionState() = default;

uint32_t SessionState::Open(vxCPTPClient* client, const SourceRecord& source) {
    client_ = client;
    SessionHandle handle = nullptr;
    // The listener's address is the context that Deliver casts back, so the listener has to live
    // until the library's session is closed. On failure handle_ is not set, and the session counts
    // as closed.
    const uint32_t result =
        client_->OpenSession(&source, &EventListener::Deliver,
                             reinterpret_cast<uintptr_t>(listener_.get()), &handle, nullptr);
    if (result == VX_OK) {
        const std::lock_guard lock(mutex_);
        handle_ = handle;
    }
    return result;
}

void SessionState::Close() {
    // CloseSession ends the listener thread; called from that thread's own callable, it would wait
    // for itself.
    if (listener_->InCallback()) {
        throw std::runtime_error("a session cannot be closed from its own event callback");
    }
    // A call further up this thread's stack, such as a download whose progress callback closes the
    // session, would keep calls_ above 0 and the wait below would never end.
    if (Call::Active(this)) {
        throw std::runtime_error("a session cannot be closed from a callback of its own call");
    }
    bool closedHere = false;
    uint32_t result = VX_OK;
    {
        // The interpreter's lock is given up first, because a running call or callable needs it to
        // finish. At the end of the block mutex_ is released before that lock is taken again, so a
        // thread that holds the interpreter's lock and waits for mutex_ can go on.
        const py::gil_scoped_release unlocked;
        std::unique_lock lock(mutex_);
        if (closing_) {
            // A second closer waits until the first is done and then returns quietly; a failure is
            // reported to the first alone.
            changed_.wait(lock, [this] { return !closing_; });
        } else if (handle_ != nullptr) {
            // Set before the wait, so that no new call can start and keep the count from reaching
            // 0.
            closing_ = true;
            changed_.wait(lock, [this] { return calls_ == 0; });
            const SessionHandle handle = handle_;
            // mutex_ is free during the library's close, so closed() and new calls get their
            // answer at once from closing_ instead of blocking.
            lock.unlock();
            result = client_->CloseSession(handle);
            lock.lock();
            // The handle is dropped whatever the result was: a failed close is not tried again.
            handle_ = nullptr;
            closing_ = false;
            closedHere = true;
            changed_.notify_all();
        }
    }
    if (!closedHere) {
        return;
    }
    // The listener thread has ended with the close: no event comes any more.
    listener_->Close();
    // The listener is closed before this can throw, so waiting iterators wake in either case. A
    // kept exception goes ahead of the close's own result, which is then not reported.
    listener_->RaisePending();
    Check(result, "cannot close the session on " + model_);
}

// True from the moment a close begins, even while running calls still use the handle.
bool SessionState::closed() {
    const std::lock_guard lock(mutex_);
    return handle_ == nullptr || closing_;
}

// Walks this thread's calls from the innermost outwards; the list is thread-local and needs no
// lock. Within a callback of a call on session A, a call on session B is thus allowed and another
// on A is not.
bool SessionState::Call::Active(const SessionState* session) {
    for (const Call* call = t_calls; call != nullptr; call = call->outer_) {
        if (&call->session_ == session) {
            return true;
        }
    }
    return false;
}

// A destructor does not run for a constructor that throws, so nothing may be left to undo: a
// refused call has not been counted, and t_calls changes only after the last check. A kept
// exception of the event callable comes first, even on a closed session.
SessionState::Call::Call(SessionState& session) : session_(session), outer_(t_calls) {
    session.listener_->RaisePending();
    if (Active(&session)) {
        throw std::runtime_error(
            "a session's operations cannot be called from a callback of its own call");
    }
    {
        // The check and the count share one lock, so a close either finds this call in calls_ or
        // has already set closing_ and turns it away.
        const std::lock_guard lock(session.mutex_);
        if (session.handle_ != nullptr && !session.closing_) {
            handle_ = session.handle_;
            ++session.calls_;
        }
    }
    if (handle_ == nullptr) {
        throw py::value_error("the session on " + session.model_ + " is closed");
    }
    t_calls = this;
}

// Calls on one thread end in the reverse order of their start, so putting outer_ back is enough.
// Close waits for the count to reach 0, and only that step wakes it.
SessionState::Call::~Call() {
    t_calls = outer_;
    const std::lock_guard lock(session_.mutex_);
    if (--session_.calls_ == 0) {
        session_.changed_.notify_all();
    }
}

// --- Session ---

Session::~Session() {
    // A close on a listener thread could wait for that very thread. The state stays open instead;
    // ClientState holds its sessions too and closes them with the client.
    if (OnListenerThread()) {
        return;
    }
    try {
        state_->Close();
    } catch (py::error_already_set& error) {
        // A destructor cannot raise, so an exception kept from the event callable goes to Python's
        // unraisable hook.
        error.discard_as_unraisable("closing a session that was not closed");
    } catch (const std::exception&) {
        // Nothing to report it to: the session is closed, whatever its close answered.
    }
}

// RunTransfer gets the stream and the library call that fills it. call lives to the end of the
// method, so the handle used by the lambda cannot be closed meanwhile. The other operations that
// collect bytes in a VectorStream work the same way.
py::object Session::DeviceInfo() {
    const SessionState::Call call(*state_);
    zivodizu::VectorStream stream;
    RunTransfer(
        stream, "cannot read the device information of " + state_->model(),
        [&](StreamTable* table) { return state_->client()->GetDeviceInfo(call.handle(), table); });
    return DecodeDeviceInfo(stream.bytes());
}

std::vector<uint32_t> Session::StorageIds() {
    const SessionState::Call call(*state_);
    zivodizu::VectorStream stream;
    RunTransfer(stream, "cannot list the storages of " + state_->model(), [&](StreamTable* table) {
        return state_->client()->GetStorageIDs(call.handle(), table);
    });
    return DecodeIdList(stream.bytes(), "storage-ID list");
}

py::object Session::StorageInfo(uint32_t storageId) {
    const SessionState::Call call(*state_);
    StorageInfoRecord record{};
    uint32_t result = VX_OK;
    {
        // Without the interpreter's lock, other Python threads and the event callable can run
        // while the camera answers. The block ends before the decoding, which makes Python objects
        // and needs the lock again.
        const py::gil_scoped_release unlocked;
        result = state_->client()->GetStorageInfo(call.handle(), storageId, &record);
    }
    Check(result, "cannot read storage " + Hex(storageId));
    return DecodeStorageInfo(storageId, record);
}

// The three filters go to the library unchecked. Errors name a storage in hexadecimal, but an
// object by its decimal handle.
std::vector<uint32_t> Session::ObjectHandles(uint32_t storageId, uint32_t format, uint32_t parent) {
    const SessionState::Call call(*state_);
    zivodizu::VectorStream stream;
    RunTransfer(stream, "cannot list the objects of storage " + Hex(storageId),
                [&](StreamTable* table) {
                    return state_->client()->GetObjectHandles(call.handle(), storageId, format,
                                                              parent, table);
                });
    return DecodeIdList(stream.bytes(), "object-handle list");
}

py::object Session::ObjectInfo(uint32_t handle) {
    const SessionState::Call call(*state_);
    ObjectInfoRecord record{};
    uint32_t result = VX_OK;
    {
        const py::gil_scoped_release unlocked;
        result = state_->client()->GetObjectInfo(call.handle(), handle, &record);
    }
    Check(result, "cannot read object " + std::to_string(handle));
    return DecodeObjectInfo(handle, record);
}

// keep is the number of leading bytes that are already there: with size 1000 and keep 400, the
// transfer asks for 600 bytes from offset 400. A str target is a path, one with a write method a
// file object, and anything else has to offer a buffer.
void Session::Download(uint32_t handle, uint32_t size, const py::object& target,
                       const py::object& progress, uint32_t keep) {
    // Tested first because the subtraction size - keep is unsigned: 3 - 5 would give 4294967294.
    if (keep > size) {
        throw py::value_error("the target holds " + std::to_string(keep) +
                              " bytes, more than the object's " + std::to_string(size));
    }
    const SessionState::Call call(*state_);
    std::unique_ptr<zivodizu::Stream> stream;
    // Declared outside the branch, since the memory stream points into this buffer for the whole
    // transfer.
    std::unique_ptr<HeldBuffer> buffer;
    if (py::isinstance<py::str>(target)) {
        stream = std::make_unique<PathStream>(target.cast<std::string>(), keep);
    } else if (py::hasattr(target, "write")) {
        stream = std::make_unique<FileObjectStream>(target);
    } else {
        buffer = std::make_unique<HeldBuffer>(target, true);
        // The buffer needs room only for the bytes still to be fetched, 600 in the example above,
        // and may be larger.
        if (buffer->size() < size - keep) {
            throw py::value_error("the buffer holds " + std::to_string(buffer->size()) +
                                  " bytes, the object " + std::to_string(size - keep));
        }
        stream = std::make_unique<zivodizu::MemoryStream>(buffer->data(), buffer->size(), 0);
    }
    SetProgress(*stream, progress, size);
    const std::string what = "cannot download object " + std::to_string(handle);
    // With nothing left to fetch, the target is only opened and closed: a transfer carries at
    // least one byte.
    RunTransfer(*stream, what, [&](StreamTable* table) -> uint32_t {
        vxCPTPClient* client = state_->client();
        // True for an empty object as well as for one that was fetched in full before. The stream
        // is driven through its table as the library would do it, and a failed open is not
        // followed by a close.
        if (size == keep) {
            uint32_t error = 0;
            (void)table->open(table->context, kStreamModeWrite, &error);
            if (error == 0) {
                (void)table->close(table->context, &error);
            }
            return error;
        }
        // GetObject carries a whole object; the ranged operation takes an offset and a count and
        // serves only a resumed download.
        return keep == 0
                   ? client->GetObject(call.handle(), handle, size, table, 0)
                   : client->VendorOp901BChunked(call.handle(), handle, keep, size - keep, table);
    });
}

py::bytes Session::Read(uint32_t handle, uint32_t offset, uint32_t size) {
    const SessionState::Call call(*state_);
    // All size bytes are allocated before the camera is asked, however long the object really is.
    BytesResult bytes(size);
    zivodizu::MemoryStream stream(bytes.data(), size, 0);
    // A size of 0 sends nothing to the camera, though the session still has to be open.
    if (size != 0) {
        RunTransfer(stream, "cannot read object " + std::to_string(handle),
                    [&](StreamTable* table) {
                        return state_->client()->VendorOp901BChunked(call.handle(), handle, offset,
                                                                     size, table);
                    });
    }
    // The result is cut to what arrived: 30 bytes received of 100 asked give 30 bytes, without
    // padding.
    return bytes.Take(stream.length());
}

// The upload has two steps in a fixed order: SendObjectInfo announces name, format and size and
// yields the new handle, then SendObject sends the content. One Call spans both, so a close cannot
// come between them.
uint32_t Session::Upload(uint32_t storageId, uint32_t parent, const std::string& name,
                         uint16_t format, uint32_t size, const py::object& source,
                         const py::object& progress) {
    // The name, and below it the source, are checked before the camera hears of the object, so a
    // bad argument changes nothing on it.
    const ObjectInfoRecord record = EncodeObjectInfo(name, format, size);
    const SessionState::Call call(*state_);
    std::unique_ptr<zivodizu::Stream> stream;
    std::unique_ptr<HeldBuffer> buffer;
    if (py::isinstance<py::str>(source)) {
        stream = std::make_unique<PathStream>(source.cast<std::string>());
    } else if (py::hasattr(source, "readinto") || py::hasattr(source, "read")) {
        stream = std::make_unique<FileObjectStream>(source);
    } else {
        buffer = std::make_unique<HeldBuffer>(source, false);
        // The size has to match exactly, unlike a download's buffer, because the same number is
        // announced in the record and given to SendObject.
        if (buffer->size() != size) {
            throw py::value_error("the buffer holds " + std::to_string(buffer->size()) +
                                  " bytes, not " + std::to_string(size));
        }
        stream = std::make_unique<zivodizu::MemoryStream>(static_cast<const void*>(buffer->data()),
                                                          buffer->size());
    }
    SetProgress(*stream, progress, size);
    uint32_t storageOut = 0;
    uint32_t parentOut = 0;
    uint32_t handle = 0;
    uint32_t result = VX_OK;
    {
        const py::gil_scoped_release unlocked;
        // The library also fills in the storage and the parent that were used; only the handle is
        // given back to Python.
        result = state_->client()->SendObjectInfo(call.handle(), storageId, parent, &record,
                                                  &storageOut, &parentOut, &handle);
    }
    Check(result, "the camera refuses the object " + name);
    RunTransfer(*stream, "cannot upload " + name, [&](StreamTable* table) {
        return state_->client()->SendObject(call.handle(), size, table, 0);
    });
    return handle;
}

void Session::Delete(uint32_t handle, uint32_t format) {
    const SessionState::Call call(*state_);
    uint32_t result = VX_OK;
    {
        const py::gil_scoped_release unlocked;
        result = state_->client()->DeleteObject(call.handle(), handle, format);
    }
    Check(result, "cannot delete object " + std::to_string(handle));
}

void Session::Protect(uint32_t handle, uint32_t status) {
    const SessionState::Call call(*state_);
    uint32_t result = VX_OK;
    {
        const py::gil_scoped_release unlocked;
        result = state_->client()->SetObjectProtection(call.handle(), handle, status);
    }
    Check(result, "cannot change the protection of object " + std::to_string(handle));
}

// No handle comes back: InitiateCapture answers with just a result, and PTP announces new objects
// through ObjectAdded events.
void Session::Capture(uint32_t storageId, uint32_t format) {
    const SessionState::Call call(*state_);
    uint32_t result = VX_OK;
    {
        const py::gil_scoped_release unlocked;
        result = state_->client()->InitiateCapture(call.handle(), storageId, format);
    }
    Check(result, "the capture on " + state_->model() + " failed");
}

py::bytes Session::Thumbnail(uint32_t handle) {
    const SessionState::Call call(*state_);
    zivodizu::VectorStream stream;
    RunTransfer(stream, "cannot read the thumbnail of object " + std::to_string(handle),
                [&](StreamTable* table) {
                    return state_->client()->GetThumb(call.handle(), handle, table);
                });
    const std::vector<unsigned char>& data = stream.bytes();
    // The bytes are copied, since the stream's vector goes with this method.
    return py::bytes(reinterpret_cast<const char*>(data.data()), data.size());
}

// The dataset is returned undecoded, because its layout depends on the data type of the property;
// the caller unpacks it.
py::bytes Session::PropertyDescription(uint32_t code) {
    const SessionState::Call call(*state_);
    zivodizu::VectorStream stream;
    RunTransfer(stream, "cannot read property " + Hex(code), [&](StreamTable* table) {
        return state_->client()->GetDevicePropDesc(call.handle(), code, table, 0);
    });
    const std::vector<unsigned char>& data = stream.bytes();
    return py::bytes(reinterpret_cast<const char*>(data.data()), data.size());
}

void Session::SetPropertyValue(uint32_t code, const py::bytes& value) {
    const SessionState::Call call(*state_);
    // Copied while the interpreter's lock is held, so the library reads memory that belongs to
    // this method alone.
    const std::string packed = value;
    uint32_t result = VX_OK;
    {
        const py::gil_scoped_release unlocked;
        result = state_->client()->SetDevicePropValue(call.handle(), code, packed.data());
    }
    Check(result, "the camera refuses the value of property " + Hex(code));
}

// Sends any operation by its code: the request record and its data go out in one buffer, and the
// answer comes back as a response record followed by the received data. The argument checks come
// first and need no open session.
py::object Session::Execute(uint32_t opcode, const std::vector<uint32_t>& parameters,
                            const py::object& data, uint32_t receive) {
    constexpr size_t kMaxParameters = 5;
    // The cast to the 16-bit field would cut a larger code silently: 0x11001 would go out as
    // 0x1001.
    if (opcode > 0xFFFF) {
        throw py::value_error("an operation code has 16 bits, not " + Hex(opcode));
    }
    if (parameters.size() > kMaxParameters) {
        throw py::value_error("an operation takes at most 5 parameters");
    }
    if (!data.is_none() && receive != 0) {
        throw py::value_error("an operation sends data or receives it, not both");
    }
    // Keeps the sum in responseSize from wrapping round to a small buffer; the data's size is
    // limited below for the same reason.
    if (receive > UINT32_MAX - sizeof(OperationResponse)) {
        throw py::value_error("receive " + std::to_string(receive) + " is too large");
    }
    const SessionState::Call call(*state_);
    std::unique_ptr<HeldBuffer> outgoing;
    if (!data.is_none()) {
        outgoing = std::make_unique<HeldBuffer>(data, false);
        if (outgoing->size() > UINT32_MAX - sizeof(OperationRequest)) {
            throw py::value_error("the data is too large for one operation");
        }
    }
    const size_t dataSize = outgoing ? outgoing->size() : 0;
    // The request record and its data in one buffer, as the library takes them.
    std::vector<unsigned char> request(sizeof(OperationRequest) + dataSize);
    OperationRequest header{};
    header.OperationCode = static_cast<uint16_t>(opcode);
    uint32_t values[kMaxParameters] = {};
    // Unused places stay 0: the parameters 7 and 9 fill the first two fields, and NumParameters
    // says 2.
    std::copy(parameters.begin(), parameters.end(), values);
    header.Parameter1 = values[0];
    header.Parameter2 = values[1];
    header.Parameter3 = values[2];
    header.Parameter4 = values[3];
    header.Parameter5 = values[4];
    header.NumParameters = static_cast<uint32_t>(parameters.size());
    // The presence of data decides, not its length: b'' is still sent as DATA_OUT with no bytes,
    // while None with receive 0 gives NO_DATA.
    header.DataPhase = outgoing ? DATA_OUT : receive != 0 ? DATA_IN : NO_DATA;
    std::memcpy(request.data(), &header, sizeof header);
    // An empty buffer may have a null pointer, which memcpy must not be given even for 0 bytes.
    if (dataSize != 0) {
        std::memcpy(request.data() + sizeof header, outgoing->data(), dataSize);
    }
    const uint32_t responseSize = static_cast<uint32_t>(sizeof(OperationResponse)) + receive;
    // The parentheses zero the buffer, so what the library leaves unwritten reads as 0.
    std::unique_ptr<unsigned char[]> response(new unsigned char[responseSize]());
    uint32_t received = 0;
    uint32_t result = VX_OK;
    {
        const py::gil_scoped_release unlocked;
        result = state_->client()->ExecuteOperation(
            call.handle(), reinterpret_cast<const OperationRequest*>(request.data()),
            static_cast<uint32_t>(request.size()),
            reinterpret_cast<OperationResponse*>(response.get()), responseSize, &received);
    }
    // Only the library's own result is judged here; the response code goes to the caller in the
    // record, whatever it says.
    Check(result, "operation " + Hex(opcode) + " failed");
    OperationResponse answer{};
    std::memcpy(&answer, response.get(), sizeof answer);
    // received counts the record and the data together, so 40 bytes beyond the record give 40. The
    // cap keeps the copy within the buffer, and the comparison keeps a short answer from wrapping
    // below 0.
    const size_t incoming =
        received > sizeof answer ? std::min<size_t>(received - sizeof answer, receive) : 0;
    // The record is packed: its fields are copied, never bound to references.
    const uint32_t code = answer.ResponseCode;
    const uint32_t answered[kMaxParameters] = {answer.Parameter1, answer.Parameter2,
                                               answer.Parameter3, answer.Parameter4,
                                               answer.Parameter5};
    return RecordType("Response")(
        code, py::make_tuple(answered[0], answered[1], answered[2], answered[3], answered[4]),
        py::bytes(reinterpret_cast<const char*>(response.get() + sizeof answer), incoming));
}

// --- EventIterator ---

EventIterator::EventIterator(std::shared_ptr<SessionState> state, std::optional<double> timeout)
    : state_(std::move(state)), timeout_(timeout) {
    // Queueing starts when the iterator is made, not at the first Next, so events in between are
    // kept. Nothing turns it off again.
    state_->listener().StartQueueing();
}

py::object EventIterator::Next() {
    // The wait goes in slices, between which a signal (Ctrl-C) is looked for. A time-out beyond
    // kForever seconds waits without limit.
    constexpr double kSliceSeconds = 0.1;
    constexpr double kForever = 1e9;
    EventListener& listener = state_->listener();
    // The deadline is set anew in each Next: the time-out limits the wait for one event, not the
    // whole loop. The conversion also needs the limit, since 64-bit nanoseconds hold only about
    // 9.2e9 seconds.
    const auto deadline = timeout_ && *timeout_ < kForever
                              ? std::chrono::steady_clock::now() +
                                    std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::duration<double>(*timeout_))
                              : std::chrono::steady_clock::time_point::max();
    for (;;) {
        // An exception kept from the event callable ends the iteration before another event is
        // taken.
        listener.RaisePending();
        const double left =
            std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        std::optional<RawEvent> event;
        bool ended = false;
        {
            const py::gil_scoped_release unlocked;
            event = listener.Next(std::min(left, kSliceSeconds), ended);
        }
        listener.RaisePending();
        if (event) {
            return MakeEvent(*event);
        }
        // left was measured before the wait, so a value within one slice means that this wait ran
        // to the deadline. A time-out of 0.25 waits about 0.1, 0.1 and 0.05 seconds and then
        // stops. The iterator keeps no mark of it, and a later Next waits again.
        if (ended || left <= kSliceSeconds) {
            throw py::stop_iteration();
        }
        // A nonzero answer means that a signal handler raised, as KeyboardInterrupt does, with the
        // Python error set.
        if (PyErr_CheckSignals() != 0) {
            throw py::error_already_set();
        }
    }
}

}  // namespace zvpy
