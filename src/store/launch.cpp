// Launch, the session bootstrap and the local sign-out.

#include "records/wire_formats.h"
#include "runtime/preferences.h"
#include "security/secret_items.h"
#include "store/app_store.h"
#include "store/endpoints.h"

#include <QCoroDBus>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QStringDecoder>
#include <QSysInfo>
#include <algorithm>

namespace quenvarel {
namespace {

// Token bytes that are not UTF-8 count as no token.
std::optional<QString> strictUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

} // namespace

QCoro::Task<> AppStore::launch() {
    const RequestScope before = accountScope();
    const auto stored = co_await readKeychainDataAsync(kAccessTokenAccount);
    // A sign-in finished meanwhile (or the store is gone): what was read is older than what is here.
    if (!before.sameAccount()) {
        co_return;
    }
    // A failure of the secret store counts as no token; the item is left alone.
    const auto token = stored && stored->has_value() ? strictUtf8(**stored) : std::nullopt;
    setToken(token);
    if (!m_token) {
        setPhase(Phase::signedOut);
        co_return;
    }

    const RequestScope scope = accountScope();
    auto today = co_await m_cache.load<TodayData>();
    if (!scope.sameAccount()) {
        co_return;
    }
    auto pendingStop = co_await m_pendingStore.load<PendingStop>();
    if (!scope.sameAccount()) {
        co_return;
    }
    setToday(std::move(today));
    if (m_today) {
        m_cachedDayServerTime = parseServerTime(m_today->serverTime);
    }
    setPendingStop(std::move(pendingStop));
    if (m_today) {
        setSelectedTeam(m_today->selectedTeam);
        anchorServerClock(m_today->serverTime);
    }
    discardStalePendingStop(std::nullopt);
    setPhase(Phase::loading);
    co_await bootstrap();
}

QCoro::Task<> AppStore::bootstrap(QSet<QString> refusedTeams) {
    m_stalledWithoutDay = false;
    if (!m_token) {
        setPhase(Phase::signedOut);
        co_return;
    }

    const RequestScope scope = accountScope();
    auto session = co_await api().request<SessionData>(kSessionEndpoint);
    if (!session) {
        const APIError& error = session.error();
        if (error.kind() == APIError::Kind::authenticationFailed ||
            error.kind() == APIError::Kind::accessRevoked) {
            if (scope.sameAccount()) {
                co_await resetToSignedOut();
            }
        } else if (!scope.holds()) {
            co_return;
        } else if (error.kind() == APIError::Kind::offline && m_today) {
            setSelectedTeam(m_today->selectedTeam);
            setPhase(Phase::ready);
        } else {
            setPhase(m_today ? Phase::ready : Phase::signedOut);
            setAlertMessage(error.description());
        }
        co_return;
    }
    if (!scope.holds()) {
        co_return;
    }

    setSession(std::move(*session));
    QSet<QString> slugs;
    for (const TeamSummary& team : m_session->teams) {
        slugs.insert(team.slug);
    }
    discardStalePendingStop(slugs);

    // The session's copy of the selected team wins (its name may have changed); then the default team,
    // then the first one; a team refused earlier in this chain is passed over.
    const auto allowed = [&refusedTeams](const TeamSummary& team) {
        return !refusedTeams.contains(team.slug);
    };
    std::optional<TeamSummary> chosen;
    if (m_selectedTeam) {
        for (const TeamSummary& team : m_session->teams) {
            if (team.id == m_selectedTeam->id && allowed(team)) {
                chosen = team;
                break;
            }
        }
    }
    if (!chosen && m_session->defaultTeam && allowed(*m_session->defaultTeam)) {
        chosen = m_session->defaultTeam;
    }
    if (!chosen) {
        const auto first = std::find_if(m_session->teams.cbegin(), m_session->teams.cend(), allowed);
        if (first != m_session->teams.cend()) {
            chosen = *first;
        }
    }
    setSelectedTeam(chosen);

    if (m_selectedTeam) {
        co_await refreshToday(std::nullopt, {.reportsErrors = true, .replaysPendingStop = true},
                              std::move(refusedTeams));
    } else {
        setToday(std::nullopt);
        co_await m_cache.clear();
        if (scope.holds()) {
            setPhase(Phase::ready);
        }
    }
}

QCoro::Task<> AppStore::resetToSignedOut() {
    setToken(std::nullopt);
    const RequestScope scope = accountScope();
    setSession(std::nullopt);
    setToday(std::nullopt);
    setSelectedTeam(std::nullopt);
    setPendingStop(std::nullopt);
    setSearchQuery(QString());
    setPresentedSheet(std::nullopt);
    setLastConfirmedAt(std::nullopt);
    // All three are queued at once, ahead of anything a next account could write.
    auto tokenDeleted = deleteKeychainItemAsync(kAccessTokenAccount);
    auto cacheCleared = m_cache.clear();
    auto pendingStopCleared = m_pendingStore.clear();
    co_await tokenDeleted;
    co_await cacheCleared;
    co_await pendingStopCleared;
    // A sign-in that finished meanwhile has its own phase.
    if (scope.sameAccount()) {
        setPhase(Phase::signedOut);
    }
}

QUuid AppStore::deviceIdentifier() {
    Preferences& preferences = Preferences::shared();
    if (const auto stored = parseCanonicalUuid(preferences.deviceId())) {
        return *stored;
    }
    const QUuid identifier = QUuid::createUuid();
    preferences.setDeviceId(upperCaseUuidText(identifier));
    return identifier;
}

QCoro::Task<QString> AppStore::deviceLabel() {
    // The pretty host name the user gave the machine, else its host name.
    QDBusMessage request = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.hostname1"), QStringLiteral("/org/freedesktop/hostname1"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    request << QStringLiteral("org.freedesktop.hostname1") << QStringLiteral("PrettyHostname");
    const QDBusMessage reply = co_await QDBusConnection::systemBus().asyncCall(request, 3000);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        const QString pretty = reply.arguments().first().value<QDBusVariant>().variant().toString().trimmed();
        if (!pretty.isEmpty()) {
            co_return pretty;
        }
    }
    const QString hostName = QSysInfo::machineHostName().trimmed();
    co_return hostName.isEmpty() ? QStringLiteral("Linux") : hostName;
}

} // namespace quenvarel
