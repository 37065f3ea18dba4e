/*
 * Attaches to a server's lines by ids that are already known. EnsureServer hands back the stored
 * ids, and ConnectLines takes a pair of ids and builds each line as a read and a write endpoint. A
 * failure part-way closes what was connected before it. The event line steps are virtual, so a
 * derived class can do without that line.
 */
#include "transport/mailslot_session_channel.h"

#include "streams/result.h"

namespace zv {

Result CMailslotSessionChannel::Open(const LinePair* ids, const char* name,
                                     platform::SharedMemoryHandle* controlBlock, Remote remote) {
    if (name == nullptr && remote == Remote::kNo) {
        name = "";
    }
    return CChannel::Open(ids, name, controlBlock, remote);
}

Result CMailslotSessionChannel::EnsureServer(LinePair* ids, const char*,
                                             platform::SharedMemoryHandle*, uint32_t) {
    if (ids == nullptr) {
        return VX_ERR_COMMUNICATION;
    }
    *ids = ids_;
    return VX_OK;
}

Result CMailslotSessionChannel::ConnectLine(uint32_t readKind, MailslotEndpoint& read,
                                            uint32_t writeKind, MailslotEndpoint& write,
                                            MailslotEndpoint& otherRead, uint32_t id) {
    if (CreateOwnMailslot(readKind, read, id) != VX_OK) {
        return VX_ERR_COMMUNICATION;
    }
    // The null holder means that a stopped server is not relaunched during this wait.
    if (OpenPeerMailslot(writeKind, id, write, nullptr, kDefaultTimeout) != VX_OK) {
        // Passing otherRead also clears the other line's copy when both lines share this handle.
        ClosePair(read, &otherRead);
        return VX_ERR_COMMUNICATION;
    }
    return VX_OK;
}

Result CMailslotSessionChannel::ConnectLines(const LinePair* ids, Remote) {
    if (ids == nullptr) {
        return VX_ERR_COMMUNICATION;
    }
    const LinePair wanted = *ids;
    if (ConnectLine(kMailslotCommandResponses, commandRead_, kMailslotCommandRequests,
                    commandWrite_, eventRead_, wanted.command) != VX_OK) {
        return VX_ERR_COMMUNICATION;
    }
    // In the control channel this succeeds at once and leaves just the command line connected.
    if (ConnectEventLine(wanted.event) != VX_OK) {
        CloseCommandLine();
        return VX_ERR_COMMUNICATION;
    }
    return VX_OK;
}

Result CMailslotSessionChannel::DisconnectLines() {
    CloseCommandLine();
    return DisconnectEventLine();
}

Result CMailslotSessionChannel::ConnectEventLine(uint32_t id) {
    return ConnectLine(kMailslotEvents, eventRead_, kMailslotEventReplies, eventWrite_,
                       commandRead_, id);
}

Result CMailslotSessionChannel::DisconnectEventLine() {
    CloseEventLine();
    return VX_OK;
}

}  // namespace zv
