#include "ui/debounce.h"

namespace quenvarel {

Debounce::Debounce(std::chrono::milliseconds quietPeriod, std::unique_ptr<WakeUpTimer> timer, QObject* parent)
    : QObject(parent), m_quietPeriod(quietPeriod),
      m_timer(timer ? std::move(timer) : std::make_unique<BootClockWakeUpTimer>()) {
    connect(m_timer.get(), &WakeUpTimer::rang, this, &Debounce::rang);
}

Debounce::~Debounce() = default;

void Debounce::restart() {
    m_pending = ++m_generation;
    // Re-arming replaces the earlier wake-up, which then never rings.
    m_timer->arm(m_quietPeriod);
}

void Debounce::cancel() {
    m_pending.reset();
    m_timer->disarm();
}

void Debounce::rang() {
    // A ring that outlived its generation (cancelled, or replaced by a newer input) settles nothing.
    if (m_pending != m_generation) {
        return;
    }
    m_pending.reset();
    emit settled();
}

} // namespace quenvarel
