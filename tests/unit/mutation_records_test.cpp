// Change requests carry exactly the keys the server expects; answers decode only when complete.

#include "api/envelopes.h"
#include "records/mutation_records.h"
#include "records/pending_stop.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <set>
#include <string>

using namespace quenvarel;

namespace {

// Written in lower case on purpose: the upper-case text expected from the encoders below can then
// only come from the encoding, not from echoing this literal.
const QUuid kOperation = QUuid::fromString(QStringLiteral("6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b"));

// Text that is not a JSON object gives an empty set, because Qt then returns an empty object, so a
// broken body shows up as a key mismatch. Using a set makes the comparison independent of key
// order.
std::set<std::string> keysOf(const QByteArray& json) {
    std::set<std::string> keys;
    for (const QString& key : QJsonDocument::fromJson(json).object().keys()) {
        keys.insert(key.toStdString());
    }
    return keys;
}

struct BodyCase {
    const char* what;
    QByteArray body;
    std::set<std::string> keys;
};

} // namespace

// Comparing whole sets catches a surplus key as well as a missing one. An unset optional has to be
// left out of the body, not written as null, since a null value would still put its key in the
// set. An emptied note, for example, leaves only expected_state_version.
TEST(MutationPayloads, EachBodyHasExactlyItsKeys) {
    // The payloads are filled by position, so these values depend on the order of the members in
    // each struct.
    const BodyCase cases[] = {
        {"start, nothing running, no note",
         json::encode(StartTimerPayload{17, 250, std::nullopt, true, false, kOperation, true, std::nullopt}),
         {"project_id", "task_id", "billable", "stop_current", "operation_id", "state_observed"}},
        {"switch with a note",
         json::encode(StartTimerPayload{17, 250, QString("n"), false, true, kOperation, true, qint64(501)}),
         {"project_id", "task_id", "notes", "billable", "stop_current", "operation_id", "state_observed",
          "expected_active_timer_id"}},
        {"stop without a note",
         json::encode(StopTimerPayload{kOperation, "2026-12-16T10:00:00.000Z", 42, std::nullopt}),
         {"operation_id", "ended_at", "expected_state_version"}},
        {"stop with a note",
         json::encode(StopTimerPayload{kOperation, "2026-12-16T10:00:00.000Z", 42, QString("n")}),
         {"operation_id", "ended_at", "expected_state_version", "notes"}},
        {"emptied note", json::encode(NotePayload{std::nullopt, 42}), {"expected_state_version"}},
        {"entry without a note",
         json::encode(UpdateEntryPayload{1800, std::nullopt, true, 3}),
         {"duration_seconds", "billable", "expected_state_version"}},
        {"entry with a note",
         json::encode(UpdateEntryPayload{1800, QString("n"), false, 3}),
         {"duration_seconds", "notes", "billable", "expected_state_version"}},
    };
    for (const BodyCase& c : cases) {
        // Only the keys are compared here; the whole body is printed so that a failure shows the
        // values too.
        EXPECT_EQ(keysOf(c.body), c.keys) << c.what << ": " << c.body.constData();
    }
}

// Checks values, which the key sets above cannot see. The ids are non-zero because toInteger()
// gives 0 for a missing or non-numeric key, so an absent field cannot pass as a match.
TEST(MutationPayloads, StartBodyValuesAndUpperCaseOperationId) {
    const QByteArray body =
        json::encode(StartTimerPayload{17, 250, std::nullopt, true, true, kOperation, true, qint64(501)});
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    EXPECT_EQ(object["operation_id"].toString(), "6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B");
    EXPECT_EQ(object["expected_active_timer_id"].toInteger(), 501);
    EXPECT_EQ(object["stop_current"].toBool(), true);
    EXPECT_EQ(object["project_id"].toInteger(), 17);
}

// The decoder returns an optional, and an empty optional never equals a payload, so the first
// comparison fails both on a refused body and on a changed field.
TEST(StopTimerPayloadCodec, ReadsBackWhatItWroteAndAcceptsEitherCase) {
    const StopTimerPayload stop{kOperation, "2026-12-16T10:00:00.000Z", 42, QString("Wrap up")};
    EXPECT_EQ(json::decode<StopTimerPayload>(json::encode(stop)), stop);

    // The end time "x" is accepted: this codec carries ended_at as text and does not check that it
    // is a date. The missing notes key is fine too.
    const QByteArray lowerCase =
        R"({"operation_id":"6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b","ended_at":"x","expected_state_version":1})";
    const auto decoded = json::decode<StopTimerPayload>(lowerCase);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->operationId, kOperation);
    // The id is held as a UUID value, not as the text received, so lower-case input leaves in
    // upper case when it is encoded again.
    EXPECT_TRUE(json::encode(*decoded).contains("6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B"));
}

// Only the plain hyphenated form is accepted. The cases are a word, the braced form, the digits
// without hyphens, one digit too few, empty text, and a last character that is not a hex digit.
TEST(StopTimerPayloadCodec, OperationIdThatIsNotAUuidFails) {
    for (const char* id :
         {"not-a-uuid", "{6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b}", "6f1c2a3b4d5e4f608a9b0c1d2e3f4a5b",
          "6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5", "", "6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5g"}) {
        // Apart from the id, this body matches the one accepted in the test above, so a refusal
        // can only be due to the id.
        const QByteArray json =
            QByteArray(R"({"operation_id":")") + id + R"(","ended_at":"x","expected_state_version":1})";
        EXPECT_FALSE(json::decode<StopTimerPayload>(json)) << id;
    }
}

TEST(MutationAnswers, DecodeOnlyWhenComplete) {
    // A complete entry, used whole for the passing case and with one key cut out for the failing
    // one.
    const QByteArray entry =
        R"({"id":9,"team_id":3,"project_id":17,"project_name":"P","client_name":"C","task_id":1,"task_name":"T",)"
        R"("entry_date":"2026-12-16","duration_seconds":60,"billable":true,"status":"draft","is_locked":false,)"
        R"("state_version":2,"can_edit":true})";
    struct Case {
        const char* what;
        QByteArray json;
        bool decodes;
    };
    // server_time is required, while running_timer may be null or absent and stopped_entry_id may
    // be absent. A running timer that is present but incomplete fails the whole answer instead of
    // being read as no timer.
    const Case timerCases[] = {
        {"null timer, no stopped entry", R"({"data":{"running_timer":null,"server_time":"t"}})", true},
        {"stopped entry", R"({"data":{"stopped_entry_id":77,"server_time":"t"}})", true},
        {"no server time", R"({"data":{"running_timer":null,"stopped_entry_id":77}})", false},
        {"incomplete running timer", R"({"data":{"running_timer":{"id":1},"server_time":"t"}})", false},
    };
    for (const Case& c : timerCases) {
        EXPECT_EQ(json::decode<DataEnvelope<TimerMutationData>>(c.json).has_value(), c.decodes) << c.what;
    }

    EXPECT_TRUE(json::decode<DataEnvelope<EntryMutationData>>("{\"data\":{\"entry\":" + entry + "}}"));
    // The cut matches exact text, including the comma before the key. Without that comma the
    // remainder would be malformed JSON and would be refused for the wrong reason; if the spacing
    // in the entry changes, nothing is cut and the check below fails.
    QByteArray withoutCanEdit = entry;
    withoutCanEdit.replace(",\"can_edit\":true", "");
    EXPECT_FALSE(
        json::decode<DataEnvelope<EntryMutationData>>("{\"data\":{\"entry\":" + withoutCanEdit + "}}"));
    // Unlike the running timer, the entry may not be absent from its answer.
    EXPECT_FALSE(json::decode<DataEnvelope<EntryMutationData>>(R"({"data":{}})"));
}

TEST(PendingStopCodec, PersistedFormRoundTripsWithStatusTextAndWholeSeconds) {
    // The queue time ends in 1.999 seconds to tell truncation from rounding: the text below ends
    // in :01Z, where rounding would give :02Z. The fraction in the payload's end time is
    // unaffected, because that field is text.
    const PendingStop stop{"acme", StopTimerPayload{kOperation, "2026-12-16T10:00:00.125Z", 42, std::nullopt},
                           QDateTime(QDate(2026, 12, 16), QTime(10, 0, 1, 999), Qt::UTC),
                           PendingStopStatus::conflict, QString("The timer changed after you last saw it.")};
    const QByteArray json = json::encode(stop);
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    EXPECT_EQ(object["team_slug"].toString(), "acme");
    EXPECT_EQ(object["queued_at"].toString(), "2026-12-16T10:00:01Z");
    EXPECT_EQ(object["status"].toString(), "conflict");
    // QJsonObject returns its keys sorted, so the expected list must be alphabetical. The unset
    // note adds no key.
    EXPECT_EQ(object["payload"].toObject().keys(),
              (QStringList{"ended_at", "expected_state_version", "operation_id"}));

    const auto decoded = json::decode<PendingStop>(json);
    ASSERT_TRUE(decoded);
    // Reading back restores everything except the milliseconds of the queue time, so only that
    // field is adjusted before comparing.
    PendingStop expected = stop;
    expected.queuedAt = QDateTime(QDate(2026, 12, 16), QTime(10, 0, 1), Qt::UTC);
    EXPECT_EQ(*decoded, expected);

    PendingStop pending = stop;
    pending.status = PendingStopStatus::pending;
    pending.message.reset();
    EXPECT_FALSE(json::encode(pending).contains("message"));
    // replace() edits in place, so it works on a copy. An unknown status word makes the decoding
    // fail instead of falling back to some default status.
    EXPECT_FALSE(json::decode<PendingStop>(QByteArray(json).replace("\"conflict\"", "\"lost\"")));
}
