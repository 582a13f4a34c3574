// The error model: status mapping, message choice and the fixed user-facing texts.

#include "api/api_error.h"
#include "api/envelopes.h"

#include <gtest/gtest.h>

using namespace quenvarel;

TEST(ErrorForStatus, MapsEveryStatusClass) {
    struct Case {
        qint64 status;
        const char* message;
        APIError expected;
    };
    // Status 422 is split by its message. Both texts that become a conflict hold the words
    // "changed after you", in either case; "changed, after all" has a comma in between and stays a
    // server error. Status 419 counts as a failed sign-in just like 401, and 302 ends up as a
    // server error with its number kept.
    const Case cases[] = {
        {401, "m", APIError::authenticationFailed()},
        {419, "m", APIError::authenticationFailed()},
        {403, "m", APIError::accessRevoked()},
        {409, "Stale", APIError::conflict("Stale")},
        {422, "The entry was changed after you opened it.",
         APIError::conflict("The entry was changed after you opened it.")},
        {422, "THE TIMER CHANGED AFTER YOUR VIEW", APIError::conflict("THE TIMER CHANGED AFTER YOUR VIEW")},
        {422, "Duration must be positive.", APIError::server(422, "Duration must be positive.")},
        {422, "changed, after all", APIError::server(422, "changed, after all")},
        {404, "Not here", APIError::server(404, "Not here")},
        {500, "Boom", APIError::server(500, "Boom")},
        {302, "Found", APIError::server(302, "Found")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorForStatus(c.status, c.message), c.expected) << c.status << " " << c.message;
    }
}

TEST(APIErrorDescription, FixedTextsAndServerTextsAsTheyStand) {
    EXPECT_EQ(APIError::authenticationFailed().description(), "Please sign in again.");
    EXPECT_EQ(APIError::accessRevoked().description(), "You no longer have access to this team.");
    EXPECT_EQ(APIError::invalidResponse().description(), "Quenvarel returned an unexpected response.");
    EXPECT_EQ(APIError::offline().description(),
              QString::fromUtf8("You’re offline. This action needs a connection."));
    // Conflict and server errors carry the server's own words; the errors above them have a fixed
    // text.
    EXPECT_EQ(APIError::conflict("Timer moved on.").description(), "Timer moved on.");
    EXPECT_EQ(APIError::server(500, "Boom").description(), "Boom");
    // The same message under another status is another error, so comparing descriptions is no
    // substitute for comparing errors.
    EXPECT_NE(APIError::server(500, "Boom"), APIError::server(502, "Boom"));
}

TEST(PreferredErrorText, FirstDetailWithTextWinsOverTheMessage) {
    using Details = json::StringMap<QStringList>;
    struct Case {
        const char* what;
        ErrorBody body;
        const char* expected;
    };
    // Lists are tried in order and the first text found wins. In the last case "notes" is empty
    // and is passed over, so durationSeconds supplies "Positive"; "General" is used when no list
    // has a text.
    const Case cases[] = {
        {"no details", {"General", std::nullopt}, "General"},
        {"empty details", {"General", Details{}}, "General"},
        {"only empty lists", {"General", Details{{{"notes", {}}, {"billable", {}}}}}, "General"},
        {"one detail", {"General", Details{{{"notes", {"Too long", "Second"}}}}}, "Too long"},
        {"first non-empty in order",
         {"General", Details{{{"notes", {}}, {"durationSeconds", {"Positive"}}}}},
         "Positive"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(preferredErrorText(c.body), c.expected) << c.what;
    }
}

TEST(ErrorEnvelopeCodec, DetailsAreOptionalAndKeepDocumentOrder) {
    const auto envelope = json::decode<ErrorEnvelope>(
        R"({"error":{"message":"Invalid","details":{"notes":[],"duration_seconds":["Too long"],"billable":["No"]}}})");
    ASSERT_TRUE(envelope);
    // The empty "notes" is skipped and duration_seconds stands before billable. A map sorted by
    // key would answer "No" instead.
    EXPECT_EQ(preferredErrorText(envelope->error), "Too long");
    EXPECT_TRUE(json::decode<ErrorEnvelope>(R"({"error":{"message":"Only a message"}})"));
    // The message is required even when details are present.
    EXPECT_FALSE(json::decode<ErrorEnvelope>(R"({"error":{"details":{}}})"));
}

TEST(ReasonPhrase, StandardPhrasesAndClassFallbacks) {
    EXPECT_EQ(reasonPhrase(500), "Internal Server Error");
    EXPECT_EQ(reasonPhrase(404), "Not Found");
    // 419 and 599 have no standard phrase, so the hundreds decide: 4xx gives "Client Error" and
    // 5xx "Server Error".
    EXPECT_EQ(reasonPhrase(419), "Client Error");
    EXPECT_EQ(reasonPhrase(599), "Server Error");
}
