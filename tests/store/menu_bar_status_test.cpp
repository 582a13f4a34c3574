// The status item's state and label: the ordered status rule with its staleness threshold, the elapsed
// time, the text by display mode, and a label that follows the store and notices a confirmation turning
// stale without any store change.

#include "runtime/preferences.h"
#include "store/menu_bar_status.h"
#include "store_test_support.h"
#include "ui/menu_bar_label.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <limits>

using namespace quenvarel;
using namespace quenvarel::testing;

namespace quenvarel {
// Failures name the status.
void PrintTo(MenuBarStatus status, std::ostream* out) {
    *out << presentation(status).statusWord.toStdString();
}
} // namespace quenvarel

namespace {

// The ends of the qint64 range drive the overflow cases, where three times the interval or its
// value in milliseconds no longer fits.
constexpr qint64 kMaxSeconds = std::numeric_limits<qint64>::max();
constexpr qint64 kMinSeconds = std::numeric_limits<qint64>::min();

// A fixed instant, so that the ages in the tables are exact to the millisecond and never depend on
// when the test runs.
const QDateTime kNow = QDateTime::fromMSecsSinceEpoch(1'715'000'000'000, QTimeZone::utc());

// Signed in, ready, online, confirmed just now, a 5-second interval and a running timer.
MenuBarStatusInputs runningAndFresh() {
    // Evaluated at kNow these inputs give running, so a case has to name only the field whose
    // effect it tests.
    return {.hasToken = true,
            .phase = Phase::ready,
            .isMutating = false,
            .hasPendingStop = false,
            .isOnline = true,
            .lastConfirmedAt = kNow,
            .synchronizationIntervalSeconds = 5,
            .hasRunningTimer = true};
}

// `change` edits a fresh copy of the base inputs. `confirmedMillisecondsAgo` moves the instant of
// evaluation and leaves lastConfirmedAt alone, so a negative value means the clock now reads
// earlier than the confirmation.
struct StatusCase {
    const char* what;
    std::function<void(MenuBarStatusInputs&)> change;
    qint64 confirmedMillisecondsAgo;
    MenuBarStatus expected;
};

} // namespace

// The cases pin this order: no token gives signInRequired; launching, loading, a change in flight
// or a queued stop give pending; offline, never confirmed or stale give needsReconciling; only
// then does the timer choose between running and stopped. Several cases set two conditions at once
// to show which one wins.
TEST(MenuBarStatusRule, TheFirstRuleThatHoldsDecides) {
    // Builds a change that sets the interval. The returned lambda captures the seconds by value
    // because it outlives this call.
    const auto interval = [](std::optional<qint64> seconds) {
        return [seconds](MenuBarStatusInputs& in) { in.synchronizationIntervalSeconds = seconds; };
    };
    const auto nothing = [](MenuBarStatusInputs&) {};
    // Interval and running timer both come from the day's snapshot, so they go together. A missing
    // interval then behaves like a short one: 15 seconds is the threshold.
    const auto noSnapshot = [](MenuBarStatusInputs& in) {
        in.synchronizationIntervalSeconds.reset();
        in.hasRunningTimer = false;
    };
    const StatusCase cases[] = {
        {"no token, whatever else",
         [](auto& in) {
             in.hasToken = false;
             in.hasPendingStop = true;
             in.isOnline = false;
         },
         0, MenuBarStatus::signInRequired},
        {"no token during launch",
         [](auto& in) {
             in.hasToken = false;
             in.phase = Phase::launching;
         },
         0, MenuBarStatus::signInRequired},
        {"launching before any snapshot or confirmation",
         [](auto& in) {
             // A missing confirmation alone would give needsReconciling. The launching phase is
             // looked at first, so a normal start shows pending instead.
             in.phase = Phase::launching;
             in.lastConfirmedAt.reset();
             in.synchronizationIntervalSeconds.reset();
         },
         0, MenuBarStatus::pending},
        {"loading", [](auto& in) { in.phase = Phase::loading; }, 0, MenuBarStatus::pending},
        {"a change in flight", [](auto& in) { in.isMutating = true; }, 0, MenuBarStatus::pending},
        {"a queued stop, online and freshly confirmed", [](auto& in) { in.hasPendingStop = true; }, 0,
         MenuBarStatus::pending},
        {"a queued stop, offline and long unconfirmed",
         [](auto& in) {
             // Offline, and an hour since the confirmation, would each give needsReconciling. The
             // queued stop ranks above both.
             in.hasPendingStop = true;
             in.isOnline = false;
         },
         3'600'000, MenuBarStatus::pending},
        {"offline", [](auto& in) { in.isOnline = false; }, 0, MenuBarStatus::needsReconciling},
        {"never confirmed", [](auto& in) { in.lastConfirmedAt.reset(); }, 0, MenuBarStatus::needsReconciling},
        {"interval 5, confirmed 15 s ago", nothing, 15'000, MenuBarStatus::running},
        {"interval 5, confirmed 15.001 s ago", nothing, 15'001, MenuBarStatus::needsReconciling},
        {"interval 2: 15 s, not 6", interval(2), 15'000, MenuBarStatus::running},
        {"interval 2, 15.001 s", interval(2), 15'001, MenuBarStatus::needsReconciling},
        {"interval 30: 90 s", interval(30), 90'000, MenuBarStatus::running},
        {"interval 30, 90.001 s", interval(30), 90'001, MenuBarStatus::needsReconciling},
        {"interval 0: 15 s", interval(0), 15'000, MenuBarStatus::running},
        {"interval 0, 15.001 s", interval(0), 15'001, MenuBarStatus::needsReconciling},
        {"negative interval, 15.001 s", interval(-7), 15'001, MenuBarStatus::needsReconciling},
        {"interval near 2^63 saturates: a century is fresh", interval(kMaxSeconds - 1), 3'155'760'000'000,
         MenuBarStatus::running},
        {"interval near -2^63: 15 s", interval(kMinSeconds + 1), 15'001, MenuBarStatus::needsReconciling},
        {"no snapshot, confirmed 10 s ago", noSnapshot, 10'000, MenuBarStatus::stopped},
        {"no snapshot: interval 5", noSnapshot, 15'001, MenuBarStatus::needsReconciling},
        {"confirmed in the future of a clock set back", nothing, -60'000, MenuBarStatus::running},
        {"no running timer", [](auto& in) { in.hasRunningTimer = false; }, 0, MenuBarStatus::stopped},
    };
    for (const StatusCase& c : cases) {
        MenuBarStatusInputs inputs = runningAndFresh();
        c.change(inputs);
        // For example, 15'000 puts the evaluation exactly at the 15-second threshold, which is
        // still fresh, and 15'001 is stale. With -60'000 the age is negative and also counts as
        // fresh.
        const QDateTime at = kNow.addMSecs(c.confirmedMillisecondsAgo);
        EXPECT_EQ(menuBarStatus(inputs, at), c.expected) << c.what;
    }
}

// The threshold is three times the interval but at least 15 seconds: 5 gives 15, 6 gives 18, 30
// gives 90, and zero, negative or missing intervals give 15. kMaxSeconds / 3 + 1 is the smallest
// interval whose triple no longer fits, exceeding the maximum by 2, so it is held at kMaxSeconds.
TEST(MenuBarStatusRule, ThresholdAndDeadlineSaturateInsteadOfOverflowing) {
    const std::pair<std::optional<qint64>, qint64> thresholds[] = {
        {std::nullopt, 15},
        {2, 15},
        {5, 15},
        {6, 18},
        {30, 90},
        {0, 15},
        {-1, 15},
        {kMinSeconds, 15},
        {kMaxSeconds / 3 + 1, kMaxSeconds},
        {kMaxSeconds, kMaxSeconds},
    };
    for (const auto& [interval, expected] : thresholds) {
        // The -999 only labels the row without an interval in a failure message; no other row uses
        // that number.
        EXPECT_EQ(stalenessThresholdSeconds(interval), expected) << interval.value_or(-999);
    }

    EXPECT_EQ(confirmationGoesStaleAt(std::nullopt, 5), std::nullopt);
    EXPECT_EQ(confirmationGoesStaleAt(kNow, std::nullopt), kNow.addSecs(15));
    EXPECT_EQ(confirmationGoesStaleAt(kNow, 30), kNow.addSecs(90));
    // Far beyond any real interval, yet still a date.
    EXPECT_EQ(confirmationGoesStaleAt(kNow, 1'000'000'000'000'000),
              QDateTime::fromMSecsSinceEpoch(kNow.toMSecsSinceEpoch() + 3'000'000'000'000'000'000,
                                             QTimeZone::utc()));
    // Past every date: never stale.
    EXPECT_EQ(confirmationGoesStaleAt(kNow, 3'074'457'345'618'258), std::nullopt);
    // The case above overflows only when kNow is added, since its threshold of
    // 9'223'372'036'854'774'000 milliseconds still fits. Here the threshold is
    // 12'000'000'000'000'000 seconds, which already fails to fit once turned into milliseconds.
    EXPECT_EQ(confirmationGoesStaleAt(kNow, 4'000'000'000'000'000), std::nullopt);
    // Here the tripling saturates first, before there is any conversion to milliseconds. All three
    // steps must end in "never stale" and not in a wrapped date in the past.
    EXPECT_EQ(confirmationGoesStaleAt(kNow, kMaxSeconds - 1), std::nullopt);
}

// The word in the bar and the spoken label are separate texts: running reads "Working" in one and
// "Running" in the other. Two statuses share red, so the symbol and the words must tell them
// apart.
TEST(MenuBarStatusPresentation, SymbolWordsAndAccessibilityLabelPerStatus) {
    struct Case {
        MenuBarStatus status;
        const char* symbol;
        const char* privateWord;
        const char* accessibilityLabel;
        StatusColour colour;
    };
    const Case cases[] = {
        {MenuBarStatus::stopped, "timer", "Stopped", "Quenvarel, Stopped", StatusColour::secondary},
        {MenuBarStatus::running, "timer.circle.fill", "Working", "Quenvarel, Running", StatusColour::accent},
        {MenuBarStatus::pending, "arrow.trianglehead.2.clockwise.rotate.90.circle.fill", "Pending",
         "Quenvarel, Waiting for confirmation", StatusColour::orange},
        {MenuBarStatus::needsReconciling, "exclamationmark.arrow.trianglehead.2.clockwise.rotate.90",
         "Needs sync", "Quenvarel, State needs reconciling", StatusColour::red},
        {MenuBarStatus::signInRequired, "person.crop.circle.badge.exclamationmark", "Sign in",
         "Quenvarel, Sign in required", StatusColour::red},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(presentation(c.status).symbolName, c.symbol);
        EXPECT_EQ(presentation(c.status).privateWord, c.privateWord);
        EXPECT_EQ(presentation(c.status).colour, c.colour) << c.symbol;
        EXPECT_EQ(menuBarAccessibilityLabel(c.status), c.accessibilityLabel);
    }
}

TEST(ElapsedTimeText, ClockOfTheRunningTimerNeverNegative) {
    // Builds a timer from its start text. The server's count matters only when that text cannot be
    // parsed, so the rows with a readable start leave it at 0.
    const auto timer = [](QString startedAt, qint64 effectiveSeconds = 0) {
        RunningTimer running;
        running.startedAt = std::move(startedAt);
        running.effectiveDurationSeconds = effectiveSeconds;
        return std::optional<RunningTimer>(running);
    };
    const QDateTime at = QDateTime::fromString("2024-05-06T10:00:00.000Z", Qt::ISODateWithMs);
    struct Case {
        const char* what;
        std::optional<RunningTimer> timer;
        std::optional<QString> expected;
    };
    // From 08:57:55 to 10:00:00 is 01:02:05. From 2 May 06:00 to 6 May 10:00 is four days and four
    // hours, shown as 100 hours because hours do not wrap at 24. A start after the instant and a
    // negative count both stop at zero.
    const Case cases[] = {
        {"no timer", std::nullopt, std::nullopt},
        {"one hour, two minutes, five seconds", timer("2024-05-06T08:57:55.000Z"), "01:02:05"},
        {"100 hours", timer("2024-05-02T06:00:00.000Z"), "100:00:00"},
        {"started after the instant", timer("2024-05-06T10:00:30.000Z"), "00:00:00"},
        {"unreadable start: the server's count", timer("yesterday", 42), "00:00:42"},
        {"unreadable start, negative count", timer("yesterday", -5), "00:00:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(elapsedTimeText(c.timer, at), c.expected) << c.what;
    }
}

TEST(MenuBarLabelText, ByDisplayMode) {
    struct Case {
        MenuBarDisplayMode mode;
        MenuBarStatus status;
        std::optional<QString> elapsed;
        QString expected;
    };
    const QString time = QStringLiteral("01:02:05");
    // In elapsedTime mode a known time is shown whatever the status, and the private word stands
    // in when there is none. privateStatus ignores the time even when it is known, and iconOnly
    // gives an empty text for either status tried.
    const Case cases[] = {
        {MenuBarDisplayMode::elapsedTime, MenuBarStatus::running, time, time},
        {MenuBarDisplayMode::elapsedTime, MenuBarStatus::needsReconciling, time, time},
        {MenuBarDisplayMode::elapsedTime, MenuBarStatus::pending, time, time},
        {MenuBarDisplayMode::elapsedTime, MenuBarStatus::stopped, std::nullopt, "Stopped"},
        {MenuBarDisplayMode::elapsedTime, MenuBarStatus::pending, std::nullopt, "Pending"},
        {MenuBarDisplayMode::elapsedTime, MenuBarStatus::signInRequired, std::nullopt, "Sign in"},
        {MenuBarDisplayMode::privateStatus, MenuBarStatus::running, time, "Working"},
        {MenuBarDisplayMode::privateStatus, MenuBarStatus::needsReconciling, time, "Needs sync"},
        {MenuBarDisplayMode::iconOnly, MenuBarStatus::running, time, ""},
        {MenuBarDisplayMode::iconOnly, MenuBarStatus::signInRequired, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(menuBarLabelText(c.mode, c.status, c.elapsed), c.expected)
            << rawValue(c.mode).toStdString() << ' ' << presentation(c.status).statusWord.toStdString();
    }
}

// Bars draw `text` and `tooltip` as markup: names from the server arrive there escaped, and as the server
// wrote them in the fields meant for scripts.
TEST(MenuBarStatusLine, MarkupInNamesStaysText) {
    // The names contain angle brackets, quotes and an ampersand, the characters that must turn
    // into entities where a bar reads markup.
    const StatusLineWork work{QStringLiteral("<img src=\"http://127.0.0.1:9/p.png\">Acme & Co"),
                              QStringLiteral("<b>Design</b>"), QStringLiteral("Globex")};
    // Parsing the line takes off JSON's own escaping, so what remains in the strings compared
    // below is the markup escaping alone.
    const QJsonObject line =
        QJsonDocument::fromJson(menuBarStatusLine(MenuBarStatus::running, QStringLiteral("00:42:10"), work))
            .object();
    EXPECT_EQ(line.value("project").toString(), work.project);
    EXPECT_EQ(line.value("task").toString(), work.task);
    EXPECT_EQ(line.value("text").toString(), QStringLiteral("00:42:10"));
    EXPECT_EQ(
        line.value("tooltip").toString(),
        QStringLiteral("Quenvarel, Running\n&lt;img src=&quot;http://127.0.0.1:9/p.png&quot;&gt;Acme &amp; Co"
                       " \u00B7 &lt;b&gt;Design&lt;/b&gt;"));
}

// Uses the real timer, not the fake below, so it needs the event loop: spinUntil() runs it until
// the ring arrives.
TEST(BootClockWakeUpTimer, RingsOnceForTheLastArming) {
    BootClockWakeUpTimer timer;
    int rings = 0;
    QObject::connect(&timer, &WakeUpTimer::rang, [&rings] { ++rings; });
    timer.arm(std::chrono::hours(1));
    timer.arm(std::chrono::milliseconds(1)); // replaces the hour
    ASSERT_TRUE(spinUntil([&rings] { return rings > 0; }));
    // The first of these two armings is cancelled before the loop runs, so only the 2-millisecond
    // one may ring.
    timer.arm(std::chrono::milliseconds(1));
    timer.disarm();
    timer.arm(std::chrono::milliseconds(2));
    ASSERT_TRUE(spinUntil([&rings] { return rings > 1; }));
    // Gives a ring left over from a replaced or cancelled arming the chance to arrive, which would
    // take the count past 2.
    QCoreApplication::processEvents();
    EXPECT_EQ(rings, 2);
}

namespace {

// Records the one wake-up the label keeps and rings it when the test says.
class FakeWakeUpTimer final : public WakeUpTimer {
public:
    void arm(std::chrono::milliseconds delay) override { armed = delay; }
    void disarm() override { armed.reset(); }
    void ring() {
        // Cleared before the signal, because the label may arm the timer again while handling it.
        // Clearing afterwards would wipe out that new arming, and the checks for the remaining
        // delay would find nothing.
        armed.reset();
        emit rang();
    }

    // The delay of the latest arming, or empty after disarm() or a ring. A new arming overwrites
    // the old one, as with the real timer.
    std::optional<std::chrono::milliseconds> armed;
};

class MenuBarLabelTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // An interval of 5 seconds gives the 15-second threshold that the staleness test counts
        // on. The timer began 3'725 seconds ago, which reads 01:02:05. Both are set before a store
        // launches, so its first day already has them.
        server().setSyncInterval(5);
        server().setTimer(TimerSetup("acme", 1003, 10010).withStartedSecondsAgo(3725));
    }
    void TearDown() override {
        // The label holds references to the store and the preferences, so it goes before the base
        // class takes the store down. The preferences are shared by the whole process, so the mode
        // is put back for the next test.
        m_label.reset();
        Preferences::shared().setMenuBarDisplayMode(MenuBarDisplayMode::elapsedTime);
        StoreTest::TearDown();
    }

    MenuBarTimerLabel& makeLabel(AppStore& store) {
        auto wakeUp = std::make_unique<FakeWakeUpTimer>();
        // The pointer is taken before ownership moves into the label. It stays valid only as long
        // as that label lives.
        m_wakeUp = wakeUp.get();
        m_label = std::make_unique<MenuBarTimerLabel>(store, Preferences::shared(), std::move(wakeUp));
        return *m_label;
    }
    // Valid only after makeLabel(); before that the pointer is null.
    FakeWakeUpTimer& wakeUp() { return *m_wakeUp; }

private:
    FakeWakeUpTimer* m_wakeUp = nullptr;
    std::unique_ptr<MenuBarTimerLabel> m_label;
};

} // namespace

TEST_F(MenuBarLabelTest, FollowsTheStoreFromSignedOutToRunningToOffline) {
    storeSignedInToken();
    AppStore& store = makeStore();
    MenuBarTimerLabel& label = makeLabel(store);
    // The token is already in the keyring, but the store reads it in launch() and not when it is
    // built, so the label still asks for a sign-in.
    EXPECT_EQ(label.status(), MenuBarStatus::signInRequired);
    EXPECT_EQ(label.text(), "Sign in");
    EXPECT_EQ(label.accessibilityLabel(), "Quenvarel, Sign in required");

    runTask(store.launch());
    EXPECT_EQ(label.status(), MenuBarStatus::running);
    EXPECT_EQ(label.symbolName(), "timer.circle.fill");
    const QString shown = label.text();
    EXPECT_EQ(shown, store.elapsedTimeText());
    // Only hours and minutes are compared, because a second may pass between setting up the
    // server's timer and receiving its answer.
    EXPECT_TRUE(shown.startsWith("01:02:")) << shown.toStdString();
    EXPECT_EQ(label.accessibilityLabel(), "Quenvarel, Running");

    // No clock of its own: the time shown moves only with the store.
    QSignalSpy changes(&label, &MenuBarTimerLabel::presentationChanged);
    // Moves the uptime that the store's elapsed time runs on. The store emits nothing for this, so
    // the label must keep its old text.
    clocks().uptime += 10;
    QCoreApplication::processEvents();
    EXPECT_EQ(label.text(), shown);
    EXPECT_EQ(changes.count(), 0);

    // Offline, the last snapshot's timer still shows its time beside the exclamation symbol.
    network().setOnline(false);
    EXPECT_EQ(label.status(), MenuBarStatus::needsReconciling);
    EXPECT_EQ(label.symbolName(), "exclamationmark.arrow.trianglehead.2.clockwise.rotate.90");
    EXPECT_EQ(label.text(), store.elapsedTimeText());
    // Going offline makes the label compute its text again, and the uptime added above becomes
    // visible only now.
    EXPECT_NE(label.text(), shown);
    EXPECT_EQ(label.accessibilityLabel(), "Quenvarel, State needs reconciling");
    // Symbol, text and accessibility label all changed, yet they are announced together with a
    // single signal.
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(MenuBarLabelTest, AQueuedStopKeepsItPendingOnlineAndFresh) {
    AppStore& store = launchedStore();
    MenuBarTimerLabel& label = makeLabel(store);
    network().setOnline(false);
    runTask(store.stopTimer());
    network().setOnline(true);
    // Makes sure the stop is still queued after coming back online; otherwise the pending status
    // below would not be tested against an online, freshly confirmed store.
    ASSERT_TRUE(store.pendingStop());
    EXPECT_EQ(store.lastConfirmedAt(), clocks().now);
    EXPECT_EQ(label.status(), MenuBarStatus::pending);
    EXPECT_EQ(label.text(), store.elapsedTimeText()); // the timer still runs as far as the server knows

    // An hour is far past the 15-second threshold, so without the queued stop this would be
    // needsReconciling. Moving the clock does not tell the label anything; the ring makes it look
    // again.
    clocks().now = clocks().now.addSecs(3600);
    wakeUp().ring();
    EXPECT_EQ(label.status(), MenuBarStatus::pending);
}

TEST_F(MenuBarLabelTest, DisplayModeChangesTheTextNeverTheAccessibilityLabel) {
    AppStore& store = launchedStore();
    MenuBarTimerLabel& label = makeLabel(store);
    QSignalSpy changes(&label, &MenuBarTimerLabel::presentationChanged);
    Preferences& preferences = Preferences::shared();

    // The label starts in elapsedTime mode, and each row gives a text different from the one
    // before, so five writes must give five signals. The unknown mode falls back to the elapsed
    // time; it follows privateStatus so that the fallback shows as a change.
    const std::pair<QString, std::optional<QString>> modes[] = {
        {"privateStatus", "Working"},
        {"iconOnly", ""},
        {"elapsedTime", store.elapsedTimeText()},
        {"privateStatus", "Working"},
        {"somethingNewer", store.elapsedTimeText()}, // a mode this version does not know
    };
    for (const auto& [mode, text] : modes) {
        // Sets the raw text instead of the enum, the only way to store a mode the enum has no
        // value for.
        preferences.setMenuBarDisplayModeRawValue(mode);
        EXPECT_EQ(label.text(), text) << mode.toStdString();
        EXPECT_EQ(label.accessibilityLabel(), "Quenvarel, Running");
    }
    EXPECT_EQ(changes.count(), 5);
}

TEST_F(MenuBarLabelTest, TurnsStaleAtTheDeadlineWithoutAnyStoreChange) {
    AppStore& store = launchedStore();
    const QDateTime confirmed = *store.lastConfirmedAt();
    // Three times the 5-second interval set in SetUp() is 15 seconds. If this fails, the delays
    // below are meaningless, so the test stops here.
    ASSERT_EQ(store.confirmationGoesStaleAt(), confirmed.addSecs(15));
    MenuBarTimerLabel& label = makeLabel(store);
    QSignalSpy changes(&label, &MenuBarTimerLabel::presentationChanged);
    EXPECT_EQ(label.status(), MenuBarStatus::running);
    // One wake-up, for the first millisecond past the deadline.
    EXPECT_EQ(wakeUp().armed, std::chrono::milliseconds(15'001));

    // A wake-up that comes early changes nothing and waits for the rest.
    clocks().now = confirmed.addSecs(15);
    // Exactly 15 seconds after the confirmation is still fresh, so this ring must leave the label
    // alone. It has to arm again for the last millisecond, or the label would never turn stale by
    // itself.
    wakeUp().ring();
    EXPECT_EQ(label.status(), MenuBarStatus::running);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(wakeUp().armed, std::chrono::milliseconds(1));

    clocks().now = confirmed.addMSecs(15'001);
    // Only the clock and the ring have changed since the last check. The store emitted nothing, so
    // the label has to work out the status again when woken.
    wakeUp().ring();
    EXPECT_EQ(label.status(), MenuBarStatus::needsReconciling);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(wakeUp().armed, std::nullopt); // nothing left to turn stale

    // A new confirmation makes it fresh and sets the one wake-up again, from the new confirmation.
    clocks().now = confirmed.addSecs(20);
    // No ring this time: the store's own change signals bring the label back to running.
    runTask(store.refreshToday(std::nullopt, {.reportsErrors = false, .replaysPendingStop = true}));
    EXPECT_EQ(label.status(), MenuBarStatus::running);
    // The server's clock, anchored again by the refresh, may also move the elapsed text by a second.
    EXPECT_GE(changes.count(), 2);
    // The confirmation is now 20 seconds after the first and the clock reads the same instant, so
    // the full delay of 15 seconds and one millisecond applies again.
    EXPECT_EQ(wakeUp().armed, std::chrono::milliseconds(15'001));
}
