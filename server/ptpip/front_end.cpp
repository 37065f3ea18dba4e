#include "ptpip/front_end.h"

#include <algorithm>
#include <variant>

#include "platform/errors.h"
#include "platform/time.h"
#include "ptpip/packet.h"
#include "ptpip/responder.h"
#include "tcp/connection.h"
#include "wire/utf16.h"

namespace zv::server {
namespace {

// How long the accepting loops wait for a connection before they look again.
constexpr uint32_t kAcceptPollMs = 20;
// How long a new connection has for its first packet.
constexpr uint32_t kInitWaitMs = 10000;
// How long a command connection waits for a packet before it looks whether it is to end.
constexpr uint32_t kCommandPollMs = 100;
// How often an event connection looks for events.
constexpr uint32_t kEventPollMs = 10;
// The largest payload of one Data packet that the responder sends.
constexpr size_t kDataPacketPayload = 1024u * 1024u;

bool SameAddress(const platform::Ipv4Endpoint& a, const platform::Ipv4Endpoint& b) {
    return std::equal(std::begin(a.address), std::end(a.address), std::begin(b.address));
}

// A GUID for the camera that stays the same from run to run: two FNV-1a hashes of its session
// name.
ptpip::Guid GuidOf(const std::string& name) {
    ptpip::Guid guid{};
    for (size_t half = 0; half < 2; ++half) {
        uint64_t hash = 0xCBF29CE484222325u ^ half;
        for (const char c : name) {
            hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3u;
        }
        for (size_t i = 0; i < 8; ++i) {
            guid[8 * half + i] = static_cast<uint8_t>(hash >> (8 * i));
        }
    }
    return guid;
}

}  // namespace

// The state that a command connection and its event connection share.
class PtpipPair {
  public:
    PtpipPair(size_t camera, uint32_t number, const platform::Ipv4Endpoint& peer,
              CameraBackend& backend)
        : camera_(camera), number_(number), peer_(peer), responder_(backend) {}

    [[nodiscard]] size_t CameraIndex() const { return camera_; }
    [[nodiscard]] uint32_t Number() const { return number_; }
    [[nodiscard]] const platform::Ipv4Endpoint& Peer() const { return peer_; }
    [[nodiscard]] PtpipResponder& Responder() { return responder_; }

    // The event connection's claim: true for the first one only.
    [[nodiscard]] bool ClaimEvents() { return !std::exchange(eventsClaimed_, true); }

    // A connection of the pair that another one's end is to wake; it withdraws before it goes.
    void Join(TcpConnection& connection) {
        const std::lock_guard lock(mutex_);
        if (ended_) {
            connection.Wake();
        }
        members_.push_back(&connection);
    }
    void Leave(TcpConnection& connection) {
        const std::lock_guard lock(mutex_);
        std::erase(members_, &connection);
    }
    // Ends both connections.
    void End() {
        const std::lock_guard lock(mutex_);
        ended_ = true;
        for (TcpConnection* member : members_) {
            member->Wake();
        }
    }

  private:
    const size_t camera_;
    const uint32_t number_;
    const platform::Ipv4Endpoint peer_;
    PtpipResponder responder_;
    bool eventsClaimed_ = false;  // under the front end's pairs mutex
    std::mutex mutex_;
    bool ended_ = false;
    std::vector<TcpConnection*> members_;
};

// One camera's listening port and the thread that accepts its connections.
class PtpipPort {
  public:
    PtpipPort(PtpipFrontEnd& frontEnd, size_t camera, platform::Socket listener)
        : frontEnd_(frontEnd), camera_(camera), listener_(std::move(listener)) {}
    ~PtpipPort() { thread_.Join(); }
    PtpipPort(const PtpipPort&) = delete;
    PtpipPort& operator=(const PtpipPort&) = delete;

    [[nodiscard]] bool Start() {
        return thread_.Start([this] { Serve(); },
                             [this] { static_cast<void>(platform::WakeSocket(listener_.Get())); });
    }
    void Join() { thread_.Join(); }

  private:
    void Serve() {
        while (!thread_.Stopping()) {
            platform::NetworkEvents events;
            const auto waited = platform::WaitSocketEvents(listener_.Get(), platform::kSocketAccept,
                                                           kAcceptPollMs, &events);
            if (waited == platform::kErrorOperationAborted) {
                return;
            }
            if (waited != platform::kOk) {
                if (waited != platform::kErrorWaitTimeout) {
                    platform::SleepMs(kAcceptPollMs);
                }
                continue;
            }
            platform::SocketHandle accepted = nullptr;
            platform::Ipv4Endpoint peer;
            if (platform::AcceptSocket(listener_.Get(), &accepted, &peer) == platform::kOk) {
                frontEnd_.Accept(camera_,
                                 std::make_unique<TcpConnection>(platform::Socket(accepted), peer));
            }
        }
    }

    PtpipFrontEnd& frontEnd_;
    const size_t camera_;
    platform::Socket listener_;
    LineThread thread_;
};

// One accepted connection and its thread: the first packet makes it a command or an event
// connection.
class PtpipLink {
  public:
    PtpipLink(PtpipFrontEnd& frontEnd, Camera& camera, size_t cameraIndex, uint32_t sendTimeoutMs,
              std::unique_ptr<TcpConnection> connection)
        : frontEnd_(frontEnd),
          camera_(camera),
          cameraIndex_(cameraIndex),
          sendTimeoutMs_(sendTimeoutMs),
          connection_(std::move(connection)) {}
    ~PtpipLink() { thread_.Join(); }
    PtpipLink(const PtpipLink&) = delete;
    PtpipLink& operator=(const PtpipLink&) = delete;

    [[nodiscard]] bool Start() {
        return thread_.Start([this] { Serve(); }, [this] { connection_->Wake(); });
    }
    void Stop() { thread_.Stop(); }
    [[nodiscard]] bool Finished() const { return thread_.Finished(); }

  private:
    // What the wait for the next packet brought.
    enum class Received { kPacket, kNothing, kEnded };

    void Serve() {
        std::span<const uint8_t> first;
        ptpip::InitiatorPacket packet;
        if (ReceiveWithin(kInitWaitMs, first) != Received::kPacket ||
            ptpip::ParseInitiatorPacket(first, packet) != ptpip::PacketError::kNone) {
            return End();
        }
        if (const auto* init = std::get_if<ptpip::InitCommandRequest>(&packet)) {
            ServeCommands(*init);
        } else if (const auto* init = std::get_if<ptpip::InitEventRequest>(&packet)) {
            ServeEvents(*init);
        }
        End();
    }

    void End() {
        // In order: the initiator reads the last packet before it sees the end.
        connection_->Shutdown();
    }

    [[nodiscard]] Received ReceiveWithin(uint32_t timeoutMs, std::span<const uint8_t>& packet) {
        const uint32_t start = platform::TickCount();
        for (;;) {
            if (thread_.Stopping()) {
                return Received::kEnded;
            }
            const uint32_t elapsed = platform::TickCount() - start;
            if (elapsed >= timeoutMs) {
                return Received::kNothing;
            }
            switch (connection_->Receive(packet, std::min(timeoutMs - elapsed, kCommandPollMs))) {
                case TcpConnection::Status::kMessage:
                    return Received::kPacket;
                case TcpConnection::Status::kTimeout:
                    break;
                default:
                    return Received::kEnded;
            }
        }
    }

    [[nodiscard]] bool Send(std::span<const uint8_t> bytes) {
        return connection_->Send(bytes, sendTimeoutMs_);
    }

    void ServeCommands(const ptpip::InitCommandRequest& init) {
        if ((init.protocolVersion >> 16) != (ptpip::kProtocolVersion >> 16)) {
            static_cast<void>(Send(ptpip::BuildInitFail(ptpip::kFailUnspecified)));
            return;
        }
        const std::shared_ptr<PtpipPair> pair =
            frontEnd_.NewPair(cameraIndex_, connection_->Peer());
        pair->Join(*connection_);
        if (Send(ptpip::BuildInitCommandAck(pair->Number(), GuidOf(camera_.SessionName()),
                                            TextToUtf16(camera_.Config().model)))) {
            CommandLoop(*pair);
        }
        pair->Leave(*connection_);
        // The session ends before the other connection learns of the end.
        pair->Responder().EndSession();
        pair->End();
    }

    void CommandLoop(PtpipPair& pair) {
        PtpipResponder& responder = pair.Responder();
        // The operation whose data the initiator is to send, the size its Start_Data announced
        // once that has come (dataStarted), and how much of it has come. A flag beside a plain
        // size rather than an optional: GCC 12 at -O3 reports the optional's value as used
        // uninitialised after its own check.
        std::optional<ptpip::OperationRequest> pending;
        bool dataStarted = false;
        uint64_t announced = 0;
        uint64_t received = 0;
        for (;;) {
            std::span<const uint8_t> bytes;
            const Received arrived = ReceiveWithin(kCommandPollMs, bytes);
            if (arrived == Received::kEnded) {
                return;
            }
            if (arrived == Received::kNothing) {
                continue;
            }
            ptpip::InitiatorPacket packet;
            if (ptpip::ParseInitiatorPacket(bytes, packet) != ptpip::PacketError::kNone) {
                return;  // the framing is broken: nothing after it can be trusted
            }
            bool sent = true;
            if (std::holds_alternative<ptpip::ProbeRequest>(packet)) {
                sent = Send(ptpip::BuildProbeResponse());
            } else if (const auto* cancel = std::get_if<ptpip::Cancel>(&packet)) {
                // Only the data phase that has not ended can be cancelled; nothing of it stays.
                if (pending && pending->transactionId == cancel->transactionId) {
                    static_cast<void>(responder.Execute(*pending, false));
                    sent = Send(ptpip::BuildOperationResponse(ptp_rc::kTransactionCancelled,
                                                              pending->transactionId, {}));
                    pending.reset();
                    dataStarted = false;
                }
            } else if (const auto* request = std::get_if<ptpip::OperationRequest>(&packet)) {
                if (pending) {
                    return;  // a request before the last one's data
                }
                if (request->dataPhase == ptpip::kDataOut) {
                    pending = *request;
                } else {
                    sent = Answer(responder, *request, true);
                }
            } else if (const auto* start = std::get_if<ptpip::StartData>(&packet)) {
                if (!pending || dataStarted || start->transactionId != pending->transactionId) {
                    return;  // data out of place
                }
                dataStarted = true;
                announced = start->totalLength;
                received = 0;
                responder.BeginData(*pending);
            } else {
                const auto* piece = std::get_if<ptpip::DataPiece>(&packet);
                if (piece == nullptr || !pending || !dataStarted ||
                    piece->transactionId != pending->transactionId ||
                    (announced != ptpip::kUnknownLength &&
                     piece->payload.size() > announced - received)) {
                    return;  // an initialisation again, data out of place, or more than announced
                }
                received += piece->payload.size();
                responder.DataPiece(piece->payload);
                if (piece->end) {
                    const bool whole = announced == ptpip::kUnknownLength || received == announced;
                    sent = Answer(responder, *pending, whole);
                    pending.reset();
                    dataStarted = false;
                }
            }
            if (!sent) {
                return;
            }
        }
    }

    // Runs the operation and sends its data phase, if any, and its response. Small packets go
    // out together, so that none waits for the initiator to acknowledge the one before.
    [[nodiscard]] bool Answer(PtpipResponder& responder, const ptpip::OperationRequest& request,
                              bool complete) {
        const PtpipAnswer answer = responder.Execute(request, complete);
        const uint32_t id = request.transactionId;
        Outgoing out(*this);
        if (answer.data) {
            std::span<const uint8_t> data = *answer.data;
            out.Add(ptpip::BuildStartData(id, data.size()));
            // Data packets of at most kDataPacketPayload bytes, the last piece in End_Data.
            do {
                const size_t size = std::min(data.size(), kDataPacketPayload);
                std::array<uint8_t, ptpip::kDataHeaderSize> header{};
                if (!ptpip::BuildDataHeader(size == data.size(), id, size, header)) {
                    return false;
                }
                out.Add(header);
                out.Add(data.first(size));
                data = data.subspan(size);
            } while (!data.empty());
        }
        out.Add(ptpip::BuildOperationResponse(
            answer.code, id, std::span(answer.parameters).first(answer.numParameters)));
        return out.Flush();
    }

    // What an answer sends: small pieces gathered into one send, large ones sent as they are.
    class Outgoing {
      public:
        explicit Outgoing(PtpipLink& link) : link_(link) {}
        void Add(std::span<const uint8_t> bytes) {
            if (bytes.size() >= kGatherLimit) {
                ok_ = ok_ && Flush() && link_.Send(bytes);
                return;
            }
            gathered_.insert(gathered_.end(), bytes.begin(), bytes.end());
            if (gathered_.size() >= kGatherLimit) {
                ok_ = ok_ && Flush();
            }
        }
        [[nodiscard]] bool Flush() {
            ok_ = ok_ && (gathered_.empty() || link_.Send(gathered_));
            gathered_.clear();
            return ok_;
        }

      private:
        static constexpr size_t kGatherLimit = 64u * 1024u;
        PtpipLink& link_;
        std::vector<uint8_t> gathered_;
        bool ok_ = true;
    };

    void ServeEvents(const ptpip::InitEventRequest& init) {
        const std::shared_ptr<PtpipPair> pair =
            frontEnd_.ClaimPair(cameraIndex_, init.connectionNumber, connection_->Peer());
        if (!pair) {
            static_cast<void>(Send(ptpip::BuildInitFail(ptpip::kFailRejectedInitiator)));
            return;
        }
        pair->Join(*connection_);
        if (Send(ptpip::BuildInitEventAck())) {
            EventLoop(*pair);
        }
        pair->Leave(*connection_);
        pair->Responder().EndSession();
        pair->End();
    }

    void EventLoop(PtpipPair& pair) {
        for (;;) {
            for (const PtpipEvent& event : pair.Responder().TakeEvents()) {
                if (!Send(ptpip::BuildEvent(event.code, event.transactionId, event.parameters))) {
                    return;
                }
            }
            std::span<const uint8_t> bytes;
            const Received received = ReceiveWithin(kEventPollMs, bytes);
            if (received == Received::kEnded) {
                return;
            }
            if (received == Received::kNothing) {
                continue;
            }
            ptpip::InitiatorPacket packet;
            if (ptpip::ParseInitiatorPacket(bytes, packet) != ptpip::PacketError::kNone) {
                return;
            }
            if (std::holds_alternative<ptpip::ProbeRequest>(packet)) {
                if (!Send(ptpip::BuildProbeResponse())) {
                    return;
                }
            } else if (!std::holds_alternative<ptpip::Cancel>(packet)) {
                return;  // only probes and cancellations travel this way
            }
        }
    }

    PtpipFrontEnd& frontEnd_;
    Camera& camera_;
    const size_t cameraIndex_;
    const uint32_t sendTimeoutMs_;
    std::unique_ptr<TcpConnection> connection_;
    LineThread thread_;
};

PtpipFrontEnd::PtpipFrontEnd(const ServerCore& core, const ServerConfig& config,
                             const platform::Ipv4Endpoint& on)
    : config_(config), cameras_(core.NamedCameras()), endpoint_(on) {}

PtpipFrontEnd::~PtpipFrontEnd() {
    Close();
}

platform::Error PtpipFrontEnd::Listen() {
    if (cameras_.empty()) {
        return platform::kWsaInvalidArgument;
    }
    std::vector<PtpipListener> listeners;
    std::vector<std::unique_ptr<PtpipPort>> ports;
    for (size_t i = 0; i < cameras_.size(); ++i) {
        platform::Ipv4Endpoint on = endpoint_;
        if (on.port != 0) {
            if (i > size_t{UINT16_MAX} - on.port) {
                return platform::kWsaInvalidArgument;
            }
            on.port = static_cast<uint16_t>(on.port + i);
        }
        platform::SocketHandle handle = nullptr;
        auto error = platform::CreateStreamSocket(&handle);
        if (error != platform::kOk) {
            return error;
        }
        platform::Socket listener(handle);
        error = platform::ListenSocket(listener.Get(), on);
        if (error == platform::kOk) {
            error = platform::GetLocalEndpoint(listener.Get(), &on);
        }
        if (error != platform::kOk) {
            return error;
        }
        listeners.push_back({cameras_[i]->Config().model, on});
        ports.push_back(std::make_unique<PtpipPort>(*this, i, std::move(listener)));
    }
    listeners_ = std::move(listeners);
    ports_ = std::move(ports);
    return platform::kOk;
}

bool PtpipFrontEnd::StartServing() {
    if (ports_.empty()) {
        return false;
    }
    for (const auto& port : ports_) {
        if (!port->Start()) {
            Close();
            return false;
        }
    }
    return true;
}

bool PtpipFrontEnd::Busy() {
    return links_.Reap();
}

void PtpipFrontEnd::Close() {
    // The ports first: none adds a connection once the connections are being closed.
    for (const auto& port : ports_) {
        port->Join();
    }
    links_.Close();
    ports_.clear();
}

void PtpipFrontEnd::Accept(size_t camera, std::unique_ptr<TcpConnection> connection) {
    auto link = std::make_unique<PtpipLink>(*this, *cameras_[camera], camera, config_.ackTimeoutMs,
                                            std::move(connection));
    if (link->Start()) {
        static_cast<void>(links_.Add(std::move(link)));
    }
}

std::shared_ptr<PtpipPair> PtpipFrontEnd::NewPair(size_t camera,
                                                  const platform::Ipv4Endpoint& peer) {
    const std::lock_guard lock(pairsMutex_);
    std::erase_if(pairs_, [](const std::weak_ptr<PtpipPair>& pair) { return pair.expired(); });
    // Numbers go from 1 up; 0 is never given, and neither is one still in use after a wrap.
    uint32_t number = lastNumber_;
    const auto inUse = [this](uint32_t candidate) {
        return std::any_of(pairs_.begin(), pairs_.end(), [candidate](const auto& weak) {
            const std::shared_ptr<PtpipPair> pair = weak.lock();
            return pair && pair->Number() == candidate;
        });
    };
    do {
        ++number;
    } while (number == 0 || inUse(number));
    lastNumber_ = number;
    auto pair = std::make_shared<PtpipPair>(camera, number, peer, cameras_[camera]->Backend());
    pairs_.push_back(pair);
    return pair;
}

std::shared_ptr<PtpipPair> PtpipFrontEnd::ClaimPair(size_t camera, uint32_t number,
                                                    const platform::Ipv4Endpoint& peer) {
    const std::lock_guard lock(pairsMutex_);
    for (const auto& weak : pairs_) {
        std::shared_ptr<PtpipPair> pair = weak.lock();
        if (pair && pair->Number() == number && pair->CameraIndex() == camera &&
            SameAddress(pair->Peer(), peer) && pair->ClaimEvents()) {
            return pair;
        }
    }
    return nullptr;
}

}  // namespace zv::server
