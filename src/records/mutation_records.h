/*
 * Plain value structs, each followed by the field list that drives its JSON form. On decoding, a
 * non-optional field must be present, while an optional one may be missing or null. On encoding,
 * an empty optional leaves no key behind.
 */
#pragma once

// Bodies of the requests that change server state, and the answers that confirm them. Every body
// carries what the user saw, so the server can refuse a change made against stale state.

#include "records/json_codec.h"
#include "records/today_records.h"

namespace quenvarel {

struct StartTimerPayload {
    qint64 projectId = 0;
    qint64 taskId = 0;
    std::optional<QString> notes;
    bool billable = false;
    bool stopCurrent = false;
    QUuid operationId;
    // Written whether or not an expected timer id is set. An empty id leaves no key in the JSON,
    // so this flag is what still goes out in that case.
    bool stateObserved = false;
    std::optional<qint64> expectedActiveTimerId;

    bool operator==(const StartTimerPayload&) const = default;
};
// Fields are written in the order listed here, and the decoder tries keys in the same order first.
QUENVAREL_JSON_RECORD(StartTimerPayload, projectId, taskId, notes, billable, stopCurrent, operationId,
                      stateObserved, expectedActiveTimerId)

// Also the heart of a queued offline stop, replayed unchanged.
struct StopTimerPayload {
    QUuid operationId;
    // Kept as text so that storing and reloading a queued stop gives back the same characters,
    // fraction included.
    QString endedAt;
    qint64 expectedStateVersion = 0;
    std::optional<QString> notes;

    bool operator==(const StopTimerPayload&) const = default;
};
QUENVAREL_JSON_RECORD(StopTimerPayload, operationId, endedAt, expectedStateVersion, notes)

struct NotePayload {
    // Empty and blank differ on the wire: no value omits the key, while an empty string is sent as
    // "".
    std::optional<QString> notes;
    qint64 expectedStateVersion = 0;

    bool operator==(const NotePayload&) const = default;
};
QUENVAREL_JSON_RECORD(NotePayload, notes, expectedStateVersion)

struct UpdateEntryPayload {
    qint64 durationSeconds = 0;
    std::optional<QString> notes;
    bool billable = false;
    qint64 expectedStateVersion = 0;

    bool operator==(const UpdateEntryPayload&) const = default;
};
QUENVAREL_JSON_RECORD(UpdateEntryPayload, durationSeconds, notes, billable, expectedStateVersion)

struct TimerMutationData {
    // A missing key and an explicit null both decode to no timer, so neither makes the answer
    // fail.
    std::optional<RunningTimer> runningTimer;
    std::optional<qint64> stoppedEntryId;
    QString serverTime;

    bool operator==(const TimerMutationData&) const = default;
};
QUENVAREL_JSON_RECORD(TimerMutationData, runningTimer, stoppedEntryId, serverTime)

struct EntryMutationData {
    // Required: an answer without a complete entry does not decode.
    TimeEntrySummary entry;

    bool operator==(const EntryMutationData&) const = default;
};
QUENVAREL_JSON_RECORD(EntryMutationData, entry)

} // namespace quenvarel

QUENVAREL_JSON_CODEC_DECLARE(quenvarel::StartTimerPayload)
QUENVAREL_JSON_CODEC_DECLARE(quenvarel::StopTimerPayload)
QUENVAREL_JSON_CODEC_DECLARE(quenvarel::NotePayload)
QUENVAREL_JSON_CODEC_DECLARE(quenvarel::UpdateEntryPayload)
QUENVAREL_JSON_CODEC_DECLARE(quenvarel::TimerMutationData)
QUENVAREL_JSON_CODEC_DECLARE(quenvarel::EntryMutationData)
