#pragma once

// One wake-up at a time, for a deadline that must be noticed even when it passes while the machine
// sleeps: a QTimer does not count time asleep, the boot clock does.

#include <QObject>
#include <chrono>
#include <limits>

class QSocketNotifier;
class QTimer;

namespace quenvarel {

class WakeUpTimer : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~WakeUpTimer() override;

    // The longest delay kept; a longer one rings after this long.
    static constexpr std::chrono::milliseconds kLongestDelay{std::numeric_limits<int>::max()};

    // Rings once, `delay` from now (zero or less: as soon as the event loop turns). Replaces the wake-up
    // armed before, which then never rings.
    virtual void arm(std::chrono::milliseconds delay) = 0;
    virtual void disarm() = 0;

signals:
    void rang();
};

// On the boot clock: one timerfd on CLOCK_BOOTTIME for the object's life, re-armed in place. Where the
// kernel refuses one, a precise QTimer stands in.
class BootClockWakeUpTimer final : public WakeUpTimer {
    Q_OBJECT

public:
    explicit BootClockWakeUpTimer(QObject* parent = nullptr);
    ~BootClockWakeUpTimer() override;

    void arm(std::chrono::milliseconds delay) override;
    void disarm() override;

private:
    void readable();
    QTimer& fallback();

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_fallback = nullptr;
};

} // namespace quenvarel
