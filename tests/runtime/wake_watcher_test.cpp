// The machine's wakes as logind announces them: a stand-in for logind on a private system bus (these
// tests run inside tests/runtime/with-private-system-bus, by their own ctest entry), and a process with
// no system bus at all (its own entry too).

#include "fake_logind.h"
#include "run_task.h"
#include "runtime/wake_watcher.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace quenvarel;
using namespace quenvarel::testing;

namespace {

// Counts the markers reaching the watcher's connection.
class MarkerCounter : public QObject {
    Q_OBJECT

public:
    MarkerCounter() {
        connected = QDBusConnection::systemBus().connect(QString(), kMarkerPath, kMarkerInterface,
                                                         QStringLiteral("Marker"), this, SLOT(mark()));
    }

    bool connected = false;
    int count = 0;

public slots:
    void mark() { ++count; }
};

class WakeWatcherOnPrivateSystemBus : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QUENVAREL_PRIVATE_SYSTEM_BUS")) {
            GTEST_SKIP() << "needs the private system bus of tests/runtime/with-private-system-bus";
        }
    }
};

TEST_F(WakeWatcherOnPrivateSystemBus, WakesOnceForEachReturnFromSleepThatLogindAnnounces) {
    // There before logind is: logind may start, and restart, after the app.
    WakeWatcher watcher;
    ASSERT_TRUE(watcher.isWatching());
    QSignalSpy wakes(&watcher, &WakeWatcher::woke);
    MarkerCounter markers;
    ASSERT_TRUE(markers.connected);

    BusClient logind(QStringLiteral("fake-logind"));
    BusClient other(QStringLiteral("another-program"));
    ASSERT_TRUE(logind.takeLogindsName());

    const struct {
        const char* what;
        BusClient& sender;
        bool sleeping;
        QString path;
        int wakes;
    } cases[] = {
        {"going to sleep", logind, true, kLogindPath, 0},
        {"back from sleep", logind, false, kLogindPath, 1},
        {"back from sleep again", logind, false, kLogindPath, 1},
        {"announced by a program that is not logind", other, false, kLogindPath, 0},
        {"announced on another path", logind, false, kLogindPath + QStringLiteral("/seat/seat0"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        wakes.clear();
        const int before = markers.count;
        c.sender.prepareForSleep(c.sleeping, c.path);
        ASSERT_TRUE(spinUntil([&] { return markers.count == before + 1; }));
        EXPECT_EQ(wakes.count(), c.wakes);
    }

    // logind restarted: the name has a new owner, and only the new one is heard.
    ASSERT_TRUE(logind.releaseLogindsName());
    BusClient restarted(QStringLiteral("restarted-logind"));
    ASSERT_TRUE(restarted.takeLogindsName());
    for (BusClient* sender : {&logind, &restarted}) {
        wakes.clear();
        const int before = markers.count;
        sender->prepareForSleep(false);
        ASSERT_TRUE(spinUntil([&] { return markers.count == before + 1; }));
        EXPECT_EQ(wakes.count(), sender == &restarted ? 1 : 0);
    }
}

TEST(WakeWatcherWithoutSystemBus, IsSilentAndFailsNothing) {
    if (qgetenv("QUENVAREL_NO_SYSTEM_BUS") != "1") {
        GTEST_SKIP() << "needs a process without a system bus (its own ctest entry)";
    }
    WakeWatcher watcher;
    QSignalSpy wakes(&watcher, &WakeWatcher::woke);
    EXPECT_FALSE(watcher.isWatching());
    QCoreApplication::processEvents();
    EXPECT_EQ(wakes.count(), 0);
}

} // namespace

#include "wake_watcher_test.moc"
