/*
 * Tests the socket layer over loopback: starting the library, parsing endpoints, connecting,
 * moving bytes, closing, waiting for events, waking a waiter and looking up hosts. The sockets do
 * not block, so a call that cannot go on returns kWsaWouldBlock and the test calls
 * WaitSocketEvents before trying again. Several tests take a pair from Connect, which uses Listen,
 * and move data with SendAll and ReceiveToClose. The fixture starts the library before a test and
 * stops it afterwards.
 */
#include "platform/socket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/time.h"

namespace zv::platform {
namespace {

// Port 0 lets the system choose a free port, which Listen then reads back with GetLocalEndpoint.
constexpr Ipv4Endpoint kLoopbackAnyPort{{127, 0, 0, 1}, 0};

class SocketTest : public ::testing::Test {
  protected:
    void SetUp() override {
        uint16_t version = 0;
        ASSERT_EQ(StartSocketLibrary(kSocketVersion20, &version), kOk);
        ASSERT_EQ(version, kSocketVersion20);
        // TearDown runs even when SetUp has failed, so the flag keeps it from stopping a library
        // that did not start.
        started_ = true;
    }
    void TearDown() override {
        if (started_) {
            StopSocketLibrary();
        }
    }

    // A listener on a free loopback port.
    static Socket Listen(Ipv4Endpoint* where) {
        SocketHandle handle = nullptr;
        EXPECT_EQ(CreateStreamSocket(&handle), kOk);
        Socket listener(handle);
        EXPECT_EQ(ListenSocket(listener.Get(), kLoopbackAnyPort), kOk);
        EXPECT_EQ(GetLocalEndpoint(listener.Get(), where), kOk);
        return listener;
    }

    // A connected pair: the client's end and the accepted end.
    static void Connect(Socket& client, Socket& server) {
        Ipv4Endpoint where;
        // The listener lives until this method returns; the accepted socket is one of its own and
        // outlasts it.
        Socket listener = Listen(&where);
        SocketHandle handle = nullptr;
        ASSERT_EQ(CreateStreamSocket(&handle), kOk);
        client.Reset(handle);
        // A connect may finish at once or go on in the background; in the second case the connect
        // event ends it, and its error entry tells whether it worked.
        const auto connecting = ConnectSocket(client.Get(), where);
        if (connecting == kWsaWouldBlock) {
            NetworkEvents events;
            ASSERT_EQ(WaitSocketEvents(client.Get(), kSocketConnect | kSocketClose, 10000, &events),
                      kOk);
            ASSERT_NE(events.reported & kSocketConnect, 0u);
            ASSERT_EQ(events.errors[kSocketConnectBit], kOk);
        } else {
            ASSERT_EQ(connecting, kOk);
        }
        NetworkEvents events;
        ASSERT_EQ(WaitSocketEvents(listener.Get(), kSocketAccept | kSocketClose, 10000, &events),
                  kOk);
        ASSERT_EQ(events.reported, kSocketAccept);
        Ipv4Endpoint peer;
        ASSERT_EQ(AcceptSocket(listener.Get(), &handle, &peer), kOk);
        server.Reset(handle);
        Ipv4Endpoint local;
        ASSERT_EQ(GetLocalEndpoint(client.Get(), &local), kOk);
        // The peer seen by the listener must be the client's own endpoint, which proves that the
        // accepted connection is this one.
        EXPECT_EQ(std::memcmp(peer.address, local.address, 4), 0);
        EXPECT_EQ(peer.port, local.port);
    }

    // Sends all of data, waiting for room as needed.
    static void SendAll(SocketHandle socket, const std::string& data) {
        // A send may take just a part: done moves on by what was sent, and the next call starts
        // there with the rest.
        size_t done = 0;
        while (done < data.size()) {
            uint32_t sent = 0;
            const auto result = SendSocket(socket, data.data() + done,
                                           static_cast<uint32_t>(data.size() - done), &sent);
            if (result == kWsaWouldBlock) {
                NetworkEvents events;
                ASSERT_EQ(WaitSocketEvents(socket, kSocketWrite | kSocketClose, 10000, &events),
                          kOk);
                continue;
            }
            ASSERT_EQ(result, kOk);
            done += sent;
        }
    }

    // Receives until the peer closes; reports whether a close event was seen on the way.
    static std::string ReceiveToClose(SocketHandle socket, bool* sawClose) {
        std::string data;
        *sawClose = false;
        // The bound turns a peer that never closes into a failure instead of an endless loop.
        for (int rounds = 0; rounds < 10000; ++rounds) {
            char buffer[4096];
            uint32_t received = 0;
            const auto result = ReceiveSocket(socket, buffer, sizeof buffer, &received);
            // Success with zero bytes is the orderly end of the stream, so it is tested before the
            // case that appends.
            if (result == kOk && received == 0) {
                return data;
            }
            if (result == kOk) {
                data.append(buffer, received);
                continue;
            }
            EXPECT_EQ(result, kWsaWouldBlock);
            if (result != kWsaWouldBlock) {
                return data;
            }
            NetworkEvents events;
            EXPECT_EQ(WaitSocketEvents(socket, kSocketRead | kSocketClose, 10000, &events), kOk);
            // A close event does not end the loop; the receive that returns zero bytes does, after
            // any data still queued.
            if ((events.reported & kSocketClose) != 0) {
                EXPECT_EQ(events.errors[kSocketCloseBit], kOk);
                *sawClose = true;
            }
        }
        ADD_FAILURE() << "the peer never closed";
        return data;
    }

  private:
    bool started_ = false;
};

TEST_F(SocketTest, TheLibraryStartCanBeMadeToFail) {
    // The first argument is the result the following starts give, the second the version they
    // report.
    SetSocketLibraryForTesting(kWsaSystemNotReady, 0);
    // An arbitrary mark: a failed start must leave it as it is.
    uint16_t version = 0x7777;
    EXPECT_EQ(StartSocketLibrary(kSocketVersion20, &version), kWsaSystemNotReady);
    EXPECT_EQ(version, 0x7777);
    SetSocketLibraryForTesting(kOk, 0x0101);
    ASSERT_EQ(StartSocketLibrary(kSocketVersion20, &version), kOk);
    EXPECT_EQ(version, 0x0101);
    // Pairs with the start just made; the one from SetUp stays in force for TearDown.
    StopSocketLibrary();
    ClearSocketLibraryForTesting();
    ASSERT_EQ(StartSocketLibrary(kSocketVersion20, &version), kOk);
    EXPECT_EQ(version, kSocketVersion20);
    StopSocketLibrary();
}

struct EndpointCase {
    const char* text;
    bool accepted;
    Ipv4Endpoint endpoint;
};

TEST_F(SocketTest, ParsesNumericEndpointsOnly) {
    const EndpointCase cases[] = {
        {"127.0.0.1:5000", true, {{127, 0, 0, 1}, 5000}},
        {"10.1.2.3", true, {{10, 1, 2, 3}, 0}},
        {"0.0.0.0:0", true, {{0, 0, 0, 0}, 0}},
        {"255.255.255.255:65535", true, {{255, 255, 255, 255}, 65535}},
        {"192.168.001.010:080", true, {{192, 168, 1, 10}, 80}},
        {"localhost:5000", false, {}},
        {"camera.example:5000", false, {}},
        {"1.2.3:80", false, {}},
        {"1.2.3.4.5", false, {}},
        {"256.0.0.1", false, {}},
        {"1.2.3.4:65536", false, {}},
        {"1.2.3.4:", false, {}},
        {"1.2.3.4:-1", false, {}},
        {":80", false, {}},
        {" 1.2.3.4", false, {}},
        {"1.2.3.4 :80", false, {}},
        {"1.2.3.4:80 ", false, {}},
        {"1..2.3", false, {}},
        {"0x7f.0.0.1", false, {}},
        {"", false, {}},
    };
    for (const EndpointCase& c : cases) {
        SCOPED_TRACE(c.text);
        // Filled with nines to show that a refused text leaves the port untouched.
        Ipv4Endpoint parsed{{9, 9, 9, 9}, 9};
        const auto result = ParseIpv4Endpoint(c.text, &parsed);
        if (!c.accepted) {
            EXPECT_EQ(result, kWsaInvalidArgument);
            EXPECT_EQ(parsed.port, 9);
            continue;
        }
        ASSERT_EQ(result, kOk);
        EXPECT_EQ(std::memcmp(parsed.address, c.endpoint.address, 4), 0);
        EXPECT_EQ(parsed.port, c.endpoint.port);
    }
    EXPECT_NE(ParseIpv4Endpoint(nullptr, nullptr), kOk);
}

TEST_F(SocketTest, ConnectsAcceptsAndCarriesBytesBothWays) {
    Socket client;
    Socket server;
    ASSERT_NO_FATAL_FAILURE(Connect(client, server));
    Ipv4Endpoint local;
    ASSERT_EQ(GetLocalEndpoint(client.Get(), &local), kOk);
    EXPECT_EQ(local.address[0], 127);
    EXPECT_NE(local.port, 0);

    char buffer[16];
    uint32_t received = 0;
    // Nothing has been sent yet, so the call returns at once instead of waiting.
    EXPECT_EQ(ReceiveSocket(client.Get(), buffer, sizeof buffer, &received), kWsaWouldBlock);

    // More than one receive can take: with a buffer of 4096 bytes ReceiveToClose needs at least 25
    // rounds. The server reads only after SendAll returns, so the buffers between the two ends
    // have to hold what is sent.
    const std::string request(100000, 'q');
    ASSERT_NO_FATAL_FAILURE(SendAll(client.Get(), request));
    // Closes the sending direction alone: the server finds the end of the request, and the client
    // can still receive the answer.
    ASSERT_EQ(ShutdownSocket(client.Get(), ShutdownDirection::kSend), kOk);
    bool sawClose = false;
    EXPECT_EQ(ReceiveToClose(server.Get(), &sawClose), request);

    ASSERT_NO_FATAL_FAILURE(SendAll(server.Get(), "answer"));
    ASSERT_EQ(ShutdownSocket(server.Get(), ShutdownDirection::kBoth), kOk);
    EXPECT_EQ(ReceiveToClose(client.Get(), &sawClose), "answer");
}

TEST_F(SocketTest, AnOrderlyCloseIsReportedOnceTheDataIsRead) {
    Socket client;
    Socket server;
    ASSERT_NO_FATAL_FAILURE(Connect(client, server));
    ASSERT_NO_FATAL_FAILURE(SendAll(server.Get(), "tail"));
    server.Reset();
    SleepMs(50);  // both the data and the close have arrived
    NetworkEvents events;
    ASSERT_EQ(WaitSocketEvents(client.Get(), kSocketRead | kSocketClose, 10000, &events), kOk);
    // Equality matters: the close is held back while data is unread, although it was asked for
    // too.
    EXPECT_EQ(events.reported, kSocketRead);
    char buffer[16] = {};
    uint32_t received = 0;
    ASSERT_EQ(ReceiveSocket(client.Get(), buffer, sizeof buffer, &received), kOk);
    EXPECT_EQ(std::string(buffer, received), "tail");
    ASSERT_EQ(WaitSocketEvents(client.Get(), kSocketRead | kSocketClose, 10000, &events), kOk);
    EXPECT_EQ(events.reported, kSocketClose);
    EXPECT_EQ(events.errors[kSocketCloseBit], kOk);
    ASSERT_EQ(ReceiveSocket(client.Get(), buffer, sizeof buffer, &received), kOk);
    EXPECT_EQ(received, 0u);
}

TEST_F(SocketTest, AWaitWithoutEventsTimesOut) {
    Socket client;
    Socket server;
    ASSERT_NO_FATAL_FAILURE(Connect(client, server));
    NetworkEvents events;
    // The difference of unsigned counters stays right when the tick count wraps to 0 in between.
    const uint32_t start = TickCount();
    EXPECT_EQ(WaitSocketEvents(client.Get(), kSocketRead | kSocketClose, 100, &events),
              kErrorWaitTimeout);
    const uint32_t elapsed = TickCount() - start;
    EXPECT_GE(elapsed, 70u);  // the counter may tick in steps of 16 ms
    EXPECT_LT(elapsed, 5000u);
    EXPECT_EQ(WaitSocketEvents(client.Get(), kSocketRead, 0, &events), kErrorWaitTimeout);
}

TEST_F(SocketTest, AFullSendBufferWaitsForRoom) {
    Socket client;
    Socket server;
    ASSERT_NO_FATAL_FAILURE(Connect(client, server));
    const std::vector<char> chunk(65536, 'x');
    uint64_t total = 0;
    // Sends without a reader until the buffers are full; the limit of 1 GiB ends the test if that
    // never happens.
    for (;;) {
        uint32_t sent = 0;
        const auto result =
            SendSocket(client.Get(), chunk.data(), static_cast<uint32_t>(chunk.size()), &sent);
        if (result == kWsaWouldBlock) {
            break;
        }
        ASSERT_EQ(result, kOk);
        total += sent;
        ASSERT_LT(total, 1u << 30) << "the send buffer never filled";
    }
    NetworkEvents events;
    EXPECT_EQ(WaitSocketEvents(client.Get(), kSocketWrite, 50, &events), kErrorWaitTimeout);
    // The peer reads everything: room again.
    std::vector<char> buffer(1 << 20);
    uint64_t drained = 0;
    // Counts up to total, because the client stays open and no close would mark the end.
    while (drained < total) {
        uint32_t received = 0;
        const auto result = ReceiveSocket(server.Get(), buffer.data(),
                                          static_cast<uint32_t>(buffer.size()), &received);
        if (result == kWsaWouldBlock) {
            ASSERT_EQ(WaitSocketEvents(server.Get(), kSocketRead, 10000, &events), kOk);
            continue;
        }
        ASSERT_EQ(result, kOk);
        ASSERT_NE(received, 0u);
        drained += received;
    }
    ASSERT_EQ(WaitSocketEvents(client.Get(), kSocketWrite, 10000, &events), kOk);
    EXPECT_NE(events.reported & kSocketWrite, 0u);
}

TEST_F(SocketTest, ARefusedConnectCarriesItsError) {
    Ipv4Endpoint where;
    {
        Socket listener = Listen(&where);  // a port that was free, and is free again
    }
    SocketHandle handle = nullptr;
    ASSERT_EQ(CreateStreamSocket(&handle), kOk);
    Socket client(handle);
    const auto connecting = ConnectSocket(client.Get(), where);
    // The refusal may come from the call itself or later through the connect event, which is
    // reported for a failure as well as a success.
    if (connecting == kWsaWouldBlock) {
        NetworkEvents events;
        ASSERT_EQ(WaitSocketEvents(client.Get(), kSocketConnect | kSocketClose, 10000, &events),
                  kOk);
        ASSERT_NE(events.reported & kSocketConnect, 0u);
        EXPECT_EQ(events.errors[kSocketConnectBit], kWsaConnectionRefused);
    } else {
        EXPECT_EQ(connecting, kWsaConnectionRefused);
    }
}

// Shared by the test and its thread: socket is set before the start, while the two atomics carry
// news back during and after the wait.
struct Waiter {
    SocketHandle socket = nullptr;
    std::atomic<bool> waiting{false};
    std::atomic<Error> result{kOk};
    static uint32_t Body(void* argument) {
        auto* waiter = static_cast<Waiter*>(argument);
        NetworkEvents events;
        // Set before the wait, since the thread cannot tell anyone once it is inside.
        waiter->waiting = true;
        waiter->result =
            WaitSocketEvents(waiter->socket, kSocketRead | kSocketClose, kInfinite, &events);
        return 0;
    }
};

TEST_F(SocketTest, AWakeEndsTheWaitInProgressAndEveryLaterOne) {
    Socket client;
    Socket server;
    ASSERT_NO_FATAL_FAILURE(Connect(client, server));
    Waiter waiter;
    waiter.socket = client.Get();
    ThreadHandle handle = nullptr;
    ASSERT_EQ(StartThread(&Waiter::Body, &waiter, &handle), kOk);
    Thread thread(handle);
    while (!waiter.waiting) {
        SleepMs(1);
    }
    SleepMs(20);  // well inside its wait
    // Shows that the wait has not ended by itself before the wake.
    EXPECT_EQ(WaitThread(thread.Get(), 0), WaitResult::kTimeout);
    ASSERT_EQ(WakeSocket(client.Get()), kOk);
    // The limit makes a lost wake a failure and not a hang.
    ASSERT_EQ(WaitThread(thread.Get(), 10000), WaitResult::kSignaled);
    EXPECT_EQ(waiter.result.load(), kErrorOperationAborted);
    NetworkEvents events;
    // No second wake is sent: the first one stays in force, or this infinite wait would not
    // return.
    EXPECT_EQ(WaitSocketEvents(client.Get(), kSocketRead, kInfinite, &events),
              kErrorOperationAborted);
}

TEST_F(SocketTest, HostNamesAreLookedUp) {
    std::string name;
    ASSERT_EQ(GetOwnHostName(name), kOk);
    EXPECT_FALSE(name.empty());
    Ipv4Endpoint address;
    ASSERT_EQ(LookUpHostAddress("localhost", &address), kOk);
    EXPECT_EQ(address.address[0], 127);
    // The top-level name "invalid" is reserved, so this host should never resolve.
    EXPECT_NE(LookUpHostAddress("no-such-host.invalid", &address), kOk);
}

TEST_F(SocketTest, NullArgumentsFail) {
    NetworkEvents events;
    uint32_t count = 0;
    EXPECT_NE(CreateStreamSocket(nullptr), kOk);
    EXPECT_NE(ConnectSocket(nullptr, kLoopbackAnyPort), kOk);
    EXPECT_NE(SendSocket(nullptr, "x", 1, &count), kOk);
    EXPECT_NE(ReceiveSocket(nullptr, &count, 1, &count), kOk);
    EXPECT_NE(WaitSocketEvents(nullptr, kSocketRead, 0, &events), kOk);
    EXPECT_NE(WakeSocket(nullptr), kOk);
    // Closing null is the exception here and succeeds, so clean-up code may pass it.
    EXPECT_EQ(CloseSocket(nullptr), kOk);
}

}  // namespace
}  // namespace zv::platform
