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

    const auto started = co_await api().request<TimerMutationData>(
        teamEndpoint(slug, QStringLiteral("timer")), "POST", {}, json::encode(payload));
    if (started) {
        setPresentedSheet(std::nullopt);
        setSearchQuery(QString());
        co_await refreshToday(std::nullopt, true, true);
    } else {
        co_await handleMutationError(started.error(), slug);
    }
    setMutating(false);
}

QCoro::Task<> AppStore::handleMutationError(APIError error, QString teamSlug) {
    switch (error.kind()) {
    case APIError::Kind::authenticationFailed:
        co_await resetToSignedOut();
        break;
    case APIError::Kind::accessRevoked:
        co_await handleAccessRevoked(std::move(teamSlug));
        break;
    default:
        setAlertMessage(error.description());
        break;
    }
}

} // namespace quenvarel
