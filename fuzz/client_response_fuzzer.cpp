// Response messages as the session's command line hands them to ExchangeOperation (into the
// session's response buffer, for a range of data-in capacities) and to the exchange path's
// receive into the session's memory stream.
//
// Input: option byte (bits 0-2: capacity m, bit 3: announce, bit 4: through the stream), then one
// record per exchange.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "session/exchange.h"
#include "session/messages.h"
#include "session/transaction.h"
#include "streams/memory_stream.h"
#include "support/fuzz_input.h"
#include "support/fuzz_session.h"
#include "zivodizu/codes.h"
#include "zivodizu/records.h"

namespace {

constexpr uint32_t kCapacities[] = {0, 4, 13, 30, 41, 256, 1024, 70000};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zv;
    fuzz::FuzzInput input(data, size);
    const uint8_t options = input.Byte();
    const uint32_t m = kCapacities[options & 7u];
    const Announce announce = (options & 8u) != 0 ? Announce::kResponseCapacity : Announce::kNo;
    const bool throughStream = (options & 16u) != 0;

    fuzz::FuzzSession session;
    if (!session.added()) {
        return 0;
    }
    std::vector<fuzz::Record> records = input.Rest();
    const size_t exchanges = records.size();
    session.channel().QueueAll(fuzz::Line::kCommand, std::move(records));

    OperationRequest request{};
    request.OperationCode = 0x1014;
    request.NumParameters = 1;
    request.DataPhase = DATA_IN;
    std::vector<uint8_t> response(sizeof(OperationResponse) + m + 1);
    for (size_t i = 0; i < exchanges; ++i) {
        if (throughStream) {
            uint8_t message[kRequestMessageSize] = {};
            WriteRequestMessage(message, request, nullptr, 0, 0);
            Exchange exchange(session.channel());
            (void)exchange.TransactWhole(message, session.record().responseStream.table(),
                                         kDefaultTimeout);
            if (exchange.answered()) {
                (void)fuzz::Touch(exchange.response().record, exchange.response().recordLength);
            }
            continue;
        }
        uint32_t received = 0xFFFFFFFFu;
        const auto result = ExchangeOperation(session.record(), request, nullptr, 0,
                                              reinterpret_cast<OperationResponse*>(response.data()),
                                              m, &received, announce);
        // A success never reports more than the response record and the capacity asked for.
        if (result == zv::VX_OK && received > sizeof(OperationResponse) + m) {
            std::abort();
        }
        if (result == zv::VX_OK) {
            (void)fuzz::Touch(response.data(), sizeof(OperationResponse) + m);
        }
    }
    return 0;
}
