// How a fuzz target reads its input: a few leading option bytes, then a run of records, each one
// message as a line hands it over.
//
//   record: u16 little-endian header, then (header & 0x7FFF) bytes of message
//           header bit 15 set: the receive that hands the message over reports 130 (the peer
//           closed after the data) instead of 0
//
// A last record whose bytes run past the input takes what is left, so that any input is valid.
// fuzz/corpus/make_corpus.py writes seeds in this form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zv::fuzz {

struct Record {
    std::vector<uint8_t> bytes;
    bool closedAfterData = false;
};

class FuzzInput {
  public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    // The next option byte; 0 once the input is used up.
    [[nodiscard]] uint8_t Byte() { return offset_ < size_ ? data_[offset_++] : 0; }
    // The next u32 option, little-endian; missing bytes count as 0.
    [[nodiscard]] uint32_t U32() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            value |= static_cast<uint32_t>(Byte()) << (8 * i);
        }
        return value;
    }
    [[nodiscard]] bool Empty() const { return offset_ >= size_; }
    // The next record; false when the input is used up.
    [[nodiscard]] bool Next(Record& record) {
        if (size_ - offset_ < 2) {
            offset_ = size_;
            return false;
        }
        const uint32_t header = data_[offset_] | (uint32_t{data_[offset_ + 1]} << 8);
        offset_ += 2;
        size_t length = header & 0x7FFFu;
        if (length > size_ - offset_) {
            length = size_ - offset_;
        }
        record.bytes.assign(data_ + offset_, data_ + offset_ + length);
        record.closedAfterData = (header & 0x8000u) != 0;
        offset_ += length;
        return true;
    }
    // The next count records, fewer when the input runs out first.
    [[nodiscard]] std::vector<Record> Take(size_t count) {
        std::vector<Record> records;
        Record record;
        while (records.size() < count && Next(record)) {
            records.push_back(record);
        }
        return records;
    }
    // Every record that is left.
    [[nodiscard]] std::vector<Record> Rest() {
        std::vector<Record> records;
        Record record;
        while (Next(record)) {
            records.push_back(record);
        }
        return records;
    }
    // The bytes that are left, as they stand.
    [[nodiscard]] std::span<const uint8_t> Remaining() const {
        return {data_ + offset_, size_ - offset_};
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
};

// Reads every byte of [data, data + length), so that the address sanitizer sees an access to the
// whole range a parser handed out; returns a value that depends on them.
[[nodiscard]] inline uint32_t Touch(const uint8_t* data, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i < length; ++i) {
        sum = sum * 31 + data[i];
    }
    return sum;
}

}  // namespace zv::fuzz
