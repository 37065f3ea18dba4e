/*
 * Turns the server name and port into one IPv4 endpoint and connects the lines to it. ConnectLines
 * picks the endpoint and tries the event line only after the command line is connected.
 * ConnectLine serves either line: it creates the socket, connects it and closes it again on
 * failure.
 */
#include "transport/socket_session_channel.h"

#include <string>

#include "platform/errors.h"
#include "streams/result.h"

namespace zv {

Result CSocketSessionChannel::Open(const LinePair* ids, const char* name,
                                   platform::SharedMemoryHandle* controlBlock, Remote remote) {
    if (name == nullptr && remote == Remote::kNo) {
        name = "";
    }
    return CChannel::Open(ids, name, controlBlock, remote);
}

Result CSocketSessionChannel::EnsureServer(LinePair* ids, const char*,
                                           platform::SharedMemoryHandle*, uint32_t) {
    if (ids == nullptr) {
        return VX_ERR_COMMUNICATION;
    }
    *ids = ids_;
    return VX_OK;
}

Result CSocketSessionChannel::ConnectLines(const LinePair* ids, Remote remote) {
    if (ids == nullptr) {
        return VX_ERR_COMMUNICATION;
    }
    platform::Ipv4Endpoint address;
    if (remote == Remote::kYes) {
        const std::string text = name_ + ":" + std::to_string(ids->command);
        if (platform::ParseIpv4Endpoint(text.c_str(), &address) != platform::kOk) {
            return VX_ERR_COMMUNICATION;
        }
    } else {
        std::string host;
        if (platform::GetOwnHostName(host) != platform::kOk ||
            platform::LookUpHostAddress(host.c_str(), &address) != platform::kOk) {
            return VX_ERR_COMMUNICATION;
        }
        // The port is the low 16 bits: 0x00011388 gives 0x1388, port 5000.
        address.port = static_cast<uint16_t>(ids->command & 0xFFFFu);
    }
    if (ConnectCommandLine(address) != VX_OK) {
        return VX_ERR_COMMUNICATION;
    }
    // A failure here leaves the command line connected, as ConnectLine closes only its own line;
    // DisconnectLines closes both.
    return ConnectEventLine(address);
}

Result CSocketSessionChannel::DisconnectLines() {
    // Both closes run before either result is looked at, so a failed command close does not skip
    // the event line.
    const auto command = CloseCommandLine();
    const auto event = CloseEventLine();
    return command != VX_OK ? command : event;
}

Result CSocketSessionChannel::ConnectEventLine(const platform::Ipv4Endpoint& address) {
    return ConnectLine(eventSocket_, address);
}

Result CSocketSessionChannel::DisconnectEventLine() {
    return CloseEventLine();
}

Result CSocketSessionChannel::ConnectCommandLine(const platform::Ipv4Endpoint& address) {
    return ConnectLine(commandSocket_, address);
}

Result CSocketSessionChannel::ConnectLine(LineSocket*& line,
                                          const platform::Ipv4Endpoint& address) {
    auto connected = CreateLineSocket(line);
    if (connected == VX_OK) {
        // The inner scope gives up this use before the close below, which then need not leave the
        // socket's release to this thread's own holder.
        const LineUse use(*this, line);
        connected = ConnectSocket(use.socket(), address);
    }
    // line refers to one of the two members, so its address tells which one to close.
    if (connected != VX_OK) {
        (void)(&line == &commandSocket_ ? CloseCommandLine() : CloseEventLine());
        return VX_ERR_COMMUNICATION;
    }
    return VX_OK;
}

}  // namespace zv
