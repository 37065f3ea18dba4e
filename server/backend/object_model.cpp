/*
 * Derives a UTC date text from a count of seconds and an object format code from the end of a
 * file's name; the file itself is not opened, so its contents have no say.
 */
#include "backend/object_model.h"

#include <chrono>
#include <cstdio>

#include "backend/ptp.h"

namespace zv::server {

std::string DateText(int64_t seconds) {
    using namespace std::chrono;
    const sys_seconds time{std::chrono::seconds{seconds}};
    // floor, unlike a truncating cast, keeps the time of day from going negative before 1970: -1
    // gives 19691231T235959.
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02u%02uT%02d%02d%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text;
}

uint16_t FormatOfName(const std::string& name) {
    // The last dot counts, so a.b.PNG is looked up as png; a name ending in a dot yields an empty
    // extension, which matches no entry.
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) {
        return ptp_format::kUndefined;
    }
    std::string extension = name.substr(dot + 1);
    for (char& c : extension) {
        // Only ASCII letters are lowered, so the result does not depend on the locale.
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    static const struct {
        const char* extension;
        uint16_t format;
    } kFormats[] = {
        {"jpg", ptp_format::kExifJpeg}, {"jpeg", ptp_format::kExifJpeg},
        {"bmp", ptp_format::kBmp},      {"gif", ptp_format::kGif},
        {"png", ptp_format::kPng},      {"tif", ptp_format::kTiff},
        {"tiff", ptp_format::kTiff},    {"txt", ptp_format::kText},
        {"htm", ptp_format::kHtml},     {"html", ptp_format::kHtml},
        {"wav", ptp_format::kWav},      {"mp3", ptp_format::kMp3},
        {"avi", ptp_format::kAvi},      {"mpg", ptp_format::kMpeg},
        {"mpeg", ptp_format::kMpeg},    {"mov", ptp_format::kQuickTime},
    };
    for (const auto& known : kFormats) {
        if (extension == known.extension) {
            return known.format;
        }
    }
    return ptp_format::kUndefined;
}

}  // namespace zv::server
