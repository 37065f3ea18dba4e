#include "tcp/front_end.h"

#include <algorithm>
#include <functional>
#include <new>
#include <string>

#include "core/line_conversation.h"
#include "core/server_log.h"
#include "host/peer_user.h"
#include "platform/errors.h"
#include "platform/time.h"
#include "tcp/connection.h"
#include "wire/handshake_message.h"
#include "wire/wire_types.h"

namespace zv::server {
namespace {

// How long the accepting loops wait for a connection before they look at the clock.
constexpr uint32_t kAcceptPollMs = 20;
// The longest rest of a listener that cannot accept for want of resources.
constexpr uint32_t kLongestRestMs = 1000;
// How often a line waits for a message before it looks again while it has no conversation.
constexpr uint32_t kPendingPollMs = 100;
// How many ports a session may try before the server gives up on it.
constexpr int kPortAttempts = 16;
// The first byte of every loopback address.
constexpr uint8_t kLoopbackNetwork = 127;

bool SameAddress(const platform::Ipv4Endpoint& a, const platform::Ipv4Endpoint& b) {
    return a.address[0] == b.address[0] && a.address[1] == b.address[1] &&
           a.address[2] == b.address[2] && a.address[3] == b.address[3];
}

// Who may connect to a listener of the front end, and how many at once.
class Admission {
  public:
    Admission(TcpPeers peers, const platform::Ipv4Endpoint& own, LineSlots& slots)
        : peers_(peers), own_(own), slots_(&slots) {}

    // The slot of a connection just accepted from peer, or none when it is not served (it is then
    // closed unanswered).
    [[nodiscard]] LineSlots::Slot Admit(platform::SocketHandle connection,
                                        const platform::Ipv4Endpoint& peer) const {
        if (peers_ == TcpPeers::kThisUser &&
            ((peer.address[0] != kLoopbackNetwork && !SameAddress(peer, own_)) ||
             !OwnUsers(connection, peer))) {
            return {};
        }
        return slots_->Take();
    }

  private:
    // Whether the socket at the other end of the connection is this server's user's; a refusal is
    // logged.
    static bool OwnUsers(platform::SocketHandle connection, const platform::Ipv4Endpoint& peer) {
        platform::Ipv4Endpoint local;
        auto error = platform::GetLocalEndpoint(connection, &local);
        host::PeerUser user = host::PeerUser::kUnknown;
        if (error == platform::kOk) {
            user = host::UserOfPeer(peer, local, error);
        }
        if (user == host::PeerUser::kOwn) {
            return true;
        }
        LogLine("refused a connection from " + EndpointText(peer) + ": " +
                (user == host::PeerUser::kOther
                     ? std::string("another user's")
                     : "whose it is cannot be told (" + ErrorText(error) + ")"));
        return false;
    }

    TcpPeers peers_;
    platform::Ipv4Endpoint own_;  // the listening address
    LineSlots* slots_;
};

// A connection accepted, with the slot it holds while it is served.
struct Accepted {
    std::unique_ptr<TcpConnection> connection;
    LineSlots::Slot slot;
};

// Accepts a connection waiting on the listener: kOk with the connection, kErrorWaitTimeout when
// none came in time (or the one that came was not admitted, or has gone again), 995 when the
// listener was woken, or the error of a wait or an accept that failed otherwise (descriptors or
// memory have run out: the caller rests before it tries again).
platform::Error AcceptWaiting(platform::SocketHandle listener, const Admission& admission,
                              Accepted& out) {
    platform::NetworkEvents events;
    const auto waited =
        platform::WaitSocketEvents(listener, platform::kSocketAccept, kAcceptPollMs, &events);
    if (waited != platform::kOk) {
        return waited;
    }
    platform::SocketHandle accepted = nullptr;
    platform::Ipv4Endpoint peer;
    const auto error = platform::AcceptSocket(listener, &accepted, &peer);
    if (error == platform::kWsaWouldBlock || error == platform::kWsaConnectionAborted ||
        error == platform::kWsaConnectionReset) {
        // Another accept took it, or the connection that failed is gone; the listener goes on.
        return platform::kErrorWaitTimeout;
    }
    if (error != platform::kOk) {
        return error;
    }
    platform::Socket connection(accepted);
    try {
        LineSlots::Slot slot = admission.Admit(connection.Get(), peer);
        if (!slot) {
            return platform::kErrorWaitTimeout;  // closed unanswered
        }
        out.connection = std::make_unique<TcpConnection>(std::move(connection), peer);
        out.slot = std::move(slot);
    } catch (const std::bad_alloc&) {
        return platform::kErrorNotEnoughMemory;
    }
    return platform::kOk;
}

Arrival ArrivalOf(TcpConnection::Status status) {
    switch (status) {
        case TcpConnection::Status::kMessage:
            return Arrival::kMessage;
        case TcpConnection::Status::kTimeout:
            return Arrival::kNothing;
        default:
            return Arrival::kEnded;
    }
}

}  // namespace

void AcceptRest::After(platform::Error error, uint16_t port, const std::atomic<bool>& stop) {
    if (restMs_ == 0) {
        LogLine("cannot accept connections on port " + std::to_string(port) + ": " +
                ErrorText(error) + "; trying again");
        restMs_ = kAcceptPollMs;
    } else {
        restMs_ = std::min(2 * restMs_, kLongestRestMs);
    }
    const uint32_t start = platform::TickCount();
    while (!stop && platform::TickCount() - start < restMs_) {
        platform::SleepMs(kAcceptPollMs);
    }
}

platform::Error ThisHostEndpoint(platform::Ipv4Endpoint& out) {
    std::string host;
    auto error = platform::GetOwnHostName(host);
    if (error == platform::kOk) {
        error = platform::LookUpHostAddress(host.c_str(), &out);
    }
    out.port = 0;
    return error;
}

std::string EndpointText(const platform::Ipv4Endpoint& endpoint) {
    return std::to_string(endpoint.address[0]) + "." + std::to_string(endpoint.address[1]) + "." +
           std::to_string(endpoint.address[2]) + "." + std::to_string(endpoint.address[3]) + ":" +
           std::to_string(endpoint.port);
}

// One connection and the thread that carries its messages to its conversation. The conversation is
// made when the first message arrives, so that a session's port can tell its lines apart by their
// handshakes.
class TcpLine final : private ReplySink {
  public:
    // The conversation for the line whose first message this is; null drops the message.
    using Maker =
        std::function<std::unique_ptr<LineConversation>(TcpLine& line, std::span<const uint8_t>)>;
    // Called by the line's thread as it ends: whether the client's handshake had been accepted.
    using Ended = std::function<void(TcpLine& line, bool connected)>;

    // idleMs: how long the line may go without a message once its handshake was accepted (0: no
    // limit).
    TcpLine(const ServerConfig& config, Accepted accepted, uint32_t idleMs, Maker maker,
            Ended ended)
        : config_(config),
          slot_(std::move(accepted.slot)),
          connection_(std::move(accepted.connection)),
          maker_(std::move(maker)),
          ended_(std::move(ended)),
          timer_(config.handshakeWaitMs, idleMs) {}
    ~TcpLine() { thread_.Join(); }
    TcpLine(const TcpLine&) = delete;
    TcpLine& operator=(const TcpLine&) = delete;

    [[nodiscard]] const platform::Ipv4Endpoint& Peer() const { return connection_->Peer(); }

    [[nodiscard]] bool Start() {
        return thread_.Start([this] { Serve(); }, [this] { connection_->Wake(); });
    }
    void Stop() { thread_.Stop(); }
    [[nodiscard]] bool Finished() const { return thread_.Finished(); }

  private:
    void Serve() {
        try {
            Converse();
        } catch (const std::bad_alloc&) {
            // This line's message or answer did not fit in memory: it ends, the others go on.
            LogLine("the line from " + EndpointText(Peer()) + " ends: out of memory");
        }
        // In order: the client reads the last answer before it sees the end.
        connection_->Shutdown();
        ended_(*this, conversation_ && conversation_->Connected());
    }

    void Converse() {
        std::span<const uint8_t> message;
        while (!thread_.Stopping()) {
            const uint32_t poll = conversation_ ? conversation_->PollMs() : kPendingPollMs;
            const Arrival arrival = ArrivalOf(connection_->Receive(message, poll));
            if (arrival == Arrival::kMessage && !conversation_) {
                conversation_ = maker_(*this, message);
            }
            if (conversation_
                    ? ServeLinePass(*conversation_, arrival, message, *this) == LineOutcome::kClose
                    : arrival == Arrival::kEnded) {
                return;
            }
            if (arrival == Arrival::kMessage) {
                timer_.Answered();
            }
            if (timer_.Expired(conversation_ && conversation_->Connected())) {
                return;
            }
        }
    }

    bool Send(std::span<const uint8_t> message) override {
        return connection_->Send(message, config_.ackTimeoutMs);
    }

    std::span<uint8_t> Room(size_t size) override { return connection_->Room(size); }

    bool SendsInPieces() const override { return true; }

    bool SendInPieces(std::span<const uint8_t> head, size_t size, PieceSource& source) override {
        return connection_->SendInPieces(head, size, source, config_.ackTimeoutMs);
    }

    bool SendRoom(size_t size) override {
        return connection_->SendRoom(size, config_.ackTimeoutMs);
    }

    const ServerConfig& config_;
    LineSlots::Slot slot_;  // given back once the connection is closed
    std::unique_ptr<TcpConnection> connection_;
    Maker maker_;
    Ended ended_;
    LineTimer timer_;
    std::unique_ptr<LineConversation> conversation_;
    LineThread thread_;
};

// A session's port: it accepts the session's two lines and ends once both have ended (or when none
// came in time).
class TcpSessionPort {
  public:
    TcpSessionPort(ServerCore& core, const ServerConfig& config, const Admission& admission,
                   platform::Socket listener, uint16_t port, std::shared_ptr<Session> session)
        : core_(core),
          config_(config),
          admission_(admission),
          listener_(std::move(listener)),
          port_(port),
          session_(std::move(session)) {}
    ~TcpSessionPort() { thread_.Join(); }
    TcpSessionPort(const TcpSessionPort&) = delete;
    TcpSessionPort& operator=(const TcpSessionPort&) = delete;

    [[nodiscard]] bool Start() {
        return thread_.Start([this] { Serve(); },
                             [this] { static_cast<void>(platform::WakeSocket(listener_.Get())); });
    }
    void Stop() { thread_.Stop(); }
    [[nodiscard]] bool Finished() const { return thread_.Finished(); }

  private:
    void Serve() {
        const uint32_t opened = platform::TickCount();
        RunningLines<TcpLine> lines;
        AcceptRest rest;
        while (!thread_.Stopping()) {
            if (!lines.Reap() &&
                (BothClaimed() || platform::TickCount() - opened >= config_.handshakeWaitMs)) {
                break;
            }
            Accepted connection;
            const auto accepted = AcceptWaiting(listener_.Get(), admission_, connection);
            if (accepted == platform::kOk) {
                rest.Accepted();
                ServeLine(lines, std::move(connection));
            } else if (accepted == platform::kErrorOperationAborted) {
                break;
            } else if (accepted != platform::kErrorWaitTimeout) {
                rest.After(accepted, port_, thread_.StopFlag());  // the lines accepted go on
            }
        }
        lines.Close();
    }

    // Serves the connection as one of the session's lines; one that cannot be served (no thread,
    // no memory) is closed.
    void ServeLine(RunningLines<TcpLine>& lines, Accepted connection) {
        try {
            // Lines are known by a serial of their own: the address of a line that ended may be
            // the next one's.
            const uint64_t serial = ++lastSerial_;
            auto line = std::make_unique<TcpLine>(
                config_, std::move(connection), 0,
                [this, serial](TcpLine& from, std::span<const uint8_t> first) {
                    return ConversationFor(serial, from.Peer(), first);
                },
                [this, serial](TcpLine&, bool connected) { LineEnded(serial, connected); });
            if (!line->Start()) {
                LogLine("cannot start a thread for a line from " + EndpointText(line->Peer()));
                return;
            }
            static_cast<void>(lines.Add(std::move(line)));
        } catch (const std::bad_alloc&) {
            LogLine("a line of the session on port " + std::to_string(port_) +
                    " is refused: out of memory");
        }
    }

    [[nodiscard]] bool BothClaimed() {
        const std::lock_guard lock(mutex_);
        return command_ != 0 && event_ != 0;
    }

    std::unique_ptr<LineConversation> ConversationFor(uint64_t serial,
                                                      const platform::Ipv4Endpoint& peer,
                                                      std::span<const uint8_t> first) {
        if (first.size() <= 4 || first[4] != kTypeHandshake) {
            return nullptr;  // nothing may precede the handshake: dropped unanswered
        }
        HandshakeMessage handshake;
        const bool wellFormed = ParseHandshake(first, handshake) == WireError::kNone;
        LineRole role = LineRole::kCommand;
        bool accepted = false;
        if (wellFormed) {
            const std::lock_guard lock(mutex_);
            if (command_ == 0) {
                command_ = serial;
                commandPeer_ = peer;
                identity_ = handshake;
                accepted = true;
            } else if (event_ == 0 && handshake.name == identity_.name &&
                       handshake.lineId == identity_.lineId && SameAddress(peer, commandPeer_)) {
                event_ = serial;
                role = LineRole::kEvent;
                accepted = true;
            }
        }
        if (!accepted) {
            // Answered as malformed, and the line ends.
            return std::make_unique<LineConversation>(
                core_, LineRole::kCommand, session_, [](const HandshakeMessage&) { return false; });
        }
        return std::make_unique<LineConversation>(
            core_, role, session_,
            [name = handshake.name, id = handshake.lineId](const HandshakeMessage& again) {
                return again.name == name && again.lineId == id;
            });
    }

    // A line that ended before its handshake was accepted gives its place to the next.
    void LineEnded(uint64_t serial, bool connected) {
        if (connected) {
            return;
        }
        const std::lock_guard lock(mutex_);
        if (event_ == serial) {
            event_ = 0;
        }
        if (command_ == serial) {
            command_ = 0;
            event_ = 0;
        }
    }

    ServerCore& core_;
    const ServerConfig& config_;
    Admission admission_;
    platform::Socket listener_;
    uint16_t port_;
    std::shared_ptr<Session> session_;
    std::mutex mutex_;         // the claims below: every line's thread
    uint64_t lastSerial_ = 0;  // the port's thread only
    uint64_t command_ = 0;     // the serials of the lines that hold the roles; 0 none
    uint64_t event_ = 0;
    platform::Ipv4Endpoint commandPeer_;
    HandshakeMessage identity_;  // the command line's
    LineThread thread_;
};

TcpFrontEnd::TcpFrontEnd(ServerCore& core, const ServerConfig& config,
                         const platform::Ipv4Endpoint& on, TcpPeers peers)
    : core_(core),
      config_(config),
      endpoint_(on),
      peers_(peers),
      slots_(config.maxConnections, "network connections") {}

TcpFrontEnd::~TcpFrontEnd() {
    Close();
}

platform::Error TcpFrontEnd::Listen() {
    platform::SocketHandle handle = nullptr;
    auto error = platform::CreateStreamSocket(&handle);
    if (error != platform::kOk) {
        return error;
    }
    platform::Socket listener(handle);
    error = platform::ListenSocket(listener.Get(), endpoint_);
    if (error == platform::kOk) {
        error = platform::GetLocalEndpoint(listener.Get(), &endpoint_);
    }
    if (error == platform::kOk) {
        listener_ = std::move(listener);
    }
    return error;
}

platform::Error TcpFrontEnd::ListenOnFreshPort(platform::Socket& listener, uint16_t& port) {
    // Sockets on a retired port stay bound until another is found, so that the system offers
    // another port each time.
    std::vector<platform::Socket> refused;
    for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
        platform::SocketHandle handle = nullptr;
        auto error = platform::CreateStreamSocket(&handle);
        if (error != platform::kOk) {
            return error;
        }
        platform::Socket candidate(handle);
        platform::Ipv4Endpoint on = endpoint_;
        on.port = 0;
        platform::Ipv4Endpoint bound;
        error = platform::ListenSocket(candidate.Get(), on);
        if (error == platform::kOk) {
            error = platform::GetLocalEndpoint(candidate.Get(), &bound);
        }
        if (error != platform::kOk) {
            return error;
        }
        const std::lock_guard lock(retiredMutex_);
        if (!retiredPorts_.contains(bound.port)) {
            listener = std::move(candidate);
            port = bound.port;
            return platform::kOk;
        }
        refused.push_back(std::move(candidate));
    }
    return platform::kWsaAddressInUse;
}

bool TcpFrontEnd::OpenSessionLines(const SessionMaker& makeSession, LinePair& ids) {
    try {
        platform::Socket listener;
        uint16_t port = 0;
        const auto error = ListenOnFreshPort(listener, port);
        if (error != platform::kOk) {
            LogLine("cannot open a port for a session: " + ErrorText(error));
            return false;
        }
        // Both lines connect to the one port; the client listens to nothing, so it is both ids.
        const LinePair made{port, port};
        auto sessionPort =
            std::make_unique<TcpSessionPort>(core_, config_, Admission(peers_, endpoint_, slots_),
                                             std::move(listener), port, makeSession(made));
        if (!sessionPort->Start()) {
            LogLine("cannot start a thread for a session's port");
            return false;
        }
        if (!ports_.Add(std::move(sessionPort))) {
            return false;
        }
        ids = made;
        return true;
    } catch (const std::bad_alloc&) {
        LogLine("cannot open a port for a session: out of memory");
        return false;
    }
}

LinePair TcpFrontEnd::UnusedLineIds() {
    // A port taken from the system and closed again: nothing listens there, and since it is retired
    // no session will.
    platform::Socket listener;
    uint16_t port = 0;
    if (ListenOnFreshPort(listener, port) != platform::kOk) {
        return {};
    }
    const std::lock_guard lock(retiredMutex_);
    retiredPorts_.insert(port);
    return {port, port};
}

bool TcpFrontEnd::AcceptControlLine(const std::atomic<bool>& stop) {
    Accepted connection;
    const auto accepted =
        AcceptWaiting(listener_.Get(), Admission(peers_, endpoint_, slots_), connection);
    if (accepted == platform::kErrorOperationAborted) {
        return false;
    }
    if (accepted != platform::kOk) {
        if (accepted != platform::kErrorWaitTimeout) {
            rest_.After(accepted, endpoint_.port, stop);  // the lines accepted go on
        }
        return true;
    }
    rest_.Accepted();
    try {
        auto line = std::make_unique<TcpLine>(
            config_, std::move(connection), config_.controlIdleMs,
            [this](TcpLine&, std::span<const uint8_t>) {
                // A control line accepts any identity and opens sessions.
                return std::make_unique<LineConversation>(core_, LineRole::kCommand, 0,
                                                          static_cast<LineFactory*>(this));
            },
            [](TcpLine&, bool) {});
        if (!line->Start()) {
            LogLine("cannot start a thread for a line from " + EndpointText(line->Peer()));
            return true;
        }
        static_cast<void>(lines_.Add(std::move(line)));
    } catch (const std::bad_alloc&) {
        LogLine("a control line is refused: out of memory");
    }
    return true;
}

bool TcpFrontEnd::StartServing() {
    if (!listener_) {
        return false;
    }
    return acceptor_.Start(
        [this] {
            while (!acceptor_.Stopping()) {
                if (!AcceptControlLine(acceptor_.StopFlag())) {
                    return;  // woken: the front end is closing
                }
            }
        },
        [this] { static_cast<void>(platform::WakeSocket(listener_.Get())); });
}

bool TcpFrontEnd::Busy() {
    const bool lines = lines_.Reap();
    const bool ports = ports_.Reap();
    return lines || ports;
}

void TcpFrontEnd::Close() {
    acceptor_.Join();
    // Control lines first: one being stopped may still be adding a session's port.
    lines_.Close();
    ports_.Close();
    listener_.Reset();
}

}  // namespace zv::server
