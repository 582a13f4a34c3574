#include "ui/wake_up_timer.h"

#include "runtime/boot_clock.h"

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>

namespace quenvarel {

WakeUpTimer::~WakeUpTimer() = default;

BootClockWakeUpTimer::BootClockWakeUpTimer(QObject* parent)
    : WakeUpTimer(parent), m_fd(::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC)) {
    if (m_fd < 0) {
        return;
    }
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &BootClockWakeUpTimer::readable);
}

BootClockWakeUpTimer::~BootClockWakeUpTimer() {
    delete m_notifier; // before its descriptor closes
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

void BootClockWakeUpTimer::arm(std::chrono::milliseconds delay) {
    delay = std::clamp(delay, std::chrono::milliseconds(0), kLongestDelay);
    if (m_fd >= 0) {
        // An absolute instant; a zero setting would disarm instead, and the boot clock is never zero.
        const std::chrono::nanoseconds deadline = bootClockNow() + delay;
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(deadline);
        itimerspec setting{};
        setting.it_value.tv_sec = seconds.count();
        setting.it_value.tv_nsec = (deadline - seconds).count();
        // Setting the timer also drops an expiry not read yet, so the wake-up replaced never rings.
        if (::timerfd_settime(m_fd, TFD_TIMER_ABSTIME, &setting, nullptr) == 0) {
            if (m_fallback) {
                m_fallback->stop();
            }
            return;
        }
    }
    fallback().start(static_cast<int>(delay.count()));
}

void BootClockWakeUpTimer::disarm() {
    if (m_fd >= 0) {
        const itimerspec off{};
        ::timerfd_settime(m_fd, 0, &off, nullptr);
    }
    if (m_fallback) {
        m_fallback->stop();
    }
}

void BootClockWakeUpTimer::readable() {
    std::uint64_t expirations = 0;
    if (::read(m_fd, &expirations, sizeof(expirations)) != static_cast<ssize_t>(sizeof(expirations))) {
        return; // re-armed or disarmed since it went off
    }
    emit rang();
}

QTimer& BootClockWakeUpTimer::fallback() {
    if (!m_fallback) {
        m_fallback = new QTimer(this);
        m_fallback->setSingleShot(true);
        m_fallback->setTimerType(Qt::PreciseTimer);
        connect(m_fallback, &QTimer::timeout, this, &WakeUpTimer::rang);
    }
    return *m_fallback;
}

} // namespace quenvarel
