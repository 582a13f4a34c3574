// Corrections of today's entries: what is applied, and the two kinds of 422 the client tells apart
// (a locked entry is a plain refusal; a stale version is a conflict because it says "changed after").

#include "server_test_fixture.h"

namespace quenvarel::testing {
namespace {

class EntriesTest : public ServerContractTest {
public:
    // Returns the reply without judging it, so accepted and refused corrections go through the
    // same call. The slug is a parameter because an entry is found only under its own team.
    Reply correct(qint64 id, const QJsonObject& body, const std::string& slug = "acme") {
        return http().send("PATCH", "api/macos/v1/teams/" + slug + "/time-entries/" + std::to_string(id),
                           body, token_);
    }
};

TEST_F(EntriesTest, ACorrectionIsAppliedVersionedAndCountedInTheDailyTotal) {
    const QJsonObject before = today();
    const QJsonObject entry = entryWithId(before, 7001);
    // A locked entry would be refused with 422, and the checks below would then say nothing about
    // corrections.
    ASSERT_TRUE(entry.value("can_edit").toBool());

    // The version sent back is the one just read, which is how the server knows that the entry has
    // not changed in between.
    const Reply corrected = correct(7001, {{"duration_seconds", 1200},
                                           {"notes", "Wireframes, second pass"},
                                           {"billable", false},
                                           {"expected_state_version", entry.value("state_version")}});
    ASSERT_EQ(corrected.status, 200) << corrected;
    const QJsonObject answered = corrected.data().value("entry").toObject();
    EXPECT_EQ(answered.value("duration_seconds").toInteger(), 1200);
    EXPECT_EQ(answered.value("notes").toString(), "Wireframes, second pass");
    EXPECT_FALSE(answered.value("billable").toBool());
    EXPECT_EQ(answered.value("state_version").toInteger(), entry.value("state_version").toInteger() + 1);
    EXPECT_NE(answered.value("updated_at"), entry.value("updated_at"));

    const QJsonObject after = today();
    // Compares the whole objects, so a field that differs between the PATCH answer and the day
    // fails here even if it has no check of its own.
    EXPECT_EQ(entryWithId(after, 7001), answered) << "the day shows what the answer said";
    // Worked out from the earlier total, so no fixed sum is needed: the old duration goes out and
    // 1200 comes in. An entry of 1800 seconds would lower the total by 600.
    EXPECT_EQ(after.value("daily_total_seconds").toInteger(),
              before.value("daily_total_seconds").toInteger() - entry.value("duration_seconds").toInteger() +
                  1200);

    // Leaving out notes clears the note to null; it does not keep the old text. The version comes
    // from the first answer, since that correction raised it by one and the version read at the
    // start is now stale.
    const Reply noteCleared = correct(7001, {{"duration_seconds", 1200},
                                             {"billable", false},
                                             {"expected_state_version", answered.value("state_version")}});
    ASSERT_EQ(noteCleared.status, 200) << noteCleared;
    EXPECT_TRUE(noteCleared.data().value("entry").toObject().value("notes").isNull());
}

TEST_F(EntriesTest, LockedAndStaleEntriesAreRefusedWithTellingMessages) {
    const QJsonObject locked = entryWithId(today(), 7003);
    ASSERT_FALSE(locked.value("can_edit").toBool());
    // The version is current, so the lock is the one reason left for the refusal.
    const Reply lockedReply = correct(7003, {{"duration_seconds", 60},
                                             {"billable", true},
                                             {"expected_state_version", locked.value("state_version")}});
    EXPECT_EQ(lockedReply.status, 422) << lockedReply;
    EXPECT_FALSE(lockedReply.message().contains("changed after", Qt::CaseInsensitive)) << lockedReply;

    // Must be read before touchEntry(), which makes this version stale.
    const qint64 seenVersion = entryWithId(today(), 7002).value("state_version").toInteger();
    server().touchEntry(7002);
    const Reply staleReply = correct(
        7002, {{"duration_seconds", 60}, {"billable", true}, {"expected_state_version", seenVersion}});
    EXPECT_EQ(staleReply.status, 422) << staleReply;
    EXPECT_TRUE(staleReply.message().contains("changed after", Qt::CaseInsensitive)) << staleReply;
    EXPECT_EQ(entryWithId(today(), 7002).value("duration_seconds").toInteger(), 1800) << "nothing applied";
}

TEST_F(EntriesTest, EntriesOutsideTheTeamOrUnknownAnswer404) {
    const QJsonObject body{{"duration_seconds", 60}, {"billable", true}, {"expected_state_version", 1}};
    EXPECT_EQ(correct(7101, body).status, 404) << "a harbor entry under acme";
    EXPECT_EQ(correct(123456, body).status, 404);
    // correct() takes a number, so an id that is not numeric has to be sent directly.
    EXPECT_EQ(http().send("PATCH", "api/macos/v1/teams/acme/time-entries/abc", body, token_).status, 404);
    // The same body succeeds under harbor, so the 404 above came from the team in the path.
    // Version 1 is still current, which also shows that the refused attempt changed nothing.
    EXPECT_EQ(correct(7101, body, "harbor").status, 200);
}

TEST_F(EntriesTest, DurationsOutsideOneDayAreRefused) {
    // One second below zero and one second above a day of 86400 seconds.
    for (const qint64 duration : {qint64(-1), qint64(86401)}) {
        const Reply refused = correct(
            7001, {{"duration_seconds", duration}, {"billable", true}, {"expected_state_version", 3}});
        EXPECT_EQ(refused.status, 422) << duration;
        // Naming the field shows that the duration caused the 422, not the version sent along with
        // it.
        EXPECT_TRUE(refused.details().contains("duration_seconds")) << refused;
    }
}

} // namespace
} // namespace quenvarel::testing
