// The mailslot channel of one open session.
//
// It never starts a server: it attaches to the two line ids that the server returned in its
// open-session response, carries operations on the command line and events with their
// acknowledgements on the event line, and both lines handshake.
#pragma once

#include <cstdint>

#include "streams/result.h"
#include "transport/mailslot_channel.h"

namespace zv {

class CMailslotSessionChannel : public CMailslotChannel {
  public:
    CMailslotSessionChannel() = default;

    // remote 0: a null name counts as empty; remote nonzero: a null name gives 96.
    Result Open(const LinePair* ids, const char* name, platform::SharedMemoryHandle* controlBlock,
                Remote remote) override;
    // Reports the ids that Open was given: no launch, no control block.
    Result EnsureServer(LinePair* ids, const char* name, platform::SharedMemoryHandle* controlBlock,
                        uint32_t timeout) override;
    // Connects the command line, then the event line (ConnectEventLine); a failed event line
    // closes the command line again. 0 or 2.
    Result ConnectLines(const LinePair* ids, Remote remote) override;
    // Closes the command line, then DisconnectEventLine: 0.
    Result DisconnectLines() override;

    // Connects the event line with id: 0 or 2.
    virtual Result ConnectEventLine(uint32_t id);
    // Closes the event line: 0.
    virtual Result DisconnectEventLine();

  protected:
    // Creates the library's mailslot of readKind and opens the server's of writeKind, both of
    // line id; a failure closes what was made. 0 or 2.
    [[nodiscard]] Result ConnectLine(uint32_t readKind, MailslotEndpoint& read, uint32_t writeKind,
                                     MailslotEndpoint& write, MailslotEndpoint& otherRead,
                                     uint32_t id);
};

}  // namespace zv
