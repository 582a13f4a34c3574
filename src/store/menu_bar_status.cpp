/*
 * Boils the store's state down to one status, gives each status its symbol and words, and works
 * out when a confirmation stops being fresh. The AppStore members collect the store's values and
 * pass them to free functions of the same name, which take everything they need as arguments. The
 * status rule and the staleness deadline both go through thresholdMilliseconds, so they agree to
 * the millisecond on when a confirmation goes stale.
 */
#include "store/menu_bar_status.h"

#include "records/text_format.h"

#include <QTimeZone>
#include <QtNumeric>
#include <limits>

namespace quenvarel {
namespace {

// Tripled this is 15, the same as the shortest threshold.
constexpr qint64 kIntervalWithoutSnapshotSeconds = 5;
constexpr qint64 kShortestThresholdSeconds = 15;
constexpr qint64 kMaxMilliseconds = std::numeric_limits<qint64>::max();

// The threshold in milliseconds; a product too large to count saturates, and nothing is older than that.
qint64 thresholdMilliseconds(std::optional<qint64> interval) {
    qint64 milliseconds = 0;
    // The threshold in seconds is at least 15, so the product can only overflow upwards and the
    // maximum is the right end to saturate at. An interval of 60 gives 180 seconds, so 180000.
    if (qMulOverflow(stalenessThresholdSeconds(interval), qint64(1000), &milliseconds)) {
        return kMaxMilliseconds;
    }
    return milliseconds;
}

// The interval as the snapshot gives it; absent without a snapshot.
std::optional<qint64> intervalOf(const std::optional<TodayData>& today) {
    return today ? std::optional<qint64>(today->synchronizationIntervalSeconds) : std::nullopt;
}

// The designated initialisers must keep the order in which MenuBarStatusInputs declares its
// fields.
MenuBarStatusInputs inputsOf(const AppStore& store) {
    const std::optional<TodayData>& today = store.today();
    return {
        .hasToken = store.token().has_value(),
        .phase = store.phase(),
        .isMutating = store.isMutating(),
        .hasPendingStop = store.pendingStop().has_value(),
        .isOnline = store.network().isOnline(),
        .lastConfirmedAt = store.lastConfirmedAt(),
        .synchronizationIntervalSeconds = intervalOf(today),
        .hasRunningTimer = today && today->runningTimer,
    };
}

} // namespace

const MenuBarStatusPresentation& presentation(MenuBarStatus status) {
    // Built once, on the first call, and kept until the process ends, so callers may hold on to
    // the returned reference.
    static const MenuBarStatusPresentation stopped{QStringLiteral("timer"), QStringLiteral("Stopped"),
                                                   QStringLiteral("Stopped"), StatusColour::secondary};
    static const MenuBarStatusPresentation running{QStringLiteral("timer.circle.fill"),
                                                   QStringLiteral("Running"), QStringLiteral("Working"),
                                                   StatusColour::accent};
    static const MenuBarStatusPresentation pending{
        QStringLiteral("arrow.trianglehead.2.clockwise.rotate.90.circle.fill"),
        QStringLiteral("Waiting for confirmation"), QStringLiteral("Pending"), StatusColour::orange};
    static const MenuBarStatusPresentation needsReconciling{
        QStringLiteral("exclamationmark.arrow.trianglehead.2.clockwise.rotate.90"),
        QStringLiteral("State needs reconciling"), QStringLiteral("Needs sync"), StatusColour::red};
    static const MenuBarStatusPresentation signInRequired{
        QStringLiteral("person.crop.circle.badge.exclamationmark"), QStringLiteral("Sign in required"),
        QStringLiteral("Sign in"), StatusColour::red};
    switch (status) {
    case MenuBarStatus::stopped:
        return stopped;
    case MenuBarStatus::running:
        return running;
    case MenuBarStatus::pending:
        return pending;
    case MenuBarStatus::needsReconciling:
        return needsReconciling;
    case MenuBarStatus::signInRequired:
        return signInRequired;
    }
    // Reaching this point is undefined behaviour, so a new status needs its own case above.
    Q_UNREACHABLE();
    return stopped;
}

qint64 stalenessThresholdSeconds(std::optional<qint64> synchronizationIntervalSeconds) {
    const qint64 interval = synchronizationIntervalSeconds.value_or(kIntervalWithoutSnapshotSeconds);
    qint64 tripled = 0;
    if (qMulOverflow(interval, qint64(3), &tripled)) {
        // Only the sign matters past the range: a huge negative interval gives the shortest threshold.
        tripled = interval < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    }
    // An interval of 60 gives 180; 4 gives 12 and is raised to 15, as are zero and negative
    // intervals.
    return std::max(tripled, kShortestThresholdSeconds);
}

std::optional<QDateTime> confirmationGoesStaleAt(const std::optional<QDateTime>& lastConfirmedAt,
                                                 std::optional<qint64> synchronizationIntervalSeconds) {
    if (!lastConfirmedAt) {
        return std::nullopt;
    }
    const qint64 threshold = thresholdMilliseconds(synchronizationIntervalSeconds);
    qint64 deadline = 0;
    // A saturated threshold means the confirmation never goes stale. It needs its own test,
    // because added to a time at or before the epoch it would not overflow and would pass for a
    // real deadline.
    if (threshold == kMaxMilliseconds ||
        qAddOverflow(lastConfirmedAt->toMSecsSinceEpoch(), threshold, &deadline)) {
        return std::nullopt;
    }
    return QDateTime::fromMSecsSinceEpoch(deadline, QTimeZone::utc());
}

MenuBarStatus menuBarStatus(const MenuBarStatusInputs& inputs, const QDateTime& at) {
    if (!inputs.hasToken) {
        return MenuBarStatus::signInRequired;
    }
    // Tested before the connection, so a stop queued while offline shows as pending and not as
    // needsReconciling.
    if (inputs.phase == Phase::launching || inputs.phase == Phase::loading || inputs.isMutating ||
        inputs.hasPendingStop) {
        return MenuBarStatus::pending;
    }
    // The confirmation is tested before it is dereferenced. With an interval of 60, an age of
    // 180000 ms is still fresh and 180001 is not; a confirmation later than `at` has a negative
    // age and counts as fresh.
    if (!inputs.isOnline || !inputs.lastConfirmedAt ||
        inputs.lastConfirmedAt->msecsTo(at) > thresholdMilliseconds(inputs.synchronizationIntervalSeconds)) {
        return MenuBarStatus::needsReconciling;
    }
    return inputs.hasRunningTimer ? MenuBarStatus::running : MenuBarStatus::stopped;
}

std::optional<QString> elapsedTimeText(const std::optional<RunningTimer>& timer,
                                       const QDateTime& serverInstant) {
    if (!timer) {
        return std::nullopt;
    }
    return clockText(timer->elapsedSeconds(serverInstant));
}

MenuBarStatus AppStore::menuBarStatus(const QDateTime& at) const {
    // The qualified name is needed: inside the class the member of the same name hides the free
    // function.
    return quenvarel::menuBarStatus(inputsOf(*this), at);
}

std::optional<QDateTime> AppStore::confirmationGoesStaleAt() const {
    return quenvarel::confirmationGoesStaleAt(m_lastConfirmedAt, intervalOf(m_today));
}

std::optional<QString> AppStore::elapsedTimeText() const {
    // Measured against serverNow(), whereas the status is judged at the instant its caller passes
    // in.
    return quenvarel::elapsedTimeText(m_today ? m_today->runningTimer : std::nullopt, serverNow());
}

} // namespace quenvarel
