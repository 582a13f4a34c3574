#include "runtime/boot_clock_wait.h"

#include "runtime/boot_clock.h"

#include <QCoroTimer>
#include <QSocketNotifier>
#include <algorithm>
#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>
#include <utility>

namespace quenvarel {

BootClockAlarm::BootClockAlarm(std::chrono::nanoseconds deadline)
    : m_fd(::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC)) {
    if (m_fd < 0) {
        return;
    }
    // A zero instant would disarm the timer instead of firing it.
    deadline = std::max(deadline, std::chrono::nanoseconds(1));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(deadline);
    itimerspec setting{};
    setting.it_value.tv_sec = seconds.count();
    setting.it_value.tv_nsec = (deadline - seconds).count();
    if (::timerfd_settime(m_fd, TFD_TIMER_ABSTIME, &setting, nullptr) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

BootClockAlarm::~BootClockAlarm() {
    m_notifier.reset(); // before its descriptor closes; also safe from within its own signal
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

void BootClockAlarm::resumeOnExpiry(std::coroutine_handle<> waiting) {
    m_waiting = waiting;
    // Level-triggered: an alarm that already went off makes the descriptor readable at once.
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                     [this] { timerReadable(); });
}

void BootClockAlarm::timerReadable() {
    std::uint64_t expirations = 0;
    if (::read(m_fd, &expirations, sizeof(expirations)) != static_cast<ssize_t>(sizeof(expirations))) {
        return; // not gone off after all: keep waiting
    }
    m_notifier->setEnabled(false);
    // The coroutine may end and destroy this alarm: nothing of it is touched after resuming.
    std::exchange(m_waiting, {}).resume();
}

QCoro::Task<> waitOnBootClock(std::chrono::milliseconds duration) {
    BootClockAlarm alarm(bootClockNow() + duration);
    if (!alarm.isArmed()) {
        // No timerfd: a plain timer still ends the wait, though it does not count time asleep.
        co_await QCoro::sleepFor(std::max(duration, std::chrono::milliseconds(0)));
        co_return;
    }
    co_await alarm.expiry();
}

LoopWaiter::~LoopWaiter() = default;

QCoro::Task<> BootClockWaiter::wait(std::chrono::milliseconds duration) {
    return waitOnBootClock(duration);
}

} // namespace quenvarel
