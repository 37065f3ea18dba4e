/*
 * Attaches a client to its server and checks that the two versions fit. Open runs the sequence:
 * EnsureServer yields the control block and starts a server where needed, ConnectLines sets up the
 * lines, and the same handshake then runs on the command line and on the event line. The steps are
 * virtual, so a derived channel supplies the transport while the order stays here. LaunchServer
 * decides from the slots of the shared control block, under a named mutex, whether a process must
 * be started.
 */
#include "transport/channel.h"

#include <cstring>
#include <new>
#include <utility>

#include "platform/errors.h"
#include "platform/os_family.h"
#include "platform/process.h"
#include "platform/sync.h"
#include "streams/result.h"
#include "transport/control_block.h"
#include "transport/install.h"
#include "transport/library_log.h"
#include "transport/named_mutex.h"
#include "transport/wire.h"

namespace zv {
namespace {

// Offsets follow from the message layout: size at 0 (4 bytes), type at 4 (1), version at 5 (4),
// identity at 9 (260), status at 269 (4), which ends at 273, kHandshakeSize.
constexpr uint32_t kHandshakeVersionOffset = 5;
constexpr uint32_t kHandshakeStatusOffset = 269;
constexpr uint32_t kHandshakeStatusRefused = 6;

}  // namespace

void HandOverControlBlock(platform::SharedMemory& block, platform::SharedMemoryHandle* holder) {
    if (holder == nullptr) {
        block.Reset();
        return;
    }
    // Takes over the holder's old handle, which is closed on leaving the function, after the new
    // one has been stored.
    const platform::SharedMemory previous(*holder);
    *holder = block.Release();
}

Result CChannel::Open(const LinePair* ids, const char* name,
                      platform::SharedMemoryHandle* controlBlock, Remote remote) {
    // Reset before the name is checked, so even an Open refused for a null name clears the
    // identity and puts the line back in step.
    std::memset(identity_, 0, sizeof identity_);
    commandLineInStep_ = true;
    if (name == nullptr) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    try {
        // An attach names a dozen objects: the runtime folder is checked once for all of them.
        const platform::NamedObjectScope names;
        name_ = name;
        ids_ = ids != nullptr ? *ids : LinePair{};
        platform::SharedMemoryHandle rawControl = nullptr;
        auto result = VX_OK;
        if (remote == Remote::kNo) {
            result = EnsureServer(&ids_, name, &rawControl, kDefaultTimeout);
        }
        // Owns the handle from here on, so that a failure or an exception below closes it; only a
        // full success releases it to the caller.
        platform::SharedMemory control(rawControl);
        if (result != VX_OK) {
            return result;
        }
        result = ConnectLines(&ids_, remote);
        if (result == VX_OK) {
            result = HandshakeCommandLine(remote);
        }
        if (result == VX_OK) {
            result = HandshakeEventLine(remote);
        }
        // A failure may come after the lines were connected, so they are taken down here. Close's
        // result is dropped because the first error is the one to report.
        if (result != VX_OK) {
            (void)Close();
            return result;
        }
        if (controlBlock != nullptr) {
            *controlBlock = control.Release();
        }
        return VX_OK;
    } catch (const std::bad_alloc&) {
        (void)Close();
        return VX_ERR_NO_MEMORY;
    }
}

Result CChannel::Close() {
    return DisconnectLines();
}

Result CChannel::Reserved1(uint32_t, uint32_t, uint32_t) {
    return Result(1);
}

Result CChannel::Reserved2() {
    return Result(1);
}

// The base ignores the line ids and the time-out. The caller's control block handle is replaced
// only when the launch succeeds; on failure it stays as it was.
Result CChannel::EnsureServer(LinePair*, const char* name,
                              platform::SharedMemoryHandle* controlBlock, uint32_t) {
    try {
        platform::SharedMemory block;
        const auto result = LaunchServer(name != nullptr ? name : "", &block);
        if (result == VX_OK) {
            HandOverControlBlock(block, controlBlock);
        }
        return result;
    } catch (const std::bad_alloc&) {
        return VX_ERR_NO_MEMORY;
    }
}

// The block is opened before the mutex is taken, and the mutex guards the reading and resetting of
// its slots. On a failure the local owner closes the block and holder is left alone.
Result CChannel::LaunchServer(const std::string& name, platform::SharedMemory* holder) {
    const std::string blockName = GetControlBlockName(name);
    platform::SharedMemoryHandle rawBlock = nullptr;
    bool existed = false;
    if (blockName.empty() || platform::CreateSharedMemory(blockName, kControlBlockSize, &rawBlock,
                                                          &existed) != platform::kOk) {
        return VX_ERR_COMMUNICATION;
    }
    platform::SharedMemory block(rawBlock);
    controlBlockName_ = blockName;

    CNamedMutex mutex;
    if (!mutex.Open(GetControlMutexName(name))) {
        return VX_ERR_COMMUNICATION;
    }
    CNamedMutexLock lock(mutex, platform::kInfinite);
    if (!lock.held()) {
        return VX_ERR_COMMUNICATION;
    }
    bool start = false;
    bool ok = true;
    ControlBlockView view;
    // After the first failure ok stays false and later writes are skipped, so a single test after
    // the lock covers them all.
    const auto write = [&](uint32_t slot, uint32_t value) {
        ok = ok && view.Write(block.Get(), slot, value) == VX_OK;
    };
    // Clears an error left by an earlier server, in a new block and an existing one alike.
    write(kSlotServerError, 0);
    if (!existed) {
        start = true;
        write(kSlotCreatorKind, kind_);
        write(kSlotServerPort, 0);
        write(kSlotServerMailslotId, 0);
        write(kSlotLineIdAnswer, 0);
    } else {
        // Either slot holding the stopped mark is enough to start a server. Resetting it to 0
        // under the mutex means that the next client to take the mutex no longer finds the mark
        // and does not start a second server.
        for (const uint32_t slot : {kSlotServerPort, kSlotServerMailslotId}) {
            uint32_t value = 0;
            ok = ok && view.Read(block.Get(), slot, &value) == VX_OK;
            if (ok && value == kServerStopped) {
                write(slot, 0);
                start = true;
            }
        }
    }
    // The slots are settled, so the process start and the logging below run without holding up
    // other clients.
    lock.Release();
    view.Forget();
    if (!ok) {
        return VX_ERR_COMMUNICATION;
    }
    if (start) {
        const std::string command = BuildServerCommandLine(name);
        const auto started = platform::StartDetachedProcess(command);
        const auto result = started == platform::kOk ? VX_OK : VX_ERR_SERVER_NOT_STARTED;
        if (const LibraryLog& log = LibraryLog::Get(); log.Wants(result)) {
            std::string text = "launch ";
            text += command;
            text += " result ";
            text += std::to_string(result.value());
            if (started != platform::kOk) {
                text += " (error ";
                text += std::to_string(started.value());
                text += ')';
            }
            log.Write(text);
        }
        if (result != VX_OK) {
            return result;
        }
    }
    if (holder != nullptr) {
        *holder = std::move(block);
    }
    return VX_OK;
}

Result CChannel::HandshakeCommandLine(Remote) {
    return Handshake(false);
}

Result CChannel::HandshakeEventLine(Remote) {
    return Handshake(true);
}

// Sends the client's version and identity on one line and judges the answer. The status in the
// request stays 0 from the array's initialisation. A failed send becomes VX_ERR_COMMUNICATION,
// while a failed receive keeps its own code.
Result CChannel::Handshake(bool eventLine) {
    uint8_t message[kHandshakeSize] = {};
    WireWriter writer(message, sizeof message);
    writer.U32(kHandshakeSize);
    writer.U8(kMessageTypeHandshake);
    writer.U32(kClientVersion);
    if (GetClientIdentity(message + writer.offset()) != VX_OK) {
        return VX_ERR_COMMUNICATION;
    }
    uint32_t size = kHandshakeSize;
    const auto sent = eventLine ? SendEventLine(message, &size, kDefaultTimeout)
                                : SendCommandLine(message, &size, kDefaultTimeout);
    if (sent != VX_OK) {
        return VX_ERR_COMMUNICATION;
    }
    uint8_t answer[kHandshakeSize] = {};
    // The send replaced size with the count sent, so the capacity is set again.
    size = kHandshakeSize;
    const auto received = eventLine ? ReceiveEventLine(answer, &size, kDefaultTimeout)
                                    : ReceiveCommandLine(answer, &size, kDefaultTimeout);
    // A peer that closed after its data has still delivered an answer, so that code is accepted
    // too.
    if (received != VX_OK && received != VX_CLOSED_AFTER_DATA) {
        return received;
    }
    WireReader reader(answer, sizeof answer);
    reader.Seek(kHandshakeStatusOffset);
    const uint32_t status = reader.U32();
    if (status == kHandshakeStatusRefused) {
        return VX_ERR_INCOMPATIBLE_SERVER;
    }
    if (status != 0) {
        return VX_ERR_COMMUNICATION;
    }
    reader.Seek(kHandshakeVersionOffset);
    const uint32_t version = reader.U32();
    // A newer server is accepted and an older one is not: against 0x01000001, 0x01000002 passes
    // and 0x01000000 fails. serverVersion_ is stored only after this test.
    if (version < kClientVersion) {
        return VX_ERR_INCOMPATIBLE_SERVER;
    }
    serverVersion_ = version;
    return VX_OK;
}

std::string CChannel::GetServerName() {
    return kSessionServerName;
}

Result CChannel::Reserved4(uint32_t) {
    return Result(1);
}

// A channel that does not override this cannot be attached: Open gets 1 here, closes and returns
// 1.
Result CChannel::ConnectLines(const LinePair*, Remote) {
    return Result(1);
}

Result CChannel::ReceiveCommandLineInPlace(uint8_t* buffer, uint32_t* size, const uint8_t** message,
                                           uint32_t timeout) {
    *message = buffer;
    return ReceiveCommandLine(buffer, size, timeout);
}

Result CChannel::DisconnectLines() {
    return Result(1);
}

// Built once and then kept, so later calls return VX_OK at once. The family is tested first, so an
// unsupported one fails even if a descriptor exists.
Result CChannel::CreateNullDaclAttributes() {
    const platform::OsFamily family = platform::GetOsFamily();
    if (family == platform::OsFamily::kUnsupported) {
        return VX_ERR_COMMUNICATION;
    }
    if (platform::IsWindows9xFamily(family) || securityAttributes_) {
        return VX_OK;
    }
    platform::SecurityHandle handle = nullptr;
    const auto result = platform::CreateUserOnlySecurity(&handle);
    if (result != platform::kOk) {
        return result == platform::kSecurityOutOfMemory ? VX_ERR_NO_MEMORY : VX_ERR_COMMUNICATION;
    }
    securityAttributes_.Reset(handle);
    return VX_OK;
}

}  // namespace zv
