#pragma once

// The screen models' clocks, driven by the test: a one-second clock that ticks when told, and a
// wake-up (the search debounce's) rung when the test says the quiet period is over.

#include "ui/one_second_clock.h"
#include "ui/wake_up_timer.h"

#include <chrono>
#include <optional>

namespace quenvarel::testing {

// Ticks when the test says, never on its own; tells whether it would be running.
class ManualClock final : public OneSecondClock {
public:
    // One second has passed.
    void advance() { tick(); }

    bool running = false;

protected:
    void startTicking() override { running = true; }
    void stopTicking() override { running = false; }
};

class ManualWakeUpTimer final : public WakeUpTimer {
public:
    void arm(std::chrono::milliseconds delay) override { armed = delay; }
    void disarm() override { armed.reset(); }
    void ring() {
        if (armed) {
            armed.reset();
            emit rang();
        }
    }

    std::optional<std::chrono::milliseconds> armed;
};

} // namespace quenvarel::testing
