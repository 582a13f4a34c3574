// The body of a `GET …/today` answer, decoded as the API client does, then what the client computes
// straight from a snapshot: the running timer's elapsed seconds.

#include "api/envelopes.h"
#include "fuzz_support.h"
#include "records/server_time.h"

#include <QTimeZone>

using namespace quenvarel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto envelope = json::decode<DataEnvelope<TodayData>>(fuzz::bytesOf(data, size));
    if (!envelope) {
        return 0;
    }
    fuzz::requireRoundTrip(*envelope);
    // The cache holds the snapshot itself.
    fuzz::requireRoundTrip(envelope->data);

    const TodayData& today = envelope->data;
    if (today.runningTimer) {
        const RunningTimer& timer = *today.runningTimer;
        const auto serverTime = parseServerTime(today.serverTime);
        const QDateTime instant =
            serverTime ? *serverTime : QDateTime::fromSecsSinceEpoch(1'797'500'000, QTimeZone::utc());
        const qint64 elapsed = timer.elapsedSeconds(instant);
        if (parseServerTime(timer.startedAt)) {
            fuzz::require(elapsed >= 0, "the elapsed seconds of a readable start are never negative");
        } else {
            fuzz::require(elapsed == timer.effectiveDurationSeconds,
                          "without a readable start the elapsed seconds are the server's count");
        }
    }
    return 0;
}
