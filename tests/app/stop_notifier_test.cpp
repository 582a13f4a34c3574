// The notification of a stop refused on replay: its texts by outcome and privacy, and the work it names,
// which is the work the stop was for, never the timer that replaced it by the time the answer came.

#include "app/stop_notifier.h"
#include "records/pending_stop.h"
#include "store_test_support.h"

using namespace quenvarel;
using namespace quenvarel::testing;

namespace {

PendingStop stopWith(PendingStopStatus status, std::optional<QString> message) {
    PendingStop stop;
    stop.teamSlug = QStringLiteral("acme");
    stop.status = status;
    stop.message = std::move(message);
    return stop;
}

} // namespace

TEST(StopNotifierTexts, ByOutcomeKnownWorkAndPrivacy) {
    const QString work = QStringLiteral("Website Relaunch \u00B7 Development");
    const QString reason = QStringLiteral("The timer changed after you last saw it.");
    const QString review = QStringLiteral("Open Quenvarel to review the stop.");
    struct Case {
        const char* what;
        std::optional<PendingStop> stop;
        std::optional<QString> work;
        bool privacy;
        std::optional<StopNotifier::Texts> expected;
    };
    const Case cases[] = {
        {"no stop", std::nullopt, work, false, std::nullopt},
        {"still waiting", stopWith(PendingStopStatus::pending, std::nullopt), work, false, std::nullopt},
        {"conflict, its work known", stopWith(PendingStopStatus::conflict, reason), work, false,
         StopNotifier::Texts{QStringLiteral("Timer changed somewhere else"),
                             work + u'\n' + reason + u'\n' + review}},
        {"refused, its work not known", stopWith(PendingStopStatus::failed, reason), std::nullopt, false,
         StopNotifier::Texts{QStringLiteral("Stop couldn\u2019t be confirmed"), reason + u'\n' + review}},
        {"privacy mode", stopWith(PendingStopStatus::conflict, reason), work, true,
         StopNotifier::Texts{QStringLiteral("Timer changed somewhere else"), review}},
    };
    for (const Case& c : cases) {
        const auto texts = StopNotifier::textsFor(c.stop, c.work, c.privacy);
        ASSERT_EQ(texts.has_value(), c.expected.has_value()) << c.what;
        if (texts) {
            EXPECT_EQ(texts->summary, c.expected->summary) << c.what;
            EXPECT_EQ(texts->body, c.expected->body) << c.what;
        }
    }
}

using StopNotifierTest = StoreTest;

TEST_F(StopNotifierTest, NamesTheWorkTheStopWasForNotTheTimerThatReplacedIt) {
    AppStore& store = launchedStore();
    // A window shows: nothing goes to a notification server.
    StopNotifier notifier(store, [] { return true; });
    const RunningTimer stopped = *store.today()->runningTimer;
    network().setOnline(false);
    runTask(store.stopTimer());
    ASSERT_TRUE(store.pendingStop());

    // While the stop waits, the timer is switched elsewhere; the replay is refused as a conflict.
    server().setTimer(TimerSetup(QStringLiteral("acme"), 1003, 10010));
    network().setOnline(true);
    runTask(store.refreshToday(std::nullopt, {.reportsErrors = false, .replaysPendingStop = true}));
    ASSERT_TRUE(store.pendingStop());
    ASSERT_EQ(store.pendingStop()->status, PendingStopStatus::conflict);
    ASSERT_NE(store.today()->runningTimer->projectId, stopped.projectId);
    EXPECT_EQ(notifier.stoppedWork(), stopped.projectName + QStringLiteral(" \u00B7 ") + stopped.taskName);

    // Read back at the next launch, beside a day whose timer is another: the stop's work is not known.
    AppStore& relaunched = launchedStore();
    StopNotifier later(relaunched, [] { return true; });
    ASSERT_TRUE(relaunched.pendingStop());
    EXPECT_EQ(later.stoppedWork(), std::nullopt);
}
