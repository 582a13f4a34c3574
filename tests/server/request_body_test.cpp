// Strict reading of request bodies: whatever the client must never send is refused with a 422
// whose details name the key, before any state is touched.

#include "server_test_fixture.h"

namespace quenvarel::testing {
namespace {

using RequestBodyTest = ServerContractTest;

struct BodyCase {
    const char* name;
    const char* method;
    const char* path;
    // Raw text and not a QJsonObject, because several cases cannot be built as one: broken JSON, a
    // key given twice, or 1003.0 written as a float.
    std::string body;
    const char* field; // the key the details must name
};

TEST_F(RequestBodyTest, MalformedBodiesAreRefusedNamingTheKey) {
    // Taken from the running timer so that the version is right and each body is refused for its
    // own defect alone.
    const qint64 version = runningTimer().value("state_version").toInteger();
    const std::string v = std::to_string(version);
    const std::string op = "\"operation_id\":\"" + newOperationId().toStdString() + "\"";
    const std::string start = "api/macos/v1/teams/acme/timer";
    // All of a start body except project_id, with no comma at the end. A case puts its own keys in
    // front and closes the brace, so "{" + startRest + "}" is valid JSON that lacks just
    // project_id.
    const std::string startRest =
        R"("task_id":10008,"billable":true,"stop_current":true,"state_observed":true,)"
        R"("expected_active_timer_id":9001,)" +
        op;
    // The same idea for a stop: everything but ended_at.
    const std::string stopRest = R"("expected_state_version":)" + v + "," + op;
    // Text that is not a JSON object has no key to blame, so its details use "body". Numbers are
    // judged as written: 1003.0 is refused although it equals 1003. Times must be in UTC with
    // exactly three decimals: 10:30:00.250+01:00 is the same instant as 09:30:00.250Z but has the
    // wrong form, and 30 February has the right form but is no date. An optional key is left out,
    // not sent as null.
    const std::vector<BodyCase> cases = {
        {"not JSON", "POST", "api/macos/v1/teams/acme/timer", "{\"project_id\":", "body"},
        {"not an object", "POST", "api/macos/v1/teams/acme/timer", "[1,2]", "body"},
        {"missing key", "POST", "api/macos/v1/teams/acme/timer", "{" + startRest + "}", "project_id"},
        {"string for an integer", "POST", "api/macos/v1/teams/acme/timer",
         R"({"project_id":"1003",)" + startRest + "}", "project_id"},
        {"float for an integer", "POST", "api/macos/v1/teams/acme/timer",
         R"({"project_id":1003.0,)" + startRest + "}", "project_id"},
        {"null for a left-out optional", "POST", "api/macos/v1/teams/acme/timer",
         R"({"project_id":1003,"notes":null,)" + startRest + "}", "notes"},
        {"unknown key", "POST", "api/macos/v1/teams/acme/timer",
         R"({"project_id":1003,"team_id":1,)" + startRest + "}", "team_id"},
        {"duplicate key", "POST", "api/macos/v1/teams/acme/timer",
         R"({"project_id":1003,"project_id":1004,)" + startRest + "}", "project_id"},
        {"operation id not a UUID", "POST", "api/macos/v1/teams/acme/timer/stop",
         R"({"operation_id":"1234","ended_at":"2026-12-16T09:30:00.250Z","expected_state_version":)" + v +
             "}",
         "operation_id"},
        {"operation id with braces", "POST", "api/macos/v1/teams/acme/timer/stop",
         R"({"operation_id":"{6F9619FF-8B86-D011-B42D-00C04FC964FF}","ended_at":"2026-12-16T09:30:00.250Z",)"
         R"("expected_state_version":)" +
             v + "}",
         "operation_id"},
        {"end without milliseconds", "POST", "api/macos/v1/teams/acme/timer/stop",
         R"({"ended_at":"2026-12-16T09:30:00Z",)" + stopRest + "}", "ended_at"},
        {"end with an offset", "POST", "api/macos/v1/teams/acme/timer/stop",
         R"({"ended_at":"2026-12-16T10:30:00.250+01:00",)" + stopRest + "}", "ended_at"},
        {"end with microseconds", "POST", "api/macos/v1/teams/acme/timer/stop",
         R"({"ended_at":"2026-12-16T09:30:00.250000Z",)" + stopRest + "}", "ended_at"},
        {"end on no real day", "POST", "api/macos/v1/teams/acme/timer/stop",
         R"({"ended_at":"2026-02-30T09:30:00.250Z",)" + stopRest + "}", "ended_at"},
        {"note as a number", "PATCH", "api/macos/v1/teams/acme/timer/note",
         R"({"notes":5,"expected_state_version":)" + v + "}", "notes"},
        {"boolean as a string", "PATCH", "api/macos/v1/teams/acme/time-entries/7001",
         R"({"duration_seconds":60,"billable":"true","expected_state_version":3})", "billable"},
        {"exchange without verifier", "POST", "api/macos/v1/authorization-codes/exchange",
         R"({"code":"c","redirect_uri":"quenvarel://auth/callback",)"
         R"("device_id":"5f0c3a8e-2b1d-4c7a-9e6f-0a1b2c3d4e5f","device_label":"x"})",
         "code_verifier"},
    };
    // Taken before the loop and compared after it, so a single refused body that still changed the
    // timer or an entry is noticed.
    const QJsonObject dayBefore = today();
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Passes the text on unchanged; parsing and rewriting it would lose defects such as the
        // duplicate key.
        const Reply refused = http().send(testCase.method, testCase.path, testCase.body, token_);
        EXPECT_EQ(refused.status, 422) << refused;
        // The status alone would not do: a body refused for another key would also give 422.
        EXPECT_TRUE(refused.details().contains(testCase.field)) << refused;
        EXPECT_EQ(refused.message(), refused.details().value(testCase.field).toArray().first().toString())
            << "the first detail is also the message";
    }
    const QJsonObject dayAfter = today();
    EXPECT_EQ(timerState(dayAfter.value("running_timer")), timerState(dayBefore.value("running_timer")))
        << "no refused body acted";
    EXPECT_EQ(dayAfter.value("entries"), dayBefore.value("entries"));
}

TEST_F(RequestBodyTest, BodiesMustBeSentAsJson) {
    // Well-formed JSON under the wrong content type. The answer is 415 and not 422, so the type is
    // judged apart from the content.
    const Reply plain = http().send("PATCH", "api/macos/v1/teams/acme/timer/note",
                                    std::string(R"({"expected_state_version":7})"), token_, "text/plain");
    EXPECT_EQ(plain.status, 415) << plain;
    EXPECT_FALSE(plain.message().isEmpty());
}

TEST_F(RequestBodyTest, WellFormedBodiesInEitherUuidCaseAreAccepted) {
    // Names 9001 as the active timer, the same id that the refused start bodies above expect.
    QJsonObject body = startBody(1003, 10008, 9001);
    // Forces the lower-case form; the braces and the short id refused above show that the rest of
    // the UUID form stays strict.
    body["operation_id"] = newOperationId().toLower();
    // Letters outside ASCII and a line break are escaped or encoded in JSON, and must come back
    // exactly as they were sent.
    body["notes"] = "Ünïcode note\nwith a line break";
    const Reply started = post("api/macos/v1/teams/acme/timer", body);
    ASSERT_EQ(started.status, 201) << started;
    EXPECT_EQ(started.data().value("running_timer").toObject().value("notes").toString(),
              "Ünïcode note\nwith a line break");
}

} // namespace
} // namespace quenvarel::testing
