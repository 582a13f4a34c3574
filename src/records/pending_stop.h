#pragma once

// A stop made while the server could not be reached, frozen exactly as it would have been sent and kept
// (encrypted) until the server confirms it.

#include "records/json_codec.h"
#include "records/mutation_records.h"

namespace quenvarel {

enum class PendingStopStatus { pending, failed, conflict };
QUENVAREL_JSON_ENUM(PendingStopStatus, pending, failed, conflict)

struct PendingStop {
    // Slug of the stopped timer's team; the stop is sent there.
    QString teamSlug;
    // The exact request body; never changed after the stop was queued.
    StopTimerPayload payload;
    // Local wall-clock time of queuing (whole seconds on disk).
    QDateTime queuedAt;
    PendingStopStatus status = PendingStopStatus::pending;
    // Why the last replay failed; absent while pending.
    std::optional<QString> message;

    bool operator==(const PendingStop&) const = default;
};
QUENVAREL_JSON_RECORD(PendingStop, teamSlug, payload, queuedAt, status, message)

} // namespace quenvarel

QUENVAREL_JSON_CODEC_DECLARE(quenvarel::PendingStop)
