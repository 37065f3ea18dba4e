/*
 * Runs exchanges that the server leads: a plan hands out one step at a time, and StepExchange
 * turns it into message bytes, checks the client's reply and gives that reply to the plan for the
 * next step. Begin comes first, then OnReply for each reply until finished_ is set. An empty step
 * from the plan marks its end, and only then is its result read. The plans send a file, receive
 * one by way of a partial file, or replay a scripted list.
 */
#include "exchanges/step_exchange.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "camera/virtual_camera.h"
#include "core/server_core.h"
#include "host/new_file.h"
#include "platform/errors.h"
#include "wire/byte_writer.h"
#include "wire/wire_types.h"

namespace zv::server {
namespace {

constexpr uint32_t kStepParameters = 3;
constexpr uint32_t kPercentDone = 100;

// An empty total counts as done, which also avoids dividing by zero. The result rounds down: 2 of
// 3 bytes give 66.
uint32_t Percent(uint64_t done, uint64_t total) {
    return total == 0 ? kPercentDone : static_cast<uint32_t>(done * kPercentDone / total);
}

StepScript Step(uint32_t kind, uint32_t p2 = 0, uint32_t p3 = 0) {
    StepScript step;
    step.kind = kind;
    step.p2 = p2;
    step.p3 = p3;
    return step;
}

// Replies are ignored, as StepExchange has checked them already. A file of 10 bytes with a chunk
// of 4 gives progress 0, 4 bytes, progress 40, 4 bytes, progress 80, 2 bytes, progress 100. An
// empty file gives progress 0 and 100 with no data step.
class Push final : public StepPlan {
  public:
    Push(const std::string& path, uint32_t chunk) : file_(path, std::ios::binary), chunk_(chunk) {
        std::error_code error;
        size_ = std::filesystem::file_size(path, error);
        // The failure is only noted here; the first Next then ends the plan, so the exchange is
        // just the final response.
        if (error || !file_) {
            result_ = kPtpGeneralError;
        }
    }

    std::optional<StepScript> Next(const ResponseMessage*) override {
        if (result_ != 0) {
            return std::nullopt;
        }
        // reported_ starts at 0, so the comparison below would not send the opening 0.
        if (!started_) {
            started_ = true;
            return Step(kStepProgress, 0);
        }
        const uint32_t percent = Percent(sent_, size_);
        if (percent != reported_) {
            reported_ = percent;
            return Step(kStepProgress, percent);
        }
        if (sent_ < size_) {
            StepScript step = Step(kStepData);
            // The last step is cut to what is left, because reading past the end would put the
            // stream in its fail state and end the push with an error.
            step.data.resize(static_cast<size_t>(std::min<uint64_t>(chunk_, size_ - sent_)));
            if (!file_.read(reinterpret_cast<char*>(step.data.data()),
                            static_cast<std::streamsize>(step.data.size()))) {
                result_ = kPtpGeneralError;
                return std::nullopt;
            }
            sent_ += step.data.size();
            return step;
        }
        return std::nullopt;
    }

    uint32_t Result() const override { return result_; }

  private:
    std::ifstream file_;
    uint32_t chunk_;
    uint64_t size_ = 0;
    uint64_t sent_ = 0;
    bool started_ = false;
    uint32_t reported_ = 0;
    uint32_t result_ = 0;
};

// Where a pull into target writes until it is complete: ".NAME.partial" beside it.
// GCC 12 reports an overlapping copy inside libstdc++ here when optimising (GCC bug 105329): the
// literal and the string's own buffer are distinct objects, so the copy never overlaps.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
std::filesystem::path PartialPath(const std::filesystem::path& target) {
    return target.parent_path() / ("." + target.filename().string() + ".partial");
}
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic pop
#endif

// stage_ tracks the opening steps: each case takes the reply to the step before it and sends the
// next. With a told size of 10 and a chunk of 4, the reads ask for 4, 4 and 2 bytes. An empty
// stream skips the reads but still produces an empty target.
class Pull final : public StepPlan {
  public:
    Pull(const std::filesystem::path& target, uint32_t chunk)
        : target_(target), partial_(PartialPath(target)), chunk_(chunk) {}

    // Cleans up after a pull that stopped short, an exchange dropped midway included. Closing
    // precedes removal because some platforms refuse to delete an open file, and created_ spares
    // anything at that name which this pull did not make.
    ~Pull() override {
        if (!committed_) {
            static_cast<void>(file_.Close());
            if (created_) {
                std::error_code ignored;
                std::filesystem::remove(partial_, ignored);
            }
        }
    }

    Pull(const Pull&) = delete;
    Pull& operator=(const Pull&) = delete;

    std::optional<StepScript> Next(const ResponseMessage* reply) override {
        switch (stage_) {
            case Stage::kStart:
                stage_ = Stage::kAtEnd;
                return Step(kStepSeek, kOriginEnd, 0);
            case Stage::kAtEnd:
                stage_ = Stage::kTold;
                return Step(kStepTell);
            case Stage::kTold:
                size_ = reply->parameters[1];
                stage_ = Stage::kRewound;
                return Step(kStepSeek, kOriginBegin, 0);
            case Stage::kRewound:
                stage_ = Stage::kReading;
                // Waits until the seeks and the tell have succeeded, so a client that refuses one
                // of them leaves no file to clean up.
                if (!CreatePartial()) {
                    result_ = kPtpGeneralError;
                    return std::nullopt;
                }
                return Step(kStepProgress, 0);
            case Stage::kReading:
                break;
        }
        // Replies to progress steps arrive here too; without this flag their empty data could pass
        // for a short read and end the pull early.
        if (lastWasRead_) {
            lastWasRead_ = false;
            const std::vector<uint8_t>& data = reply->data;
            if (file_.Write(data.data(), data.size()) != platform::kOk) {
                result_ = kPtpGeneralError;
                return std::nullopt;
            }
            received_ += data.size();
            // A short read ends the stream even below the told size: if 10 were told and the
            // second read of 4 brings 1, the pull completes with 5 bytes.
            ended_ = data.size() < asked_;
            const uint32_t percent = Percent(received_, size_);
            // 100 is held back for the block further down, which sends it once whether the reads
            // reach the told size, end short or never start.
            if (percent != reported_ && percent < kPercentDone) {
                reported_ = percent;
                return Step(kStepProgress, percent);
            }
        }
        if (!ended_ && received_ < size_) {
            asked_ = static_cast<uint32_t>(std::min<uint64_t>(chunk_, size_ - received_));
            lastWasRead_ = true;
            StepScript step = Step(kStepRead);
            step.readCount = asked_;
            return step;
        }
        if (reported_ != kPercentDone) {
            reported_ = kPercentDone;
            return Step(kStepProgress, kPercentDone);
        }
        result_ = Commit() ? 0 : kPtpGeneralError;
        return std::nullopt;
    }

    uint32_t Result() const override { return result_; }

  private:
    enum class Stage { kStart, kAtEnd, kTold, kRewound, kReading };

    // Makes the partial file afresh. Whatever its name holds already (what a pull that was cut
    // short left, or a link or a file that someone put there) is removed, never followed or
    // written through.
    bool CreatePartial() {
        auto error = file_.Create(partial_);
        if (error == platform::kErrorAlreadyExists) {
            std::error_code ignored;
            std::filesystem::remove(partial_, ignored);
            error = file_.Create(partial_);
        }
        created_ = error == platform::kOk;
        return created_;
    }

    // Closing comes first, so a close that fails leaves the old target in place. The outcome of
    // remove is overwritten by that of rename, which alone decides; if it fails, committed_ stays
    // false and the destructor deletes the partial file.
    bool Commit() {
        if (file_.Close() != platform::kOk) {
            return false;
        }
        std::error_code error;
        std::filesystem::remove(target_, error);
        std::filesystem::rename(partial_, target_, error);
        committed_ = !error;
        return committed_;
    }

    std::filesystem::path target_;
    std::filesystem::path partial_;
    uint32_t chunk_;
    host::NewFile file_;
    bool created_ = false;
    Stage stage_ = Stage::kStart;
    uint64_t size_ = 0;
    uint64_t received_ = 0;
    uint32_t asked_ = 0;
    bool lastWasRead_ = false;
    bool ended_ = false;
    uint32_t reported_ = 0;
    uint32_t result_ = 0;
    bool committed_ = false;
};

class Scripted final : public StepPlan {
  public:
    explicit Scripted(const StepsScript& script) : script_(script) {}

    std::optional<StepScript> Next(const ResponseMessage*) override {
        if (next_ == script_.steps.size()) {
            return std::nullopt;
        }
        return script_.steps[next_++];
    }

    uint32_t Result() const override { return script_.result; }

  private:
    // Held by reference, so the script must outlive the plan.
    const StepsScript& script_;
    size_t next_ = 0;
};

}  // namespace

std::unique_ptr<StepPlan> PushPlan(const std::string& path, uint32_t chunk) {
    return std::make_unique<Push>(path, chunk);
}

std::unique_ptr<StepPlan> PullPlan(const std::filesystem::path& target, uint32_t chunk) {
    return std::make_unique<Pull>(target, chunk);
}

std::unique_ptr<StepPlan> ScriptedPlan(const StepsScript& script) {
    return std::make_unique<Scripted>(script);
}

uint16_t PullTarget(const std::string& folder, std::span<const uint8_t> text,
                    std::filesystem::path& target) {
    const auto end = std::find(text.begin(), text.end(), uint8_t{0});
    const std::string name(text.begin(), end);
    // Text without a NUL is refused, not taken whole. The search for ".." matches anywhere, so
    // "a..b.jpg" is refused as well.
    if (end == text.end() || name.find("..") != std::string::npos || !IsSafeObjectName(name)) {
        return kPtpInvalidParameter;
    }
    std::error_code error;
    const std::filesystem::path home = std::filesystem::canonical(folder, error);
    if (error || !std::filesystem::is_directory(home, error)) {
        return kPtpGeneralError;
    }
    const std::filesystem::path candidate = home / name;
    // symlink_status examines the link itself, so even a link to a regular file is refused, while
    // a name that does not exist yet passes.
    const std::filesystem::file_status status = std::filesystem::symlink_status(candidate, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        return kPtpInvalidParameter;  // a link, a folder or a device is never written through
    }
    // home was resolved above so that this comparison also holds for a folder reached through a
    // link. The left side runs first and sets error afresh for the test after it.
    if (std::filesystem::weakly_canonical(candidate, error).parent_path() != home || error) {
        return kPtpInvalidParameter;
    }
    target = candidate;
    return 0;
}

std::vector<uint8_t> BuildStep(uint16_t code, const StepScript& step) {
    RequestMessage message;
    message.type = kTypeRequest;
    message.announcedSize = step.readCount;
    message.operationCode = code;
    message.parameters = {step.kind, step.p2, step.p3, 0, 0};
    message.numParameters = kStepParameters;
    message.data = step.data;
    std::vector<uint8_t> bytes = BuildRequest(message);
    // The size is applied before the length, so without an explicit length the first four bytes
    // state the size really sent. With size 20 and length 100, 20 bytes go out that claim to be
    // 100. A message cut below four bytes has no room for the field.
    if (step.size) {
        bytes.resize(*step.size, 0);
    }
    if (bytes.size() >= 4) {
        ByteWriter patched;
        patched.Bytes(bytes);
        patched.PatchU32(0, step.length.value_or(static_cast<uint32_t>(bytes.size())));
        bytes = patched.Take();
    }
    return bytes;
}

StepExchange::StepExchange(const RequestMessage& request, std::unique_ptr<StepPlan> plan)
    : request_(request), plan_(std::move(plan)) {
    request_.data = {};  // the request's message is gone once it has been answered
}

std::vector<uint8_t> StepExchange::Begin() {
    return Send(plan_->Next(nullptr));
}

std::vector<uint8_t> StepExchange::Send(const std::optional<StepScript>& step) {
    if (!step) {
        return Final(plan_->Result());
    }
    sent_ = *step;
    return BuildStep(request_.operationCode, sent_);
}

std::vector<uint8_t> StepExchange::Final(uint32_t result) {
    finished_ = true;
    return BuildResponse(ResultAnswer(request_, result));
}

// A reply answers the step sent when it is a whole step reply (41 bytes, the data of a read
// step's answer after them) for the step's kind, with the code the client puts in it: 0x9D09 in
// a read step's data reply, else 0 for a push and the operation's code for a pull. A reply that
// reports an error needs only the kind.
bool StepExchange::Answers(const ResponseMessage& reply, size_t size) const {
    if (size < kResponseHeaderSize || reply.parameters[0] != sent_.kind) {
        return false;
    }
    if (reply.result != 0) {
        return true;
    }
    if (sent_.kind == kStepRead) {
        // The bound on the data keeps a pull from receiving more than the told size, as each read
        // asks for no more than is left.
        return reply.operationCode == kOpPull && reply.data.size() <= sent_.readCount;
    }
    // In a 0x9D0A pull, for example, a seek reply carries 0x9D0A but a read reply 0x9D09.
    const uint16_t code = request_.operationCode == kOpPush ? 0 : request_.operationCode;
    return reply.operationCode == code && reply.data.empty();
}

std::vector<uint8_t> StepExchange::OnReply(const ResponseMessage* reply, size_t size) {
    if (reply == nullptr || !Answers(*reply, size)) {
        return Final(kPtpGeneralError);
    }
    // The plan is not asked again; an unfinished pull removes its partial file when it is
    // destroyed.
    if (reply->result != 0) {
        finished_ = true;  // the client has ended the operation with its error
        return {};
    }
    return Send(plan_->Next(reply));
}

}  // namespace zv::server
