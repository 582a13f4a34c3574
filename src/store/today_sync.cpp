// Fetching the selected team's day, team switching, search and the server clock.

#include "runtime/reachability.h"
#include "store/app_store.h"
#include "store/endpoints.h"
#include "store/search_text.h"

namespace quenvarel {

QCoro::Task<> AppStore::refreshToday(std::optional<QString> query, bool reportsErrors,
                                     bool replaysPendingStop) {
    if (!m_selectedTeam || !m_token) {
        co_return;
    }
    const TeamSummary requestedTeam = *m_selectedTeam;
    QList<QueryItem> queryItems;
    if (query) {
        queryItems.append({QStringLiteral("query"), *query});
    }

    auto fetched = co_await api().request<TodayData>(
        teamEndpoint(requestedTeam.slug, QStringLiteral("today")), "GET", queryItems);

    if (fetched) {
        // A slow answer for a team the user has left since must not put that team back.
        if (!m_selectedTeam || m_selectedTeam->id != requestedTeam.id) {
            co_return;
        }
        const QString serverTime = fetched->serverTime;
        setToday(std::move(*fetched));
        setSelectedTeam(m_today->selectedTeam);
        anchorServerClock(serverTime);
        setLastConfirmedAt(m_now());
        co_await m_cache.save(*m_today); // a failed save keeps the older file; the day in memory stands
        setPhase(Phase::ready);
        if (!query && replaysPendingStop) {
            if (co_await replayPendingStop()) {
                co_await refreshToday(std::nullopt, false, false);
            }
        }
        co_return;
    }

    const APIError& error = fetched.error();
    switch (error.kind()) {
    case APIError::Kind::authenticationFailed:
        co_await resetToSignedOut();
        break;
    case APIError::Kind::accessRevoked:
        co_await handleAccessRevoked(requestedTeam.slug);
        break;
    case APIError::Kind::offline:
        if (m_today) {
            setPhase(Phase::ready);
        } else if (reportsErrors) {
            setAlertMessage(error.description());
        }
        break;
    default:
        setPhase(m_today ? Phase::ready : Phase::loading);
        if (reportsErrors) {
            setAlertMessage(error.description());
        }
        break;
    }
}

QCoro::Task<> AppStore::handleAccessRevoked(QString slug) {
    if (m_pendingStop && m_pendingStop->teamSlug == slug) {
        co_await discardPendingStop();
    }
    if (m_today && m_today->selectedTeam.slug == slug) {
        setToday(std::nullopt);
        co_await m_cache.clear();
    }
    if (m_selectedTeam && m_selectedTeam->slug == slug) {
        setSelectedTeam(std::nullopt);
    }
    setSession(std::nullopt);
    setPhase(Phase::loading);
    co_await bootstrap();
}

QCoro::Task<> AppStore::selectTeam(TeamSummary team) {
    if (m_selectedTeam && m_selectedTeam->id == team.id) {
        co_return;
    }
    if (!m_network->isOnline()) {
        setAlertMessage(QStringLiteral("Reconnect before switching teams."));
        co_return;
    }
    setSelectedTeam(std::move(team));
    setToday(std::nullopt);
    setSearchQuery(QString());
    setPhase(Phase::loading);
    co_await refreshToday(std::nullopt, true, true);
}

QCoro::Task<> AppStore::search(QString text) {
    setSearchQuery(text);
    const auto query = searchQueryToSend(text);
    if (!query) {
        co_return; // the last results stay
    }
    co_await refreshToday(*query, true, true);
}

void AppStore::anchorServerClock(const QString& serverTime) {
    const auto parsed = parseServerTime(serverTime);
    setServerClock(ServerClock{parsed ? *parsed : m_now(), m_uptime()});
}

QDateTime AppStore::serverNow() const {
    return m_serverClock.at(m_uptime());
}

} // namespace quenvarel
