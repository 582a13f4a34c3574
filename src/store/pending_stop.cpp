// Stopping the timer, and the stop queued while the server could not be reached: it is frozen exactly
// as it would have been sent, kept encrypted on disk, and replayed unchanged after a successful refresh.

#include "store/app_store.h"
#include "store/endpoints.h"

namespace quenvarel {
namespace {

constexpr qint64 kPendingStopMaximumAgeSeconds = 30 * 24 * 60 * 60;

QString stopEndpoint(const QString& slug) {
    return teamEndpoint(slug, QStringLiteral("timer/stop"));
}

} // namespace

QCoro::Task<> AppStore::stopTimer() {
    if (!m_today || !m_today->runningTimer) {
        co_return;
    }
    const RunningTimer& running = *m_today->runningTimer;
    // The moment of the user's action in server time, not the moment of delivery.
    StopTimerPayload payload{QUuid::createUuid(), serverTimeText(serverNow()), running.stateVersion,
                             running.notes};
    // The timer may run in another team than the selected one.
    QString slug = running.teamSlug;

    if (m_network->isOnline()) {
        co_await submitStop(std::move(payload), std::move(slug));
    } else {
        const RequestScope scope = accountScope();
        co_await queuePendingStop(std::move(payload), std::move(slug));
        if (scope.holds()) {
            setAlertMessage(
                QStringLiteral("Stop saved securely. Quenvarel will confirm it when you reconnect."));
        }
    }
}

QCoro::Task<> AppStore::submitStop(StopTimerPayload payload, QString teamSlug) {
    if (!m_token) {
        co_return;
    }
    setMutating(true);
    // The stop belongs to the account, not to the selected team: a team switch meanwhile changes nothing.
    const RequestScope scope = accountScope();
    const auto stopped =
        co_await api().request<TimerMutationData>(stopEndpoint(teamSlug), "POST", {}, json::encode(payload));
    if (stopped) {
        if (scope.holds()) {
            co_await refreshToday(std::nullopt, {.reportsErrors = true, .replaysPendingStop = true});
        }
    } else if (stopped.error().kind() == APIError::Kind::offline) {
        // The very payload just attempted, so a stop that did reach the server is recognised when replayed.
        // Never queued for an account that has signed out meanwhile: it would be sent with another's token.
        if (scope.holds()) {
            co_await queuePendingStop(std::move(payload), std::move(teamSlug));
        }
    } else {
        co_await handleMutationError(stopped.error(), std::move(teamSlug), scope);
    }
    if (scope.storeAlive()) {
        setMutating(false);
    }
}

QCoro::Task<> AppStore::queuePendingStop(StopTimerPayload payload, QString teamSlug) {
    PendingStop stop{std::move(teamSlug), std::move(payload), m_now(), PendingStopStatus::pending,
                     std::nullopt};
    co_await keepPendingStop(std::move(stop));
}

QCoro::Task<> AppStore::keepPendingStop(PendingStop stop) {
    setPendingStop(stop);
    co_await m_pendingStore.save(std::move(stop)); // a failed save keeps the stop for this run
}

QCoro::Task<bool> AppStore::replayPendingStop() {
    if (!m_network->isOnline() || !m_pendingStop || m_pendingStop->status != PendingStopStatus::pending ||
        !m_token) {
        co_return false;
    }
    discardStalePendingStop(std::nullopt);
    if (!m_pendingStop) {
        co_return false;
    }
    const PendingStop sent = *m_pendingStop;
    const RequestScope scope = accountScope();
    const auto replayed = co_await api().request<TimerMutationData>(stopEndpoint(sent.teamSlug), "POST", {},
                                                                    json::encode(sent.payload));
    if (!scope.sameAccount()) {
        co_return false;
    }

    // The answer concerns the stop that was sent; one discarded or replaced meanwhile is left as it is.
    const bool stillQueued = m_pendingStop && m_pendingStop->payload.operationId == sent.payload.operationId;
    if (replayed) {
        if (stillQueued) {
            co_await discardPendingStop();
        }
        co_return true;
    }
    const APIError& error = replayed.error();
    switch (error.kind()) {
    case APIError::Kind::offline:
        break;
    case APIError::Kind::authenticationFailed:
        co_await resetToSignedOut();
        break;
    case APIError::Kind::accessRevoked:
        if (stillQueued) {
            co_await discardPendingStop();
        }
        break;
    default:
        if (stillQueued) {
            PendingStop refused = sent;
            refused.status = error.kind() == APIError::Kind::conflict ? PendingStopStatus::conflict
                                                                      : PendingStopStatus::failed;
            refused.message = error.description();
            co_await keepPendingStop(std::move(refused));
        }
        break;
    }
    co_return false;
}

QCoro::Task<> AppStore::retryPendingStop() {
    if (!m_pendingStop) {
        co_return;
    }
    const RequestScope scope = accountScope();
    PendingStop retried = *m_pendingStop;
    retried.status = PendingStopStatus::pending;
    retried.message.reset();
    co_await keepPendingStop(std::move(retried));
    if (!scope.holds()) {
        co_return;
    }
    if (co_await replayPendingStop() && scope.holds()) {
        co_await refreshToday(std::nullopt, {.reportsErrors = false, .replaysPendingStop = false});
    }
}

QCoro::Task<> AppStore::discardPendingStop() {
    setPendingStop(std::nullopt);
    co_await m_pendingStore.clear();
}

void AppStore::discardStalePendingStop(std::optional<QSet<QString>> validSlugs) {
    if (!m_pendingStop) {
        return;
    }
    const bool orphaned = validSlugs && !validSlugs->contains(m_pendingStop->teamSlug);
    const bool expired = m_pendingStop->queuedAt.addSecs(kPendingStopMaximumAgeSeconds) <= m_now();
    if (orphaned || expired) {
        forgetPendingStop();
    }
}

void AppStore::forgetPendingStop() {
    setPendingStop(std::nullopt);
    // Nobody waits for the file to go; the task runs to its end on its own.
    m_pendingStore.clear();
}

} // namespace quenvarel
