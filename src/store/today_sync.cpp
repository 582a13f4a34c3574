// Fetching the selected team's day, team switching, search and the server clock.

#include "runtime/reachability.h"
#include "store/app_store.h"
#include "store/endpoints.h"
#include "store/search_text.h"

#include <utility>

namespace quenvarel {
namespace {

// The same day, but for what the clock alone moves between two fetches: the server's time and a running
// timer's own count of its seconds. `next` is changed only while it is compared.
bool sameDayApartFromTheClock(const TodayData& day, TodayData& next) {
    const bool bothRun = day.runningTimer && next.runningTimer;
    const QString serverTime = std::exchange(next.serverTime, day.serverTime);
    const qint64 counted = bothRun ? std::exchange(next.runningTimer->effectiveDurationSeconds,
                                                   day.runningTimer->effectiveDurationSeconds)
                                   : 0;
    const bool same = next == day;
    next.serverTime = serverTime;
    if (bothRun) {
        next.runningTimer->effectiveDurationSeconds = counted;
    }
    return same;
}

} // namespace

QCoro::Task<> AppStore::refreshToday(std::optional<QString> query, RefreshOptions options,
                                     QSet<QString> refusedTeams) {
    if (!m_selectedTeam || !m_token) {
        co_return;
    }
    const RequestScope scope = teamScope();
    const QString requestedSlug = m_selectedTeam->slug;
    QList<QueryItem> queryItems;
    if (query) {
        queryItems.append({QStringLiteral("query"), *query});
    }

    auto fetched = co_await api().request<TodayData>(teamEndpoint(requestedSlug, QStringLiteral("today")),
                                                     "GET", queryItems);

    // A 401 signs out the account that sent the request, as long as it is still the one signed in.
    if (!fetched && fetched.error().kind() == APIError::Kind::authenticationFailed) {
        if (scope.sameAccount()) {
            co_await resetToSignedOut();
        }
        co_return;
    }
    // Anything else concerns the team asked about: after a sign-out or a switch to another team it is
    // of no use, and must not bring that team, its error or a phase back.
    if (!scope.holds()) {
        co_return;
    }

    if (fetched) {
        const QString serverTime = fetched->serverTime;
        const std::optional<QDateTime> cachedAt = m_cachedDayServerTime;
        const std::optional<QDateTime> fetchedAt = parseServerTime(serverTime);
        const bool cached = cachedAt && fetchedAt &&
                            cachedAt->secsTo(*fetchedAt) < kCacheClockLagLimit.count() && m_today &&
                            sameDayApartFromTheClock(*m_today, *fetched);
        setToday(std::move(*fetched));
        setSelectedTeam(m_today->selectedTeam);
        anchorServerClock(serverTime);
        setLastConfirmedAt(m_now());
        if (cached) {
            m_cachedDayServerTime = cachedAt;
        } else {
            const quint64 saving = m_todayChanges;
            // A failed save keeps the older file; the day in memory stands, and the next refresh saves.
            const auto failure = co_await m_cache.save(*m_today);
            if (scope.storeAlive() && saving == m_todayChanges && !failure) {
                m_cachedDayServerTime = fetchedAt;
            }
        }
        if (!scope.holds()) {
            co_return;
        }
        setPhase(Phase::ready);
        if (!query && options.replaysPendingStop) {
            if (co_await replayPendingStop() && scope.holds()) {
                co_await refreshToday(std::nullopt, {.reportsErrors = false, .replaysPendingStop = false});
            }
        }
        co_return;
    }

    const APIError& error = fetched.error();
    switch (error.kind()) {
    case APIError::Kind::accessRevoked:
        co_await handleAccessRevoked(requestedSlug, std::move(refusedTeams));
        break;
    case APIError::Kind::offline:
        if (m_today) {
            setPhase(Phase::ready);
            break;
        }
        // A connection that broke off while the network stays up brings no reconnect to try again:
        // the progress screen would stay for good, so the loop asks again as after a server error.
        m_stalledWithoutDay = m_phase == Phase::loading;
        if (options.reportsErrors) {
            setAlertMessage(error.description());
        }
        break;
    default:
        setPhase(m_today ? Phase::ready : Phase::loading);
        m_stalledWithoutDay = !m_today;
        if (options.reportsErrors) {
            setAlertMessage(error.description());
        }
        break;
    }
}

QCoro::Task<> AppStore::handleAccessRevoked(QString slug, QSet<QString> refusedTeams) {
    const RequestScope scope = accountScope();
    if (m_pendingStop && m_pendingStop->teamSlug == slug) {
        co_await discardPendingStop();
        if (!scope.sameAccount()) {
            co_return;
        }
    }
    if (m_today && m_today->selectedTeam.slug == slug) {
        setToday(std::nullopt);
        co_await m_cache.clear();
        if (!scope.sameAccount()) {
            co_return;
        }
    }
    if (m_selectedTeam && m_selectedTeam->slug == slug) {
        setSelectedTeam(std::nullopt);
    }
    setSession(std::nullopt);
    setPhase(Phase::loading);
    refusedTeams.insert(slug);
    co_await bootstrap(std::move(refusedTeams));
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
    co_await refreshToday(std::nullopt, {.reportsErrors = true, .replaysPendingStop = true});
}

QCoro::Task<> AppStore::search(QString text) {
    setSearchQuery(text);
    const auto query = searchQueryToSend(text);
    if (!query) {
        co_return; // the last results stay
    }
    co_await refreshToday(*query, {.reportsErrors = true, .replaysPendingStop = true});
}

void AppStore::anchorServerClock(const QString& serverTime) {
    const auto parsed = parseServerTime(serverTime);
    setServerClock(ServerClock{parsed ? *parsed : m_now(), m_uptime()});
}

QDateTime AppStore::serverNow() const {
    return m_serverClock.at(m_uptime());
}

} // namespace quenvarel
