// vendor, push and pull: the vendor methods of the client object, picked by their operation code
// from a table.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <variant>
#include <vector>

#include "camera_commands.h"
#include "camera_session.h"
#include "progress_bar.h"
#include "ptp_names.h"
#include "zivodizu/codes.h"
#include "zivodizu/streams.h"

namespace vxcam {
namespace {

using S = SessionHandle;
using C = vxCPTPClient;

// The method shapes, by their arguments after the session handle (one type per signature: a
// record method whose signature is that of a block in, 0x9A08, is told apart by its record size).
// "Values" are u32 parameters, "out" a u32 out-value, "block in" a buffer the method fills, "block
// out" data it sends.
using Values0 = uint32_t (C::*)(S);
using Values1 = uint32_t (C::*)(S, uint32_t);
using Values2 = uint32_t (C::*)(S, uint32_t, uint32_t);
using Values3 = uint32_t (C::*)(S, uint32_t, uint32_t, uint32_t);
using Out = uint32_t (C::*)(S, uint32_t*);
using Values1Out = uint32_t (C::*)(S, uint32_t, uint32_t*);
using Values2Out2 = uint32_t (C::*)(S, uint32_t, uint32_t, uint32_t*, uint32_t*);
using BlockIn = uint32_t (C::*)(S, uint32_t, void*);
using Values1BlockIn = uint32_t (C::*)(S, uint32_t, uint32_t, void*);
using BlockOut = uint32_t (C::*)(S, uint32_t, const void*);
using Values3BlockOut = uint32_t (C::*)(S, uint32_t, uint32_t, uint32_t, uint32_t, const void*);
using Stream = uint32_t (C::*)(S, StreamTable*);
using Values1Stream = uint32_t (C::*)(S, uint32_t, StreamTable*);
using Values3Stream = uint32_t (C::*)(S, uint32_t, uint32_t, uint32_t, StreamTable*);
using Values4Stream = uint32_t (C::*)(S, uint32_t, uint32_t, uint32_t, uint32_t, StreamTable*);
using RecordIn = uint32_t (C::*)(S, void*);
using RecordOut = uint32_t (C::*)(S, const void*);
using TextOut = uint32_t (C::*)(S, const char*, uint32_t*);
using Text = uint32_t (C::*)(S, const char*);
// 0x9019: a, data length, c, data.
using ChunkOut = uint32_t (C::*)(S, uint32_t, uint32_t, uint32_t, const void*);
// 0x901B: a, b, buffer size, d, out-value, buffer.
using PartialIn = uint32_t (C::*)(S, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*, void*);
// 0x9D03: a, buffer, buffer size, an unused value.
using BufferIn = uint32_t (C::*)(S, uint32_t, void*, uint32_t, uint32_t);
// 0x9D04: a, data, data length.
using DataOut = uint32_t (C::*)(S, uint32_t, const void*, uint32_t);
// 0x9D05: a, request data length, request data, buffer size, buffer.
using Exchange = uint32_t (C::*)(S, uint32_t, uint32_t, const void*, uint32_t, void*);
// 0x9D08: out-value, lock flag.
using OutLocked = uint32_t (C::*)(S, uint32_t*, uint32_t);

using Method =
    std::variant<Values0, Values1, Values2, Values3, Out, Values1Out, Values2Out2, BlockIn,
                 Values1BlockIn, BlockOut, Values3BlockOut, Stream, Values1Stream, Values3Stream,
                 Values4Stream, RecordIn, RecordOut, TextOut, Text, ChunkOut, PartialIn, BufferIn,
                 DataOut, Exchange, OutLocked>;

struct VendorMethod {
    uint16_t opcode;
    Method method;
    uint32_t recordSize = 0;   // the fixed record of a record method
    bool streamSends = false;  // a stream method that reads its stream and sends it
};

// clang-format off
const VendorMethod kMethods[] = {
    {0x9001, &C::VendorOp9001}, {0x9002, &C::VendorOp9002}, {0x9003, &C::VendorOp9003},
    {0x9006, &C::VendorOp9006}, {0x9008, &C::VendorOp9008}, {0x9009, &C::VendorOp9009},
    {0x900A, &C::VendorOp900A}, {0x900B, &C::VendorOp900B}, {0x900C, &C::VendorOp900C},
    {0x900D, &C::VendorOp900D}, {0x900E, &C::VendorOp900E, 20}, {0x900F, &C::VendorOp900F},
    {0x9010, &C::VendorOp9010}, {0x9011, &C::VendorOp9011, 0, true},
    {0x9012, &C::VendorOp9012}, {0x9013, &C::VendorOp9013}, {0x9014, &C::VendorOp9014},
    {0x9015, &C::VendorOp9015}, {0x9018, &C::VendorOp9018}, {0x9019, &C::VendorOp9019},
    {0x901A, &C::VendorOp901A}, {0x901B, &C::VendorOp901B}, {0x901C, &C::VendorOp901C},
    {0x901D, &C::VendorOp901D}, {0x901E, &C::VendorOp901E}, {0x901F, &C::VendorOp901F},
    {0x9020, &C::VendorOp9020}, {0x9021, &C::VendorOp9021}, {0x9022, &C::VendorOp9022},
    {0x9023, &C::VendorOp9023}, {0x9026, &C::VendorOp9026}, {0x9027, &C::VendorOp9027},
    {0x9A01, &C::VendorOp9A01}, {0x9A02, &C::VendorOp9A02}, {0x9A03, &C::VendorOp9A03},
    {0x9A04, &C::VendorOp9A04}, {0x9A05, &C::VendorOp9A05}, {0x9A06, &C::VendorOp9A06},
    {0x9A07, &C::VendorOp9A07, 40}, {0x9A08, &C::VendorOp9A08, 40},
    {0x9A09, &C::VendorOp9A09}, {0x9A0A, &C::VendorOp9A0A}, {0x9A0B, &C::VendorOp9A0B},
    {0x9A0C, &C::VendorOp9A0C}, {0x9A0D, &C::VendorOp9A0D}, {0x9A0E, &C::VendorOp9A0E},
    {0x9A0F, &C::VendorOp9A0F}, {0x9A10, &C::VendorOp9A10}, {0x9A11, &C::VendorOp9A11},
    {0x9A12, &C::VendorOp9A12}, {0x9A13, &C::VendorOp9A13}, {0x9A14, &C::VendorOp9A14},
    {0x9A15, &C::VendorOp9A15}, {0x9A16, &C::VendorOp9A16}, {0x9A17, &C::VendorOp9A17},
    {0x9A18, &C::VendorOp9A18}, {0x9A19, &C::VendorOp9A19}, {0x9D03, &C::VendorOp9D03},
    {0x9D04, &C::VendorOp9D04}, {0x9D05, &C::VendorOp9D05}, {0x9D07, &C::VendorOp9D07},
    {0x9D08, &C::VendorOp9D08}, {0x9D0B, &C::VendorOp9D0B},
};
// clang-format on

// What the command line gives a call, and what the call hands back.
struct Call {
    std::vector<uint32_t> values;
    uint32_t incoming = 0;  // --in N: the buffer size of a block in
    bool hasIncoming = false;
    Bytes data;  // --data FILE: the bytes a block out sends
    bool hasData = false;
    std::string dataFile;
    std::string text;  // --text TEXT
    bool hasText = false;
    std::string output;  // --out FILE: where incoming data goes

    std::vector<uint32_t> outs;  // out-values to show
    Bytes received;              // incoming data to show or save
};

// Reads a whole file; false when it cannot be read.
bool ReadAll(const std::string& path, Bytes& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

uint32_t Size(const Bytes& bytes) {
    return static_cast<uint32_t>(bytes.size());
}

// Runs one method of the table with the command line's call: std::visit picks the operator for
// the method's shape. A usage problem ends up in problem (the method then is not run, and the
// result is 0), else the result is the method's.
class Invocation {
  public:
    Invocation(const CameraSession& session, const VendorMethod& entry, Call& call)
        : client_(session.client()),
          s_(session.handle()),
          entry_(entry),
          call_(call),
          v_(call.values) {}

    [[nodiscard]] const std::string& problem() const { return problem_; }

    // Values and out-values.
    uint32_t operator()(Values0 m) { return Need(0) ? (client_->*m)(s_) : 0; }
    uint32_t operator()(Values1 m) { return Need(1) ? (client_->*m)(s_, v_[0]) : 0; }
    uint32_t operator()(Values2 m) { return Need(2) ? (client_->*m)(s_, v_[0], v_[1]) : 0; }
    uint32_t operator()(Values3 m) { return Need(3) ? (client_->*m)(s_, v_[0], v_[1], v_[2]) : 0; }
    uint32_t operator()(Out m) {
        call_.outs.assign(1, 0);
        return Need(0) ? (client_->*m)(s_, &call_.outs[0]) : 0;
    }
    uint32_t operator()(Values1Out m) {
        call_.outs.assign(1, 0);
        return Need(1) ? (client_->*m)(s_, v_[0], &call_.outs[0]) : 0;
    }
    uint32_t operator()(Values2Out2 m) {
        call_.outs.assign(2, 0);
        return Need(2) ? (client_->*m)(s_, v_[0], v_[1], &call_.outs[0], &call_.outs[1]) : 0;
    }
    uint32_t operator()(OutLocked m) {
        call_.outs.assign(1, 0);
        return Need(0) ? (client_->*m)(s_, &call_.outs[0], 1) : 0;
    }

    // Blocks and records.
    uint32_t operator()(BlockIn m) {
        if (entry_.recordSize != 0) {
            return Need(1) ? (client_->*m)(s_, v_[0], Buffer(entry_.recordSize)) : 0;
        }
        return Need(0, kIncoming) ? (client_->*m)(s_, call_.incoming, Buffer(call_.incoming)) : 0;
    }
    uint32_t operator()(Values1BlockIn m) {
        return Need(1, kIncoming) ? (client_->*m)(s_, v_[0], call_.incoming, Buffer(call_.incoming))
                                  : 0;
    }
    uint32_t operator()(BlockOut m) {
        return Need(0, kData) ? (client_->*m)(s_, Size(call_.data), call_.data.data()) : 0;
    }
    uint32_t operator()(Values3BlockOut m) {
        return Need(3, kData)
                   ? (client_->*m)(s_, v_[0], v_[1], v_[2], Size(call_.data), call_.data.data())
                   : 0;
    }
    uint32_t operator()(RecordIn m) {
        return Need(0) ? (client_->*m)(s_, Buffer(entry_.recordSize)) : 0;
    }
    uint32_t operator()(RecordOut m) {
        if (!Need(0, kData)) {
            return 0;
        }
        if (call_.data.size() > entry_.recordSize) {
            problem_ = "sends a record of " + std::to_string(entry_.recordSize) +
                       " bytes; the --data file is longer";
            return 0;
        }
        call_.data.resize(entry_.recordSize, 0);
        return (client_->*m)(s_, call_.data.data());
    }

    // Streams.
    uint32_t operator()(Stream m) {
        return Need(0) ? WithStream([&](StreamTable* t) { return (client_->*m)(s_, t); }) : 0;
    }
    uint32_t operator()(Values1Stream m) {
        return Need(1, entry_.streamSends ? kData : kNothing)
                   ? WithStream([&](StreamTable* t) { return (client_->*m)(s_, v_[0], t); })
                   : 0;
    }
    uint32_t operator()(Values3Stream m) {
        return Need(3) ? WithStream([&](StreamTable* t) {
            return (client_->*m)(s_, v_[0], v_[1], v_[2], t);
        })
                       : 0;
    }
    uint32_t operator()(Values4Stream m) {
        return Need(4) ? WithStream([&](StreamTable* t) {
            return (client_->*m)(s_, v_[0], v_[1], v_[2], v_[3], t);
        })
                       : 0;
    }

    // Text and the shapes of one method each.
    uint32_t operator()(TextOut m) {
        call_.outs.assign(1, 0);
        return Need(0, kText) ? (client_->*m)(s_, call_.text.c_str(), &call_.outs[0]) : 0;
    }
    uint32_t operator()(Text m) {
        return Need(0, kText) ? (client_->*m)(s_, call_.text.c_str()) : 0;
    }
    uint32_t operator()(ChunkOut m) {
        return Need(2, kData) ? (client_->*m)(s_, v_[0], Size(call_.data), v_[1], call_.data.data())
                              : 0;
    }
    uint32_t operator()(PartialIn m) {
        call_.outs.assign(1, 0);
        return Need(3, kIncoming) ? (client_->*m)(s_, v_[0], v_[1], call_.incoming, v_[2],
                                                  &call_.outs[0], Buffer(call_.incoming))
                                  : 0;
    }
    uint32_t operator()(BufferIn m) {
        return Need(1, kIncoming)
                   ? (client_->*m)(s_, v_[0], Buffer(call_.incoming), call_.incoming, 0)
                   : 0;
    }
    uint32_t operator()(DataOut m) {
        return Need(1, kData) ? (client_->*m)(s_, v_[0], call_.data.data(), Size(call_.data)) : 0;
    }
    uint32_t operator()(Exchange m) {
        // The request data is optional.
        return Need(1, kIncoming | kDataOptional)
                   ? (client_->*m)(s_, v_[0], Size(call_.data), call_.data.data(), call_.incoming,
                                   Buffer(call_.incoming))
                   : 0;
    }

  private:
    // What a shape takes from the command line besides its values.
    static constexpr unsigned kNothing = 0;
    static constexpr unsigned kIncoming = 1;      // --in N
    static constexpr unsigned kData = 2;          // --data FILE
    static constexpr unsigned kText = 4;          // --text TEXT
    static constexpr unsigned kDataOptional = 8;  // --data FILE or none

    // Whether the command line gives what the shape needs; else the problem says what is wrong.
    bool Need(size_t values, unsigned takes = kNothing) {
        problem_ = Problem(values, takes);
        return problem_.empty();
    }

    // What the command line lacks or has too much of for the shape; empty when it is all there.
    std::string Problem(size_t values, unsigned takes) const {
        const bool incoming = (takes & kIncoming) != 0;
        const bool data = (takes & kData) != 0;
        const bool text = (takes & kText) != 0;
        if (call_.values.size() != values) {
            return "takes " + std::to_string(values) + " value" + (values == 1 ? "" : "s");
        }
        if (incoming && !call_.hasIncoming) {
            return "needs --in N, the buffer size";
        }
        if (data && !call_.hasData) {
            return "needs --data FILE, the bytes to send";
        }
        if (text && !call_.hasText) {
            return "needs --text TEXT";
        }
        if (!incoming && call_.hasIncoming) {
            return "takes no --in";
        }
        if (!data && (takes & kDataOptional) == 0 && call_.hasData) {
            return "takes no --data";
        }
        if (!text && call_.hasText) {
            return "takes no --text";
        }
        return {};
    }

    // A zero-filled buffer of size bytes for incoming data, kept as the call's received bytes.
    void* Buffer(uint32_t size) {
        call_.received.assign(size, 0);
        return call_.received.data();
    }

    // Runs a stream method: with the --data file as the stream when it sends one, else with a
    // stream whose bytes become the call's received bytes.
    template <class Run>
    uint32_t WithStream(Run run) {
        if (entry_.streamSends) {
            zivodizu::FileStream stream(call_.dataFile);
            return run(stream.table());
        }
        zivodizu::VectorStream stream;
        const uint32_t result = run(stream.table());
        call_.received = stream.bytes();
        return result;
    }

    C* client_;
    S s_;
    const VendorMethod& entry_;
    Call& call_;
    const std::vector<uint32_t>& v_;
    std::string problem_;
};

}  // namespace

int RunPush(const Options& options, const Arguments& arguments) {
    std::string file = "push.bin";
    if (arguments.size() == 2 && arguments[0] == "-o") {
        file = arguments[1];
    } else if (!arguments.empty()) {
        return UsageError("push takes at most -o FILE");
    }
    CameraSession session;
    if (const int opened = session.Open(options.camera); opened != kExitSuccess) {
        return opened;
    }
    // The camera decides how much it sends: the bar shows the percentages it reports.
    const bool show = WantsProgress(options);
    ProgressBar bar(stderr, file);
    zivodizu::FileStream stream(file);
    ShowProgress(stream, show ? &bar : nullptr);
    const uint32_t result = session.client()->VendorOp9D06(session.handle(), 0, 0, stream.table());
    bar.Finish();
    if (result != VX_OK) {
        ReportFailure("the push into " + file + " failed", result);
        return kExitFailure;
    }
    std::error_code failed;
    const uintmax_t size = std::filesystem::file_size(file, failed);
    std::printf("camera -> %s (%llu bytes)\n", file.c_str(),
                static_cast<unsigned long long>(failed ? 0 : size));
    return kExitSuccess;
}

int RunPull(const Options& options, const Arguments& arguments) {
    if (arguments.size() != 2) {
        return UsageError("pull takes a FILE and the NAME the camera keeps it under");
    }
    const std::string& file = arguments[0];
    const std::string& name = arguments[1];
    std::error_code failed;
    const bool regular = std::filesystem::is_regular_file(file, failed);
    const uintmax_t size = regular ? std::filesystem::file_size(file, failed) : 0;
    if (!regular || failed) {
        return UsageError("cannot read the file '" + file + "'");
    }
    CameraSession session;
    if (const int opened = session.Open(options.camera); opened != kExitSuccess) {
        return opened;
    }
    const bool show = WantsProgress(options);
    ProgressBar bar(stderr, name, size, 0);
    zivodizu::FileStream stream(file);
    ShowProgress(stream, show ? &bar : nullptr);
    const uint32_t result =
        session.client()->VendorOp9D09(session.handle(), name.c_str(), stream.table());
    bar.Finish();
    if (result != VX_OK) {
        ReportFailure("the camera's pull of " + file + " failed", result);
        return kExitFailure;
    }
    std::printf("%s -> camera as %s (%llu bytes)\n", file.c_str(), name.c_str(),
                static_cast<unsigned long long>(size));
    return kExitSuccess;
}

namespace {

// Reads vendor's arguments into call, and its numbers (the operation code first) into numbers.
// Returns kExitSuccess, or kExitUsage once reported.
int ParseVendorCall(const Arguments& arguments, Call& call, std::vector<uint32_t>& numbers) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        if (word == "--in" || word == "--data" || word == "--text" || word == "--out") {
            if (i + 1 == arguments.size()) {
                return UsageError(word + " needs a value");
            }
            const std::string& value = arguments[++i];
            if (word == "--in") {
                if (!ParseNumber(value, call.incoming)) {
                    return UsageError("--in takes a byte count, not '" + value + "'");
                }
                call.hasIncoming = true;
            } else if (word == "--data") {
                if (!ReadAll(value, call.data)) {
                    return UsageError("cannot read the file '" + value + "'");
                }
                call.hasData = true;
                call.dataFile = value;
            } else if (word == "--text") {
                call.text = value;
                call.hasText = true;
            } else {
                call.output = value;
            }
            continue;
        }
        uint32_t number = 0;
        if (!ParseNumber(word, number)) {
            return UsageError("'" + word + "' is not a number");
        }
        numbers.push_back(number);
    }
    return kExitSuccess;
}

// Shows what the call handed back: its out-values, and its incoming data on standard output or
// in the --out file. Returns the exit code.
int ShowVendorCall(const Call& call) {
    for (size_t i = 0; i < call.outs.size(); ++i) {
        std::printf("out%zu 0x%08X\n", i + 1, static_cast<unsigned>(call.outs[i]));
    }
    if (call.received.empty()) {
        return kExitSuccess;
    }
    std::printf("data %zu bytes\n", call.received.size());
    if (call.output.empty()) {
        PrintHexDump(call.received.data(), call.received.size());
        return kExitSuccess;
    }
    std::ofstream out(call.output, std::ios::binary);
    out.write(reinterpret_cast<const char*>(call.received.data()),
              static_cast<std::streamsize>(call.received.size()));
    if (!out.flush()) {
        std::fprintf(stderr, "vxcam: cannot write %s\n", call.output.c_str());
        return kExitFailure;
    }
    return kExitSuccess;
}

}  // namespace

int RunVendor(const Options& options, const Arguments& arguments) {
    Call call;
    std::vector<uint32_t> numbers;
    if (const int parsed = ParseVendorCall(arguments, call, numbers); parsed != kExitSuccess) {
        return parsed;
    }
    if (numbers.empty()) {
        return UsageError("vendor takes an OPCODE");
    }
    const auto entry = std::find_if(std::begin(kMethods), std::end(kMethods),
                                    [&](const VendorMethod& m) { return m.opcode == numbers[0]; });
    if (entry == std::end(kMethods)) {
        return UsageError("no vendor method for " + Hex(numbers[0]) +
                          "; 'vendor' knows the simple and block methods of 0x9001 to 0x9D0B");
    }
    call.values.assign(numbers.begin() + 1, numbers.end());
    // A block out of nothing is refused by the library; say so before the camera is asked.
    if (call.hasData && call.data.empty() && entry->recordSize == 0 && !entry->streamSends) {
        return UsageError("the --data file is empty");
    }
    CameraSession session;
    if (const int opened = session.Open(options.camera); opened != kExitSuccess) {
        return opened;
    }
    Invocation invocation(session, *entry, call);
    const uint32_t result = std::visit(invocation, entry->method);
    const std::string title = Hex(entry->opcode);
    if (!invocation.problem().empty()) {
        return UsageError(title + " " + invocation.problem());
    }
    if (result != VX_OK) {
        ReportFailure(title + " failed", result);
        return kExitFailure;
    }
    std::printf("%s done\n", title.c_str());
    return ShowVendorCall(call);
}

}  // namespace vxcam
