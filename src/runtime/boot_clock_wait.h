#pragma once

// Waits on the boot clock, for the synchronization loop: a wait that spans a suspend of the machine ends
// on time at wake-up, where a QTimer would not count the time asleep.

#include <QCoroTask>
#include <chrono>
#include <coroutine>
#include <memory>

class QSocketNotifier;

namespace quenvarel {

// A one-shot alarm at an absolute instant of the boot clock (see bootClockNow): a timerfd on
// CLOCK_BOOTTIME watched on the current thread. `co_await alarm.expiry()` resumes the coroutine once the
// instant has passed. Its file descriptor and notifier go with it.
class BootClockAlarm {
public:
    explicit BootClockAlarm(std::chrono::nanoseconds deadline);
    ~BootClockAlarm();
    BootClockAlarm(const BootClockAlarm&) = delete;
    BootClockAlarm& operator=(const BootClockAlarm&) = delete;

    // False when the kernel refused the timer.
    bool isArmed() const { return m_fd >= 0; }
    int fileDescriptor() const { return m_fd; }

    class Expiry {
    public:
        explicit Expiry(BootClockAlarm& alarm) : m_alarm(&alarm) {}
        bool await_ready() const noexcept { return !m_alarm->isArmed(); }
        void await_suspend(std::coroutine_handle<> waiting) { m_alarm->resumeOnExpiry(waiting); }
        void await_resume() const noexcept {}

    private:
        BootClockAlarm* m_alarm;
    };
    // Resumes at once when the alarm is not armed.
    Expiry expiry() { return Expiry(*this); }

private:
    void resumeOnExpiry(std::coroutine_handle<> waiting);
    void timerReadable();

    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::coroutine_handle<> m_waiting;
};

// Ends once `duration` has passed on the boot clock, counted from the call; at once for zero or less.
// Depends on nothing but its argument, so it may outlive whoever started it.
QCoro::Task<> waitOnBootClock(std::chrono::milliseconds duration);

// The synchronization loop's waits, so its tests can replace them and see the chosen durations.
class LoopWaiter {
public:
    virtual ~LoopWaiter();
    virtual QCoro::Task<> wait(std::chrono::milliseconds duration) = 0;
};

class BootClockWaiter final : public LoopWaiter {
public:
    // The wait keeps nothing of this object.
    QCoro::Task<> wait(std::chrono::milliseconds duration) override;
};

} // namespace quenvarel
