// The camera server's PTP/IP face, started standalone with --ptpip and spoken to packet by packet
// over the platform layer's sockets: the two connections' initialisation, operations with their
// data phases in both directions, events and probes, and what it refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "environment.h"
#include "platform/errors.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "platform/time.h"
#include "raw_client.h"
#include "tcp_client.h"

namespace zv::server_test {
namespace {

namespace fs = std::filesystem;

// Limits how long CameraAnswers retries its connects on one port. With kStartAttempts at 3,
// StartServer can spend about 15 seconds on those retries before it gives up.
constexpr uint32_t kWaitMs = 5000;
// Events() returns only after this much silence, so each call costs at least 300 ms. It has to
// stay well above the configured poll-ms of 50, or a file dropped into the storage would not be
// reported in time.
constexpr uint32_t kQuietMs = 300;
constexpr int kStartAttempts = 3;
// The most payload the read test accepts in one data packet, not counting the packet's 12 bytes of
// length, type and transaction.
constexpr uint32_t kMiB = 1024 * 1024;
constexpr uint32_t kStorage = 0x00010001;
// Carried by events that no request of the initiator caused directly, such as a changed property
// or a new object. An event that concludes an operation carries that operation's transaction
// instead.
constexpr uint32_t kNoTransaction = 0xFFFFFFFF;

// Packet types.
enum : uint32_t {
    // These values go on the wire as the second 32-bit field of a packet, so they are fixed by the
    // protocol and must not be renumbered.
    kInitCommandRequest = 1,
    kInitCommandAck = 2,
    kInitEventRequest = 3,
    kInitEventAck = 4,
    kInitFail = 5,
    kOperationRequest = 6,
    kOperationResponse = 7,
    kEvent = 8,
    kStartData = 9,
    kData = 10,
    kCancel = 11,
    kEndData = 12,
    kProbeRequest = 13,
    kProbeResponse = 14,
};

// Low byte first, as the whole protocol is little-endian: 0x1002 becomes 02 10. The casts drop the
// higher bits on purpose.
void PutU16(Bytes& bytes, uint16_t value) {
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

// Low half first, so kStorage (0x00010001) becomes 01 00 01 00.
void PutU32(Bytes& bytes, uint32_t value) {
    PutU16(bytes, static_cast<uint16_t>(value));
    PutU16(bytes, static_cast<uint16_t>(value >> 16));
}

// The length field counts its own 8 bytes of header too: a packet without fields says 8, one with
// six bytes of fields says 14. Malformed lengths therefore cannot be made here; the tests write
// those packets out byte by byte.
Bytes Packet(uint32_t type, const Bytes& fields = {}) {
    Bytes packet;
    PutU32(packet, static_cast<uint32_t>(8 + fields.size()));
    PutU32(packet, type);
    packet.insert(packet.end(), fields.begin(), fields.end());
    return packet;
}

// The name is a run of 16-bit units that only its zero unit ends, unlike PutString, which writes a
// count first. With "test" the packet is 8 + 16 + 10 + 4 = 38 bytes. Each call sends the same
// GUID, so connections differ only by the number the server gives them.
Bytes InitCommand(uint32_t version = 0x00010000) {
    Bytes fields(16, 0xAB);  // the initiator's GUID
    for (const char c : std::string("test")) {
        // Through uint8_t because char may be signed: a negative one would otherwise be widened to
        // a unit of 0xFFxx.
        PutU16(fields, static_cast<uint8_t>(c));
    }
    PutU16(fields, 0);
    PutU32(fields, version);
    return Packet(kInitCommandRequest, fields);
}

// The number is the one from offset 8 of the command connection's acknowledgement; it is what ties
// the two connections together.
Bytes InitEvent(uint32_t number) {
    Bytes fields;
    PutU32(fields, number);
    return Packet(kInitEventRequest, fields);
}

// Without parameters the packet is 18 bytes, and each parameter adds four; their count is not sent
// but follows from the length. The tests pass a dataPhase of 2 when packets of data follow from
// this side, and leave it at 1 otherwise, also when the server sends data.
Bytes Request(uint16_t code, uint32_t transaction, const std::vector<uint32_t>& parameters = {},
              uint32_t dataPhase = 1) {
    Bytes fields;
    PutU32(fields, dataPhase);
    PutU16(fields, code);
    PutU32(fields, transaction);
    for (const uint32_t parameter : parameters) {
        PutU32(fields, parameter);
    }
    return Packet(kOperationRequest, fields);
}

// The length is 64 bits wide, sent as two halves with the low one first: 2.5 MiB goes out as
// 0x00280000 and 0. It is what the sender claims, so tests may pass one that its data does not
// match.
Bytes StartData(uint32_t transaction, uint64_t length) {
    Bytes fields;
    PutU32(fields, transaction);
    PutU32(fields, static_cast<uint32_t>(length));
    PutU32(fields, static_cast<uint32_t>(length >> 32));
    return Packet(kStartData, fields);
}

// The last packet may carry payload as well, so a short data phase is just Start_Data and one
// End_Data. The payload starts at offset 12, which is where Transact cuts received packets.
Bytes DataPacket(bool end, uint32_t transaction, const Bytes& payload) {
    Bytes fields;
    PutU32(fields, transaction);
    fields.insert(fields.end(), payload.begin(), payload.end());
    return Packet(end ? kEndData : kData, fields);
}

Bytes TransactionPacket(uint32_t type, uint32_t transaction) {
    Bytes fields;
    PutU32(fields, transaction);
    return Packet(type, fields);
}

// A PTP string of ASCII text.
void PutString(Bytes& bytes, const std::string& text) {
    // An empty string is a single zero byte, without a terminating unit.
    if (text.empty()) {
        bytes.push_back(0);
        return;
    }
    // The count is in units and includes the terminating zero: "Fine" gives 5 and then ten bytes.
    // As it is one byte, the text may have at most 254 characters.
    bytes.push_back(static_cast<uint8_t>(text.size() + 1));
    for (const char c : text) {
        PutU16(bytes, static_cast<uint8_t>(c));
    }
    PutU16(bytes, 0);
}

// A cursor over a received dataset.
class Reader {
  public:
    // Only a reference is kept, so the bytes must outlive the reader. Callers keep the Outcome in
    // a local variable for that reason, rather than passing the data of a temporary.
    explicit Reader(const Bytes& bytes) : bytes_(bytes) {}
    uint16_t U16() {
        // Past the end a read gives 0 but still moves the cursor, so a dataset that is too short
        // shows up as wrong values and a failing AtEnd() instead of a read outside the bytes.
        const uint16_t value = offset_ + 2 <= bytes_.size() ? U16At(bytes_, offset_) : 0;
        offset_ += 2;
        return value;
    }
    uint32_t U32() {
        const uint32_t value = offset_ + 4 <= bytes_.size() ? U32At(bytes_, offset_) : 0;
        offset_ += 4;
        return value;
    }
    void Skip(size_t count) { offset_ += count; }
    // Reads what PutString writes. The count includes the terminator, which is consumed but left
    // out of the text; a count of 0 gives an empty string and moves on by one byte only.
    std::string String() {
        const size_t count = offset_ < bytes_.size() ? bytes_[offset_] : 0;
        ++offset_;
        std::string text;
        for (size_t i = 0; i < count; ++i) {
            const uint16_t unit = U16();
            if (unit != 0) {
                text.push_back(static_cast<char>(unit));
            }
        }
        return text;
    }
    // A 32-bit count comes first, then that many 16-bit values. The count sizes the vector before
    // any element is read.
    std::vector<uint16_t> U16Array() {
        std::vector<uint16_t> values(U32());
        for (uint16_t& value : values) {
            value = U16();
        }
        return values;
    }
    // Compares for equality, so it fails both when bytes are left over and when a read or skip ran
    // past the end.
    [[nodiscard]] bool AtEnd() const { return offset_ == bytes_.size(); }

  private:
    const Bytes& bytes_;
    size_t offset_ = 0;
};

// What an operation brought: every packet, the data of its data phase, and its response.
struct Outcome {
    // Whole packets with their headers, the response included, so that a test can check how the
    // data was split; the joined payloads are in data.
    std::vector<Bytes> packets;
    // Set by Start_Data alone, which tells an empty data phase from none at all.
    bool hadData = false;
    Bytes data;
    // Stays 0 when no response came, which matches none of the codes the tests expect.
    uint16_t code = 0;
    uint32_t transaction = 0;
    std::vector<uint32_t> parameters;
};

// The responder's name that an Init_Command_Ack carries (ASCII).
std::string NameOf(const Bytes& ack) {
    std::string name;
    // The name starts after 8 bytes of header, 4 of connection number and 16 of GUID. The loop
    // also ends at the end of the packet, so an acknowledgement without a terminator is not read
    // beyond its last byte.
    for (size_t at = 28; at + 2 <= ack.size() && U16At(ack, at) != 0; at += 2) {
        name.push_back(static_cast<char>(U16At(ack, at)));
    }
    return name;
}

// The fields before the name always take 52 bytes: 12 up to and including the size, 30 of zeros,
// and 10 for the last three. HandleOf skips the same 52 bytes in the datasets it receives.
Bytes ObjectInfoDataset(const std::string& name, uint32_t size, uint16_t format = 0x3004) {
    Bytes dataset;
    PutU32(dataset, 0);  // StorageID
    PutU16(dataset, format);
    PutU16(dataset, 0);  // ProtectionStatus
    PutU32(dataset, size);
    dataset.resize(dataset.size() + 2 + 4 * 7, 0);  // thumb and image fields, ParentObject
    PutU16(dataset, 0);                             // AssociationType
    PutU32(dataset, 0);                             // AssociationDesc
    PutU32(dataset, 0);                             // SequenceNumber
    PutString(dataset, name);
    PutString(dataset, "20260101T000000");
    PutString(dataset, "20260101T000000");
    PutString(dataset, "");
    return dataset;
}

// Each test gets its own directory with a copy of the server, its configuration, its runtime
// directory and the camera's storage, so no state passes between tests. Both connections are
// members so that TearDown can close them even after a failed assertion.
class PtpipServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The random part keeps test processes that run at the same time out of each other's
        // directories.
        std::random_device seed;
        root_ = fs::canonical(fs::temp_directory_path()) /
                ("zv-ptpip-" + std::to_string(seed()) + std::to_string(seed()));
        fs::create_directories(root_ / "run");
        fs::permissions(root_ / "run", fs::perms::owner_all, fs::perm_options::replace);
        fs::create_directories(root_ / "store" / "DCIM");
        SetEnvironment("ZIVODIZU_RUNTIME_DIR", (root_ / "run").string());
        uint16_t obtained = 0;
        ASSERT_EQ(platform::StartSocketLibrary(platform::kSocketVersion20, &obtained),
                  platform::kOk);
        // Not reached if the start above failed, since ASSERT_EQ returns from SetUp. TearDown thus
        // stops the library only when there was a start to match.
        socketsStarted_ = true;
    }

    // The order matters: the server counts as idle only once the connections are closed, the port
    // check still needs the socket library, and the directory holds the server's own executable,
    // so it is removed last.
    void TearDown() override {
        command_.Close();
        event_.Close();
        // port_ is 0 when a test failed before it had a server; there is nothing to wait for then.
        if (port_ != 0) {
            // Nothing outlives a test: idle, the server ends and its port refuses connections.
            EXPECT_TRUE(PortClosed(port_));
        }
        if (socketsStarted_) {
            platform::StopSocketLibrary();
        }
        SetEnvironment("ZIVODIZU_RUNTIME_DIR", "");
        // With an error code, a file that cannot be removed does not throw out of TearDown.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    void WriteFile(const std::string& path, const Bytes& bytes) {
        // The stream is a temporary, so it is flushed and closed by the end of the statement and
        // the file is complete when the function returns. Its folder must exist already.
        std::ofstream(root_ / "store" / path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }

    // A file that cannot be opened reads as empty, so comparing with the expected bytes fails
    // rather than throws.
    [[nodiscard]] Bytes ReadFile(const std::string& path) const {
        std::ifstream in(root_ / "store" / path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    // The server with its camera on a free port.
    void StartServer() {
        // The copy puts the executable in the same directory as its configuration and the store
        // folder that the configuration names.
        const fs::path source = ZV_REZORUZO_PATH;
        const fs::path server = root_ / source.filename();
        fs::copy_file(source, server);
        // The tests lean on these values: TearDown on the short idle exit, Events() on the poll
        // interval, and the property test on the start values, the range, the choices and on
        // 0x5001 having no settable line.
        std::ofstream(root_ / "camera_server.cfg") << "idle-exit-ms = 300\n"
                                                      "exit-after-ms = 30000\n"
                                                      "[camera]\n"
                                                      "model = VX-100\n"
                                                      "port = usb\\VX100-0001\n"
                                                      "storage = store\n"
                                                      "poll-ms = 50\n"
                                                      "property = 0x5001 u8 80\n"
                                                      "property = 0x5007 u16 280\n"
                                                      "property-range = 0x5007 140 2200 10\n"
                                                      "property-settable = 0x5007 yes\n"
                                                      "property = 0x5004 str Fine\n"
                                                      "property-enum = 0x5004 Fine Normal\n"
                                                      "property-settable = 0x5004 yes\n";
        // A port found free may be taken by another program before the server listens on it
        // (the server then ends): the server is ours once its acknowledgement names its camera;
        // else another port is tried.
        for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
            port_ = FreePort();
            ASSERT_NE(port_, 0);
            // The path is quoted so that a temporary directory with spaces in its name stays one
            // argument.
            std::string command = '"' + server.string();
            command += "\" --ptpip 127.0.0.1:";
            command += std::to_string(port_);
            ASSERT_EQ(platform::StartDetachedProcess(command), platform::kOk);
            if (CameraAnswers(port_)) {
                // This is a new connection, not the one CameraAnswers used. It is open but not
                // initialised: a test still has to send InitCommand() on it, directly or through
                // Connect().
                ASSERT_EQ(command_.Connect(port_), platform::kOk);
                return;
            }
        }
        // Tells TearDown that no server of ours is running, so it does not wait for a port that
        // may belong to another program.
        port_ = 0;
        FAIL() << "the server does not listen";
    }

    // True once the camera VX-100 answers an initialisation on the port (within kWaitMs).
    static bool CameraAnswers(uint16_t port) {
        const uint32_t start = platform::TickCount();
        // The unsigned difference stays right when the tick counter wraps round to 0 between the
        // two readings.
        while (platform::TickCount() - start < kWaitMs) {
            TcpClient probe;
            if (probe.Connect(port) == platform::kOk) {
                Bytes ack;
                // The first connection that succeeds decides. If something else holds the port,
                // there is no point in retrying, and StartServer moves on to another port.
                return probe.Exchange(InitCommand(), ack) && U32At(ack, 4) == kInitCommandAck &&
                       NameOf(ack) == "VX-100";
            }
            platform::SleepMs(5);
        }
        return false;
    }

    // Both connections initialised; number_ is the one the server gave.
    void Connect() {
        // command_ must be connected already. The command connection goes first because the event
        // connection's request needs the number from its acknowledgement.
        Bytes ack;
        ASSERT_TRUE(command_.Exchange(InitCommand(), ack));
        ASSERT_EQ(U32At(ack, 4), kInitCommandAck);
        number_ = U32At(ack, 8);
        ASSERT_EQ(event_.Connect(port_), platform::kOk);
        Bytes eventAck;
        ASSERT_TRUE(event_.Exchange(InitEvent(number_), eventAck));
        // Comparing the whole packet also shows that the acknowledgement is a bare header of 8
        // bytes.
        ASSERT_EQ(eventAck, Packet(kInitEventAck));
    }

    void OpenSession() {
        // An ASSERT in a called function returns from that function only; the wrapper makes this
        // one stop too, instead of opening a session on half-made connections.
        ASSERT_NO_FATAL_FAILURE(Connect());
        ASSERT_EQ(Transact(Request(0x1002, 0, {1})).code, 0x2001);
    }

    // Sends the request (and the packets of its data phase) and reads the answer to its response.
    Outcome Transact(const Bytes& request, const std::vector<Bytes>& dataPhase = {}) {
        TcpClient& client = command_;
        Outcome outcome;
        // After a failed send nothing more is sent or awaited, so a broken connection is reported
        // at once and not after a receive timeout.
        bool sent = client.Send(request);
        for (const Bytes& packet : dataPhase) {
            sent = sent && client.Send(packet);
        }
        EXPECT_TRUE(sent);
        Bytes packet;
        // Reads until a packet that is not data, which ends the operation. Events are no concern
        // here, since they arrive on the other connection.
        while (sent && client.Receive(packet)) {
            outcome.packets.push_back(packet);
            const uint32_t type = U32At(packet, 4);
            if (type == kStartData) {
                outcome.hadData = true;
            } else if (type == kData || type == kEndData) {
                // Start_Data has added nothing to data, so the payloads simply follow each other.
                // The first 12 bytes are length, type and transaction.
                outcome.data.insert(outcome.data.end(), packet.begin() + 12, packet.end());
            } else {
                EXPECT_EQ(type, kOperationResponse);
                outcome.code = U16At(packet, 8);
                outcome.transaction = U32At(packet, 10);
                // A response has a 16-bit code at 8 and the transaction at 10, so parameters start
                // at 14. Their number follows from the length: a packet of 26 bytes has three.
                for (size_t offset = 14; offset + 4 <= packet.size(); offset += 4) {
                    outcome.parameters.push_back(U32At(packet, offset));
                }
                return outcome;
            }
        }
        // Reached when a send failed or no response could be received. It does not end the test;
        // the caller gets an Outcome whose code is 0.
        ADD_FAILURE() << "no response";
        return outcome;
    }

    // The events that come on the event connection within kQuietMs of each other.
    std::vector<Bytes> Events() {
        // Takes everything that is waiting, including events from operations before the last one.
        // Tests that compare the exact list therefore have to empty it between steps.
        std::vector<Bytes> events;
        Bytes packet;
        while (event_.Receive(packet, kQuietMs)) {
            events.push_back(packet);
        }
        return events;
    }

    static Bytes Event(uint16_t code, uint32_t transaction, const std::vector<uint32_t>& params) {
        Bytes fields;
        PutU16(fields, code);
        PutU32(fields, transaction);
        for (const uint32_t parameter : params) {
            PutU32(fields, parameter);
        }
        return Packet(kEvent, fields);
    }

    // The handle of the object of that name, from the storage's GetObjectHandles and
    // GetObjectInfo.
    uint32_t HandleOf(const std::string& name) {
        const Outcome handles = Transact(Request(0x1007, 90, {kStorage, 0, 0}));
        Reader reader(handles.data);
        const uint32_t count = reader.U32();
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t handle = reader.U32();
            const Outcome info = Transact(Request(0x1008, 91, {handle}));
            Reader fields(info.data);
            // The name follows the fixed part of the dataset; see ObjectInfoDataset for how the 52
            // bytes add up.
            fields.Skip(52);
            if (fields.String() == name) {
                return handle;
            }
        }
        return 0;
    }

    fs::path root_;
    bool socketsStarted_ = false;
    uint16_t port_ = 0;
    // Set by Connect() and replaced each time it runs; it belongs to the current command_
    // connection.
    uint32_t number_ = 0;
    TcpClient command_;
    TcpClient event_;
};

TEST_F(PtpipServerTest, InitialisesBothConnectionsAndTheSession) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    Bytes ack;
    ASSERT_TRUE(command_.Exchange(InitCommand(), ack));
    // Length, type, connection number, the camera's GUID, its name, the protocol version.
    ASSERT_EQ(ack.size(), 8u + 4 + 16 + 14 + 4);
    // For "VX-100" the name takes 14 bytes, six characters and the zero unit, which makes 46 in
    // all.
    EXPECT_EQ(U32At(ack, 0), ack.size());
    EXPECT_EQ(U32At(ack, 4), kInitCommandAck);
    const uint32_t number = U32At(ack, 8);
    EXPECT_NE(number, 0u);
    EXPECT_EQ(NameOf(ack), "VX-100");
    EXPECT_EQ(U32At(ack, ack.size() - 4), 0x00010000u);
    ASSERT_EQ(event_.Connect(port_), platform::kOk);
    Bytes eventAck;
    ASSERT_TRUE(event_.Exchange(InitEvent(number), eventAck));
    EXPECT_EQ(eventAck, Packet(kInitEventAck));

    // A second initiator gets a number of its own and the same GUID.
    TcpClient other;
    ASSERT_EQ(other.Connect(port_), platform::kOk);
    Bytes otherAck;
    ASSERT_TRUE(other.Exchange(InitCommand(), otherAck));
    EXPECT_NE(U32At(otherAck, 8), number);
    // Bytes 12 to 27 are the GUID, between the connection number and the name.
    EXPECT_EQ(Bytes(otherAck.begin() + 12, otherAck.begin() + 28),
              Bytes(ack.begin() + 12, ack.begin() + 28));
    other.Close();

    // Only DeviceInfo and OpenSession before a session; its ID may not be 0.
    EXPECT_EQ(Transact(Request(0x1004, 1)).code, 0x2003);
    const Outcome info = Transact(Request(0x1001, 2));
    EXPECT_EQ(info.code, 0x2001);
    EXPECT_EQ(info.transaction, 2u);
    ASSERT_TRUE(info.hadData);
    // Nothing in the dataset says where a field begins, so the fields are read strictly in order;
    // AtEnd() below confirms that none was added or left out.
    Reader device(info.data);
    EXPECT_EQ(device.U16(), 100);  // StandardVersion
    device.Skip(4 + 2);
    EXPECT_EQ(device.String(), "");
    device.Skip(2);
    EXPECT_EQ(device.U16Array(),
              (std::vector<uint16_t>{0x1001, 0x1002, 0x1003, 0x1004, 0x1005, 0x1006, 0x1007,
                                     0x1008, 0x1009, 0x100A, 0x100B, 0x100C, 0x100D, 0x100E,
                                     0x100F, 0x1012, 0x1014, 0x1015, 0x1016, 0x101B}));
    EXPECT_EQ(device.U16Array(), (std::vector<uint16_t>{0x4002, 0x4006, 0x400D}));
    // The configured properties come in ascending order, though the configuration lists 0x5007
    // before 0x5004; the three from 0xD02E on are not in the configuration.
    EXPECT_EQ(device.U16Array(),
              (std::vector<uint16_t>{0x5001, 0x5004, 0x5007, 0xD02E, 0xD02F, 0xD030}));
    EXPECT_EQ(device.U16Array(), (std::vector<uint16_t>{0x3804}));
    EXPECT_FALSE(device.U16Array().empty());
    EXPECT_EQ(device.String(), "Velmora");
    EXPECT_EQ(device.String(), "VX-100");
    EXPECT_EQ(device.String(), "1.0");
    EXPECT_EQ(device.String(), "");
    EXPECT_TRUE(device.AtEnd());

    EXPECT_EQ(Transact(Request(0x1002, 3, {0})).code, 0x201D);
    EXPECT_EQ(Transact(Request(0x1002, 4, {7})).code, 0x2001);
    const Outcome again = Transact(Request(0x1002, 5, {8}));
    EXPECT_EQ(again.code, 0x201E);
    // A second OpenSession is refused, and the response names the session that is open, 7, not the
    // 8 that was asked for.
    EXPECT_EQ(again.parameters, std::vector<uint32_t>{7});
    const Outcome ids = Transact(Request(0x1004, 6));
    // A count of one and then kStorage, both little-endian.
    EXPECT_EQ(ids.data, (Bytes{1, 0, 0, 0, 1, 0, 1, 0}));
    EXPECT_EQ(Transact(Request(0x1003, 7)).code, 0x2001);
    EXPECT_EQ(Transact(Request(0x1004, 8)).code, 0x2003);
    // 0x9003 is not among the operations listed above, yet the answer is the one for a missing
    // session: that check comes first.
    EXPECT_EQ(Transact(Request(0x9003, 9)).code, 0x2003);
}

TEST_F(PtpipServerTest, ReadsObjectsInDataPacketsOfAtMostAMebibyte) {
    Bytes picture(5 * kMiB / 2);
    for (size_t i = 0; i < picture.size(); ++i) {
        // i * 7 alone repeats every 256 bytes and would make whole mebibytes equal. Adding i / 997
        // shifts the pattern, so swapped or repeated pieces are noticed.
        picture[i] = static_cast<uint8_t>(i * 7 + i / 997);
    }
    // Written before the server starts, so the picture belongs to the storage from the beginning.
    WriteFile("DCIM/PIC0001.JPG", picture);
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ASSERT_NO_FATAL_FAILURE(OpenSession());
    const uint32_t handle = HandleOf("PIC0001.JPG");
    ASSERT_NE(handle, 0u);

    const Outcome info = Transact(Request(0x1008, 10, {handle}));
    Reader fields(info.data);
    EXPECT_EQ(fields.U32(), kStorage);
    EXPECT_EQ(fields.U16(), 0x3801);  // EXIF/JPEG
    EXPECT_EQ(fields.U16(), 0);
    EXPECT_EQ(fields.U32(), picture.size());
    fields.Skip(2 + 4 * 6);
    EXPECT_EQ(fields.U32(), HandleOf("DCIM"));  // ParentObject
    fields.Skip(2 + 4 + 4);
    EXPECT_EQ(fields.String(), "PIC0001.JPG");
    EXPECT_EQ(fields.String().size(), 15u);  // YYYYMMDDThhmmss
    EXPECT_EQ(fields.String().size(), 15u);
    EXPECT_EQ(fields.String(), "");
    EXPECT_TRUE(fields.AtEnd());

    const Outcome whole = Transact(Request(0x1009, 11, {handle}));
    // 2.5 MiB makes Start_Data, two full packets, End_Data with the remaining half, and the
    // response.
    ASSERT_EQ(whole.packets.size(), 5u);
    EXPECT_EQ(whole.packets[0], StartData(11, picture.size()));
    EXPECT_EQ(U32At(whole.packets[1], 4), kData);
    EXPECT_EQ(U32At(whole.packets[1], 8), 11u);
    EXPECT_EQ(whole.packets[1].size(), 12u + kMiB);
    EXPECT_EQ(U32At(whole.packets[2], 4), kData);
    EXPECT_EQ(whole.packets[2].size(), 12u + kMiB);
    EXPECT_EQ(U32At(whole.packets[3], 4), kEndData);
    EXPECT_EQ(whole.packets[3].size(), 12u + kMiB / 2);
    EXPECT_EQ(whole.code, 0x2001);
    EXPECT_TRUE(whole.parameters.empty());
    EXPECT_EQ(whole.data, picture);

    // Parts: as many bytes as asked for, fewer at the end (Parameter1 says how many); none past
    // it.
    const Outcome part = Transact(Request(0x101B, 12, {handle, 1000, 5000}));
    EXPECT_EQ(part.code, 0x2001);
    EXPECT_EQ(part.parameters, std::vector<uint32_t>{5000});
    EXPECT_EQ(part.data, Bytes(picture.begin() + 1000, picture.begin() + 6000));
    const auto size = static_cast<uint32_t>(picture.size());
    // Asks for 4 MiB from ten bytes before the end; the answer is those ten bytes and a count of
    // 10, not an error.
    const Outcome tail = Transact(Request(0x101B, 13, {handle, size - 10, 4 * kMiB}));
    EXPECT_EQ(tail.parameters, std::vector<uint32_t>{10});
    EXPECT_EQ(tail.data, Bytes(picture.end() - 10, picture.end()));
    // An offset beyond the end is refused with a response alone, without an empty data phase
    // before it.
    const Outcome past = Transact(Request(0x101B, 14, {handle, size + 1, 1}));
    EXPECT_EQ(past.code, 0x201D);
    EXPECT_FALSE(past.hadData);
    // No part leaves the object open: it can be deleted at once.
    EXPECT_EQ(Transact(Request(0x100B, 15, {handle, 0})).code, 0x2001);
    EXPECT_FALSE(fs::exists(root_ / "store" / "DCIM" / "PIC0001.JPG"));
    // The handle is dead once its object is deleted; it is not looked up by name again.
    EXPECT_EQ(Transact(Request(0x1009, 16, {handle})).code, 0x2009);

    const Outcome storage = Transact(Request(0x1005, 17, {kStorage}));
    Reader store(storage.data);
    EXPECT_EQ(store.U16(), 0x0003);
    EXPECT_EQ(store.U16(), 0x0002);
    EXPECT_EQ(store.U16(), 0x0000);
    store.Skip(8 + 8 + 4);
    EXPECT_EQ(store.String(), "store");
    EXPECT_EQ(store.String(), "");
    EXPECT_TRUE(store.AtEnd());
    EXPECT_EQ(Transact(Request(0x1005, 18, {0x00020001})).code, 0x2008);
    EXPECT_EQ(Transact(Request(0x1006, 19, {kStorage, 0, 0xFFFFFFFF})).parameters,
              std::vector<uint32_t>{1});  // DCIM
}

TEST_F(PtpipServerTest, ReceivesAnUploadPieceByPiece) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ASSERT_NO_FATAL_FAILURE(OpenSession());
    const Bytes dataset = ObjectInfoDataset("up.txt", 10);
    // An upload takes two operations: the dataset announces the object and yields its handle, then
    // SendObject brings the bytes. SendObject names no handle, so it belongs to the announcement
    // before it.
    const Outcome announced =
        Transact(Request(0x100C, 20, {0, 0}, 2),
                 {StartData(20, dataset.size()), DataPacket(true, 20, dataset)});
    EXPECT_EQ(announced.code, 0x2001);
    ASSERT_EQ(announced.parameters.size(), 3u);
    EXPECT_EQ(announced.parameters[0], kStorage);
    EXPECT_EQ(announced.parameters[1], 0u);
    EXPECT_NE(announced.parameters[2], 0u);
    // Pieces of 4, 0, 3 and 3 bytes make up the ten announced. The empty one in the middle must
    // not be taken for the end.
    const Outcome sent = Transact(
        Request(0x100D, 21, {}, 2),
        {StartData(21, 10), DataPacket(false, 21, {'0', '1', '2', '3'}), DataPacket(false, 21, {}),
         DataPacket(false, 21, {'4', '5', '6'}), DataPacket(true, 21, {'7', '8', '9'})});
    EXPECT_EQ(sent.code, 0x2001);
    EXPECT_FALSE(sent.hadData);
    EXPECT_EQ(ReadFile("up.txt"), (Bytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));
    EXPECT_EQ(HandleOf("up.txt"), announced.parameters[2]);

    // Fewer bytes than announced (Start_Data and the dataset agree): nothing stays.
    const Bytes short_ = ObjectInfoDataset("short.txt", 10);
    ASSERT_EQ(Transact(Request(0x100C, 22, {0, 0}, 2),
                       {StartData(22, short_.size()), DataPacket(true, 22, short_)})
                  .code,
              0x2001);
    // Here the data phase is complete in itself, six bytes said and six sent; it falls short of
    // the 10 in the dataset.
    EXPECT_EQ(
        Transact(Request(0x100D, 23, {}, 2), {StartData(23, 6), DataPacket(true, 23, Bytes(6))})
            .code,
        0x2007);
    EXPECT_FALSE(fs::exists(root_ / "store" / "short.txt"));
    // A SendObject without an announcement, or whose data phase was cut short.
    EXPECT_EQ(
        Transact(Request(0x100D, 24, {}, 2), {StartData(24, 1), DataPacket(true, 24, {1})}).code,
        0x2015);
    ASSERT_EQ(Transact(Request(0x100C, 25, {0, 0}, 2),
                       {StartData(25, short_.size()), DataPacket(true, 25, short_)})
                  .code,
              0x2001);
    EXPECT_EQ(
        Transact(Request(0x100D, 26, {}, 2), {StartData(26, 10), DataPacket(true, 26, Bytes(4))})
            .code,
        0x2007);
    EXPECT_FALSE(fs::exists(root_ / "store" / "short.txt"));

    // More than announced.
    ASSERT_EQ(Transact(Request(0x100C, 32, {0, 0}, 2),
                       {StartData(32, short_.size()), DataPacket(true, 32, short_)})
                  .code,
              0x2001);
    EXPECT_EQ(
        Transact(Request(0x100D, 33, {}, 2), {StartData(33, 12), DataPacket(false, 33, Bytes(8)),
                                              DataPacket(true, 33, Bytes(4))})
            .code,
        0x201D);
    EXPECT_FALSE(fs::exists(root_ / "store" / "short.txt"));

    // Cancelled in the middle of its data: nothing stays, and the next operation is answered.
    ASSERT_EQ(Transact(Request(0x100C, 27, {0, 0}, 2),
                       {StartData(27, short_.size()), DataPacket(true, 27, short_)})
                  .code,
              0x2001);
    const Outcome cancelled = Transact(
        Request(0x100D, 28, {}, 2),
        {StartData(28, 10), DataPacket(false, 28, Bytes(4)), TransactionPacket(kCancel, 28)});
    // The cancelled operation still gets a response, with its own transaction, so the initiator is
    // not left waiting for one.
    EXPECT_EQ(cancelled.code, 0x201F);
    EXPECT_EQ(cancelled.transaction, 28u);
    EXPECT_FALSE(fs::exists(root_ / "store" / "short.txt"));
    EXPECT_EQ(Transact(Request(0x1004, 29)).code, 0x2001);

    // A dataset that is not one, and a folder (made at once).
    const Bytes broken(dataset.begin(), dataset.end() - 1);
    EXPECT_EQ(Transact(Request(0x100C, 30, {0, 0}, 2),
                       {StartData(30, broken.size()), DataPacket(true, 30, broken)})
                  .code,
              0x201D);
    // A folder has no content to send, so the announcement alone creates it and no SendObject
    // follows.
    const Bytes folder = ObjectInfoDataset("NEW", 0, 0x3001);
    EXPECT_EQ(Transact(Request(0x100C, 31, {0, 0}, 2),
                       {StartData(31, folder.size()), DataPacket(true, 31, folder)})
                  .code,
              0x2001);
    EXPECT_TRUE(fs::is_directory(root_ / "store" / "NEW"));
}

TEST_F(PtpipServerTest, DescribesAndSetsPropertiesAndTellsTheirChanges) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ASSERT_NO_FATAL_FAILURE(OpenSession());
    // After the code and type come the settable flag and twice 280 (0x0118), as default and as
    // current value, then the range from the configuration: 140, 2200 and a step of 10.
    EXPECT_EQ(Transact(Request(0x1014, 40, {0x5007})).data,
              (Bytes{0x07, 0x50, 0x04, 0x00, 0x01, 0x18, 0x01, 0x18, 0x01, 0x01, 0x8C, 0x00, 0x98,
                     0x08, 0x0A, 0x00}));
    Bytes fine;
    PutString(fine, "Fine");
    Bytes normal;
    PutString(normal, "Normal");
    Bytes desc = {0x04, 0x50, 0xFF, 0xFF, 0x01};
    // Twice the same text: nothing has been set yet, so the default and the current value are
    // equal.
    for (const Bytes* value : {&fine, &fine}) {
        desc.insert(desc.end(), value->begin(), value->end());
    }
    desc.insert(desc.end(), {0x02, 0x02, 0x00});
    desc.insert(desc.end(), fine.begin(), fine.end());
    desc.insert(desc.end(), normal.begin(), normal.end());
    EXPECT_EQ(Transact(Request(0x1014, 41, {0x5004})).data, desc);
    EXPECT_EQ(Transact(Request(0x1015, 42, {0x5001})).data, Bytes{80});

    const auto set = [this](uint32_t transaction, uint32_t code, const Bytes& value) {
        return Transact(
                   Request(0x1016, transaction, {code}, 2),
                   {StartData(transaction, value.size()), DataPacket(true, transaction, value)})
            .code;
    };
    // 560 is 140 plus 42 steps of 10, so it lies on the range.
    EXPECT_EQ(set(43, 0x5007, {0x30, 0x02}), 0x2001);  // 560
    // Also empties the event connection, so that the next comparison sees only the event of the
    // next change.
    EXPECT_EQ(Events(), std::vector<Bytes>{Event(0x4006, kNoTransaction, {0x5007})});
    EXPECT_EQ(Transact(Request(0x1015, 44, {0x5007})).data, (Bytes{0x30, 0x02}));
    EXPECT_EQ(set(45, 0x5004, normal), 0x2001);
    EXPECT_EQ(Events(), std::vector<Bytes>{Event(0x4006, kNoTransaction, {0x5004})});
    EXPECT_EQ(Transact(Request(0x1015, 46, {0x5004})).data, normal);

    // 561 is within 140 to 2200 but 421 above the start, which is no multiple of 10.
    EXPECT_EQ(set(47, 0x5007, {0x31, 0x02}), 0x201C);  // not on the range's steps
    // A value of the wrong size, one or three bytes for a 16-bit property, has a code of its own,
    // apart from that for a value not allowed.
    EXPECT_EQ(set(48, 0x5007, {0x30}), 0x201B);
    EXPECT_EQ(set(49, 0x5007, {0x30, 0x02, 0x00}), 0x201B);
    Bytes other;
    PutString(other, "Raw");
    EXPECT_EQ(set(50, 0x5004, other), 0x201C);
    EXPECT_EQ(set(51, 0x5001, {50}), 0x200F);
    EXPECT_EQ(set(52, 0x5003, {0}), 0x200A);
    // Cut to 16 bits this would be 0x5007, a property that exists. The whole 32-bit parameter has
    // to be compared.
    EXPECT_EQ(Transact(Request(0x1014, 53, {0x15007})).code, 0x200A);
    // None of the refused settings may have been announced as a change.
    EXPECT_TRUE(Events().empty());
}

TEST_F(PtpipServerTest, TellsOfCapturesAndOfObjectsThatAppear) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ASSERT_NO_FATAL_FAILURE(OpenSession());
    const Outcome captured = Transact(Request(0x100E, 60, {0, 0}));
    EXPECT_EQ(captured.code, 0x2001);
    const uint32_t handle = HandleOf("CAPT0001.BMP");
    ASSERT_NE(handle, 0u);
    // The new object is told of before the capture's completion, and only the completion carries
    // the transaction of the request, 60. The operations of HandleOf ran in between without
    // disturbing the waiting events.
    EXPECT_EQ(Events(),
              (std::vector<Bytes>{Event(0x4002, kNoTransaction, {handle}), Event(0x400D, 60, {})}));
    WriteFile("dropped.txt", {'x'});
    // Nobody tells the server about this file; it has to find it by polling, and report it once.
    const std::vector<Bytes> appeared = Events();
    ASSERT_EQ(appeared.size(), 1u);
    EXPECT_EQ(appeared[0], Event(0x4002, kNoTransaction, {HandleOf("dropped.txt")}));
}

TEST_F(PtpipServerTest, AnswersProbesOnBothConnections) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    // Connect() and not OpenSession(): probes are answered without a session.
    ASSERT_NO_FATAL_FAILURE(Connect());
    for (TcpClient* connection : {&command_, &event_}) {
        Bytes answer;
        ASSERT_TRUE(connection->Exchange(Packet(kProbeRequest), answer));
        EXPECT_EQ(answer, Packet(kProbeResponse));
    }
    // A cancel that names nothing in progress changes nothing.
    ASSERT_TRUE(command_.Send(TransactionPacket(kCancel, 5)));
    ASSERT_TRUE(event_.Send(TransactionPacket(kCancel, 5)));
    // Transact reads the next packet on the connection, so this also shows that the cancel brought
    // no answer of its own.
    EXPECT_EQ(Transact(Request(0x1002, 0, {1})).code, 0x2001);
}

TEST_F(PtpipServerTest, RefusesInitialisationsThatAreNotTheProtocols) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    const Bytes fail1 = Packet(kInitFail, {1, 0, 0, 0});
    Bytes answer;
    // An event connection for a number never given, or given to a command connection that has
    // its event connection already.
    ASSERT_EQ(event_.Connect(port_), platform::kOk);
    ASSERT_TRUE(event_.Exchange(InitEvent(77), answer));
    EXPECT_EQ(answer, fail1);
    EXPECT_TRUE(event_.Ended());
    // event_ is connected anew here; command_ has been open since StartServer and was not affected
    // by the refusal.
    ASSERT_NO_FATAL_FAILURE(Connect());
    TcpClient second;
    ASSERT_EQ(second.Connect(port_), platform::kOk);
    ASSERT_TRUE(second.Exchange(InitEvent(number_), answer));
    EXPECT_EQ(answer, fail1);
    EXPECT_TRUE(second.Ended());

    // Another major version of the protocol.
    ASSERT_EQ(second.Connect(port_), platform::kOk);
    // The major version is the upper half, here 2 instead of 1. The refusal gives the reason 3,
    // where an unusable connection number gives 1.
    ASSERT_TRUE(second.Exchange(InitCommand(0x00020000), answer));
    EXPECT_EQ(answer, Packet(kInitFail, {3, 0, 0, 0}));
    EXPECT_TRUE(second.Ended());
    // Anything else first ends the connection unanswered.
    for (const Bytes& first : {Request(0x1002, 0, {1}), Packet(kProbeRequest),
                               Packet(kInitEventAck), Bytes{4, 0, 0, 0, 1, 0, 0, 0}}) {
        ASSERT_EQ(second.Connect(port_), platform::kOk);
        ASSERT_TRUE(second.Send(first));
        EXPECT_TRUE(second.Ended());
    }
    // The first connection was not disturbed.
    EXPECT_EQ(Transact(Request(0x1002, 0, {1})).code, 0x2001);
}

TEST_F(PtpipServerTest, EndsBothConnectionsAndTheSessionAtMalformedInput) {
    // Every case gets new connections and a new session. The packets before the last are valid and
    // only lead up to the state in which the last one is wrong.
    const struct {
        const char* what;
        std::vector<Bytes> packets;
    } cases[] = {
        {"a length below a header", {Bytes{7, 0, 0, 0, 6, 0, 0}}},
        {"an unknown type", {Packet(99)}},
        {"a type of the responder", {Packet(kOperationResponse, Bytes(6))}},
        {"a request with six parameters", {Request(0x1004, 1, {1, 2, 3, 4, 5, 6})}},
        {"data without a request", {StartData(1, 1)}},
        {"a request before the last one's data",
         {Request(0x1016, 1, {0x5007}, 2), Request(0x1004, 2)}},
        {"data of another transaction", {Request(0x1016, 1, {0x5007}, 2), StartData(2, 2)}},
        {"more data than announced",
         {Request(0x1016, 1, {0x5007}, 2), StartData(1, 2), DataPacket(false, 1, {1, 2, 3})}},
        {"data before its start", {Request(0x1016, 1, {0x5007}, 2), DataPacket(true, 1, {1, 2})}},
        {"an initialisation again", {InitCommand()}},
    };
    ASSERT_NO_FATAL_FAILURE(StartServer());
    for (const auto& c : cases) {
        ASSERT_EQ(command_.Connect(port_), platform::kOk) << c.what;
        ASSERT_NO_FATAL_FAILURE(OpenSession()) << c.what;
        for (const Bytes& packet : c.packets) {
            ASSERT_TRUE(command_.Send(packet)) << c.what;
        }
        EXPECT_TRUE(command_.Ended()) << c.what;
        // The event connection has received nothing wrong; it ends because it belongs to the same
        // initiator as the command connection.
        EXPECT_TRUE(event_.Ended()) << c.what;
    }
    // The server goes on, and the sessions ended with their connections: an upload in progress
    // leaves nothing.
    ASSERT_EQ(command_.Connect(port_), platform::kOk);
    ASSERT_NO_FATAL_FAILURE(OpenSession());
    const Bytes dataset = ObjectInfoDataset("cut.txt", 10);
    ASSERT_EQ(Transact(Request(0x100C, 1, {0, 0}, 2),
                       {StartData(1, dataset.size()), DataPacket(true, 1, dataset)})
                  .code,
              0x2001);
    ASSERT_TRUE(command_.Send(Request(0x100D, 2, {}, 2)));
    ASSERT_TRUE(command_.Send(StartData(2, 10)));
    ASSERT_TRUE(command_.Send(DataPacket(false, 2, Bytes(4))));
    command_.Close();
    // Waiting for this shows that the server has noticed the closed command connection before the
    // next one is made.
    EXPECT_TRUE(event_.Ended());
    ASSERT_EQ(command_.Connect(port_), platform::kOk);
    ASSERT_NO_FATAL_FAILURE(OpenSession());
    // Neither listed as an object nor left as a file, although four of its ten bytes had been
    // sent.
    EXPECT_EQ(HandleOf("cut.txt"), 0u);
    EXPECT_FALSE(fs::exists(root_ / "store" / "cut.txt"));
}

}  // namespace
}  // namespace zv::server_test
