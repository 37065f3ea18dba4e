/*
 * Plays the far end of both lines from memory: the public sends share one helper, and the receives
 * pick their line's queue and take one record from its front. Timeouts are ignored, so a receive
 * never waits and records must be queued beforehand. The queues have no lock; only the send digest
 * is shared between lines, and it is atomic.
 */
#include "fuzz_channel.h"

#include <cstring>

#include "zivodizu/codes.h"
#include "zivodizu/stream_table.h"

namespace zv::fuzz {

Result FuzzChannel::Send(const void* message, uint32_t* size) {
    if (size == nullptr || (message == nullptr && *size != 0)) {
        return VX_ERR_COMMUNICATION;
    }
    // Reads what the caller claims to send, so that a send beyond its buffer is caught.
    sentDigest_ ^= Touch(static_cast<const uint8_t*>(message), *size);
    return VX_OK;
}

Result FuzzChannel::SendCommandLine(const void* message, uint32_t* size, uint32_t) {
    return Send(message, size);
}

Result FuzzChannel::SendEventLine(const void* message, uint32_t* size, uint32_t) {
    return Send(message, size);
}

Result FuzzChannel::ReceiveInto(Line line, void* buffer, uint32_t* size) {
    std::deque<Record>& queue = Receives(line);
    if (queue.empty()) {
        return VX_ERR_TIMEOUT_OR_CLOSED;
    }
    // The whole record leaves the queue even when the buffer is shorter: 10 bytes received into
    // room for 4 deliver 4, and the other 6 are dropped.
    const Record record = std::move(queue.front());
    queue.pop_front();
    const uint32_t length =
        record.bytes.size() < *size ? static_cast<uint32_t>(record.bytes.size()) : *size;
    if (length != 0) {
        std::memcpy(buffer, record.bytes.data(), length);
    }
    *size = length;
    return record.closedAfterData ? VX_CLOSED_AFTER_DATA : VX_OK;
}

Result FuzzChannel::ReceiveToStream(Line line, StreamTable* sink) {
    std::deque<Record>& queue = Receives(line);
    if (queue.empty()) {
        return VX_ERR_TIMEOUT_OR_CLOSED;
    }
    // Taken before the sink is opened, so a sink that refuses to open still uses up the record.
    const Record record = std::move(queue.front());
    queue.pop_front();
    uint32_t error = 0;
    sink->open(sink->context, kStreamModeWrite, &error);
    if (error != 0) {
        return VX_ERR_COMMUNICATION;
    }
    uint32_t length = static_cast<uint32_t>(record.bytes.size());
    uint32_t writeError = 0;
    sink->write(sink->context, record.bytes.data(), &length, &writeError);
    uint32_t closeError = 0;
    // Runs after a failed write too, so an opened sink is always closed; the write error then
    // outranks the close error.
    sink->close(sink->context, &closeError);
    if (writeError != 0) {
        return VX_ERR_COMMUNICATION;
    }
    if (closeError != 0) {
        return Result(closeError);
    }
    return record.closedAfterData ? VX_CLOSED_AFTER_DATA : VX_OK;
}

Result FuzzChannel::ReceiveCommandLineToStream(StreamTable* sink, uint32_t) {
    return ReceiveToStream(Line::kCommand, sink);
}

Result FuzzChannel::ReceiveCommandLine(void* buffer, uint32_t* size, uint32_t) {
    return ReceiveInto(Line::kCommand, buffer, size);
}

Result FuzzChannel::ReceiveEventLineToStream(StreamTable* sink, uint32_t) {
    return ReceiveToStream(Line::kEvent, sink);
}

Result FuzzChannel::ReceiveEventLine(void* buffer, uint32_t* size, uint32_t) {
    return ReceiveInto(Line::kEvent, buffer, size);
}

Result FuzzChannel::GetClientIdentity(uint8_t* out) {
    if (out == nullptr) {
        return VX_ERR_INVALID_ARGUMENT;
    }
    // Zeroing first pads the name and leaves its terminator, since at most kClientIdentityNameSize
    // - 1 characters are copied.
    std::memset(out, 0, kClientIdentitySize);
    std::memcpy(
        out, name_.data(),
        name_.size() < kClientIdentityNameSize ? name_.size() : kClientIdentityNameSize - 1);
    const uint32_t id = ids_.command;
    std::memcpy(out + kClientIdentityNameSize, &id, sizeof id);
    return VX_OK;
}

}  // namespace zv::fuzz
