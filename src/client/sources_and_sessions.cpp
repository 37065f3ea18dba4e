// Source enumeration, session open and session close.
#include "client/first_failure.h"
#include "client/operation_lock.h"
#include "client/session_close.h"
#include "module/ptp_client.h"
#include "streams/stream_calls.h"
#include "zivodizu/codes.h"

namespace zv {

uint32_t CPTPClient::EnumSources(uint32_t* sourceCount, StreamTable* stream) {
    return PendingSlot({sourceCount != nullptr, HasStreamEntries(stream, kStreamOpenWriteClose)});
}

uint32_t CPTPClient::OpenSession(const SourceRecord* source, EventCallback /*callback*/,
                                 uintptr_t /*context*/, SessionHandle* session, char* /*lineTag*/) {
    return PendingSlot({source != nullptr, session != nullptr});
}

uint32_t CPTPClient::CloseSession(SessionHandle session) {
    if (session == nullptr) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    if (!sessions_.HasLock()) {
        return VX_OK;
    }
    if (!sessions_.Remove(session)) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    // Out of the table, so no operation can find it any more; one that is running holds its lock.
    SessionRecord* record = static_cast<SessionRecord*>(session);
    OperationLockHold hold;
    if (AcquireSessionLock(sessions_, *record, hold) != VX_OK) {
        return VX_ERR_COMMUNICATION;
    }
    const platform::SemaphoreHandle lock = record->head.operationLock;
    record->head.operationLock = nullptr;
    FirstFailure result(RunCloseSteps(*record));
    FreeSessionRecord(record);
    result.AddRelease(hold.Release());
    platform::CloseSemaphore(lock);
    return result.value();
}

}  // namespace zv
