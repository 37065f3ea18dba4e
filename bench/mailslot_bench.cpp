// Mailslot round trip and bulk transfer against a raw Unix-socket baseline of the same byte
// counts. The peer is a thread of this process that echoes (round trip) or writes (bulk).
//
//   mailslot_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/errors.h"
#include "platform/mailslot.h"

namespace {

using namespace zv::platform;

// Times message exchange over mailslots and over socket pairs with equal payloads, so the two sets
// of figures can be compared. Each benchmark builds its channel and buffers before the timed loop,
// runs the peer on a second thread and joins it before the channel goes away. Round trips keep one
// echo thread for the whole run, whereas bulk transfers start and join a sender in every
// iteration, so thread start-up is part of their time. main sets the runtime directory variable
// before any benchmark creates a mailslot.
constexpr uint32_t kBulkSize = 64u << 20;

// Asks for reads without a time limit and aborts on failure, so callers have no error to check.
// Both mailslot benchmarks create the reader before they open a writer of the same name.
Mailslot MakeReader(const std::string& name) {
    MailslotHandle handle = nullptr;
    if (CreateMailslotReader(name, kMailslotWaitForever, nullptr, &handle) != kOk) {
        std::abort();
    }
    return Mailslot(handle);
}

Mailslot MakeWriter(const std::string& name) {
    MailslotHandle handle = nullptr;
    if (OpenMailslotWriter(name, &handle) != kOk) {
        std::abort();
    }
    return Mailslot(handle);
}

// write may take only part of the bytes: of 1,048,576 it might accept 200,000, leaving 848,576 for
// the next pass. A return of zero or less gives up with false.
bool WriteAll(int fd, const unsigned char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n <= 0) {
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A zero from read means the peer has shut down; it counts as failure, which is how the socket
// echo loop ends.
bool ReadAll(int fd, unsigned char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t n = read(fd, bytes, size);
        if (n <= 0) {
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// One message to the echo thread and its answer back, through two mailslots.
void BM_MailslotRoundTrip(benchmark::State& state) {
    const auto size = static_cast<uint32_t>(state.range(0));
    Mailslot requests = MakeReader("bench.request");
    Mailslot replies = MakeReader("bench.reply");
    std::thread echo([&] {
        Mailslot back = MakeWriter("bench.reply");
        std::vector<unsigned char> buffer(size);
        uint32_t received = 0;
        while (ReadMailslotMessage(requests.Get(), buffer.data(), size, &received) == kOk) {
            uint32_t written = 0;
            if (WriteMailslotMessage(back.Get(), buffer.data(), received, &written) != kOk) {
                break;
            }
        }
    });
    Mailslot out = MakeWriter("bench.request");
    std::vector<unsigned char> message(size, 0x5A);
    std::vector<unsigned char> answer(size);
    for (auto _ : state) {
        uint32_t done = 0;
        if (WriteMailslotMessage(out.Get(), message.data(), size, &done) != kOk ||
            ReadMailslotMessage(replies.Get(), answer.data(), size, &done) != kOk) {
            state.SkipWithError("mailslot transfer failed");
            break;
        }
    }
    // The echo thread may be blocked in a read that has no time limit. The wake makes that read
    // return something other than kOk, so the join can finish.
    static_cast<void>(WakeMailslotReader(requests.Get()));
    echo.join();
    // Each iteration carries the payload out and back, so 16 bytes count as 32.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size * 2);
}

// The same exchange over a raw sequenced-packet socket pair (small sizes) or a stream socket
// pair (sizes beyond a packet).
void BM_SocketRoundTrip(benchmark::State& state) {
    const auto size = static_cast<size_t>(state.range(0));
    int pair[2];
    // Of the registered sizes, 16 to 65536 use packets and only 1 << 20 uses the stream.
    const int type = size <= 65536 ? SOCK_SEQPACKET : SOCK_STREAM;
    if (socketpair(AF_UNIX, type, 0, pair) != 0) {
        state.SkipWithError("socketpair failed");
        return;
    }
    std::thread echo([&] {
        std::vector<unsigned char> buffer(size);
        while (ReadAll(pair[1], buffer.data(), size) && WriteAll(pair[1], buffer.data(), size)) {
        }
    });
    std::vector<unsigned char> message(size, 0x5A);
    std::vector<unsigned char> answer(size);
    for (auto _ : state) {
        if (!WriteAll(pair[0], message.data(), size) || !ReadAll(pair[0], answer.data(), size)) {
            state.SkipWithError("socket transfer failed");
            break;
        }
    }
    // The shutdown makes the echo thread's pending read return, which ends its loop. The
    // descriptors are closed only after the join, so the thread never uses a closed one.
    shutdown(pair[0], SHUT_RDWR);
    echo.join();
    close(pair[0]);
    close(pair[1]);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size * 2);
}

// One 64 MiB message from a writer thread to the reader.
void BM_MailslotBulk(benchmark::State& state) {
    Mailslot reader = MakeReader("bench.bulk");
    Mailslot writer = MakeWriter("bench.bulk");
    std::vector<unsigned char> message(kBulkSize, 0xA5);
    std::vector<unsigned char> buffer(kBulkSize);
    for (auto _ : state) {
        std::thread send([&] {
            uint32_t written = 0;
            static_cast<void>(
                WriteMailslotMessage(writer.Get(), message.data(), kBulkSize, &written));
        });
        uint32_t received = 0;
        const auto result = ReadMailslotMessage(reader.Get(), buffer.data(), kBulkSize, &received);
        // Joined before the result is checked, because leaving the block with a joinable
        // std::thread would terminate the process.
        send.join();
        if (result != kOk || received != kBulkSize) {
            state.SkipWithError("bulk transfer failed");
            break;
        }
    }
    // The product needs 64 bits: at 67,108,864 bytes a message, 64 iterations already exceed what
    // a uint32_t holds.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBulkSize);
}

// The same 64 MiB through a raw stream socket pair.
void BM_SocketBulk(benchmark::State& state) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
        state.SkipWithError("socketpair failed");
        return;
    }
    std::vector<unsigned char> message(kBulkSize, 0xA5);
    std::vector<unsigned char> buffer(kBulkSize);
    for (auto _ : state) {
        // The message is larger than the socket's buffer, so a blocking write needs this thread to
        // drain the other end meanwhile.
        std::thread send([&] { static_cast<void>(WriteAll(pair[0], message.data(), kBulkSize)); });
        const bool whole = ReadAll(pair[1], buffer.data(), kBulkSize);
        send.join();
        if (!whole) {
            state.SkipWithError("bulk transfer failed");
            break;
        }
    }
    close(pair[0]);
    close(pair[1]);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBulkSize);
}

// Wall time is the measure here because part of the work runs on the peer thread, which the main
// thread's CPU time would leave out.
BENCHMARK(BM_MailslotRoundTrip)
    ->Arg(16)
    ->Arg(1024)
    ->Arg(32768)
    ->Arg(65536)
    ->Arg(1 << 20)
    ->UseRealTime();
BENCHMARK(BM_SocketRoundTrip)
    ->Arg(16)
    ->Arg(1024)
    ->Arg(32768)
    ->Arg(65536)
    ->Arg(1 << 20)
    ->UseRealTime();
BENCHMARK(BM_MailslotBulk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SocketBulk)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The mailslots live in a runtime directory of their own.
    char directory[] = "/tmp/zv-bench-XXXXXX";
    if (mkdtemp(directory) == nullptr) {
        return 1;
    }
    const std::string runtime = std::string(directory) + "/run";
    setenv("ZIVODIZU_RUNTIME_DIR", runtime.c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // rmdir removes only empty directories, so the inner one has to go first.
    rmdir(runtime.c_str());
    rmdir(directory);
    return 0;
}
