// Starting or switching the timer, and what a failed change request leads to.

#include "store/app_store.h"
#include "store/endpoints.h"

namespace quenvarel {

QCoro::Task<> AppStore::startTimer(WorkChoice choice) {
    if (!m_network->isOnline()) {
        setAlertMessage(QStringLiteral("Reconnect before starting or switching a timer."));
        co_return;
    }
    if (!m_selectedTeam || !m_token) {
        co_return;
    }
    setMutating(true);

    // The server is told what the user saw: whether a timer ran, and which one.
    const std::optional<RunningTimer> running = m_today ? m_today->runningTimer : std::nullopt;
    const StartTimerPayload payload{choice.projectId,
                                    choice.taskId,
                                    choice.notes,
                                    choice.billable,
                                    running.has_value(),
                                    QUuid::createUuid(),
                                    true,
                                    running ? std::optional<qint64>(running->id) : std::nullopt};
    // The timer starts in the selected team, whatever team the choice came from.
    const QString slug = m_selectedTeam->slug;
    const RequestScope scope = teamScope();

    const auto started = co_await api().request<TimerMutationData>(
        teamEndpoint(slug, QStringLiteral("timer")), "POST", {}, json::encode(payload));
    if (started) {
        if (scope.holds()) {
            setPresentedSheet(std::nullopt);
            setSearchQuery(QString());
            co_await refreshToday(std::nullopt, {.reportsErrors = true, .replaysPendingStop = true});
        }
    } else {
        co_await handleMutationError(started.error(), slug, scope);
    }
    if (scope.storeAlive()) {
        setMutating(false);
    }
}

QCoro::Task<> AppStore::handleMutationError(APIError error, QString teamSlug, RequestScope scope) {
    if (error.kind() == APIError::Kind::authenticationFailed) {
        if (scope.sameAccount()) {
            co_await resetToSignedOut();
        }
        co_return;
    }
    if (!scope.holds()) {
        co_return;
    }
    if (error.kind() == APIError::Kind::accessRevoked) {
        co_await handleAccessRevoked(std::move(teamSlug));
    } else {
        setAlertMessage(error.description());
    }
}

} // namespace quenvarel
