/*
 * Finds the process that owns the peer's end of a TCP connection and compares its user with this
 * process's. OwningProcess looks the connection up in the system's table, UserOfProcess reads the
 * user record of a process's token, and UserOfPeer compares the two SIDs. A step that fails ends
 * in kUnknown with its error, so the comparison is made only when both records were read.
 */
#include "host/peer_user.h"

#include <cstring>
#include <vector>

#include "platform/errors.h"
#include "platform/win32/windows_shim.h"
// After windows.h.
#include <iphlpapi.h>

namespace zv::server::host {
namespace {

// Attempts at reading the connection table, which may grow between asking its size and reading.
constexpr int kTableAttempts = 4;

// A TCP connection table row's port: the port in network order in the low 16 bits.
bool SamePort(DWORD rowPort, uint16_t port) {
    // The upper 16 bits of the row's field may hold anything and are masked off. Port 8080 is
    // 0x1F90 and stands in the row as 0x901F, which is what htons gives.
    return (rowPort & 0xFFFFu) == htons(port);
}

// Both sides hold the address in network order, so the bytes are compared without swapping.
bool SameAddress(DWORD rowAddress, const platform::Ipv4Endpoint& endpoint) {
    DWORD address = 0;
    std::memcpy(&address, endpoint.address, sizeof address);
    return rowAddress == address;
}

// The process that owns the connection whose local end is peer and remote end local.
platform::Error OwningProcess(const platform::Ipv4Endpoint& peer,
                              const platform::Ipv4Endpoint& local, DWORD& process) {
    std::vector<DWORD> table;  // DWORDs: the table's alignment
    DWORD size = 0;
    DWORD status = ERROR_INSUFFICIENT_BUFFER;
    for (int attempt = 0; attempt < kTableAttempts && status == ERROR_INSUFFICIENT_BUFFER;
         ++attempt) {
        // The first pass offers a single DWORD, and the call answers with the size it needs. If
        // that is 100 bytes, the next pass offers 26 DWORDs, or 104 bytes. When the table has
        // grown meanwhile, the call asks for more and the loop goes round again.
        table.resize(size / sizeof(DWORD) + 1);
        size = static_cast<DWORD>(table.size() * sizeof(DWORD));
        status = GetExtendedTcpTable(table.data(), &size, FALSE, AF_INET,
                                     TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
    }
    // Also taken when the table was still too small at the last attempt.
    if (status != NO_ERROR) {
        return platform::Error(status);
    }
    const auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.data());
    for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
        const MIB_TCPROW_OWNER_PID& row = rows->table[i];
        // A connection within this host has two rows, one for each end. The peer must be the local
        // side here; the row with the sides exchanged belongs to this server.
        if (SameAddress(row.dwLocalAddr, peer) && SamePort(row.dwLocalPort, peer.port) &&
            SameAddress(row.dwRemoteAddr, local) && SamePort(row.dwRemotePort, local.port)) {
            process = row.dwOwningPid;
            return platform::kOk;
        }
    }
    return platform::kErrorFileNotFound;
}

// The user record (TOKEN_USER) of the process's token.
platform::Error UserOfProcess(HANDLE process, std::vector<DWORD>& user) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) {
        return platform::Error(GetLastError());
    }
    DWORD size = 0;
    // Meant to fail: with no buffer it only stores the needed size. If it gives none, the buffer
    // below is one DWORD and the second call reports the error.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    // Rounded up to whole DWORDs. The buffer holds the SID as well as TOKEN_USER, whose Sid
    // pointer leads into it, so the vector must stay alive and unchanged while the SID is used.
    user.resize(size / sizeof(DWORD) + 1);
    const BOOL read = GetTokenInformation(token, TokenUser, user.data(),
                                          static_cast<DWORD>(user.size() * sizeof(DWORD)), &size);
    // Taken before CloseHandle, which may change the last error.
    const platform::Error error = read ? platform::kOk : platform::Error(GetLastError());
    CloseHandle(token);
    return error;
}

}  // namespace

PeerUser UserOfPeer(const platform::Ipv4Endpoint& peer, const platform::Ipv4Endpoint& local,
                    platform::Error& error) {
    DWORD id = 0;
    error = OwningProcess(peer, local, id);
    if (error != platform::kOk) {
        return PeerUser::kUnknown;
    }
    // The limited query right is enough for OpenProcessToken, and is granted for processes that
    // refuse the full one.
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (process == nullptr) {
        error = platform::Error(GetLastError());
        return PeerUser::kUnknown;
    }
    std::vector<DWORD> theirs;
    error = UserOfProcess(process, theirs);
    CloseHandle(process);
    std::vector<DWORD> ours;
    if (error == platform::kOk) {
        // GetCurrentProcess gives a pseudo handle, which needs no CloseHandle.
        error = UserOfProcess(GetCurrentProcess(), ours);
    }
    if (error != platform::kOk) {
        return PeerUser::kUnknown;
    }
    const auto* their = reinterpret_cast<const TOKEN_USER*>(theirs.data());
    const auto* our = reinterpret_cast<const TOKEN_USER*>(ours.data());
    // SIDs vary in length and lie behind pointers, so EqualSid compares them; comparing the
    // pointers would never match.
    return EqualSid(their->User.Sid, our->User.Sid) ? PeerUser::kOwn : PeerUser::kOther;
}

}  // namespace zv::server::host
