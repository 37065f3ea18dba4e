// The operation methods of the client object whose answers carry data, on an open session whose
// command line answers from the input: records and datasets into the caller's records, streams
// and buffers, chunked reads, property descriptions and values, the descriptor block.
//
// Input: u8 the session's maxIncomingDataSize (0-255: 16 << (n % 13)), u8 number of operations
// (at most 4), per operation u8 which (see kOperations) and u32 its argument, then one record per
// message from the server.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "client/ptp_client.h"
#include "module/settings.h"
#include "support/fuzz_client.h"
#include "support/fuzz_input.h"
#include "support/fuzz_session.h"
#include "support/fuzz_stream.h"
#include "zivodizu/codes.h"
#include "zivodizu/records.h"

namespace {

using namespace zv;

using Operation = uint32_t (*)(CPTPClient& client, SessionHandle session, uint32_t argument);

// A caller's buffer of the given size, for the methods that fill one.
struct Buffer {
    // The extra byte keeps data() non-null when size is 0, and the vector starts out zero-filled.
    explicit Buffer(uint32_t size) : bytes(size + 1) {}
    std::vector<uint8_t> bytes;
    [[nodiscard]] void* data() { return bytes.data(); }
};

// Sizes taken from the input are remainders by this value, so they run from 0 to 4095; only the
// zero-filled property value uses the full 4096.
constexpr uint32_t kMaxBuffer = 4096;

// An input selects an entry by its position, so inserting, removing or reordering entries changes
// what stored inputs do. Each entry cuts its parameters out of the one 32-bit argument, and its
// streams and buffers live on the stack until the client's method has returned.
const Operation kOperations[] = {
    [](CPTPClient& client, SessionHandle session, uint32_t argument) {
        OperationRequest request{};
        request.OperationCode = 0x1001;
        request.DataPhase = DATA_IN;
        // The capacity counts only the data behind the response record, so the buffer is allocated
        // with room for both. An argument of 5000 gives a capacity of 904.
        const uint32_t capacity = argument % kMaxBuffer;
        Buffer response(sizeof(OperationResponse) + capacity);
        uint32_t received = 0;
        return client.ExecuteOperation(session, &request, 0,
                                       static_cast<OperationResponse*>(response.data()), capacity,
                                       &received);
    },
    [](CPTPClient& client, SessionHandle session, uint32_t) {
        fuzz::FuzzStream stream;
        return client.GetDeviceInfo(session, stream.table());
    },
    [](CPTPClient& client, SessionHandle session, uint32_t) {
        fuzz::FuzzStream stream;
        return client.GetStorageIDs(session, stream.table());
    },
    [](CPTPClient& client, SessionHandle session, uint32_t argument) {
        StorageInfoRecord info{};
        return client.GetStorageInfo(session, argument, &info);
    },
    [](CPTPClient& client, SessionHandle session, uint32_t argument) {
        uint32_t count = 0;
        return client.GetNumObjects(session, argument, 0, 0, &count);
    },
    [](CPTPClient& client, SessionHandle session, uint32_t argument) {
        fuzz::FuzzStream stream;
        return client.GetObjectHandles(session, argument, 0, 0, stream.table());
    },
    [](CPTPClient& client, SessionHandle session, uint32_t argument) {
        ObjectInfoRecord info{};
        return client.GetObjectInfo(session, argument, &info);
    },
    [](CPTPClient& client, SessionHandle session, uint32_t argument) {
        fuzz::FuzzStream stream({}, kProgressPerChunk);
        // The size and the last parameter come from overlapping bits: 0x01000064 is 16,777,316,
        // which gives a size of 77,316 and a last parameter of 1.
        return client.GetObject(session, 1, argument % 100000, stream.table(), argument >> 24);
    },
    [](CPTPClient& client, SessionHandle session, uint32_t) {
        fuzz::FuzzStream stream;
        return client.GetThumb(session, 1, stream.table());
    },
    [](CPTPClient& client, SessionHandle session, uint32_t argument) {
        fuzz::FuzzStream stream;
        // The low 16 bits are the property and the top bit is the last parameter, so 0x80005001
        // gives 0x5001 and 1.
        return client.GetDevicePropDesc(session, argument & 0xFFFFu, stream.table(),
                                        argument >> 31);
    },
    [](CPTPClient& client, SessionHandle session, uint32_t argument) {
        // The size comes from the upper half and the property from the lower: 0x10055001 gives
        // 4101 % 4096 = 5 bytes for property 0x5001. The size is passed by pointer, so it has to
        // be a variable that matches the buffer.
        uint32_t size = (argument >> 16) % kMaxBuffer;
        Buffer value(size);
        return client.GetDevicePropValue(session, argument & 0xFFFFu, value.data(), &size, 0);
    },
    [](CPTPClient& client, SessionHandle session, uint32_t argument) {
        // A zero-filled value: a string of the longest form the library may read.
        Buffer value(kMaxBuffer);
        return client.SetDevicePropValue(session, argument & 0xFFFFu, value.data());
    },
    [](CPTPClient& client, SessionHandle session, uint32_t argument) {
        const ObjectInfoRecord info{};
        uint32_t storage = 0;
        uint32_t parent = 0;
        uint32_t handle = 0;
        return client.SendObjectInfo(session, argument, 0, &info, &storage, &parent, &handle);
    },
    [](CPTPClient& client, SessionHandle session, uint32_t argument) {
        const uint32_t size = argument % kMaxBuffer;
        Buffer buffer(size);
        uint32_t out = 0;
        return client.VendorOp901B(session, 1, 2, size, 4, &out, buffer.data());
    },
    [](CPTPClient& client, SessionHandle session, uint32_t argument) {
        fuzz::FuzzStream stream({}, kProgressPerChunk);
        // The shifted parameter runs from 0 to 4095, and the remainder is taken from the whole
        // argument: 0x00300000 gives 3 and 45,728.
        return client.VendorOp901BChunked(session, 1, argument >> 20, argument % 100000,
                                          stream.table());
    },
    [](CPTPClient& client, SessionHandle session, uint32_t argument) {
        const uint32_t size = argument % kMaxBuffer;
        Buffer buffer(size);
        return client.VendorOp9A04(session, 1, size, buffer.data());
    },
    [](CPTPClient& client, SessionHandle session, uint32_t argument) {
        const uint32_t size = argument % kMaxBuffer;
        Buffer buffer(size);
        return client.VendorOp9A0A(session, size, buffer.data());
    },
    [](CPTPClient& client, SessionHandle session, uint32_t argument) {
        const uint32_t size = argument % kMaxBuffer;
        Buffer buffer(size);
        // The remainder by 4096 uses only the low 12 bits, so the size and the top byte vary
        // independently: 0x05000010 gives 5 and 16 bytes.
        return client.VendorOp9D03(session, argument >> 24, buffer.data(), size, 0);
    },
    [](CPTPClient& client, SessionHandle session, uint32_t argument) {
        const uint32_t size = argument % kMaxBuffer;
        Buffer buffer(size);
        const uint8_t request[4] = {1, 2, 3, 4};
        return client.VendorOp9D05(session, argument >> 24, sizeof request, request, size,
                                   buffer.data());
    },
    [](CPTPClient& client, SessionHandle session, uint32_t) {
        fuzz::FuzzStream stream;
        return client.VendorOp9D07(session, stream.table());
    },
    [](CPTPClient& client, SessionHandle session, uint32_t argument) {
        uint32_t out = 0;
        return client.VendorOp9D08(session, &out, argument & 1u);
    },
    [](CPTPClient& client, SessionHandle session, uint32_t argument) {
        uint32_t length = argument % kMaxBuffer;
        Buffer buffer(length);
        // With the top bit set the buffer pointer is null while the length keeps its value:
        // 0x80000010 passes null and 16.
        return client.ReadDescriptorBlock(session, (argument >> 31) != 0 ? nullptr : buffer.data(),
                                          &length);
    },
    [](CPTPClient& client, SessionHandle session, uint32_t argument) {
        uint16_t present = 0;
        uint32_t value = 0;
        // Limits the index to 0 through 63.
        return client.GetDescriptorEntry(session, argument % 64, &present, &value);
    },
    [](CPTPClient& client, SessionHandle session, uint32_t argument) {
        uint32_t out1 = 0;
        uint32_t out2 = 0;
        return client.VendorOp9001(session, argument, 0, &out1, &out2);
    },
    [](CPTPClient& client, SessionHandle session, uint32_t argument) {
        fuzz::FuzzStream stream;
        return client.VendorOp9021(session, argument, 0, 0, 0, stream.table());
    },
};
// Derived from the table, so a new entry can be selected at once; the changed divisor also shifts
// which entry a given input byte picks.
constexpr uint32_t kOperationCount = sizeof kOperations / sizeof kOperations[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = fuzz::OwnFolder();
    static const fuzz::NoSockets sockets;
    if (!fuzz::HoldModelData(folder)) {
        return 0;
    }
    fuzz::FuzzInput input(data, size);
    // The shift is 0 to 12, which gives 16 to 65,536 bytes. A byte of 200 leaves 5, so 512.
    const uint32_t maxIncoming = 16u << (input.Byte() % 13);
    uint32_t count = input.Byte() % 5;
    struct Call {
        uint32_t which;
        uint32_t argument;
    };
    std::vector<Call> calls;
    // The calls must be read before input.Rest() takes what remains as server messages. The test
    // uses the count before the decrement, so a count of 0 makes no call, and the wrapped value is
    // not used afterwards.
    while (count-- > 0) {
        // The selector byte is read in a statement of its own, ahead of the argument, which keeps
        // the order of the input format.
        const uint32_t which = input.Byte() % kOperationCount;
        calls.push_back({which, input.U32()});
    }

    CPTPClient client(ReadSettingsFile, folder, sockets);
    if (client.Initialise() == zv::VX_OK) {
        // The session is given the client's own session collection, so the client can be called
        // with its handle. Its block ends before Terminate, so the session is destroyed while the
        // client is still up.
        fuzz::FuzzSession session(maxIncoming, 1024, &client.sessions());
        if (session.added()) {
            session.channel().QueueAll(fuzz::Line::kCommand, input.Rest());
            // Results are dropped because an error is an ordinary outcome for arbitrary answers.
            // The next call runs on the same session even after a failed one, so later operations
            // also meet the state that earlier ones leave.
            for (const Call& call : calls) {
                (void)kOperations[call.which](client, session.handle(), call.argument);
            }
        }
    }
    // Reached on both paths, including when Initialise or the session set-up did not succeed.
    client.Terminate();
    return 0;
}
