/*
 * Holds the client's shared state, such as phase, session, day, team and token, and changes it
 * through setters that signal their observers. A workflow takes a `RequestScope` before it waits
 * for the server and asks it afterwards whether its answer still applies. Scopes share a small
 * lifetime record with the store, so they can be asked even after the store is gone. Setting the
 * token outdates the scopes taken before it.
 */
#include "store/app_store.h"

#include "runtime/boot_clock.h"
#include "runtime/desktop_browser.h"
#include "runtime/network_monitor.h"

namespace quenvarel {

// Two edit sheets count as different when their entries differ, as "edit-7" and "edit-9" do; an
// edit without an entry gives "edit-0".
QString SheetDestination::identity() const {
    switch (m_kind) {
    case Kind::edit:
        return QStringLiteral("edit-%1").arg(m_entry ? m_entry->id : 0);
    case Kind::workPicker:
        return QStringLiteral("work-picker");
    case Kind::note:
        return QStringLiteral("note");
    }
    Q_UNREACHABLE();
    return {};
}

// Whatever the environment leaves empty gets its real implementation. Members are initialised in
// the order of their declaration, so `m_openURL` and `m_httpSession` must be declared before
// `m_webAuthentication`, which is built from them.
AppStore::AppStore(QUrl baseURL, StoreEnvironment environment, QObject* parent)
    : QObject(parent), m_cache(QStringLiteral("today.cache"), QStringLiteral("cache-key")),
      m_pendingStore(QStringLiteral("pending-stop.cache"), QStringLiteral("pending-stop-key")),
      m_network(environment.network ? std::move(environment.network) : std::make_unique<NetworkMonitor>()),
      m_baseURL(std::move(baseURL)),
      m_now(environment.now ? std::move(environment.now) : [] { return QDateTime::currentDateTimeUtc(); }),
      m_uptime(environment.uptime ? std::move(environment.uptime) : &bootUptimeSeconds),
      m_httpSession(environment.session),
      m_openURL(environment.openURL ? std::move(environment.openURL) : &openInDesktopBrowser),
      m_webAuthentication(m_openURL, m_httpSession) {
    // Until the server's clock is known it is taken to be the local one.
    m_serverClock = ServerClock{m_now(), m_uptime()};
}

// Workflows still waiting find their scope dead when they resume, and end without touching the store.
AppStore::~AppStore() {
    m_lifetime->alive = false;
}

// Built anew at each call, so a request starts with the token held at that moment.
APIClient AppStore::api() const {
    return APIClient(m_baseURL, m_token, m_httpSession);
}

bool RequestScope::sameAccount() const {
    return m_lifetime->alive && m_lifetime->accountGeneration == m_accountGeneration;
}

bool RequestScope::holds() const {
    // Must come first: `m_store` is a plain pointer and may be followed only once the store is
    // known to be alive.
    if (!sameAccount()) {
        return false;
    }
    if (!m_teamBound) {
        return true;
    }
    const std::optional<TeamSummary>& selected = m_store->selectedTeam();
    // A scope taken for team 4 fails while team 5 is selected and holds again if team 4 returns.
    // One taken without a team holds only while none is selected.
    return selected ? m_teamId == selected->id : !m_teamId;
}

RequestScope AppStore::accountScope() const {
    RequestScope scope;
    scope.m_lifetime = m_lifetime;
    scope.m_store = this;
    scope.m_accountGeneration = m_lifetime->accountGeneration;
    return scope;
}

RequestScope AppStore::teamScope() const {
    RequestScope scope = accountScope();
    scope.m_teamBound = true;
    scope.m_teamId = m_selectedTeam ? std::optional<qint64>(m_selectedTeam->id) : std::nullopt;
    return scope;
}

void AppStore::setSearchQuery(const QString& query) {
    if (m_searchQuery != query) {
        m_searchQuery = query;
        emit searchQueryChanged();
    }
}

void AppStore::setPresentedSheet(std::optional<SheetDestination> sheet) {
    m_presentedSheet = std::move(sheet);
    emit presentedSheetChanged();
}

void AppStore::setAlertMessage(std::optional<QString> message) {
    if (m_alertMessage != message) {
        m_alertMessage = std::move(message);
        emit alertMessageChanged();
    }
}

void AppStore::setPhase(Phase phase) {
    // Done before the comparison and the signal, so the mark goes even when the phase stays the
    // same, and observers never see it outside loading.
    if (phase != Phase::loading) {
        m_stalledWithoutDay = false;
    }
    if (m_phase != phase) {
        m_phase = phase;
        emit phaseChanged();
    }
}

void AppStore::setSession(std::optional<SessionData> session) {
    m_session = std::move(session);
    emit sessionChanged();
}

// Drops the cached day's server time as well, so code that sets one must do so after this call.
// The change counter rises even when the new day equals the old one or is absent.
void AppStore::setToday(std::optional<TodayData> today) {
    m_today = std::move(today);
    m_cachedDayServerTime.reset();
    ++m_todayChanges;
    emit todayChanged();
}

void AppStore::setPendingStop(std::optional<PendingStop> pendingStop) {
    m_pendingStop = std::move(pendingStop);
    emit pendingStopChanged();
}

void AppStore::setMutating(bool mutating) {
    if (m_isMutating != mutating) {
        m_isMutating = mutating;
        emit isMutatingChanged();
    }
}

void AppStore::setLastConfirmedAt(std::optional<QDateTime> instant) {
    if (m_lastConfirmedAt != instant) {
        m_lastConfirmedAt = std::move(instant);
        emit lastConfirmedAtChanged();
    }
}

void AppStore::setSelectedTeam(std::optional<TeamSummary> team) {
    if (m_selectedTeam != team) {
        m_selectedTeam = std::move(team);
        emit selectedTeamChanged();
    }
}

void AppStore::setToken(std::optional<QString> token) {
    // Raised even when the token is unchanged, so signing in again with the same token still
    // outdates requests under way. It precedes the signal, so a scope taken by an observer belongs
    // to the new account.
    ++m_lifetime->accountGeneration;
    if (m_token != token) {
        m_token = std::move(token);
        emit tokenChanged();
    }
}

void AppStore::setServerClock(ServerClock clock) {
    m_serverClock = std::move(clock);
    emit serverClockChanged();
}

} // namespace quenvarel
