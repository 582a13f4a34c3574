// Session and sign-in answers, including the free-form link map and envelope errors.

#include "api/envelopes.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace quenvarel;

TEST(SessionDataCodec, DecodesTeamsDefaultTeamAndLinksWithCamelCaseKeys) {
    const QByteArray json = R"({"data":{
        "user":{"id":1,"name":"Ada Demo","email":"ada@example.com"},
        "default_team":null,
        "teams":[{"id":3,"name":"Acme","slug":"acme","timezone":null},{"id":4,"name":"B","slug":"b"}],
        "links":{"account":"https://app.quenvarel.com/account","advanced_entry":"https://app.quenvarel.com/t"}}})";
    const auto envelope = json::decode<DataEnvelope<SessionData>>(json);
    ASSERT_TRUE(envelope);
    const SessionData& session = envelope->data;
    EXPECT_EQ(session.user, (User{1, "Ada Demo", "ada@example.com"}));
    // An explicit null reads as no team. The second team leaves its timezone out altogether and
    // still decodes.
    EXPECT_EQ(session.defaultTeam, std::nullopt);
    EXPECT_EQ(session.teams.size(), 2);
    ASSERT_TRUE(session.links.find(u"account"));
    EXPECT_EQ(*session.links.find(u"account"), QUrl("https://app.quenvarel.com/account"));
    // Keys of the free-form map are converted like field names: advanced_entry is found as
    // advancedEntry and no longer under its spelling in the document.
    ASSERT_TRUE(session.links.find(u"advancedEntry"));
    EXPECT_FALSE(session.links.find(u"advanced_entry"));
}

// The link has no scheme. It is not skipped or left out of the map; the whole decode fails,
// although the rest of the session is sound.
TEST(SessionDataCodec, ALinkThatIsNotAnAbsoluteUrlFailsTheSession) {
    const QByteArray json = R"({"data":{"user":{"id":1,"name":"A","email":"a@b"},"teams":[],
        "links":{"account":"account/page"}}})";
    EXPECT_FALSE(json::decode<DataEnvelope<SessionData>>(json));
}

TEST(TokenDataCodec, AllThreeFieldsMustBePresent) {
    EXPECT_TRUE(json::decode<DataEnvelope<TokenData>>(
        R"({"data":{"access_token":"tok","token_type":"Bearer","expires_at":"2027-01-15T00:00:00Z"}})"));
    // Without expires_at there is no token data at all, not a token with an empty expiry.
    EXPECT_FALSE(
        json::decode<DataEnvelope<TokenData>>(R"({"data":{"access_token":"tok","token_type":"Bearer"}})"));
    EXPECT_TRUE(json::decode<DataEnvelope<RevocationData>>(R"({"data":{"revoked":true}})"));
}

TEST(TeamSummary, EqualTeamsHashAlikeAndEveryFieldCounts) {
    const TeamSummary team{3, "Acme", "acme", QString("Europe/Berlin")};
    TeamSummary renamed = team;
    renamed.name = "Acme Studio";
    TeamSummary withoutZone = team;
    withoutZone.timezone.reset();
    // Four entries go in and three stay: the copy falls together with `team`, while a different
    // name or a missing timezone makes a team of its own.
    const QSet<TeamSummary> teams{team, TeamSummary(team), renamed, withoutZone};
    EXPECT_EQ(teams.size(), 3);
    EXPECT_NE(team, renamed);
    EXPECT_NE(team, withoutZone);
}
