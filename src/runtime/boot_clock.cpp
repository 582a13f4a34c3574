#include "runtime/boot_clock.h"

#include <time.h>

namespace quenvarel {

std::chrono::nanoseconds bootClockNow() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now); // cannot fail with a valid clock and address
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

double bootUptimeSeconds() {
    return std::chrono::duration<double>(bootClockNow()).count();
}

} // namespace quenvarel
