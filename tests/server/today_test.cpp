// The day snapshot as the client decodes it, search, the server clock and the seeded account.

#include "server_test_fixture.h"

#include <QDateTime>
#include <QRegularExpression>

namespace quenvarel::testing {
namespace {

using TodayTest = ServerContractTest;

// Demands exactly three millisecond digits and a final "Z"; a time in whole seconds or with a
// numeric offset does not match.
const QRegularExpression serverTimeFormat(QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$)"));

TEST_F(TodayTest, TheSnapshotCarriesEveryKeyWithServerTimesInMilliseconds) {
    const QJsonObject day = today();
    // contains() also accepts a key whose value is null, so this checks the shape of the snapshot
    // and leaves the values to the lines below.
    for (const auto* key : {"selected_team", "teams", "today", "running_timer", "entries",
                            "daily_total_seconds", "available_projects", "pinned", "recent", "search",
                            "server_time", "synchronization_interval_seconds", "links"})
        EXPECT_TRUE(day.contains(key)) << key;

    EXPECT_TRUE(serverTimeFormat.match(day.value("server_time").toString()).hasMatch());
    // The first ten characters of the server time are its yyyy-MM-dd part.
    EXPECT_EQ(day.value("today").toString(), day.value("server_time").toString().left(10)) << "the UTC day";
    EXPECT_EQ(day.value("synchronization_interval_seconds").toInteger(), 15);
    EXPECT_TRUE(day.value("search").toArray().isEmpty()) << "no query, no results";

    const QJsonObject timer = day.value("running_timer").toObject();
    EXPECT_TRUE(serverTimeFormat.match(timer.value("started_at").toString()).hasMatch());
    EXPECT_TRUE(timer.value("paused_at").isNull());
    // Both times come from the same snapshot, so the comparison can be exact however long the
    // request took. It also relies on the seeded timer having no paused time to subtract.
    const qint64 startedAgo =
        QDateTime::fromString(timer.value("started_at").toString(), Qt::ISODateWithMs)
            .secsTo(QDateTime::fromString(day.value("server_time").toString(), Qt::ISODateWithMs));
    EXPECT_EQ(timer.value("effective_duration_seconds").toInteger(), startedAgo);

    // Just the finished entries are added up; the running timer is not part of the daily total.
    qint64 total = 0;
    for (const auto& entry : day.value("entries").toArray())
        total += entry.toObject().value("duration_seconds").toInteger();
    EXPECT_EQ(day.value("daily_total_seconds").toInteger(), total);

    const QJsonObject links = day.value("links").toObject();
    for (const auto* key : {"advanced_entry", "account"}) {
        const QString link = links.value(key).toString();
        EXPECT_TRUE(link.startsWith(server().baseUrl().toString())) << key;
        // The base URL is cut off because send() puts it back in front. No token is sent, so the
        // pages have to open without one.
        EXPECT_EQ(http().send("GET", link.mid(server().baseUrl().toString().size()).toStdString()).status,
                  200)
            << "the link leads to a page: " << key;
    }
}

TEST_F(TodayTest, SearchIsACaseInsensitiveSubstringMatchOverProjectTaskAndClient) {
    struct Case {
        const char* query; // already percent-encoded
        const char* mustFind;
        const char* field;
    };
    // The first query decodes to "lumiÈRE" and has to find "Lumière", so case folding must go
    // beyond ASCII. "+andro" decodes to " andro" and matches once the space is trimmed.
    const std::vector<Case> cases = {
        {"lumi%C3%88RE", "Lumière & Fils", "client_name"}, // non-ASCII, other case
        {"website%20RELAUNCH", "Website Relaunch", "project_name"},
        {"+andro", "Android", "task_name"}, // "+" is a space; surrounding space trimmed
        {"globex", "Globex Corporation", "client_name"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.query);
        const QJsonArray results = get(std::string("api/macos/v1/teams/acme/today?query=") + testCase.query)
                                       .data()
                                       .value("search")
                                       .toArray();
        ASSERT_FALSE(results.isEmpty());
        EXPECT_LE(results.size(), 50);
        // The checks in this loop hold for each result: the choice belongs to acme, and its
        // identity starts with the same team prefix.
        for (const auto& result : results) {
            const QJsonObject choice = result.toObject();
            EXPECT_EQ(choice.value("team_slug").toString(), "acme");
            EXPECT_TRUE(choice.value("identity").toString().startsWith("team:1:project:"));
        }
        // One matching result is enough, because a short query may find other work too. The
        // expected text is read as UTF-8 so that the accented letter compares correctly.
        EXPECT_TRUE(std::any_of(results.begin(), results.end(), [&](const QJsonValue& result) {
            return result.toObject().value(testCase.field).toString() == QString::fromUtf8(testCase.mustFind);
        }));
    }
    // "design" matches enough seeded work to hit the limit, so the count is exactly 50 here, while
    // the queries above just have to stay within it.
    EXPECT_EQ(get("api/macos/v1/teams/acme/today?query=design").data().value("search").toArray().size(), 50)
        << "results are capped";
    EXPECT_TRUE(get("api/macos/v1/teams/acme/today?query=zzzz").data().value("search").toArray().isEmpty());
    EXPECT_TRUE(
        get("api/macos/v1/teams/acme/today?query=old%20intranet").data().value("search").toArray().isEmpty())
        << "archived projects are not offered";
}

TEST_F(TodayTest, WorkChoicesAreBillableOnlyWhenProjectAndTaskAre) {
    const QJsonObject day = today();
    for (const auto& value : day.value("available_projects").toArray()) {
        const QJsonObject project = value.toObject();
        // Project 1002 is the useful one: it is not billable itself, but its first task is
        // billable by default.
        if (project.value("id").toInteger() != 1002)
            continue;
        EXPECT_FALSE(project.value("is_billable").toBool());
        EXPECT_TRUE(
            project.value("tasks").toArray().first().toObject().value("billable_by_default").toBool());
    }
    // The project list shows the two flags separately, while a search result combines them, so a
    // billable task in a non-billable project has to come out as not billable.
    const QJsonArray found =
        get("api/macos/v1/teams/acme/today?query=internal%20tools").data().value("search").toArray();
    ASSERT_FALSE(found.isEmpty());
    for (const auto& choice : found)
        EXPECT_FALSE(choice.toObject().value("billable").toBool());
}

TEST_F(TodayTest, ControlsChangeTheIntervalTheClockAndTeamAndProjectNames) {
    server().setSyncInterval(3);
    server().renameTeam("acme", QStringLiteral("Acme Studio — Berlin"));
    server().renameProject("acme", 1003, QStringLiteral("Mobile App for the Very Long Retainer"));
    bool renamed = false;
    // The new name is looked for in the pinned work, which shows that a rename reaches the choices
    // derived from a project.
    for (const auto& choice : today().value("pinned").toArray()) {
        renamed = renamed || choice.toObject().value("project_name").toString() ==
                                 QStringLiteral("Mobile App for the Very Long Retainer");
    }
    EXPECT_TRUE(renamed);
    // Taken before the clock moves. Real time also passes between the two snapshots, so the
    // difference below is at least 2 * 24 * 60 * 60 = 172800 seconds, not exactly that.
    const QDateTime before =
        QDateTime::fromString(today().value("server_time").toString(), Qt::ISODateWithMs);
    server().advanceClock(2 * 24 * 60 * 60);

    const QJsonObject day = today();
    EXPECT_EQ(day.value("synchronization_interval_seconds").toInteger(), 3);
    EXPECT_EQ(day.value("selected_team").toObject().value("name").toString(),
              QStringLiteral("Acme Studio — Berlin"));
    const QDateTime after = QDateTime::fromString(day.value("server_time").toString(), Qt::ISODateWithMs);
    EXPECT_GE(before.secsTo(after), 2 * 24 * 60 * 60);
    EXPECT_TRUE(day.value("entries").toArray().isEmpty()) << "two days later, today has no entries yet";
}

TEST_F(TodayTest, ResetRestoresTheSeededAccount) {
    const QJsonObject seeded = today();
    // Switches timers, which creates an entry and raises the version; with the two changes below,
    // reset() has several kinds of state to restore.
    ASSERT_EQ(post("api/macos/v1/teams/acme/timer", startBody(1003, 10008, 9001)).status, 201);
    server().revokeMembership("harbor");
    server().setSyncInterval(1);

    server().reset();
    // Follows the same order as SetUp(): reset first, then a new token for the requests that come
    // after.
    token_ = server().issueToken();
    const QJsonObject restored = today();
    // Compares whole values, but just for keys that do not change with time; server time and
    // tracked seconds would differ between two snapshots.
    for (const auto* key : {"selected_team", "teams", "available_projects", "pinned", "recent"})
        EXPECT_EQ(restored.value(key), seeded.value(key)) << key;
    EXPECT_EQ(restored.value("synchronization_interval_seconds").toInteger(), 15);
    EXPECT_EQ(restored.value("running_timer").toObject().value("id").toInteger(), 9001);
    // The version goes back as well, so the counter starts again with a reset and does not carry
    // on from the switch.
    EXPECT_EQ(restored.value("running_timer").toObject().value("state_version").toInteger(),
              seeded.value("running_timer").toObject().value("state_version").toInteger());
    QList<qint64> ids;
    for (const auto& entry : restored.value("entries").toArray())
        ids << entry.toObject().value("id").toInteger();
    // Compares the ids in order, so a leftover entry from the switch, a missing one or a changed
    // order would all fail.
    EXPECT_EQ(ids, (QList<qint64>{7001, 7002, 7003, 7004}));
}

} // namespace
} // namespace quenvarel::testing
