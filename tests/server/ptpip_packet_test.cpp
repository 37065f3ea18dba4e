// PTP/IP packets: what an initiator's packets parse to, which ones are refused and why, and the
// exact bytes of every packet the responder builds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hex_bytes.h"
#include "ptpip/packet.h"

namespace zv::server::ptpip {
namespace {

// Feeds packets written as hex to ParseInitiatorPacket, which fills a variant with one alternative
// per packet kind and returns an error code, and compares what the responder's builders produce
// with exact bytes. Each whole packet starts with two little-endian 32-bit numbers: its length,
// counting these eight bytes, and its type. The parser is tried on accepted packets first, then on
// refused ones; the builders follow, with their limits on parameters, payload size and names.
TEST(PtpipPacketTest, ParsesTheInitCommandRequestOfARealInitiator) {
    // As the gphoto2 command-line client sent it from the host "vm".
    const std::vector<uint8_t> bytes =
        Hex("22000000 01000000 3cd518f8bbb99fdca49e587a5a76ee36 76006d000000 00000100");
    InitiatorPacket packet;
    // The length 0x22 is 34: 8 bytes of header, 16 of GUID, 6 for "vm" with its NUL, and 4 of
    // version.
    ASSERT_EQ(ParseInitiatorPacket(bytes, packet), PacketError::kNone);
    // Yields null for another alternative, so a wrong kind fails the check below instead of
    // throwing.
    const auto* request = std::get_if<InitCommandRequest>(&packet);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->guid[0], 0x3c);
    EXPECT_EQ(request->guid[15], 0x36);
    EXPECT_EQ(request->friendlyName, u"vm");
    EXPECT_EQ(request->protocolVersion, kProtocolVersion);
}

TEST(PtpipPacketTest, ParsesEveryKindAnInitiatorSends) {
    // One variant serves every step, and each parse replaces its content. The references taken
    // from it below therefore have to be checked before the next parse.
    InitiatorPacket packet;
    ASSERT_EQ(ParseInitiatorPacket(Hex("0c000000 03000000 07000000"), packet), PacketError::kNone);
    EXPECT_EQ(std::get<InitEventRequest>(packet).connectionNumber, 7u);

    ASSERT_EQ(ParseInitiatorPacket(Hex("12000000 06000000 01000000 0110 05000000"), packet),
              PacketError::kNone);
    const auto& none = std::get<OperationRequest>(packet);
    EXPECT_EQ(none.dataPhase, 1u);
    EXPECT_EQ(none.code, 0x1001);
    EXPECT_EQ(none.transactionId, 5u);
    // The number of parameters follows from the length. A request without any is 18 bytes (header
    // 8, data phase 4, code 2, transaction 4); the next one is 0x26 = 38, which leaves 20 bytes
    // for five.
    EXPECT_EQ(none.numParameters, 0u);

    ASSERT_EQ(ParseInitiatorPacket(Hex("26000000 06000000 02000000 1b10 09000000 01000000 "
                                       "02000000 03000000 04000000 05000000"),
                                   packet),
              PacketError::kNone);
    const auto& five = std::get<OperationRequest>(packet);
    EXPECT_EQ(five.dataPhase, kDataOut);
    EXPECT_EQ(five.code, 0x101B);
    EXPECT_EQ(five.numParameters, 5u);
    EXPECT_EQ(five.parameters, (std::array<uint32_t, 5>{1, 2, 3, 4, 5}));

    ASSERT_EQ(ParseInitiatorPacket(Hex("14000000 09000000 09000000 0001000000000001"), packet),
              PacketError::kNone);
    EXPECT_EQ(std::get<StartData>(packet).transactionId, 9u);
    // Bits set at both ends of the number show that all 64 are read, in the right order.
    EXPECT_EQ(std::get<StartData>(packet).totalLength, 0x0100000000000100u);

    // Held in a variable because the parsed payload points into these bytes; a temporary would be
    // gone before the checks.
    const std::vector<uint8_t> data = Hex("0f000000 0a000000 09000000 aabbcc");
    ASSERT_EQ(ParseInitiatorPacket(data, packet), PacketError::kNone);
    const auto& piece = std::get<DataPiece>(packet);
    EXPECT_EQ(piece.transactionId, 9u);
    EXPECT_FALSE(piece.end);
    ASSERT_EQ(piece.payload.size(), 3u);
    EXPECT_EQ(piece.payload.data(), data.data() + 12);  // a view of the packet, not a copy

    // Type 0x0c marks the last piece of data. It may carry nothing, and then the packet is just
    // its 12 bytes of header and transaction.
    ASSERT_EQ(ParseInitiatorPacket(Hex("0c000000 0c000000 09000000"), packet), PacketError::kNone);
    EXPECT_TRUE(std::get<DataPiece>(packet).end);
    EXPECT_TRUE(std::get<DataPiece>(packet).payload.empty());

    ASSERT_EQ(ParseInitiatorPacket(Hex("0c000000 0b000000 09000000"), packet), PacketError::kNone);
    EXPECT_EQ(std::get<Cancel>(packet).transactionId, 9u);

    ASSERT_EQ(ParseInitiatorPacket(Hex("08000000 0d000000"), packet), PacketError::kNone);
    EXPECT_TRUE(std::holds_alternative<ProbeRequest>(packet));
}

// The header is checked before the length: four bytes that claim 8 are too short, not a mismatch.
// A packet smaller than the fixed part of its kind is too short as well, while one with bytes left
// over, or with a name that does not end properly, has a bad field. In the name without a NUL, the
// version's own zero bytes could pass for one, but then two bytes are left where four are needed.
// The responder's own packets are well formed here and are refused for their type.
TEST(PtpipPacketTest, RefusesMalformedPackets) {
    const struct {
        const char* what;
        const char* hex;
        PacketError error;
    } cases[] = {
        {"nothing", "", PacketError::kTooShort},
        {"a length alone", "08000000", PacketError::kTooShort},
        {"a length above the bytes", "0d000000 0d000000", PacketError::kLengthMismatch},
        {"a length below the bytes", "08000000 0d000000 00", PacketError::kLengthMismatch},
        {"a length below the header", "04000000", PacketError::kTooShort},
        {"an init without its GUID", "10000000 01000000 0001020304050607", PacketError::kTooShort},
        {"an init name without its NUL",
         "22000000 01000000 00000000000000000000000000000000 "
         "76006d006e00 00000100",
         PacketError::kBadField},
        {"an init without its version",
         "1c000000 01000000 00000000000000000000000000000000 "
         "76000000",
         PacketError::kBadField},
        {"an init with bytes after its version",
         "22000000 01000000 "
         "00000000000000000000000000000000 "
         "76000000 00000100 0000",
         PacketError::kBadField},
        {"an init name of an odd size",
         "1f000000 01000000 00000000000000000000000000000000 "
         "7600 00 00000100",
         PacketError::kBadField},
        {"an event init cut short", "0b000000 03000000 070000", PacketError::kTooShort},
        {"an event init too long", "0d000000 03000000 07000000 00", PacketError::kBadField},
        {"a request without its transaction", "0e000000 06000000 01000000 0110",
         PacketError::kTooShort},
        {"a request with six parameters",
         "2a000000 06000000 01000000 0110 00000000 "
         "01000000 02000000 03000000 04000000 05000000 06000000",
         PacketError::kBadField},
        {"a request with half a parameter", "14000000 06000000 01000000 0110 00000000 0100",
         PacketError::kBadField},
        {"a start of data cut short", "13000000 09000000 09000000 00010000000000",
         PacketError::kTooShort},
        {"a start of data too long", "15000000 09000000 09000000 000100000000000000",
         PacketError::kBadField},
        {"data without its transaction", "0b000000 0a000000 090000", PacketError::kTooShort},
        {"a cancel too long", "0d000000 0b000000 09000000 00", PacketError::kBadField},
        {"a probe with a payload", "09000000 0d000000 00", PacketError::kBadField},
        {"an acknowledgement", "08000000 04000000", PacketError::kUnexpectedType},
        {"a response", "0e000000 07000000 0120 00000000", PacketError::kUnexpectedType},
        {"an event", "0e000000 08000000 0240 00000000", PacketError::kUnexpectedType},
        {"a probe response", "08000000 0e000000", PacketError::kUnexpectedType},
        {"type zero", "08000000 00000000", PacketError::kUnexpectedType},
        {"an unknown type", "08000000 ffffffff", PacketError::kUnexpectedType},
    };
    for (const auto& c : cases) {
        InitiatorPacket packet;
        // No row looks at the packet after a refusal, so nothing here promises what it then holds.
        EXPECT_EQ(ParseInitiatorPacket(Hex(c.hex), packet), c.error) << c.what;
    }
}

TEST(PtpipPacketTest, BuildsTheResponderPacketsByteForByte) {
    const Guid guid = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    // The name is written with its NUL, 6 bytes for "VX", giving 8 + 4 + 16 + 6 + 4 = 38 = 0x26.
    EXPECT_EQ(BuildInitCommandAck(3, guid, u"VX"),
              Hex("26000000 02000000 03000000 000102030405060708090a0b0c0d0e0f 560058000000 "
                  "00000100"));
    EXPECT_EQ(BuildInitEventAck(), Hex("08000000 04000000"));
    EXPECT_EQ(BuildInitFail(kFailUnspecified), Hex("0c000000 05000000 03000000"));
    EXPECT_EQ(BuildOperationResponse(0x2001, 5, {}), Hex("0e000000 07000000 0120 05000000"));
    const uint32_t six[] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(BuildOperationResponse(0x2019, 5, std::span(six, 2)),
              Hex("16000000 07000000 1920 05000000 01000000 02000000"));
    // A response holds at most five parameters. The sixth is dropped without an error, and the
    // length counts what is sent: 14 + 5 * 4 = 34 = 0x22.
    EXPECT_EQ(BuildOperationResponse(0x2001, 5, six),
              Hex("22000000 07000000 0120 05000000 01000000 02000000 03000000 04000000 "
                  "05000000"));
    EXPECT_EQ(BuildEvent(0x4002, 0xFFFFFFFF, std::span(six, 1)),
              Hex("12000000 08000000 0240 ffffffff 01000000"));
    // An event stops at three parameters, so the same six values give 14 + 3 * 4 = 26 = 0x1a.
    EXPECT_EQ(BuildEvent(0x4002, 1, six),
              Hex("1a000000 08000000 0240 01000000 01000000 02000000 03000000"));
    // The total is a 64-bit field, so 2^32 bytes can be announced even though a single packet's
    // length has 32 bits.
    EXPECT_EQ(BuildStartData(5, 0x100000000u), Hex("14000000 09000000 05000000 0000000001000000"));
    EXPECT_EQ(BuildProbeResponse(), Hex("08000000 0e000000"));

    std::array<uint8_t, kDataHeaderSize> header{};
    // Fills the caller's buffer with the header alone. The length still counts the payload that is
    // to follow: 12 + 1024 = 1036 = 0x040c.
    ASSERT_TRUE(BuildDataHeader(false, 5, 1024, header));
    EXPECT_EQ(std::vector<uint8_t>(header.begin(), header.end()),
              Hex("0c040000 0a000000 05000000"));
    ASSERT_TRUE(BuildDataHeader(true, 5, 0, header));
    EXPECT_EQ(std::vector<uint8_t>(header.begin(), header.end()),
              Hex("0c000000 0c000000 05000000"));
    // Header and payload together must fit the 32-bit length. A payload of 4294967283 bytes gives
    // exactly 0xFFFFFFFF; one byte more would wrap the length to 0, so the builder returns false.
    EXPECT_TRUE(BuildDataHeader(true, 5, UINT32_MAX - kDataHeaderSize, header));
    EXPECT_FALSE(BuildDataHeader(true, 5, UINT32_MAX - kDataHeaderSize + 1, header));
}

// The version follows the name directly, and a reader finds it by the name's NUL. Were "B" sent
// after an embedded NUL, it would be read as the start of the version. The name is therefore cut
// to "A", and the length is 8 + 4 + 16 + 4 + 4 = 36 = 0x24.
TEST(PtpipPacketTest, AnInitAcknowledgementCarriesTheNameUpToItsNul) {
    const Guid guid{};
    const std::vector<uint8_t> ack = BuildInitCommandAck(1, guid, std::u16string(u"A\0B", 3));
    EXPECT_EQ(ack, Hex("24000000 02000000 01000000 00000000000000000000000000000000 41000000 "
                       "00000100"));
}

}  // namespace
}  // namespace zv::server::ptpip
