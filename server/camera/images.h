// The images a virtual camera makes itself: the picture that a capture adds,
// and thumbnails.
//
// A JPEG's thumbnail is the one the file carries in its Exif block (the JPEG
// that cameras store for this purpose); an uncompressed 24-bit BMP's thumbnail
// is the picture scaled down to fit 160 x 120, as a BMP. Other files have none.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "camera/file_system.h"

namespace zv::server {

struct Thumbnail {
    uint16_t format = 0;
    uint32_t width = 0;  // 0 when not known
    uint32_t height = 0;
    std::vector<uint8_t> bytes;
};

// A 640 x 480 24-bit BMP whose pattern depends on number (captures differ from
// each other).
[[nodiscard]] std::vector<uint8_t> GenerateCaptureImage(uint32_t number);

// The thumbnail of a file of the given object format, or nothing when it has
// none.
[[nodiscard]] std::optional<Thumbnail> MakeThumbnail(uint16_t format, ReadableFile& file);

}  // namespace zv::server
