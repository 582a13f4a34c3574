// The Today window's model against the demo server: its texts and enabled rules with and without a day,
// offline and while a change is in flight; the elapsed time ticking on a hand-driven clock; the queued
// stop's banner and its actions; the team colour; the entry rows and every press.

#include "manual_timers.h"
#include "records/server_time.h"
#include "records/text_format.h"
#include "records/wire_formats.h"
#include "store_test_support.h"
#include "ui/today_view_model.h"

#include <QTimer>

using namespace quenvarel;
using namespace quenvarel::testing;

namespace {

// Holds one model at a time and a pointer to the hand-driven clock inside it. The model keeps
// reading the store it was given, so it must be let go before that store is.
class TodayViewModelTest : public StoreTest {
protected:
    void TearDown() override {
        m_model.reset();
        StoreTest::TearDown();
    }

    // The raw pointer is taken before the move, which leaves the local one null. A second call
    // builds the new model before the old one is destroyed, and from then on clock() means the new
    // model's clock.
    TodayViewModel& makeModel(AppStore& store) {
        auto clock = std::make_unique<ManualClock>();
        m_clock = clock.get();
        m_model = std::make_unique<TodayViewModel>(store, std::move(clock));
        return *m_model;
    }
    // Needs a model that is still alive: dropModel() leaves the pointer as it was, so clock() must
    // not be used between dropModel() and the next makeModel().
    ManualClock& clock() { return *m_clock; }
    // Before the store it reads goes.
    void dropModel() { m_model.reset(); }

    // The store's reading of the server's time becomes `instant` (it never goes back before its anchor).
    void setServerTime(const AppStore& store, const QDateTime& instant) {
        // Works back from the wanted instant to the uptime that yields it. An instant 3,599,500 ms
        // after the reference date needs the reference uptime plus 3599.5005 seconds.
        const ServerClock& anchor = store.serverClock();
        // Half a millisecond over, so that rounding never lands on the millisecond before.
        clocks().uptime =
            anchor.referenceUptime + (double(anchor.referenceDate.msecsTo(instant)) + 0.5) / 1000.0;
        ASSERT_EQ(store.serverNow(), instant);
    }

    // A launched store whose timer was stopped from the card while offline; back online afterwards.
    AppStore& storeWithOfflineStop() {
        // Offline comes before the press, so the stop is queued instead of sent. The wait also
        // covers the end of the mutation, so that tests begin with an idle store. The alert and
        // the recorded requests are cleared last, which lets tests count from zero. The wait uses
        // EXPECT because a fatal assertion needs a function returning void.
        AppStore& store = launchedStore();
        network().setOnline(false);
        TodayViewModel& model = makeModel(store);
        model.stopTimer();
        EXPECT_TRUE(spinUntil([&store] { return store.pendingStop().has_value() && !store.isMutating(); }));
        network().setOnline(true);
        store.setAlertMessage(std::nullopt);
        server().clearRequests();
        return store;
    }

    QList<RecordedRequest> stopRequests() { return requestsTo("POST", timerPath("acme", "stop")); }
    QList<RecordedRequest> startRequests() { return requestsTo("POST", timerPath("acme")); }

private:
    ManualClock* m_clock = nullptr;
    std::unique_ptr<TodayViewModel> m_model;
};

} // namespace

// Pure text functions, tried without a store. Notes that are absent, empty or only white space
// leave the task name alone, with no dot after it; otherwise the ends are trimmed and a line break
// inside is kept.
TEST(TodayRowTexts, HelpTagsAndDetailLines) {
    WorkChoice choice;
    choice.projectName = QStringLiteral("Website Relaunch");
    choice.taskName = QStringLiteral("Design");
    EXPECT_EQ(workRowHelpText(choice), QStringLiteral("Start Website Relaunch \u2014 Design"));

    RunningTimer timer;
    timer.clientName = QStringLiteral("Globex Corporation");
    timer.taskName = QStringLiteral("Development");
    EXPECT_EQ(timerDetailText(timer), QStringLiteral("Globex Corporation \u00B7 Development"));

    const auto entry = [](std::optional<QString> notes) {
        TimeEntrySummary summary;
        summary.taskName = QStringLiteral("QA");
        summary.notes = std::move(notes);
        return summary;
    };
    const std::pair<std::optional<QString>, QString> entries[] = {
        {std::nullopt, "QA"},
        {QString(), "QA"},
        {"   ", "QA"},
        {"\n\t \n", "QA"},
        {"  smoke test\n", "QA \u00B7 smoke test"},
        {"line one\nline two", "QA \u00B7 line one\nline two"},
    };
    for (const auto& [notes, expected] : entries) {
        EXPECT_EQ(entryDetailText(entry(notes)), expected) << notes.value_or("(none)").toStdString();
    }
}

// Runs on a real timer. The first tick comes inside setActive(true), before the test processes any
// event; the second needs the event loop and about a second of waiting.
TEST(OneSecondClock, TicksAtOnceThenEverySecondAndStopsWhenInactive) {
    OneSecondClock clock;
    int ticks = 0;
    QObject::connect(&clock, &OneSecondClock::ticked, [&ticks] { ++ticks; });
    clock.setActive(true);
    EXPECT_EQ(ticks, 1); // what the view shows is fresh the moment it appears
    ASSERT_TRUE(spinUntil([&ticks] { return ticks == 2; }));
    clock.setActive(false);
    // Looking at the timer itself proves that it has stopped, without waiting another second for a
    // tick that should not come.
    const auto* timer = clock.findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    EXPECT_FALSE(timer->isActive());
    clock.setActive(false);
    EXPECT_EQ(ticks, 2);
}

// Each row builds its own store and model. In these rows the enabled rules follow two things:
// starting needs the network and an idle store, choosing work needs just the network, and stopping
// needs just an idle store. Hence canStop is true even with no day; whether there is a timer to
// stop is told by hasRunningTimer.
TEST_F(TodayViewModelTest, TextsAndEnabledRulesByState) {
    struct Case {
        const char* what;
        // Returns the store in the row's state. A change left running is handed back through the
        // parameter, so that the loop can finish it once the expectations are done.
        std::function<AppStore&(std::optional<QCoro::Task<>>& inFlight)> setUp;
        QString startOrSwitchTitle;
        bool canStartWork;
        bool canChooseWork;
        bool canStop;
        bool hasRunningTimer;
        QString teamText;
        int selectedTeamIndex;
        QString connectionText;
        QString connectionSymbol;
        QString connectionColour;
    };
    const QString confirmed = QStringLiteral("Server state confirmed");
    const QString offline = QStringLiteral("Offline \u2014 showing cached state");
    const Case cases[] = {
        {"no day yet",
         [this](auto&) -> AppStore& {
             storeSignedInToken();
             return makeStore();
         },
         "Start timer", true, true, true, false, "No team", -1, confirmed, "checkmark.icloud", "secondary"},
        {"ready", [this](auto&) -> AppStore& { return launchedStore(); }, "Switch timer", true, true, true,
         true, "Acme Studio", 0, confirmed, "checkmark.icloud", "secondary"},
        {"offline",
         [this](auto&) -> AppStore& {
             AppStore& store = launchedStore();
             network().setOnline(false);
             return store;
         },
         "Switch timer", false, false, true, true, "Acme Studio", 0, offline, "wifi.slash", "orange"},
        {"stop in flight",
         [this](auto& inFlight) -> AppStore& {
             AppStore& store = launchedStore();
             inFlight.emplace(store.stopTimer());
             return store;
         },
         "Switch timer", false, true, false, true, "Acme Studio", 0, confirmed, "checkmark.icloud",
         "secondary"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<QCoro::Task<>> inFlight;
        AppStore& store = c.setUp(inFlight);
        ASSERT_EQ(store.isMutating(), inFlight.has_value());
        TodayViewModel& model = makeModel(store);
        EXPECT_EQ(model.startOrSwitchTitle(), c.startOrSwitchTitle);
        EXPECT_EQ(model.canStartWork(), c.canStartWork);
        EXPECT_EQ(model.canChooseWork(), c.canChooseWork);
        EXPECT_EQ(model.canStop(), c.canStop);
        EXPECT_EQ(model.hasRunningTimer(), c.hasRunningTimer);
        EXPECT_EQ(model.teamText(), c.teamText);
        EXPECT_EQ(model.selectedTeamIndex(), c.selectedTeamIndex);
        EXPECT_EQ(model.connectionText(), c.connectionText);
        EXPECT_EQ(model.connectionSymbol(), c.connectionSymbol);
        EXPECT_EQ(model.connectionColour(), c.connectionColour);

        // A press on a disabled control (an accessibility action may still arrive) opens nothing.
        model.startOrSwitch();
        // startOrSwitch() obeys canStartWork, the stricter rule. The sheet is cleared afterwards
        // so that the next press is judged by itself.
        EXPECT_EQ(store.presentedSheet().has_value(), c.canStartWork);
        store.setPresentedSheet(std::nullopt);
        // Which of the two is pressed depends on whether a timer runs, but both obey
        // canChooseWork: with a stop in flight the picker still opens here, though the press above
        // opened nothing.
        model.hasRunningTimer() ? model.switchWork() : model.chooseWork();
        EXPECT_EQ(store.presentedSheet() == SheetDestination::workPicker(), c.canChooseWork);
        store.setPresentedSheet(std::nullopt);

        if (inFlight) {
            runTask(std::move(*inFlight));
        }
        // The next row makes another store, so the model of this one must go first.
        dropModel();
    }
}

// Signed in but not launched, so the store has no day. The daily total shows zeros where the
// elapsed time is an empty text. The three presses at the end must be without effect although
// canStop is true in this state.
TEST_F(TodayViewModelTest, WithoutADayEverythingShowsEmpty) {
    storeSignedInToken();
    AppStore& store = makeStore();
    TodayViewModel& model = makeModel(store);
    EXPECT_EQ(model.dailyTotalText(), "00:00:00");
    EXPECT_EQ(model.dateText(), "");
    EXPECT_EQ(model.pinned()->count(), 0);
    EXPECT_EQ(model.pinned()->emptyText(), "No pinned work");
    EXPECT_EQ(model.recent()->count(), 0);
    EXPECT_EQ(model.recent()->emptyText(), "No recent work");
    EXPECT_EQ(model.teams()->count(), 0);
    EXPECT_FALSE(model.hasRunningTimer());
    EXPECT_EQ(model.elapsedText(), "");
    EXPECT_FALSE(model.hasPendingStop());
    EXPECT_EQ(model.entries()->count(), 0);
    EXPECT_EQ(model.entryCountText(), "0");
    model.openFull();
    model.stopTimer();
    model.editNote();
    EXPECT_TRUE(openedURLs().isEmpty());
    EXPECT_FALSE(store.presentedSheet());
    EXPECT_FALSE(store.isMutating());
}

TEST_F(TodayViewModelTest, ShowsTheDayAsTheServerSentIt) {
    AppStore& store = launchedStore();
    TodayViewModel& model = makeModel(store);
    // A reference into the store's day, so nothing in this test may refresh or replace it while
    // the comparisons run.
    const TodayData& today = *store.today();

    EXPECT_EQ(model.dailyTotalText(), clockText(today.dailyTotalSeconds));
    EXPECT_NE(model.dailyTotalText(), "00:00:00");
    EXPECT_EQ(model.dateText(), today.today);
    EXPECT_FALSE(model.dateText().isEmpty());

    const TeamListModel& teams = *model.teams();
    ASSERT_EQ(teams.count(), store.session()->teams.size());
    for (int row = 0; row < teams.count(); ++row) {
        const QModelIndex index = teams.index(row);
        EXPECT_EQ(index.data(TeamListModel::TeamIdRole).toLongLong(), store.session()->teams[row].id);
        EXPECT_EQ(index.data(TeamListModel::NameRole).toString(), store.session()->teams[row].name);
    }
    // QML delegates reach a role by its name, so the names are part of what the model promises.
    EXPECT_EQ(teams.roleNames().value(TeamListModel::TeamIdRole), "teamId");

    struct Section {
        const WorkChoiceListModel* model;
        const QList<WorkChoice>* choices;
        const char* title;
        const char* symbol;
    };
    for (const Section& section :
         {Section{model.pinned(), &today.pinned, "Pinned", "pin.fill"},
          Section{model.recent(), &today.recent, "Recent", "clock.arrow.circlepath"}}) {
        SCOPED_TRACE(section.title);
        EXPECT_EQ(section.model->title(), section.title);
        EXPECT_EQ(section.model->symbolName(), section.symbol);
        ASSERT_EQ(section.model->count(), section.choices->size());
        // An empty list would let the loop below pass without checking a row.
        ASSERT_GT(section.model->count(), 0);
        for (int row = 0; row < section.model->count(); ++row) {
            const WorkChoice& choice = section.choices->at(row);
            const QModelIndex index = section.model->index(row);
            EXPECT_EQ(index.data(WorkChoiceListModel::IdentityRole).toString(), choice.identity);
            EXPECT_EQ(index.data(WorkChoiceListModel::ProjectNameRole).toString(), choice.projectName);
            EXPECT_EQ(index.data(WorkChoiceListModel::TaskNameRole).toString(), choice.taskName);
            EXPECT_EQ(index.data(WorkChoiceListModel::HelpTextRole).toString(), workRowHelpText(choice));
        }
    }
    EXPECT_EQ(model.pinned()->index(0).data(WorkChoiceListModel::HelpTextRole).toString(),
              QStringLiteral("Start Website Relaunch \u2014 Development"));

    // The seeded timer: Website Relaunch, Development, "Checkout flow", in the selected team.
    EXPECT_EQ(model.timerTeamName(), "Acme Studio");
    EXPECT_EQ(model.timerTeamColour(), "accent");
    EXPECT_EQ(model.timerProjectName(), "Website Relaunch");
    EXPECT_EQ(model.timerDetailText(), QStringLiteral("Globex Corporation \u00B7 Development"));
    EXPECT_TRUE(model.hasTimerNote());
    EXPECT_EQ(model.timerNote(), "Checkout flow");
    EXPECT_EQ(model.elapsedText(), store.elapsedTimeText());
    EXPECT_EQ(model.entryCountText(), QString::number(today.entries.size()));
}

TEST_F(TodayViewModelTest, EntryRowsAndTheirPresses) {
    AppStore& store = launchedStore();
    TodayViewModel& model = makeModel(store);
    const EntryListModel& entries = *model.entries();

    // What one entry must show. Some fields hang together: a billable entry has the accent bar and
    // others the secondary one, and canEdit decides between the correction symbol and text and
    // those for opening the day.
    struct Row {
        qint64 id;
        const char* project;
        QString detail;
        const char* duration;
        bool billable;
        const char* barColour;
        bool canEdit;
        const char* symbol;
        const char* help;
    };
    const Row rows[] = {
        {7001, "Website Relaunch", "Design \u00B7 Homepage wireframes", "01:30:00", true, "accent", true,
         "square.and.pencil", "Correct this entry"},
        {7002, "Internal Tools", "Meetings", "00:30:00", false, "secondary", true, "square.and.pencil",
         "Correct this entry"},
        {7003, "Mobile App", "QA \u00B7 Release 2.3 smoke test", "00:45:00", true, "accent", false,
         "arrow.up.right.square", "Open this day in Quenvarel"},
        {7004, "Caf\u00E9 Lumi\u00E8re Rebrand", "Brand Strategy \u00B7 Imported from calendar", "00:15:00",
         true, "accent", false, "arrow.up.right.square", "Open this day in Quenvarel"},
    };
    // The loop reads rows[] by the model's row number, so a longer model would run past the array.
    ASSERT_EQ(entries.count(), static_cast<int>(std::size(rows)));
    EXPECT_EQ(model.entryCountText(), "4");
    for (int row = 0; row < entries.count(); ++row) {
        const Row& expected = rows[row];
        SCOPED_TRACE(expected.id);
        const QModelIndex index = entries.index(row);
        EXPECT_EQ(index.data(EntryListModel::EntryIdRole).toLongLong(), expected.id);
        EXPECT_EQ(index.data(EntryListModel::ProjectNameRole).toString(), QString(expected.project));
        EXPECT_EQ(index.data(EntryListModel::DetailTextRole).toString(), expected.detail);
        EXPECT_EQ(index.data(EntryListModel::DurationTextRole).toString(), expected.duration);
        EXPECT_EQ(index.data(EntryListModel::BillableRole).toBool(), expected.billable);
        EXPECT_EQ(index.data(EntryListModel::BarColourRole).toString(), expected.barColour);
        EXPECT_EQ(index.data(EntryListModel::CanEditRole).toBool(), expected.canEdit);
        EXPECT_EQ(index.data(EntryListModel::SymbolNameRole).toString(), expected.symbol);
        EXPECT_EQ(index.data(EntryListModel::HelpTextRole).toString(), expected.help);
    }
    const QHash<int, QByteArray> roles = entries.roleNames();
    EXPECT_EQ(roles.value(EntryListModel::DetailTextRole), "detailText");
    EXPECT_EQ(roles.value(EntryListModel::HelpTextRole), "helpText");

    // An editable entry opens its correction sheet; the sheet's own close clears it, a stale one does not.
    model.pressEntry(7001);
    EXPECT_EQ(store.presentedSheet(), SheetDestination::edit(entryWithId(store, 7001)));
    EXPECT_EQ(model.sheet(), "edit");
    EXPECT_EQ(model.sheetIdentity(), "edit-7001");
    model.pressEntry(7002);
    EXPECT_EQ(model.sheetIdentity(), "edit-7002");
    // Sheet 7001 was replaced by 7002, so a close that names the old identity does not match and
    // must leave the newer sheet open.
    model.sheetClosed(QStringLiteral("edit-7001"));
    EXPECT_EQ(model.sheetIdentity(), "edit-7002");
    model.sheetClosed(QStringLiteral("edit-7002"));
    EXPECT_FALSE(store.presentedSheet());
    EXPECT_EQ(model.sheet(), "");

    // Another one opens the day in the web application instead; one no longer listed does nothing.
    model.pressEntry(7003);
    EXPECT_FALSE(store.presentedSheet());
    EXPECT_EQ(openedURLs(), QList<QUrl>{store.today()->links.advancedEntry});
    model.pressEntry(424242);
    EXPECT_EQ(openedURLs().size(), 1);
    model.openFull();
    EXPECT_EQ(openedURLs().size(), 2);
}

// Started 3500 seconds ago, so the first tick at 3599.5 seconds lies ahead of the store's time
// anchor, which setServerTime() cannot go behind. The clock must run only while the card is
// visible and a timer is running.
TEST_F(TodayViewModelTest, ElapsedTimeTicksOnlyWhileTheCardShows) {
    server().setTimer(TimerSetup("acme", 1003, 10010).withStartedSecondsAgo(3500));
    AppStore& store = launchedStore();
    TodayViewModel& model = makeModel(store);
    const QDateTime startedAt = *parseServerTime(store.today()->runningTimer->startedAt);
    EXPECT_FALSE(clock().running);
    model.setVisible(true);
    EXPECT_TRUE(clock().running);

    struct Tick {
        qint64 msecsSinceStart;
        const char* shown;
    };
    // Part seconds are cut off, not rounded: 3,599,500 ms is 59 minutes and 59.5 seconds and shows
    // 00:59:59. Hours are not wrapped at a day: 90,000,500 ms shows 25:00:00.
    for (const Tick& tick :
         {Tick{3'599'500, "00:59:59"}, Tick{3'600'500, "01:00:00"}, Tick{90'000'500, "25:00:00"}}) {
        setServerTime(store, startedAt.addMSecs(tick.msecsSinceStart));
        clock().advance();
        EXPECT_EQ(model.elapsedText(), tick.shown);
    }

    // Hidden, nothing runs and a late tick changes nothing; shown again, the time is fresh at once.
    model.setVisible(false);
    EXPECT_FALSE(clock().running);
    // 90,010 seconds are 25 hours and 10 seconds. The tick sent while hidden leaves the old text;
    // setVisible(true) brings the new one without waiting for a tick.
    setServerTime(store, startedAt.addSecs(90'010));
    clock().advance();
    EXPECT_EQ(model.elapsedText(), "25:00:00");
    model.setVisible(true);
    EXPECT_EQ(model.elapsedText(), "25:00:10");

    // Without a timer there is nothing to tick.
    model.stopTimer();
    ASSERT_TRUE(spinUntil([&store] { return !store.isMutating(); }));
    EXPECT_FALSE(model.hasRunningTimer());
    EXPECT_EQ(model.elapsedText(), "");
    EXPECT_FALSE(clock().running);
}

// A paused timer counts from its start to its pause: started 1000 seconds ago and paused 400
// seconds ago gives 600 seconds, or 00:10:00. Moving the uptime an hour ahead and ticking must not
// add to it.
TEST_F(TodayViewModelTest, APausedTimerShowsAConstantTime) {
    server().setTimer(TimerSetup("acme", 1003, 10010).withStartedSecondsAgo(1000).withPausedSecondsAgo(400));
    AppStore& store = launchedStore();
    TodayViewModel& model = makeModel(store);
    model.setVisible(true);
    ASSERT_TRUE(store.today()->runningTimer->isPaused);
    EXPECT_EQ(model.elapsedText(), "00:10:00");
    clocks().uptime += 3600;
    clock().advance();
    EXPECT_EQ(model.elapsedText(), "00:10:00");
}

// A note of three spaces still counts as a note and is shown as it is, unlike an entry's notes,
// which are trimmed; an empty and a null text both hide it. The server's timer is set before each
// launch, because the store reads it then.
TEST_F(TodayViewModelTest, TimerNoteShowsUnlessEmpty) {
    const std::pair<QString, bool> notes[] = {{"   ", true}, {"", false}, {QString(), false}};
    for (const auto& [note, shown] : notes) {
        SCOPED_TRACE('"' + note.toStdString() + '"');
        server().setTimer(TimerSetup("acme", 1003, 10010).withNotes(note));
        AppStore& store = launchedStore();
        TodayViewModel& model = makeModel(store);
        EXPECT_EQ(model.hasTimerNote(), shown);
        if (shown) {
            EXPECT_EQ(model.timerNote(), note);
        }
        network().setOnline(false);
        model.editNote(); // never disabled, offline neither
        EXPECT_EQ(store.presentedSheet(), SheetDestination::note());
        EXPECT_EQ(model.sheet(), "note");
        network().setOnline(true);
        dropModel();
    }
}

// The colour tells whether the running timer belongs to the selected team: accent when it does,
// orange when another team is selected. Switching to Harbor Design therefore changes the colour
// but not the timer's own team name.
TEST_F(TodayViewModelTest, TeamColourFollowsTheSelectedTeam) {
    AppStore& store = launchedStore();
    TodayViewModel& model = makeModel(store);
    EXPECT_EQ(model.timerTeamColour(), "accent");
    const TeamSummary harbor = teamNamed(store, "harbor");

    server().clearRequests();
    model.selectTeam(424242); // not in the session
    QCoreApplication::processEvents();
    EXPECT_TRUE(server().requests().isEmpty());

    model.selectTeam(harbor.id);
    ASSERT_TRUE(spinUntil([&store] { return store.phase() == Phase::ready && store.today(); }));
    EXPECT_EQ(store.selectedTeam(), harbor);
    EXPECT_EQ(model.teamText(), "Harbor Design");
    EXPECT_EQ(model.selectedTeamIndex(), store.session()->teams.indexOf(harbor));
    ASSERT_TRUE(model.hasRunningTimer()); // the user's one timer, running in Acme Studio
    EXPECT_EQ(model.timerTeamName(), "Acme Studio");
    EXPECT_EQ(model.timerTeamColour(), "orange");
}

// A row's press is looked up by the identity of its work and obeys the same rule as starting:
// online and with no change in flight.
TEST_F(TodayViewModelTest, WorkRowsStartTheirWorkOnlineAndIdle) {
    AppStore& store = launchedStore();
    TodayViewModel& model = makeModel(store);
    // A copy, because the start changes the day it is taken from. The second choice is used so
    // that a model that ignored the identity and took the first would be caught.
    const WorkChoice recent = store.today()->recent.at(1);

    network().setOnline(false);
    model.startRecent(recent.identity);
    network().setOnline(true);
    model.startRecent(QStringLiteral("no-such-work"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(startRequests().isEmpty());
    EXPECT_FALSE(store.alertMessage()); // never even asked: the row was disabled

    model.startRecent(recent.identity);
    // The start is under way before the call returns, so the pinned press on the next line is sure
    // to meet a busy store.
    EXPECT_TRUE(store.isMutating());
    model.startPinned(store.today()->pinned.at(0).identity); // disabled while the first one runs
    ASSERT_TRUE(spinUntil([&store] { return !store.isMutating(); }));
    const auto starts = startRequests();
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(starts[0].jsonBody()["project_id"].toInteger(), recent.projectId);
    EXPECT_EQ(starts[0].jsonBody()["task_id"].toInteger(), recent.taskId);
    EXPECT_EQ(model.timerProjectName(), recent.projectName);
}

// A reset makes a view rebuild all its rows, so lists whose content is the same must be left
// alone. The spies are attached after the model is filled, so its first filling is not counted.
TEST_F(TodayViewModelTest, ARefreshThatChangesNothingResetsNoList) {
    AppStore& store = launchedStore();
    TodayViewModel& model = makeModel(store);
    QSignalSpy teams(model.teams(), &QAbstractItemModel::modelReset);
    QSignalSpy pinned(model.pinned(), &QAbstractItemModel::modelReset);
    QSignalSpy recent(model.recent(), &QAbstractItemModel::modelReset);
    QSignalSpy entries(model.entries(), &QAbstractItemModel::modelReset);
    QSignalSpy timer(&model, &TodayViewModel::timerChanged);
    runTask(store.refreshToday(std::nullopt, {.reportsErrors = false, .replaysPendingStop = false}));
    EXPECT_EQ(teams.count() + pinned.count() + recent.count() + entries.count(), 0);
    EXPECT_EQ(timer.count(), 0);

    // A stop changes the timer and the entries (the stopped timer is one now), and only those.
    model.stopTimer();
    ASSERT_TRUE(spinUntil([&model, &store] { return !model.hasRunningTimer() && !store.isMutating(); }));
    // The spy counts from the start of the test, so one means a single reset for the stop and none
    // for the refresh.
    EXPECT_EQ(entries.count(), 1);
    EXPECT_EQ(model.entries()->count(), store.today()->entries.size());
    EXPECT_EQ(teams.count() + pinned.count(), 0);
}

struct BannerCase {
    const char* what;
    std::optional<int> refusal; // the replay's answer; none: still waiting
    QByteArray body;
    const char* title;
    QString message;
    const char* symbol;
    const char* symbolColour;
    bool canRetry;

    friend void PrintTo(const BannerCase& c, std::ostream* out) { *out << c.what; }
};

class TodayBannerTest : public TodayViewModelTest, public ::testing::WithParamInterface<BannerCase> {};

// A row with an answer first replays the stop into a refusal; the row without one leaves it
// queued. The model is made after that, so it must pick up the banner from a store already in that
// state. Rows that allow a retry end in confirmation, the waiting row ends in discard.
TEST_P(TodayBannerTest, TextsAndActions) {
    const BannerCase& c = GetParam();
    AppStore& store = storeWithOfflineStop();
    const PendingStop queued = *store.pendingStop();
    if (c.refusal) {
        // Injected before the refresh, whose replay then sends the queued stop and runs into this
        // answer.
        server().injectFault(
            Fault::statusAnswer(timerPath("acme", "stop"), *c.refusal, c.body, "application/json"));
        runTask(store.refreshToday(std::nullopt, {.reportsErrors = false, .replaysPendingStop = true}));
    }
    TodayViewModel& model = makeModel(store);
    ASSERT_TRUE(model.hasPendingStop());
    EXPECT_EQ(model.bannerTitle(), c.title);
    EXPECT_EQ(model.bannerMessage(), c.message);
    EXPECT_EQ(model.bannerSymbol(), c.symbol);
    EXPECT_EQ(model.bannerSymbolColour(), c.symbolColour);
    EXPECT_EQ(model.canRetry(), c.canRetry);
    // The timer stays on screen until the server confirms the stop.
    EXPECT_TRUE(model.hasRunningTimer());

    // Retry sends the very stop that was queued, and once confirmed the banner and the timer go.
    const qsizetype sent = stopRequests().size();
    model.retryPendingStop();
    if (c.canRetry) {
        ASSERT_TRUE(spinUntil([&model, &store] { return !model.hasPendingStop() && !store.isMutating(); }));
        const auto stops = stopRequests();
        ASSERT_EQ(stops.size(), sent + 1);
        EXPECT_EQ(stops.last().body, json::encode(queued.payload));
        EXPECT_EQ(model.bannerTitle(), "");
        ASSERT_TRUE(spinUntil([&model] { return !model.hasRunningTimer(); }));
        return;
    }
    // Retry is disabled while the stop merely waits, so the count must stay the same even after
    // pending events have run.
    QCoreApplication::processEvents();
    EXPECT_EQ(stopRequests().size(), sent);

    // Discard forgets it unsent.
    model.discardPendingStop();
    ASSERT_TRUE(spinUntil([&model] { return !model.hasPendingStop(); }));
    // The stop is also kept in a file, and its removal may lag behind the banner, hence a wait of
    // its own.
    EXPECT_TRUE(spinUntil([] { return !hasFile("pending-stop.cache"); }));
    EXPECT_EQ(stopRequests().size(), sent);
    EXPECT_TRUE(model.hasRunningTimer());
}

// A refused stop shows the message from the server's answer, a waiting one a fixed text. A 500
// keeps the waiting symbol and only turns it red; a 409 gets a symbol of its own.
INSTANTIATE_TEST_SUITE_P(
    TodayViewModel, TodayBannerTest,
    ::testing::Values(BannerCase{"pending",
                                 std::nullopt,
                                 {},
                                 "Stop waiting for confirmation",
                                 "Quenvarel will compare this stop with the latest server state.",
                                 "arrow.trianglehead.2.clockwise.rotate.90",
                                 "orange",
                                 false},
                      BannerCase{"failed", 500, R"({"error":{"message":"Try again later."}})",
                                 "Stop couldn\u2019t be confirmed", "Try again later.",
                                 "arrow.trianglehead.2.clockwise.rotate.90", "red", true},
                      BannerCase{"conflict", 409,
                                 R"({"error":{"message":"The timer changed after you last saw it."}})",
                                 "Timer changed somewhere else", "The timer changed after you last saw it.",
                                 "exclamationmark.triangle", "red", true}));

// The banner test returns before discarding in the rows that allow a retry, so a refused stop is
// discarded here. The one recorded request is the replay that met the 409; discarding sends none.
TEST_F(TodayViewModelTest, DiscardWorksInEveryBannerState) {
    AppStore& store = storeWithOfflineStop();
    server().injectFault(Fault::statusAnswer(timerPath("acme", "stop"), 409));
    runTask(store.refreshToday(std::nullopt, {.reportsErrors = false, .replaysPendingStop = true}));
    TodayViewModel& model = makeModel(store);
    ASSERT_TRUE(model.canRetry());
    model.discardPendingStop();
    ASSERT_TRUE(spinUntil([&model] { return !model.hasPendingStop(); }));
    EXPECT_FALSE(model.canRetry());
    EXPECT_EQ(stopRequests().size(), 1);
}
