/*
 * Keeps a flag raised from arm() until the timer rings one interval later; arming again restarts
 * the wait.
 */
#include "ui/press_guard.h"

namespace quenvarel {

PressGuard::PressGuard(std::unique_ptr<WakeUpTimer> timer, QObject* parent)
    : QObject(parent), m_timer(timer ? std::move(timer) : std::make_unique<BootClockWakeUpTimer>()) {
    connect(m_timer.get(), &WakeUpTimer::rang, this, [this] { m_armed = false; });
}

PressGuard::~PressGuard() = default;

void PressGuard::setInterval(std::chrono::milliseconds interval) {
    // Zero or negative keeps the previous interval; a wait under way is unchanged.
    if (interval > std::chrono::milliseconds(0)) {
        m_interval = interval;
    }
}

void PressGuard::arm() {
    m_armed = true;
    m_timer->arm(m_interval);
}

} // namespace quenvarel
