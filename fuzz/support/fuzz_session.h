// A session record in a session table, talking to a FuzzChannel: an opened session with its
// channel and the two maximum data sizes, as the operations find it. The table is the session's
// own, or a client's (the session must then be gone before the client terminates).
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "fuzz_channel.h"
#include "session/session.h"
#include "session/session_table.h"

namespace zv::fuzz {

class FuzzSession {
  public:
    explicit FuzzSession(uint32_t maxIncoming = 1024, uint32_t maxOutgoing = 1024,
                         SessionTable* table = nullptr)
        : table_(table != nullptr ? *table : ownTable_) {
        (void)table_.CreateLock();
        std::unique_ptr<SessionRecord> record = SessionRecord::Create();
        record_ = record.get();
        channel_ = new FuzzChannel;
        record->channel.reset(channel_);
        record->maxIncomingDataSize = maxIncoming;
        record->maxOutgoingDataSize = maxOutgoing;
        std::strncpy(record->modelName, "VX-100", sizeof record->modelName - 1);
        (void)record->responseStream.Create();
        added_ = table_.Append(record);
        spare_ = std::move(record);
    }
    ~FuzzSession() { (void)table_.Remove(record_); }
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
    SessionRecord* record_ = nullptr;
    FuzzChannel* channel_ = nullptr;
    // A record the table did not take stays here.
    std::unique_ptr<SessionRecord> spare_;
    bool added_ = false;
};

}  // namespace zv::fuzz
