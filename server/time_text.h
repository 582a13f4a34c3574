#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quenvarel::demo {

using Instant = std::chrono::sys_time<std::chrono::milliseconds>;

// 2026-12-16T09:30:00.250Z: UTC, always three fractional digits.
std::string formatInstant(Instant instant);

// 2026-12-16: the UTC calendar day of the instant.
std::string formatDay(Instant instant);

// Accepts exactly the form formatInstant writes (a real calendar date, UTC, three fractional digits).
std::optional<Instant> parseInstant(std::string_view text);

} // namespace quenvarel::demo
