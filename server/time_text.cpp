/*
 * Converts between millisecond UTC instants and fixed-width date text. formatInstant and formatDay
 * split an instant at the start of its UTC day, and parseInstant reverses formatInstant by
 * checking the layout, then the calendar and clock ranges, before building the result. No time
 * zone or locale is consulted.
 */
#include "time_text.h"

#include <cstdio>

namespace quenvarel::demo {

using namespace std::chrono;

std::string formatInstant(Instant instant) {
    // floor rounds towards the past, so the time of day is never negative even before 1970: -1 ms
    // gives 1969-12-31T23:59:59.999Z.
    const auto day = floor<days>(instant);
    const year_month_day date{day};
    const hh_mm_ss<milliseconds> time{instant - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return text;
}

std::string formatDay(Instant instant) {
    const year_month_day date{floor<days>(instant)};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

// Years outside 0000 to 9999 do not round-trip, because their text has a sign or an extra digit
// that the shape refuses.
std::optional<Instant> parseInstant(std::string_view text) {
    // yyyy-MM-ddTHH:mm:ss.SSSZ
    static constexpr std::string_view shape = "dddd-dd-ddTdd:dd:dd.dddZ";
    if (text.size() != shape.size())
        return std::nullopt;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        // Each d must meet a digit and every other character must match exactly. After this loop
        // number can read its fixed positions without checking again.
        const bool digitExpected = shape[i] == 'd';
        const bool isDigit = text[i] >= '0' && text[i] <= '9';
        if (digitExpected != isDigit || (!digitExpected && text[i] != shape[i]))
            return std::nullopt;
    }
    const auto number = [&](std::size_t position, std::size_t length) {
        int value = 0;
        for (std::size_t i = position; i < position + length; ++i)
            value = value * 10 + (text[i] - '0');
        return value;
    };
    const year_month_day date{year{number(0, 4)}, month{static_cast<unsigned>(number(5, 2))},
                              day{static_cast<unsigned>(number(8, 2))}};
    const int hour = number(11, 2);
    const int minute = number(14, 2);
    const int second = number(17, 2);
    // date.ok() refuses days such as 2026-02-30. A seconds value of 60 is refused too, so leap
    // seconds cannot be expressed.
    if (!date.ok() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    return Instant{sys_days{date}} + hours{hour} + minutes{minute} + seconds{second} +
           milliseconds{number(20, 3)};
}

} // namespace quenvarel::demo
