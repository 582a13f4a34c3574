// Starting and switching the timer: what the server is told, and what each answer leads to.

#include "store_test_support.h"

#include <QJsonArray>

using namespace quenvarel;
using namespace quenvarel::testing;

namespace {

using TimerTest = StoreTest;

// A choice of the selected team's permitted work, as the work picker offers it.
WorkChoice permittedWork(const AppStore& store, qint64 projectId, qint64 taskId) {
    // The caller needs a store whose launch has already brought a day, because the day and its
    // project list are read here without a check. The lookup uses the store's own copy, so it also
    // works while the network is off.
    for (const AvailableProject& project : *store.today()->availableProjects) {
        if (project.id == projectId) {
            for (const WorkChoice& choice : project.workChoices(store.today()->selectedTeam)) {
                if (choice.taskId == taskId) {
                    return choice;
                }
            }
        }
    }
    // ADD_FAILURE marks the test as failed but lets it run on, and unlike the ASSERT macros it may
    // be used in a function that returns a value. The empty choice below only satisfies the return
    // type.
    ADD_FAILURE() << "no work " << projectId << "/" << taskId;
    return {};
}

// The whole list is compared, order included, so an extra key fails as surely as a missing one. A
// start without a note and with no timer running has neither notes nor expected_active_timer_id.
const QStringList kStartKeys{"billable",       "operation_id", "project_id",
                             "state_observed", "stop_current", "task_id"};

} // namespace

// The timer has to be cleared before the launch, since the store judges what is running by the day
// it fetched then.
TEST_F(TimerTest, StartingWithNothingRunningSaysSo) {
    server().clearTimer();
    AppStore& store = launchedStore();
    ASSERT_FALSE(store.today()->runningTimer);
    const WorkChoice choice = permittedWork(store, 1003, 10008);
    runTask(store.startTimer(choice));

    const auto starts = requestsTo("POST", timerPath("acme"));
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(keysOf(starts[0]), kStartKeys);
    const QJsonObject body = starts[0].jsonBody();
    // Nothing was running in the fetched day, so there is nothing to stop. The switching test
    // below gets true for the same field.
    EXPECT_EQ(body["stop_current"].toBool(), false);
    EXPECT_EQ(body["state_observed"].toBool(), true);
    EXPECT_EQ(body["project_id"].toInteger(), 1003);
    EXPECT_EQ(body["task_id"].toInteger(), 10008);
    ASSERT_TRUE(store.today()->runningTimer);
    EXPECT_EQ(store.today()->runningTimer->taskId, 10008);
    EXPECT_FALSE(store.isMutating());
}

TEST_F(TimerTest, SwitchingNamesTheRunningTimerAndSendsTheNoteUnchanged) {
    AppStore& store = launchedStore();
    // Read the id before the first start, which replaces the running timer in the store's day.
    const qint64 runningId = store.today()->runningTimer->id;
    WorkChoice choice = permittedWork(store, 1003, 10009);
    choice.notes = QStringLiteral("  Sprint review \n");
    choice.teamSlug = QStringLiteral("harbor"); // the selected team decides, not the choice's own
    runTask(store.startTimer(choice));
    // The second start gives another operation_id to compare with the first, and shows that a
    // timer the store has just started can itself be switched away from.
    runTask(store.startTimer(permittedWork(store, 1003, 10010)));

    const auto starts = requestsTo("POST", timerPath("acme"));
    ASSERT_EQ(starts.size(), 2);
    const QJsonObject body = starts[0].jsonBody();
    // A switch with a note adds expected_active_timer_id and notes to the six keys of a plain
    // start.
    EXPECT_EQ(keysOf(starts[0]), (QStringList{"billable", "expected_active_timer_id", "notes", "operation_id",
                                              "project_id", "state_observed", "stop_current", "task_id"}));
    EXPECT_EQ(body["stop_current"].toBool(), true);
    EXPECT_EQ(body["expected_active_timer_id"].toInteger(), runningId);
    EXPECT_EQ(body["notes"].toString(), "  Sprint review \n");
    EXPECT_NE(starts[0].jsonBody()["operation_id"], starts[1].jsonBody()["operation_id"]);
    // Comparing the id with its own upper-cased form fails on any lower-case letter without fixing
    // the value.
    EXPECT_EQ(starts[0].jsonBody()["operation_id"].toString(),
              starts[0].jsonBody()["operation_id"].toString().toUpper());
    EXPECT_EQ(store.today()->runningTimer->taskId, 10010);
}

TEST_F(TimerTest, ASuccessfulStartClosesThePickerAndClearsTheSearchBeforeTheNewDayArrives) {
    AppStore& store = launchedStore();
    store.setPresentedSheet(SheetDestination::workPicker());
    // Sheet and query are set before the signals are connected, so the list holds only what the
    // start itself causes.
    store.setSearchQuery(QStringLiteral("app"));
    QStringList order;
    QObject::connect(&store, &AppStore::presentedSheetChanged, [&] { order.append("sheet"); });
    QObject::connect(&store, &AppStore::searchQueryChanged, [&] { order.append("search"); });
    QObject::connect(&store, &AppStore::todayChanged, [&] { order.append("today"); });
    runTask(store.startTimer(permittedWork(store, 1003, 10008)));

    // Each signal must come exactly once, so a second todayChanged would fail here just like a
    // wrong order.
    EXPECT_EQ(order, (QStringList{"sheet", "search", "today"}));
    EXPECT_FALSE(store.presentedSheet());
    EXPECT_TRUE(store.searchQuery().isEmpty());
}

TEST_F(TimerTest, OfflineItRefusesWithoutSending) {
    AppStore& store = launchedStore();
    network().setOnline(false);
    // The spy catches a flag that goes up and down again within the call, which checking
    // isMutating() afterwards would miss.
    QSignalSpy mutating(&store, &AppStore::isMutatingChanged);
    runTask(store.startTimer(permittedWork(store, 1003, 10008)));
    EXPECT_EQ(store.alertMessage(), "Reconnect before starting or switching a timer.");
    EXPECT_EQ(mutating.count(), 0);
    EXPECT_TRUE(requestsTo("POST", timerPath("acme")).isEmpty());
}

TEST_F(TimerTest, ARefusedStartShowsTheServersTextAndLeavesTheDay) {
    AppStore& store = launchedStore();
    // This reaches only the server: the store still holds the day from its launch and sends the
    // old timer's id.
    server().setTimer(TimerSetup("acme", 1003, 10010)); // changed elsewhere since the last fetch
    // Encoding the day gives one value to compare, so a change in any encoded field shows.
    const QByteArray dayBefore = json::encode(*store.today());
    store.setPresentedSheet(SheetDestination::workPicker());
    runTask(store.startTimer(permittedWork(store, 1003, 10008)));

    EXPECT_EQ(store.alertMessage(), "The timer changed after you last saw it.");
    EXPECT_EQ(json::encode(*store.today()), dayBefore);
    EXPECT_TRUE(store.presentedSheet()); // the picker stays open
    EXPECT_FALSE(store.isMutating());
}

TEST_F(TimerTest, ARejectedTokenSignsOutAndARevokedTeamIsDropped) {
    {
        AppStore& store = launchedStore();
        // The fault has the default count of one, so this start uses it up and the second block
        // meets normal answers.
        server().injectFault(Fault::statusAnswer(timerPath("acme"), 401));
        runTask(store.startTimer(permittedWork(store, 1003, 10008)));
        EXPECT_EQ(store.phase(), Phase::signedOut);
        EXPECT_FALSE(store.alertMessage());
    }
    {
        AppStore& store = launchedStore();
        const WorkChoice choice = permittedWork(store, 1003, 10008);
        server().revokeMembership("acme");
        runTask(store.startTimer(choice));
        // Losing one team is not losing the session: the store ends up ready again on the
        // remaining team.
        EXPECT_EQ(store.phase(), Phase::ready);
        EXPECT_FALSE(store.alertMessage());
        EXPECT_EQ(store.selectedTeam()->slug, "harbor");
    }
}
