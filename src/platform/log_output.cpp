/*
 * Produces the times that log lines carry: a UTC wall-clock text and a monotonic microsecond
 * count. The text is built by splitting the milliseconds since 1970 into whole days, which become
 * a calendar date, and a remainder, which becomes the time of day.
 */
#include "platform/log_output.h"

#include <chrono>
#include <cstdio>

namespace zv::platform {
namespace {

struct CivilDate {
    int64_t year;
    unsigned month;
    unsigned day;
};

// The proleptic Gregorian date of a count of days since 1970-01-01.
CivilDate DateOfDays(int64_t days) {
    // Counts from 0000-03-01 instead, so that the leap day falls at the end of a year; day 0
    // becomes 719468 and comes out as 1970-01-01.
    days += 719468;
    // Division truncates towards zero, so negative counts are shifted first to round down to their
    // 400-year era of 146097 days.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months are numbered from March as 0, and each run of five from there lasts 153 days.
    const unsigned shifted = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * shifted + 2) / 5 + 1;
    const unsigned month = shifted < 10 ? shifted + 3 : shifted - 9;
    // January and February close the March-based year, so they belong to the next calendar year.
    const int64_t year = static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

}  // namespace

std::string LogTimestamp() {
    const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    const int64_t msPerDay = int64_t{86400} * 1000;
    // Rounds down before 1970 too: -1 ms gives day -1 and 86399999 ms of that day, never a
    // negative time.
    const int64_t days = (ms >= 0 ? ms : ms - msPerDay + 1) / msPerDay;
    const int64_t ofDay = ms - days * msPerDay;
    const CivilDate date = DateOfDays(days);
    char text[96];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ",
                  static_cast<long long>(date.year), date.month, date.day,
                  static_cast<long long>(ofDay / 3600000),
                  static_cast<long long>(ofDay / 60000 % 60),
                  static_cast<long long>(ofDay / 1000 % 60), static_cast<long long>(ofDay % 1000));
    return text;
}

uint64_t MonotonicMicroseconds() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

}  // namespace zv::platform
