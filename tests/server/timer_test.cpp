// The timer rules: one timer per user, version checks on start, stop and note, switching, and
// repeated operation ids.

#include "server_test_fixture.h"

#include <QDateTime>

namespace quenvarel::testing {
namespace {

// Paths for acme, the team of the seeded timer; tests that act on harbor spell their paths out.
constexpr auto startPath = "api/macos/v1/teams/acme/timer";
constexpr auto stopPath = "api/macos/v1/teams/acme/timer/stop";
constexpr auto notePath = "api/macos/v1/teams/acme/timer/note";

// The time is converted to UTC first because the "Z" in the pattern is plain text and converts
// nothing. The three millisecond digits match the form the server itself sends.
QString serverTimeText(const QDateTime& instant) {
    return instant.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

QDateTime parseServerTime(const QJsonValue& value) {
    return QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
}

class TimerTest : public ServerContractTest {
public:
    // Checks that the test starts from the seeded timer, so a change to the seed data fails here
    // and not in a later, less obvious assertion.
    QJsonObject seededTimer() {
        const QJsonObject timer = runningTimer();
        EXPECT_EQ(timer.value("id").toInteger(), 9001);
        return timer;
    }
};

TEST_F(TimerTest, StartIsRefusedUnlessTheClientSawTheCurrentTimerState) {
    const qint64 runningId = seededTimer().value("id").toInteger();
    struct Case {
        const char* name;
        QJsonObject body;
    };
    // Differs from the first case below in the flag alone: here the client admits that it did not
    // look at the timer state.
    QJsonObject notObserved = startBody(1003, 10008, std::nullopt);
    notObserved["state_observed"] = false;
    // Each body comes from its own startBody() call and so has its own operation id. With a shared
    // id, later cases would get the first stored answer and test nothing.
    const std::vector<Case> cases = {
        {"saw no timer while one runs", startBody(1003, 10008, std::nullopt)},
        {"saw another timer", startBody(1003, 10008, runningId + 1)},
        {"asks to stop without naming the timer",
         [] {
             // startBody() ties stop_current to the timer id, so this contradictory body has to be
             // patched by hand.
             QJsonObject body = startBody(1003, 10008, std::nullopt);
             body["stop_current"] = true;
             return body;
         }()},
        {"state not observed, running timer not to be stopped", notObserved},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const Reply refused = post(startPath, testCase.body);
        EXPECT_EQ(refused.status, 409) << refused;
        EXPECT_FALSE(refused.message().isEmpty());
    }
    // Checked after the loop: if one of the refused starts had still switched timers, the id would
    // no longer be the seeded one.
    EXPECT_EQ(runningTimer().value("id").toInteger(), runningId) << "nothing changed";

    // The opposite mismatch: the client names a timer, but none is running any more. The start is
    // refused even though nothing stands in its way, because the client acted on an outdated view.
    server().clearTimer();
    const Reply staleSwitch = post(startPath, startBody(1003, 10008, runningId));
    EXPECT_EQ(staleSwitch.status, 409) << "the client saw a timer that has since stopped: " << staleSwitch;
    EXPECT_TRUE(staleSwitch.message().contains("changed after")) << staleSwitch;
}

TEST_F(TimerTest, SwitchingStopsTheOldTimerIntoAnEntryOfItsOwnTeam) {
    // The old timer runs in harbor while the start below goes to acme, so the test can tell which
    // team receives the stopped entry.
    const QJsonObject old = server().setTimer(TimerSetup("harbor", 2002, 20003)
                                                  .withNotes(QStringLiteral("Layout pass"))
                                                  .withStartedSecondsAgo(600));
    const qint64 versionBefore = old.value("state_version").toInteger();

    const Reply switched = post(startPath, startBody(1003, 10008, old.value("id").toInteger()));
    ASSERT_EQ(switched.status, 201) << switched;
    const QJsonObject data = switched.data();
    const QJsonObject timer = data.value("running_timer").toObject();
    EXPECT_EQ(timer.value("team_slug").toString(), "acme");
    EXPECT_EQ(timer.value("task_id").toInteger(), 10008);
    // A switch stops one timer and starts another but counts as a single change, so the version
    // rises by one and not by two.
    EXPECT_EQ(timer.value("state_version").toInteger(), versionBefore + 1);
    EXPECT_TRUE(data.value("server_time").isString());

    const qint64 stoppedId = data.value("stopped_entry_id").toInteger();
    // The entry is looked up in both teams' days: it has to appear in harbor's and be absent from
    // acme's.
    const QJsonObject entry = entryWithId(today("harbor"), stoppedId);
    ASSERT_FALSE(entry.isEmpty()) << "the stopped timer is an entry of harbor, not of acme";
    EXPECT_EQ(entry.value("notes").toString(), "Layout pass");
    // A lower bound, because the timer went on running between setTimer() and the switch.
    EXPECT_GE(entry.value("duration_seconds").toInteger(), 600);
    EXPECT_TRUE(entryWithId(today("acme"), stoppedId).isEmpty());

    const QJsonArray recent = today().value("recent").toArray();
    ASSERT_FALSE(recent.isEmpty());
    EXPECT_EQ(recent.first().toObject().value("task_id").toInteger(), 10008) << "started work becomes recent";
}

TEST_F(TimerTest, StartRefusesWorkThatCannotBeBookedInTheTeam) {
    // With no timer running, a start without an expected id passes the state check, so the
    // refusals below can come only from the project or task.
    server().clearTimer();
    struct Case {
        const char* name;
        qint64 projectId;
        qint64 taskId;
        const char* field;
    };
    // In the last case both ids are valid by themselves: other tests start task 10008 under
    // project 1003, but here it is sent with project 1001.
    const std::vector<Case> cases = {
        {"archived project", 1099, 10099, "project_id"},
        {"project of another team", 2001, 20001, "project_id"},
        {"unknown project", 999999, 10001, "project_id"},
        {"inactive task", 1001, 10005, "task_id"},
        {"task of another project", 1001, 10008, "task_id"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const Reply refused = post(startPath, startBody(testCase.projectId, testCase.taskId, std::nullopt));
        EXPECT_EQ(refused.status, 422) << refused;
        EXPECT_TRUE(refused.details().contains(testCase.field)) << refused;
        // The "changed after" wording belongs to version conflicts (409). A 422 must not use it,
        // since refreshing the state would not make this work bookable.
        EXPECT_FALSE(refused.message().contains("changed after", Qt::CaseInsensitive));
    }
    // isNull() needs the key to be present with a null value; a missing key would be undefined and
    // fail.
    EXPECT_TRUE(today().value("running_timer").isNull());
}

TEST_F(TimerTest, StopIsRefusedWithoutTheMatchingRunningTimer) {
    const QJsonObject timer = seededTimer();
    const qint64 version = timer.value("state_version").toInteger();
    const QString now = today().value("server_time").toString();

    // The version is the current one, so the team in the path is the only thing that does not
    // match.
    const Reply otherTeam =
        http().send("POST", "api/macos/v1/teams/harbor/timer/stop", stopBody(now, version), token_);
    EXPECT_EQ(otherTeam.status, 409) << otherTeam;
    // Right team but a version one behind: the same timer as seen before its latest change.
    const Reply stale = post(stopPath, stopBody(now, version - 1));
    EXPECT_EQ(stale.status, 409) << stale;
    EXPECT_TRUE(stale.message().contains("changed after")) << stale;

    server().clearTimer();
    // Sends a version one higher than the cleared timer's, so the request does not simply repeat
    // the old number.
    const Reply none = post(stopPath, stopBody(now, version + 1));
    EXPECT_EQ(none.status, 409) << none;
}

TEST_F(TimerTest, StopCountsTrackedTimeWithoutPausesAndKeepsTheNote) {
    const QJsonObject timer = server().setTimer(TimerSetup("acme", 1003, 10010)
                                                    .withNotes("old note")
                                                    .withStartedSecondsAgo(3600)
                                                    .withTotalPauseSeconds(300));
    // Read while the timer is running. The total later grows by the full 1700 seconds, which shows
    // that running time is not part of it before the stop.
    const qint64 totalBefore = today().value("daily_total_seconds").toInteger();
    const QDateTime started = parseServerTime(timer.value("started_at"));
    // The end lies 2000.999 seconds after the start, to check that the duration drops the fraction
    // while ended_at keeps its milliseconds.
    const QString endedAt = serverTimeText(started.addSecs(2000).addMSecs(999));

    const Reply stopped =
        post(stopPath, stopBody(endedAt, timer.value("state_version").toInteger(), "final note"));
    ASSERT_EQ(stopped.status, 200) << stopped;
    EXPECT_TRUE(stopped.data().value("running_timer").isNull());

    const QJsonObject day = today();
    const QJsonObject entry = entryWithId(day, stopped.data().value("stopped_entry_id").toInteger());
    ASSERT_FALSE(entry.isEmpty());
    // 2000 whole seconds since the start minus 300 paused gives 1700. The timer was started 3600
    // seconds ago, so the end sent by the client counts, not the moment of the request.
    EXPECT_EQ(entry.value("duration_seconds").toInteger(), 2000 - 300);
    EXPECT_EQ(entry.value("notes").toString(), "final note");
    EXPECT_EQ(entry.value("ended_at").toString(), endedAt);
    EXPECT_TRUE(entry.value("can_edit").toBool());
    EXPECT_EQ(day.value("daily_total_seconds").toInteger(), totalBefore + 1700);
    EXPECT_TRUE(day.value("running_timer").isNull());
}

TEST_F(TimerTest, StopOfAPausedTimerCountsOnlyUpToThePauseAndNeverBelowZero) {
    // Started 1000 seconds ago and paused 400 seconds ago, so 1000 - 400 = 600 seconds were
    // tracked. The stop sends the current server time, yet the open pause is left out.
    const QJsonObject paused = server().setTimer(
        TimerSetup("acme", 1003, 10010).withStartedSecondsAgo(1000).withPausedSecondsAgo(400));
    EXPECT_TRUE(paused.value("is_paused").toBool());
    const Reply stopped = post(stopPath, stopBody(today().value("server_time").toString(),
                                                  paused.value("state_version").toInteger()));
    ASSERT_EQ(stopped.status, 200) << stopped;
    EXPECT_EQ(entryWithId(today(), stopped.data().value("stopped_entry_id").toInteger())
                  .value("duration_seconds")
                  .toInteger(),
              600);

    // The end is set 60 seconds before the start, as a client with a slow clock might send it. The
    // stop is accepted and the duration is held at 0 instead of becoming -60.
    const QJsonObject timer = server().setTimer(TimerSetup("acme", 1003, 10010));
    const QString beforeStart = serverTimeText(parseServerTime(timer.value("started_at")).addSecs(-60));
    const Reply early = post(stopPath, stopBody(beforeStart, timer.value("state_version").toInteger()));
    ASSERT_EQ(early.status, 200) << early;
    EXPECT_EQ(entryWithId(today(), early.data().value("stopped_entry_id").toInteger())
                  .value("duration_seconds")
                  .toInteger(),
              0);
}

TEST_F(TimerTest, NoteChangesNeedTheCurrentVersionAndAnAbsentNoteClearsIt) {
    const QJsonObject timer = seededTimer();
    const qint64 version = timer.value("state_version").toInteger();
    EXPECT_EQ(timer.value("notes").toString(), "Checkout flow");

    const Reply stale = patch(notePath, {{"notes", "late"}, {"expected_state_version", version - 1}});
    EXPECT_EQ(stale.status, 409) << stale;

    // Leaving the key out is how a client clears the note; it does not mean "keep the old one".
    const Reply cleared = patch(notePath, {{"expected_state_version", version}});
    ASSERT_EQ(cleared.status, 200) << cleared;
    const QJsonObject after = cleared.data().value("running_timer").toObject();
    // Accepts a null note as well as a missing key, since both tell the client that there is none.
    EXPECT_TRUE(after.value("notes").isNull() || !after.contains("notes"));
    EXPECT_EQ(after.value("state_version").toInteger(), version + 1);

    // Sends the version that was valid one request earlier. Note changes carry no operation id, so
    // this is judged as a new request and refused as outdated.
    const Reply replayed = patch(notePath, {{"notes", "again"}, {"expected_state_version", version}});
    EXPECT_EQ(replayed.status, 409) << "the note change moved the version on: " << replayed;

    // version + 1 is current after the clearing, so the refusal comes from the team and not from
    // the version.
    const Reply otherTeam = http().send("PATCH", "api/macos/v1/teams/harbor/timer/note",
                                        {{"notes", "x"}, {"expected_state_version", version + 1}}, token_);
    EXPECT_EQ(otherTeam.status, 409) << otherTeam;

    server().clearTimer();
    EXPECT_EQ(patch(notePath, {{"notes", "x"}, {"expected_state_version", version + 2}}).status, 409);
}

TEST_F(TimerTest, ARepeatedOperationIdGetsTheFirstAnswerWithoutActingTwice) {
    const qint64 runningId = seededTimer().value("id").toInteger();
    // The body is kept because startBody() would draw a new operation id on a second call, and the
    // server would see a different operation.
    const QJsonObject start = startBody(1003, 10008, runningId);
    const Reply first = post(startPath, start);
    ASSERT_EQ(first.status, 201) << first;
    const QJsonObject afterFirst = runningTimer();

    const Reply repeated = post(startPath, start);
    EXPECT_EQ(repeated.status, first.status);
    // The answer to a switch contains the server time, so an identical body points to a stored
    // answer and not one built again.
    EXPECT_EQ(repeated.body, first.body);
    // timerState() drops the tracked seconds, which keep growing between the two snapshots and
    // would make equal timers look different.
    EXPECT_EQ(timerState(runningTimer()), timerState(afterFirst)) << "no second switch happened";

    QJsonObject sameIdLowerCase = start;
    // Ids are created in upper case; the lower-case spelling has to count as the same operation.
    sameIdLowerCase["operation_id"] = start.value("operation_id").toString().toLower();
    EXPECT_EQ(post(startPath, sameIdLowerCase).body, first.body);

    const QJsonObject stop =
        stopBody(today().value("server_time").toString(), afterFirst.value("state_version").toInteger());
    const Reply stopped = post(stopPath, stop);
    ASSERT_EQ(stopped.status, 200) << stopped;
    const qint64 entries = today().value("entries").toArray().size();
    const Reply stoppedAgain = post(stopPath, stop);
    // Judged as a new request this stop would get a 409, because no timer runs any more; the known
    // operation id is what brings back the 200.
    EXPECT_EQ(stoppedAgain.status, 200) << "a replayed stop is confirmed, not refused: " << stoppedAgain;
    EXPECT_EQ(stoppedAgain.body, stopped.body);
    EXPECT_EQ(today().value("entries").toArray().size(), entries) << "no second entry";

    // A refusal is an answer too: once the state would allow the stop, the same id still gets it.
    const qint64 nextVersion = afterFirst.value("state_version").toInteger() + 2;
    // With v as the version after the switch, the stop made it v + 1 and the next timer will have
    // v + 2. This body is therefore right for a timer that does not exist yet.
    const QJsonObject early = stopBody(stop.value("ended_at").toString(), nextVersion);
    const Reply refused = post(stopPath, early);
    ASSERT_EQ(refused.status, 409) << refused;
    const QJsonObject restarted = server().setTimer(TimerSetup("acme", 1003, 10010));
    // Guards the step that follows: if the version did not match, a second 409 could come from the
    // version check and would say nothing about the stored refusal.
    ASSERT_EQ(restarted.value("state_version").toInteger(), nextVersion);
    const Reply refusedAgain = post(stopPath, early);
    EXPECT_EQ(refusedAgain.status, 409);
    EXPECT_EQ(refusedAgain.body, refused.body);
    EXPECT_FALSE(today().value("running_timer").isNull());
}

TEST_F(TimerTest, EveryChangeMovesTheOneVersionCounterForward) {
    qint64 version = seededTimer().value("state_version").toInteger();
    // Reads the version from harbor's snapshot, where the timer runs for the next two steps.
    const auto versionNow = [&] {
        return today("harbor").value("running_timer").toObject().value("state_version");
    };

    const Reply started = http().send("POST", "api/macos/v1/teams/harbor/timer",
                                      startBody(2001, 20001, runningTimer().value("id").toInteger()), token_);
    ASSERT_EQ(started.status, 201) << started;
    // The local count is raised inside the expectation, so each step demands exactly one more than
    // the step before.
    EXPECT_EQ(versionNow().toInteger(), ++version) << "switch across teams";

    const Reply noted = http().send("PATCH", "api/macos/v1/teams/harbor/timer/note",
                                    {{"notes", "n"}, {"expected_state_version", version}}, token_);
    ASSERT_EQ(noted.status, 200) << noted;
    EXPECT_EQ(versionNow().toInteger(), ++version) << "note";

    const Reply stopped = http().send("POST", "api/macos/v1/teams/harbor/timer/stop",
                                      stopBody(today().value("server_time").toString(), version), token_);
    ASSERT_EQ(stopped.status, 200) << stopped;
    // After a stop there is no running timer to read a version from, so the step is counted here
    // and confirmed by the next start. From a seeded version v, switch, note, stop and start lead
    // to v + 4.
    ++version;

    const Reply restarted = post(startPath, startBody(1001, 10001, std::nullopt));
    ASSERT_EQ(restarted.status, 201) << restarted;
    EXPECT_EQ(restarted.data().value("running_timer").toObject().value("state_version").toInteger(),
              version + 1)
        << "stop counted too";
    // Nothing was running before this start, so the key has to be missing altogether, not present
    // with a null.
    EXPECT_FALSE(restarted.data().contains("stopped_entry_id")) << restarted;
}

} // namespace
} // namespace quenvarel::testing
