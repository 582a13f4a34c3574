// The boot clock and the loop's waits on it. A suspend cannot happen in a test: that a wait spans one is
// shown by its timer being an absolute instant on CLOCK_BOOTTIME, as the kernel reports it.

#include "runtime/boot_clock.h"
#include "runtime/boot_clock_wait.h"
#include "runtime_test_support.h"

#include <QFile>
#include <QMap>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/timerfd.h>
#include <time.h>

using namespace quenvarel;
using namespace quenvarel::testing;
using namespace std::chrono_literals;

namespace {

// The kernel's own view of a timer descriptor: clock, flags of the last setting, time left.
QMap<QString, QString> timerInfo(int fd) {
    QFile file(QStringLiteral("/proc/self/fdinfo/%1").arg(fd));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QMap<QString, QString> fields;
    for (const auto& line : QString::fromLatin1(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        const auto colon = line.indexOf(u':');
        fields.insert(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    return fields;
}

} // namespace

TEST(BootClock, ReadsTheUptimeTheKernelCountsSinceBoot) {
    // /proc/uptime counts time asleep too, and rounds down to hundredths.
    QFile procUptime(QStringLiteral("/proc/uptime"));
    ASSERT_TRUE(procUptime.open(QIODevice::ReadOnly));
    const double kernelUptime = procUptime.readAll().split(' ').value(0).toDouble();
    ASSERT_GT(kernelUptime, 0);

    const double uptime = bootUptimeSeconds();
    EXPECT_GE(uptime, kernelUptime);
    EXPECT_LT(uptime, kernelUptime + 60) << "seconds since boot, not another clock or unit";
}

TEST(BootClockAlarm, IsATimerAtAnAbsoluteInstantOfTheBootClock) {
    BootClockAlarm alarm(bootClockNow() + 1h);
    ASSERT_TRUE(alarm.isArmed());
    const auto info = timerInfo(alarm.fileDescriptor());
    EXPECT_EQ(info.value("clockid"), QString::number(CLOCK_BOOTTIME));
    EXPECT_EQ(info.value("settime flags"), QStringLiteral("0%1").arg(TFD_TIMER_ABSTIME, 0, 8));
    // "(seconds, nanoseconds)" left until the alarm.
    const auto secondsLeft = info.value("it_value").remove(u'(').section(u',', 0, 0).toLongLong();
    EXPECT_GT(secondsLeft, 3500);
    EXPECT_LE(secondsLeft, 3600);
}

TEST(WaitOnBootClock, EndsNoEarlierThanAskedAndClosesItsTimer) {
    BootClockWaiter bootClockWaiter;
    LoopWaiter& waiter = bootClockWaiter;
    for (const auto duration : {100ms, 0ms, -1000ms}) {
        const auto openBefore = openFileDescriptorCount();
        const auto start = bootClockNow();
        ASSERT_TRUE(finishesBeforeWatchdog(waiter.wait(duration))) << duration.count() << " ms";
        EXPECT_GE(bootClockNow() - start, duration);
        EXPECT_EQ(openFileDescriptorCount(), openBefore) << duration.count() << " ms";
    }
}

TEST(WaitOnBootClock, OutlivesTheWaiterThatStartedIt) {
    auto waiter = std::make_unique<BootClockWaiter>();
    auto wait = waiter->wait(100ms);
    waiter.reset();
    EXPECT_TRUE(finishesBeforeWatchdog(std::move(wait)));
}

TEST(WaitOnBootClock, AWaitNobodyAwaitsStillEndsAndClosesItsTimer) {
    const auto openBefore = openFileDescriptorCount();
    { auto abandoned = waitOnBootClock(50ms); }
    EXPECT_EQ(openFileDescriptorCount(), openBefore + 1);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return openFileDescriptorCount() == openBefore; }, int(kWatchdog.count())));
}
