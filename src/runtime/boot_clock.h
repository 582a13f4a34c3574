#pragma once

#include <chrono>

namespace quenvarel {

// The boot clock (CLOCK_BOOTTIME): monotonic, unaffected by changes of the wall clock, and counting
// while the machine sleeps.
std::chrono::nanoseconds bootClockNow();

// The boot clock in seconds: the system uptime behind every server-clock reading.
double bootUptimeSeconds();

} // namespace quenvarel
