// Who may call what: bearer tokens, team membership, routes and path segments.

#include "server_test_fixture.h"

namespace quenvarel::testing {
namespace {

using AccessTest = ServerContractTest;

TEST_F(AccessTest, TokensThatNoLongerWorkAreRefusedWith401Or419) {
    struct Case {
        const char* name;
        // Runs inside the loop, right after that case's SetUp(), and not while the table is built.
        // It does two jobs: it puts the server into the state under test and returns the token to
        // send.
        std::function<QString(AccessTest&)> tokenFor;
        int status;
    };
    const std::vector<Case> cases = {
        {"no token", [](AccessTest&) { return QString(); }, 401},
        {"unknown token", [](AccessTest&) { return QStringLiteral("made-up"); }, 401},
        {"revoked on the server",
         [](AccessTest& test) {
             // The lambda captures nothing, so server() has to be callable without a fixture
             // object. The token text stays the same; what changes is whether the server still
             // accepts it.
             server().revokeToken(test.token_);
             return test.token_;
         },
         401},
        {"signed out with DELETE session",
         [](AccessTest& test) {
             const Reply revoked =
                 test.http().send("DELETE", "api/macos/v1/session", std::nullopt, test.token_);
             EXPECT_EQ(revoked.status, 200) << revoked;
             EXPECT_TRUE(revoked.data().value("revoked").toBool());
             return test.token_;
         },
         401},
        {"expired after 30 days",
         [](AccessTest& test) {
             // 30 * 24 * 60 * 60 is 2592000 seconds, so the clock moves to 2592001, one second
             // past the 30 days. Expiry answers 419, while a token the server does not know or has
             // dropped answers 401.
             server().advanceClock(30 * 24 * 60 * 60 + 1);
             return test.token_;
         },
         419},
        {"dropped by a reset",
         [](AccessTest& test) {
             server().reset();
             return test.token_;
         },
         401},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Called by hand because GoogleTest runs it once per test, not once per case. Without it,
        // a revoked token or the advanced clock would carry over, and the next case could be
        // refused for the wrong reason.
        SetUp();
        const QString token = testCase.tokenFor(*this);
        for (const std::string path : {"api/macos/v1/session", "api/macos/v1/teams/acme/today"}) {
            const Reply refused = http().send("GET", path, std::nullopt, token);
            EXPECT_EQ(refused.status, testCase.status) << path << ": " << refused;
            EXPECT_FALSE(refused.message().isEmpty()) << refused;
        }
    }
}

TEST_F(AccessTest, TeamsOutsideTheMembershipAnswer403AndUnknownOnes404) {
    // orbital exists but the user is no member, hence 403; a slug that names no team gives 404.
    EXPECT_EQ(get("api/macos/v1/teams/orbital/today").status, 403);
    EXPECT_EQ(get("api/macos/v1/teams/no-such-team/today").status, 404);
    EXPECT_EQ(post("api/macos/v1/teams/orbital/timer", startBody(4001, 40001, std::nullopt)).status, 403);

    server().revokeMembership("harbor");
    const Reply revoked = get("api/macos/v1/teams/harbor/today");
    EXPECT_EQ(revoked.status, 403) << revoked;
    EXPECT_FALSE(revoked.message().isEmpty());
    for (const auto& team : get("api/macos/v1/session").data().value("teams").toArray())
        EXPECT_NE(team.toObject().value("slug").toString(), "harbor");
}

TEST_F(AccessTest, RevokingTheDefaultTeamMovesTheDefaultToAnotherMemberTeam) {
    // acme is the default team at the start, and harbor follows it in the session's list.
    server().revokeMembership("acme");
    const QJsonObject session = get("api/macos/v1/session").data();
    EXPECT_EQ(session.value("default_team").toObject().value("slug").toString(), "harbor");
    EXPECT_TRUE(today("harbor").value("running_timer").isNull())
        << "the acme timer ended with the membership";
}

TEST_F(AccessTest, SlugsAreDecodedAsOneWholePathSegment) {
    const Reply encodedUtf8 = get("api/macos/v1/teams/caf%C3%A9-ops/today");
    ASSERT_EQ(encodedUtf8.status, 200) << encodedUtf8;
    EXPECT_EQ(encodedUtf8.data().value("selected_team").toObject().value("slug").toString(),
              QStringLiteral("café-ops"));
    // %61 is the letter a, so this is acme spelled differently and reaches the same team.
    EXPECT_EQ(get("api/macos/v1/teams/%61cme/today").status, 200);
    // Decoded, the segment is the single slug "acme/today", which no team has. If decoding came
    // before splitting, this would be the today route of acme and answer 200.
    EXPECT_EQ(get("api/macos/v1/teams/acme%2Ftoday").status, 404)
        << "an encoded slash never splits a segment";
    // The slug looked up is "acme/../harbor" as it stands. Resolving the dots would lead to
    // harbor, a team the user belongs to.
    EXPECT_EQ(get("api/macos/v1/teams/acme%2F..%2Fharbor/today").status, 404);
    EXPECT_EQ(get("api/macos/v1/teams/acme%zz/today").status, 404);
}

TEST_F(AccessTest, UnknownRoutesAnswerAnErrorEnvelope) {
    for (const std::string path : {"api/macos/v1/nothing", "api/macos/v1/session/", "api/macos/v2/session",
                                   "api/macos/v1/teams/acme/today/extra"}) {
        const Reply missing = get(path);
        EXPECT_EQ(missing.status, 404) << path;
        EXPECT_FALSE(missing.message().isEmpty()) << path << ": " << missing;
        EXPECT_EQ(missing.header("Content-Type"), "application/json; charset=utf-8");
    }
}

TEST_F(AccessTest, SessionListsTheUserTheMemberTeamsAndAnAbsoluteAccountLink) {
    const QJsonObject session = get("api/macos/v1/session").data();
    EXPECT_EQ(session.value("user").toObject().value("email").toString(), "ada@example.com");
    EXPECT_EQ(session.value("default_team").toObject().value("slug").toString(), "acme");
    QStringList slugs;
    for (const auto& team : session.value("teams").toArray())
        slugs << team.toObject().value("slug").toString();
    // The comparison includes the order of the teams. The extra parentheses keep the preprocessor
    // from splitting the braced list at its commas.
    EXPECT_EQ(slugs, (QStringList{"acme", "harbor", QStringLiteral("café-ops")}));
    const QUrl account(session.value("links").toObject().value("account").toString());
    EXPECT_TRUE(account.isValid() && !account.isRelative());
    EXPECT_TRUE(account.toString().startsWith(server().baseUrl().toString()));
}

} // namespace
} // namespace quenvarel::testing
