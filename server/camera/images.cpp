/*
 * Builds BMP pictures in memory and finds or makes thumbnails. MakeThumbnail chooses by object
 * format: a JPEG's leading segments are walked to the Exif block and the embedded picture is
 * copied out, while a BMP is read whole, sampled down and written again through Bmp, the writer
 * that GenerateCaptureImage uses as well. Get16 and Get32 do the bounded reads for both formats,
 * and input that fails a check ends in an empty optional.
 */
#include "camera/images.h"

#include <algorithm>

#include "backend/ptp.h"
#include "wire/byte_reader.h"
#include "wire/byte_writer.h"

namespace zv::server {

namespace {

constexpr uint32_t kCaptureWidth = 640;
constexpr uint32_t kCaptureHeight = 480;
constexpr uint32_t kThumbWidth = 160;
constexpr uint32_t kThumbHeight = 120;
constexpr size_t kBmpHeaderSize = 54;
// The Exif block sits in the first segments; no more than this is read to find
// it.
constexpr uint32_t kJpegHeadSize = 128 * 1024;
// The largest BMP scaled down for a thumbnail.
constexpr uint64_t kBmpMaximumSize = 64 * 1024 * 1024;

uint32_t RowSize(uint32_t width) {
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16, a
    // width of 160 needs 480 and gets no padding.
    return (width * 3 + 3) / 4 * 4;
}

// A bottom-up 24-bit BMP of the given pixels (rows top to bottom, BGR).
std::vector<uint8_t> Bmp(uint32_t width, uint32_t height, const std::vector<uint8_t>& pixels) {
    const uint32_t row = RowSize(width);
    ByteWriter out(kBmpHeaderSize + size_t{row} * height);
    out.U8('B');
    out.U8('M');
    out.U32(static_cast<uint32_t>(kBmpHeaderSize + size_t{row} * height));
    out.U32(0);
    out.U32(kBmpHeaderSize);
    out.U32(40);
    out.U32(width);
    out.U32(height);
    out.U16(1);
    out.U16(24);
    out.U32(0);  // no compression
    out.U32(row * height);
    out.U32(2835);  // 72 dpi
    out.U32(2835);
    out.U32(0);
    out.U32(0);
    // The last row goes first, as a positive height in the header means bottom-up. Testing y
    // before the decrement lets the unsigned counter stop after row 0.
    for (uint32_t y = height; y-- > 0;) {
        out.Bytes({pixels.data() + size_t{y} * width * 3, size_t{width} * 3});
        out.Zeros(row - width * 3);
    }
    return out.Take();
}

uint16_t Get16(std::span<const uint8_t> bytes, size_t offset, bool little) {
    // Reading past the end gives 0 instead of failing, so callers check the ranges that matter
    // themselves.
    if (offset + 2 > bytes.size()) {
        return 0;
    }
    return little ? static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8)
                  : static_cast<uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

uint32_t Get32(std::span<const uint8_t> bytes, size_t offset, bool little) {
    // Joins two 16-bit halves in the given byte order: the bytes 01 02 03 04 give 0x04030201 when
    // little-endian and 0x01020304 when big-endian.
    const uint32_t a = Get16(bytes, offset, little);
    const uint32_t b = Get16(bytes, offset + 2, little);
    return little ? (a | b << 16) : (a << 16 | b);
}

// The JPEG thumbnail of an Exif block (the TIFF structure after "Exif\0\0"):
// IFD1's JPEGInterchangeFormat (0x0201) and its length (0x0202).
std::optional<Thumbnail> ExifThumbnail(std::span<const uint8_t> tiff) {
    if (tiff.size() < 8) {
        return std::nullopt;
    }
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) {
        return std::nullopt;
    }
    const uint32_t ifd0 = Get32(tiff, 4, little);
    if (ifd0 >= tiff.size()) {
        return std::nullopt;
    }
    const uint32_t count0 = Get16(tiff, ifd0, little);
    // The link to IFD1 follows IFD0's 2-byte count and 12-byte entries: with IFD0 at 8 and 10
    // entries it lies at 8 + 2 + 120 = 130. The sum is 64-bit so that a huge offset cannot wrap
    // past the check.
    const uint64_t next = uint64_t{ifd0} + 2 + 12 * uint64_t{count0};
    if (next + 4 > tiff.size()) {
        return std::nullopt;
    }
    const uint32_t ifd1 = Get32(tiff, static_cast<size_t>(next), little);
    if (ifd1 == 0 || ifd1 >= tiff.size()) {
        return std::nullopt;
    }
    uint32_t offset = 0;
    uint32_t length = 0;
    const uint32_t count1 = Get16(tiff, ifd1, little);
    for (uint32_t i = 0; i < count1; ++i) {
        const uint64_t entry = uint64_t{ifd1} + 2 + 12 * uint64_t{i};
        if (entry + 12 > tiff.size()) {
            return std::nullopt;
        }
        const uint16_t tag = Get16(tiff, static_cast<size_t>(entry), little);
        const uint32_t value = Get32(tiff, static_cast<size_t>(entry) + 8, little);
        if (tag == 0x0201) {
            offset = value;
        } else if (tag == 0x0202) {
            length = value;
        }
    }
    // A missing length tag leaves length at 0 and fails here. The range test stands before the two
    // marker bytes are read, and a length of at least 4 keeps both inside the block.
    if (length < 4 || uint64_t{offset} + length > tiff.size() || tiff[offset] != 0xFF ||
        tiff[offset + 1] != 0xD8) {
        return std::nullopt;
    }
    Thumbnail thumb;
    thumb.format = ptp_format::kJfif;
    thumb.bytes.assign(tiff.begin() + offset, tiff.begin() + offset + length);
    return thumb;
}

std::optional<Thumbnail> JpegThumbnail(ReadableFile& file) {
    std::vector<uint8_t> head;
    if (!file.ReadAt(0, kJpegHeadSize, head) || head.size() < 4 || head[0] != 0xFF ||
        head[1] != 0xD8) {
        return std::nullopt;
    }
    size_t at = 2;
    // Walk the segments before the image data.
    while (at + 4 <= head.size() && head[at] == 0xFF) {
        const uint8_t marker = head[at + 1];
        // The length counts its own two bytes but not the marker: a segment at 2 with length 16
        // has 14 bytes of body, and the next one starts at 20. A length below 2 would make the
        // body size wrap around.
        const size_t length = Get16(head, at + 2, false);
        if (marker == 0xDA || length < 2 || at + 2 + length > head.size()) {
            break;
        }
        const std::span<const uint8_t> body(head.data() + at + 4, length - 2);
        static constexpr uint8_t kExif[] = {'E', 'x', 'i', 'f', 0, 0};
        if (marker == 0xE1 && body.size() > sizeof kExif &&
            std::equal(kExif, kExif + sizeof kExif, body.begin())) {
            // The first Exif block decides: when it holds no thumbnail, later segments are not
            // searched.
            return ExifThumbnail(body.subspan(sizeof kExif));
        }
        at += 2 + length;
    }
    return std::nullopt;
}

std::optional<Thumbnail> BmpThumbnail(ReadableFile& file) {
    std::vector<uint8_t> bytes;
    // The size is checked first, since it is narrowed to 32 bits for ReadAt.
    if (file.Size() > kBmpMaximumSize ||
        !file.ReadAt(0, static_cast<uint32_t>(file.Size()), bytes) ||
        bytes.size() < kBmpHeaderSize || bytes[0] != 'B' || bytes[1] != 'M') {
        return std::nullopt;
    }
    const uint32_t dataOffset = Get32(bytes, 10, true);
    const uint32_t width = Get32(bytes, 18, true);
    const int32_t rawHeight = static_cast<int32_t>(Get32(bytes, 22, true));
    const uint16_t depth = Get16(bytes, 28, true);
    const uint32_t compression = Get32(bytes, 30, true);
    const bool topDown = rawHeight < 0;
    // A negative height marks rows stored top to bottom. Negating as unsigned also handles the
    // lowest 32-bit value, which becomes 2147483648 and is refused below.
    const uint32_t height =
        topDown ? 0u - static_cast<uint32_t>(rawHeight) : static_cast<uint32_t>(rawHeight);
    if (depth != 24 || compression != 0 || width == 0 || height == 0 || width > 65535 ||
        height > 65535 || uint64_t{dataOffset} + uint64_t{RowSize(width)} * height > bytes.size()) {
        return std::nullopt;
    }
    // Fit 160 x 120, keeping the proportions, never enlarging.
    uint32_t thumbWidth = std::min(width, kThumbWidth);
    uint32_t thumbHeight = static_cast<uint32_t>(uint64_t{height} * thumbWidth / width);
    // 640 x 480 becomes 160 x 120 in the first step. 480 x 640 first becomes 160 x 213, so the
    // height is set to 120 and the width to 480 * 120 / 640 = 90.
    if (thumbHeight > kThumbHeight) {
        thumbHeight = std::min(height, kThumbHeight);
        thumbWidth = static_cast<uint32_t>(uint64_t{width} * thumbHeight / height);
    }
    // A very flat picture would round to nothing: 1000 x 2 gives a height of 2 * 160 / 1000 = 0.
    thumbWidth = std::max(thumbWidth, 1u);
    thumbHeight = std::max(thumbHeight, 1u);
    std::vector<uint8_t> pixels(size_t{thumbWidth} * thumbHeight * 3);
    for (uint32_t y = 0; y < thumbHeight; ++y) {
        const uint32_t sourceY = static_cast<uint32_t>(uint64_t{y} * height / thumbHeight);
        // Bmp expects its pixels from the top row down, so for a bottom-up source the top row is
        // the last one stored.
        const uint32_t row = topDown ? sourceY : height - 1 - sourceY;
        for (uint32_t x = 0; x < thumbWidth; ++x) {
            const uint32_t sourceX = static_cast<uint32_t>(uint64_t{x} * width / thumbWidth);
            const size_t from = dataOffset + size_t{row} * RowSize(width) + size_t{sourceX} * 3;
            std::copy_n(bytes.begin() + static_cast<ptrdiff_t>(from), 3,
                        pixels.begin() + static_cast<ptrdiff_t>((size_t{y} * thumbWidth + x) * 3));
        }
    }
    Thumbnail thumb;
    thumb.format = ptp_format::kBmp;
    thumb.width = thumbWidth;
    thumb.height = thumbHeight;
    thumb.bytes = Bmp(thumbWidth, thumbHeight, pixels);
    return thumb;
}

}  // namespace

std::vector<uint8_t> GenerateCaptureImage(uint32_t number) {
    std::vector<uint8_t> pixels(size_t{kCaptureWidth} * kCaptureHeight * 3);
    for (uint32_t y = 0; y < kCaptureHeight; ++y) {
        for (uint32_t x = 0; x < kCaptureWidth; ++x) {
            uint8_t* pixel = &pixels[(size_t{y} * kCaptureWidth + x) * 3];
            pixel[0] = static_cast<uint8_t>(x * 255 / kCaptureWidth);
            pixel[1] = static_cast<uint8_t>(y * 255 / kCaptureHeight);
            // A checkerboard of 40-pixel squares lies over two colour ramps. Adding number swaps
            // the squares between odd and even numbers.
            pixel[2] = static_cast<uint8_t>(((x / 40 + y / 40 + number) % 2) * 255);
        }
    }
    return Bmp(kCaptureWidth, kCaptureHeight, pixels);
}

std::optional<Thumbnail> MakeThumbnail(uint16_t format, ReadableFile& file) {
    switch (format) {
        case ptp_format::kExifJpeg:
            return JpegThumbnail(file);
        case ptp_format::kBmp:
            return BmpThumbnail(file);
        default:
            return std::nullopt;
    }
}

}  // namespace zv::server
