// Sessions of two processes at once, the second one forked from the test.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "client/ptp_client.h"
#include "client/socket_library.h"
#include "module/settings.h"
#include "platform/time.h"
#include "server_modes.h"

namespace zv::test {
namespace {

class SessionsForkTest : public ServerModesTest {};

SourceRecord RecordOf(const Bytes& item) {
    SourceRecord record{};
    // The record starts 12 bytes into the item. Copying it out avoids reading it through a pointer
    // that may be misaligned; the item must hold at least 12 + sizeof record bytes.
    std::memcpy(&record, item.data() + 12, sizeof record);
    return record;
}

TEST_P(SessionsForkTest, TwoProcessesEnumerateAndOpenAtOnce) {
    Configure({Camera("VX-1", "p1"), Camera("VX-2", "p2")});
    ASSERT_NO_FATAL_FAILURE(Start());
    // Each process runs its own client: enumerations, and sessions on its own
    // camera.
    const std::string folder = LibraryFolder();
    // Returns the number of failed rounds, 0 to 10, or 1 if the client does not initialise. The
    // child passes this on as its exit status, which carries only eight bits. The client is built
    // inside the lambda, hence after the fork, so the two processes do not share one.
    auto run = [&folder](size_t camera) {
        CPTPClient client(ReadSettingsFile, folder, SystemSocketLibrary());
        if (client.Initialise() != VX_OK) {
            return 1;
        }
        int failures = 0;
        for (int round = 0; round < 10; ++round) {
            TestStream stream;
            StreamTable table = stream.Table();
            uint32_t count = 0;
            if (client.EnumSources(&count, &table) != 0 || count != 2) {
                ++failures;
                continue;
            }
            // The check for two sources comes first because camera, 0 or 1, indexes the received
            // items directly.
            const SourceRecord source = RecordOf(stream.Items()[camera]);
            SessionHandle handle = nullptr;
            // A failed open short-circuits the test, so CloseSession is not called with the handle
            // that was never filled. The context of 0 makes LogEvent drop the events.
            if (client.OpenSession(&source, LogEvent, 0, &handle, nullptr) != 0 ||
                client.CloseSession(handle) != 0) {
                ++failures;
            }
        }
        client.Terminate();
        return failures;
    };
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // _exit skips the destructors, exit handlers and stdio flushing that the child inherited,
        // so it neither tears down the parent's fixture nor goes on to run further tests.
        _exit(run(1));
    }
    EXPECT_EQ(0, run(0));
    int status = -1;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
}

// A caller's stream that notes when an enumeration opens it and when it closes it (both run
// while the enumeration lock is held) and lingers in its open entry, so that a second
// enumeration that did not wait for the lock would fall inside the span.
struct SpanStream {
    std::vector<std::pair<uint32_t, uint32_t>> spans;

    static uint32_t Open(uintptr_t context, uint32_t, uint32_t* error) {
        // The start is noted before the sleep, so the lingering counts as part of the span. Close
        // fills in the 0 of the newest pair and therefore needs an Open before it.
        reinterpret_cast<SpanStream*>(context)->spans.emplace_back(platform::TickCount(), 0);
        platform::SleepMs(100);
        *error = 0;
        return 0;
    }
    static uint32_t Close(uintptr_t context, uint32_t* error) {
        reinterpret_cast<SpanStream*>(context)->spans.back().second = platform::TickCount();
        *error = 0;
        return 0;
    }
    static uint32_t Write(uintptr_t, const void*, uint32_t*, uint32_t* error) {
        *error = 0;
        return 0;
    }
    StreamTable Table() {
        // The values follow the field order of StreamTable. The context is this object's address,
        // so the stream must stay in place while the table is in use.
        return StreamTable{reinterpret_cast<uintptr_t>(this),
                           kStreamFormatWord,
                           kProgressNone,
                           Open,
                           Close,
                           nullptr,
                           Write,
                           nullptr,
                           nullptr,
                           nullptr};
    }
};

TEST_P(SessionsForkTest, TwoProcessesEnumeratingTakeTurns) {
    Configure({Camera("VX-1", "p1")});
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string folder = LibraryFolder();
    auto run = [&folder](SpanStream& stream) {
        CPTPClient client(ReadSettingsFile, folder, SystemSocketLibrary());
        if (client.Initialise() != VX_OK) {
            return false;
        }
        bool ok = true;
        for (int round = 0; round < 4; ++round) {
            StreamTable table = stream.Table();
            uint32_t count = 0;
            // After the first failure the && skips the remaining enumerations, which leaves fewer
            // than four spans.
            ok = ok && client.EnumSources(&count, &table) == 0 && count == 1;
        }
        client.Terminate();
        return ok;
    };
    int pipeEnds[2];
    // The pipe has to exist before the fork for both processes to hold its ends.
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeEnds[0]);
        SpanStream stream;
        const bool ok = run(stream);
        const size_t bytes = stream.spans.size() * sizeof stream.spans[0];
        // Four spans of two 32-bit values make 32 bytes, which the pipe takes at once, so the
        // child can finish while the parent is still enumerating.
        const bool sent =
            write(pipeEnds[1], stream.spans.data(), bytes) == static_cast<ssize_t>(bytes);
        _exit(ok && sent ? 0 : 1);
    }
    // Without this close the parent would itself keep the pipe writable, and the read loop would
    // hang rather than see the end if the child sent too little.
    close(pipeEnds[1]);
    SpanStream mine;
    EXPECT_TRUE(run(mine));
    std::vector<std::pair<uint32_t, uint32_t>> theirs(4);
    const size_t wanted = theirs.size() * sizeof theirs[0];
    size_t got = 0;
    ssize_t n = 0;
    while (got < wanted && (n = read(pipeEnds[0], reinterpret_cast<char*>(theirs.data()) + got,
                                     wanted - got)) > 0) {
        got += static_cast<size_t>(n);
    }
    close(pipeEnds[0]);
    int status = -1;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(0, WEXITSTATUS(status));
    ASSERT_EQ(got, wanted);
    ASSERT_EQ(mine.spans.size(), 4u);
    // No enumeration of one process overlaps one of the other.
    for (const auto& a : mine.spans) {
        for (const auto& b : theirs) {
            // Touching ends are allowed: 1000-1100 and 1100-1200 pass, while 1000-1100 and
            // 1050-1150 fail both halves. The comparison relies on both processes reading the same
            // tick clock.
            EXPECT_TRUE(a.second <= b.first || b.second <= a.first)
                << a.first << "-" << a.second << " and " << b.first << "-" << b.second;
        }
    }
}

// With the empty prefix the tests are named like
// SessionsForkTest.TwoProcessesEnumeratingTakeTurns/Local.
INSTANTIATE_TEST_SUITE_P(, SessionsForkTest, BothModes(), ModeName);

}  // namespace
}  // namespace zv::test
