// Server-driven exchanges on a session's command line: after the client's request the server
// sends step messages (request messages whose Parameter1 is the step kind), the client answers
// each with a step reply before the next is sent, and a final response ends the exchange.
//
// A StepPlan says which steps to send; a StepExchange sends them, checks every reply against the
// step it answers, and ends the exchange: with the final response when the plan is done, with a
// General Error response when a reply is malformed, and without a word when the client reported
// an error in its reply (the client then no longer waits for the final response).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "server_config.h"
#include "wire/request_message.h"
#include "wire/response_message.h"

namespace zv::server {

inline constexpr uint16_t kOpPush = 0x9D06;
inline constexpr uint16_t kOpPull = 0x9D09;  // also the code of every read step's data reply
inline constexpr uint16_t kOpPullWithValues = 0x9D0A;
inline constexpr uint16_t kOpPullOther = 0x9D0C;

// Stream origins of a seek step.
inline constexpr uint32_t kOriginBegin = 1;
inline constexpr uint32_t kOriginCurrent = 2;
inline constexpr uint32_t kOriginEnd = 3;

class StepPlan {
  public:
    virtual ~StepPlan() = default;
    // The next step to send, given the client's (checked, successful) reply to the previous one,
    // or null before the first. None when the plan is done; Result then holds the final result.
    [[nodiscard]] virtual std::optional<StepScript> Next(const ResponseMessage* reply) = 0;
    [[nodiscard]] virtual uint32_t Result() const = 0;
};

// Pushes the file in data steps of chunk bytes, with progress steps from 0 to 100 (one whenever
// the percentage changes). A file that cannot be read ends with General Error.
[[nodiscard]] std::unique_ptr<StepPlan> PushPlan(const std::string& path, uint32_t chunk);
// Pulls the client's stream into target: seek to the end, tell the size, seek back, progress 0,
// then read steps of at most chunk bytes up to the told size (or a short read), with progress to
// 100. The data is written beside target and put in its place (replacing an older file) only
// when all of it was written; else nothing is left.
[[nodiscard]] std::unique_ptr<StepPlan> PullPlan(const std::filesystem::path& target,
                                                 uint32_t chunk);
// Sends the script's steps as they stand, then its result.
[[nodiscard]] std::unique_ptr<StepPlan> ScriptedPlan(const StepsScript& script);

// Where a pull request's text names a file in folder: the text up to its NUL must be a plain
// file name (not empty, no path separator, no "..", nothing a file name cannot hold) whose file,
// if it exists, is a regular file in folder itself. 0 with target set; 0x201D for a name that is
// refused; 0x2002 when the folder is not there.
[[nodiscard]] uint16_t PullTarget(const std::string& folder, std::span<const uint8_t> text,
                                  std::filesystem::path& target);

// The message of one step of an exchange of operation code: what the step says, a lying
// length or a cut size included.
[[nodiscard]] std::vector<uint8_t> BuildStep(uint16_t code, const StepScript& step);

class StepExchange {
  public:
    StepExchange(const RequestMessage& request, std::unique_ptr<StepPlan> plan);

    // The first message: a step, or the final response when the plan has no step.
    [[nodiscard]] std::vector<uint8_t> Begin();
    // The client's reply to the step sent last (null: not a well-formed response message of
    // size bytes). The next message to send; empty when there is none to send.
    [[nodiscard]] std::vector<uint8_t> OnReply(const ResponseMessage* reply, size_t size);
    [[nodiscard]] bool Finished() const { return finished_; }

  private:
    [[nodiscard]] std::vector<uint8_t> Send(const std::optional<StepScript>& step);
    [[nodiscard]] std::vector<uint8_t> Final(uint32_t result);
    [[nodiscard]] bool Answers(const ResponseMessage& reply, size_t size) const;

    RequestMessage request_;  // without its data
    std::unique_ptr<StepPlan> plan_;
    StepScript sent_;
    bool finished_ = false;
};

}  // namespace zv::server
