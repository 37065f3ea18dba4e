// Little-endian field access for wire messages and records.
//
// A cursor works over one byte range that it does not own. The first access that would leave the
// range marks the cursor failed; every later access is then a no-op (reads give zeros), so a
// parser reads all its fields and checks ok() once. Positions are absolute offsets in the range.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zv {

static_assert(std::endian::native == std::endian::little,
              "records are copied to and from the wire as they lie in memory");

class WireReader {
  public:
    WireReader(const void* data, size_t size)
        : data_(static_cast<const uint8_t*>(data)), size_(size) {}

    [[nodiscard]] uint8_t U8() { return Read<uint8_t>(); }
    [[nodiscard]] uint16_t U16() { return Read<uint16_t>(); }
    [[nodiscard]] uint32_t U32() { return Read<uint32_t>(); }
    // The address of the next n bytes (null when they are not all in the range), then skips them.
    [[nodiscard]] const uint8_t* Span(size_t n) {
        if (!Fits(n)) {
            return nullptr;
        }
        const uint8_t* at = data_ + offset_;
        offset_ += n;
        return at;
    }
    void Seek(size_t offset) {
        if (ok_ && offset <= size_) {
            offset_ = offset;
        } else {
            ok_ = false;
        }
    }

    [[nodiscard]] bool ok() const { return ok_; }
    [[nodiscard]] size_t offset() const { return offset_; }
    [[nodiscard]] size_t remaining() const { return ok_ ? size_ - offset_ : 0; }

  private:
    [[nodiscard]] bool Fits(size_t n) {
        if (ok_ && n <= size_ - offset_) {
            return true;
        }
        ok_ = false;
        return false;
    }
    template <typename T>
    [[nodiscard]] T Read() {
        T value{};
        if (Fits(sizeof(T))) {
            std::memcpy(&value, data_ + offset_, sizeof(T));
            offset_ += sizeof(T);
        }
        return value;
    }

    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
    bool ok_ = true;
};

class WireWriter {
  public:
    WireWriter(void* data, size_t size) : data_(static_cast<uint8_t*>(data)), size_(size) {}

    void U8(uint8_t value) { Write(value); }
    void U16(uint16_t value) { Write(value); }
    void U32(uint32_t value) { Write(value); }
    void Bytes(const void* bytes, size_t n) {
        if (Fits(n)) {
            if (n != 0) {
                std::memcpy(data_ + offset_, bytes, n);
            }
            offset_ += n;
        }
    }
    void Zeros(size_t n) {
        if (Fits(n)) {
            std::memset(data_ + offset_, 0, n);
            offset_ += n;
        }
    }
    void Seek(size_t offset) {
        if (ok_ && offset <= size_) {
            offset_ = offset;
        } else {
            ok_ = false;
        }
    }

    [[nodiscard]] bool ok() const { return ok_; }
    [[nodiscard]] size_t offset() const { return offset_; }

  private:
    [[nodiscard]] bool Fits(size_t n) {
        if (ok_ && n <= size_ - offset_) {
            return true;
        }
        ok_ = false;
        return false;
    }
    template <typename T>
    void Write(T value) {
        Bytes(&value, sizeof(T));
    }

    uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
    bool ok_ = true;
};

}  // namespace zv
