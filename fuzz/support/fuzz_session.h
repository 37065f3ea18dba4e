// A session record in a session table, talking to a FuzzChannel: an opened session with its
// channel and the two maximum data sizes, as the operations find it. The table is the session's
// own, or a client's (the session must then be gone before the client terminates).
#pragma once

#include <cstdint>
#include <cstring>

#include "fuzz_channel.h"
#include "platform/sync.h"
#include "session/session.h"
#include "session/session_table.h"
#include "streams/memory_stream.h"

namespace zv::fuzz {

class FuzzSession {
  public:
    explicit FuzzSession(uint32_t maxIncoming = 1024, uint32_t maxOutgoing = 1024,
                         SessionTable* table = nullptr)
        : table_(table != nullptr ? *table : ownTable_),
          record_(new SessionRecord{}),
          channel_(new FuzzChannel) {
        (void)table_.CreateLock();
        record_->channel = channel_;
        record_->head.maxIncomingDataSize = maxIncoming;
        record_->head.maxOutgoingDataSize = maxOutgoing;
        std::strncpy(record_->head.modelName, "VX-100", sizeof record_->head.modelName - 1);
        added_ = table_.Append(record_);
        (void)CreateLibraryMemoryStream(&record_->responseStream);
    }
    ~FuzzSession() {
        (void)table_.Remove(record_);
        delete[] record_->requestBuffer;
        delete[] record_->responseBuffer;
        DestroyMemoryStream(&record_->responseStream);
        delete[] record_->head.descriptorBlock;
        delete record_->head.propertyTypeCache;
        delete record_->channel;
        if (record_->head.operationLock != nullptr) {
            platform::CloseSemaphore(record_->head.operationLock);
        }
        delete record_;
    }
    FuzzSession(const FuzzSession&) = delete;
    FuzzSession& operator=(const FuzzSession&) = delete;

    [[nodiscard]] bool added() const { return added_; }
    [[nodiscard]] SessionTable& table() { return table_; }
    [[nodiscard]] void* handle() const { return record_; }
    [[nodiscard]] SessionRecord& record() { return *record_; }
    [[nodiscard]] FuzzChannel& channel() { return *channel_; }

  private:
    SessionTable ownTable_;
    SessionTable& table_;
    SessionRecord* record_;
    FuzzChannel* channel_;
    bool added_ = false;
};

}  // namespace zv::fuzz
