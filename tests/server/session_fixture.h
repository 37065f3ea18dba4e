// A fixture for tests that work on an open session of a real server: the client's whole open
// (control line, both session lines, the repeated OpenSession, the event line's registration),
// requests with parameters and data, and the request log the camera writes.
#pragma once

#include <cstring>
#include <deque>
#include <initializer_list>
#include <sstream>
#include <vector>

#include "server_fixture.h"

namespace zv::server_test {

inline constexpr const char* kSessionCamera =
    "[camera]\n"
    "model = VX-100\n"
    "port = usb\\VX100-0001\n";
inline constexpr const char* kSessionCameraName = "VX-100_VX100-0001";

// A request with up to five parameters and outgoing data.
inline Bytes Operation(uint16_t operation, std::initializer_list<uint32_t> parameters,
                       const Bytes& data = {}, uint32_t dataPhase = 5) {
    Bytes message =
        RequestMessage(operation, data, static_cast<uint32_t>(parameters.size()), dataPhase);
    size_t offset = 19;
    for (const uint32_t parameter : parameters) {
        PutU32(message, offset, parameter);
        offset += 4;
    }
    return message;
}

inline Bytes EventReplyMessage(uint32_t code) {
    Bytes reply(13, 0);
    PutU32(reply, 0, 13);
    reply[4] = 1;
    PutU32(reply, 5, code);
    return reply;
}

// A session's two lines on the client's side.
struct OpenRawSession {
    RawLine command;
    RawLine event;
};

class SessionTest : public ServerTest {
  protected:
    void TearDown() override {
        for (OpenRawSession& session : sessions_) {
            session.command.Close();
            session.event.Close();
        }
        ServerTest::TearDown();
    }

    // Starts the server with the camera section and the extra keys, logging to requests.log.
    void StartCamera(const std::string& keys, const std::string& parts = {}) {
        StartServer(std::string(kSessionCamera) + "request-log = requests.log\n" + keys + parts);
    }

    // The client's whole open.
    OpenRawSession& Open() {
        OpenRawSession& session = sessions_.emplace_back();
        if (line_.id == 0) {
            OpenCommandLine(line_);
        }
        Bytes name(256, 0);
        std::memcpy(name.data(), kSessionCameraName, std::strlen(kSessionCameraName));
        Bytes answer;
        EXPECT_TRUE(line_.Exchange(RequestMessage(0x1002, name, 1, 0), answer));
        const uint32_t command = U32At(answer, 46);
        const uint32_t event = U32At(answer, 50);
        EXPECT_TRUE(session.command.Connect(command, 0, 1, false));
        EXPECT_TRUE(session.event.Connect(event, 2, 3, false));
        for (RawLine* line : {&session.command, &session.event}) {
            EXPECT_TRUE(line->Exchange(HandshakeMessage(kSessionCameraName, command), answer));
            EXPECT_EQ(U32At(answer, 269), 0u);
        }
        EXPECT_TRUE(session.command.Exchange(RequestMessage(0x1002, name, 1, 0), answer));
        EXPECT_EQ(U32At(answer, 7), 0u);
        Bytes registration = RequestMessage(0x1002, name, 1, 0);
        PutU32(registration, 35, 1);
        EXPECT_TRUE(session.event.Exchange(registration, answer));
        EXPECT_EQ(U32At(answer, 7), 0u);
        return session;
    }

    // The lines of the request log, those of the open included.
    std::vector<std::string> LogLines() {
        std::ifstream file(root_ / "requests.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    std::deque<OpenRawSession> sessions_;
};

}  // namespace zv::server_test
