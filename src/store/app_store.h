#pragma once

// The one object that holds everything the client knows and runs every workflow that changes it. It
// lives on the main thread for the whole process; views read its properties and await its operations.
// Each workflow lives in a source file of its own (launch, today synchronization, …).

#include "api/account_records.h"
#include "api/api_client.h"
#include "records/pending_stop.h"
#include "records/server_time.h"
#include "records/today_records.h"
#include "runtime/reachability.h"
#include "security/encrypted_file_store.h"
#include "security/web_authentication.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QUrl>
#include <QUuid>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace quenvarel {

enum class Phase { launching, signedOut, loading, ready };

// The status item's state at a glance; its values and presentation are in menu_bar_status.h.
enum class MenuBarStatus;

// The sheet shown over the main window; identified by its identity text.
class SheetDestination {
public:
    enum class Kind { edit, workPicker, note };

    static SheetDestination edit(TimeEntrySummary entry) { return {Kind::edit, std::move(entry)}; }
    static SheetDestination workPicker() { return {Kind::workPicker, std::nullopt}; }
    static SheetDestination note() { return {Kind::note, std::nullopt}; }

    Kind kind() const { return m_kind; }
    // The entry to correct, for `edit`.
    const std::optional<TimeEntrySummary>& entry() const { return m_entry; }
    // "edit-42", "work-picker" or "note": two edits of the same entry are the same sheet.
    QString identity() const;

    bool operator==(const SheetDestination&) const = default;

private:
    SheetDestination(Kind kind, std::optional<TimeEntrySummary> entry)
        : m_kind(kind), m_entry(std::move(entry)) {}

    Kind m_kind;
    std::optional<TimeEntrySummary> m_entry;
};

// How a today refresh behaves; both named at every call site, so they cannot be swapped unnoticed.
struct RefreshOptions {
    // Show a failure as an alert.
    bool reportsErrors = false;
    // Send a queued stop after a successful fetch.
    bool replaysPendingStop = false;
};

class AppStore;

// The world a request was made for: this store (still alive), the account (a generation that every
// sign-in and sign-out advances) and, for a request about the selected team's day, that team.
// Workflows capture one before a wait and check it after: an answer for a world that has gone changes
// nothing. It never touches a store that is gone, so it is safe to check after any wait.
class RequestScope {
public:
    // The store still exists.
    bool storeAlive() const { return m_lifetime->alive; }
    // The same store and account.
    bool sameAccount() const;
    // The same store and account and, for a team-bound scope, the same selected team.
    bool holds() const;

private:
    friend class AppStore;
    struct Lifetime {
        bool alive = true;
        quint64 accountGeneration = 0;
    };

    std::shared_ptr<const Lifetime> m_lifetime;
    const AppStore* m_store = nullptr;
    quint64 m_accountGeneration = 0;
    bool m_teamBound = false;
    std::optional<qint64> m_teamId;
};

// What the store stands on besides the server. The defaults are the real services; tests replace them.
struct StoreEnvironment {
    // Whether a usable network path exists. Default: a NetworkMonitor.
    std::unique_ptr<Reachability> network;
    // The local wall clock.
    std::function<QDateTime()> now;
    // Seconds on the boot clock (monotonic, counting while the machine sleeps).
    std::function<double()> uptime;
    // The HTTP session requests go through. Default: the shared one.
    QNetworkAccessManager* session = nullptr;
    // Opens a web page in the user's browser; false when it could not. Default: the desktop's handler.
    std::function<bool(const QUrl&)> openURL;
};

class AppStore : public QObject {
    Q_OBJECT

public:
    // Builds the two encrypted file stores and starts network monitoring; reads nothing.
    explicit AppStore(QUrl baseURL, StoreEnvironment environment = {}, QObject* parent = nullptr);
    ~AppStore() override;

    // How far the server's time in the today cache may lag behind the day fetched last before the same
    // day is written again.
    static constexpr std::chrono::seconds kCacheClockLagLimit{600};

    // Observable state. `session`, `today`, `pendingStop`, `presentedSheet` and `serverClock` notify on
    // every write; the others only when the value changes.
    Phase phase() const { return m_phase; }
    // A fetch of the day failed (a server error, or a connection that broke off) while no day was held:
    // the phase stays `loading` until a fetch of the day succeeds (the loop asks again after each wait).
    bool isStalledWithoutDay() const { return m_stalledWithoutDay; }
    const std::optional<SessionData>& session() const { return m_session; }
    const std::optional<TodayData>& today() const { return m_today; }
    const std::optional<PendingStop>& pendingStop() const { return m_pendingStop; }
    bool isMutating() const { return m_isMutating; }
    const std::optional<QDateTime>& lastConfirmedAt() const { return m_lastConfirmedAt; }
    const std::optional<TeamSummary>& selectedTeam() const { return m_selectedTeam; }
    const QString& searchQuery() const { return m_searchQuery; }
    const std::optional<SheetDestination>& presentedSheet() const { return m_presentedSheet; }
    const std::optional<QString>& alertMessage() const { return m_alertMessage; }
    const std::optional<QString>& token() const { return m_token; }
    const ServerClock& serverClock() const { return m_serverClock; }

    const QUrl& baseURL() const { return m_baseURL; }
    Reachability& network() const { return *m_network; }
    EncryptedFileStore& cache() { return m_cache; }
    EncryptedFileStore& pendingStore() { return m_pendingStore; }
    WebAuthenticationService& webAuthentication() { return m_webAuthentication; }

    // What views may write directly: the search text, the sheet and the alert.
    void setSearchQuery(const QString& query);
    void setPresentedSheet(std::optional<SheetDestination> sheet);
    void setAlertMessage(std::optional<QString> message);

    // Launch and session (launch.cpp).
    QCoro::Task<> launch();
    // `refusedTeams`: teams refused earlier in this chain, never chosen again by it.
    QCoro::Task<> bootstrap(QSet<QString> refusedTeams = {});
    QCoro::Task<> resetToSignedOut();
    // This installation's identifier, kept in the preferences under "device-id".
    QUuid deviceIdentifier();
    // The computer's user-visible name.
    QCoro::Task<QString> deviceLabel();

    // Today synchronization and team selection (today_sync.cpp).
    // `refusedTeams`: teams whose day was refused earlier in the same chain of refreshes and bootstraps;
    // the bootstrap after a refusal chooses none of them again, so one refusal costs one round per team.
    QCoro::Task<> refreshToday(std::optional<QString> query, RefreshOptions options,
                               QSet<QString> refusedTeams = {});
    // Drops what belongs to `slug` and bootstraps again without it (`refusedTeams` grows by `slug`).
    QCoro::Task<> handleAccessRevoked(QString slug, QSet<QString> refusedTeams = {});
    QCoro::Task<> selectTeam(TeamSummary team);
    QCoro::Task<> search(QString text);
    void anchorServerClock(const QString& serverTime);
    // The server's current time, advancing with the boot clock since the last anchoring.
    QDateTime serverNow() const;
    // The local wall clock the store stamps confirmations with.
    QDateTime now() const { return m_now(); }

    // The status item's state (menu_bar_status.cpp). The status at wall-clock instant `at`; no side effects.
    MenuBarStatus menuBarStatus(const QDateTime& at) const;
    // The last instant the last confirmation counts as fresh; absent without one (or when it never goes
    // stale).
    std::optional<QDateTime> confirmationGoesStaleAt() const;
    // The running timer's elapsed time at serverNow() as "HH:MM:SS"; absent without a running timer.
    std::optional<QString> elapsedTimeText() const;

    // Sign-in and sign-out (sign_in.cpp).
    QCoro::Task<> signIn();
    QCoro::Task<> signOut();
    // Ends a sign-in that waits for the browser; it then fails as cancelled.
    void cancelSignIn();

    // Start and switch (timer.cpp).
    QCoro::Task<> startTimer(WorkChoice choice);
    // What a failed change request leads to: a sign-out, a revoked team dropped, or an alert. The
    // request was made for `scope`: a 401 signs out only the account that sent it, and the rest
    // applies only while the scope holds.
    QCoro::Task<> handleMutationError(APIError error, QString teamSlug, RequestScope scope);

    // The world of a request made now, bound to the account only, or also to the selected team.
    RequestScope accountScope() const;
    RequestScope teamScope() const;

    // Stop and the pending stop (pending_stop.cpp).
    QCoro::Task<> stopTimer();
    QCoro::Task<> submitStop(StopTimerPayload payload, QString teamSlug);
    QCoro::Task<> queuePendingStop(StopTimerPayload payload, QString teamSlug);
    // Sends the queued stop; true only when the server confirmed it.
    QCoro::Task<bool> replayPendingStop();
    QCoro::Task<> retryPendingStop();
    QCoro::Task<> discardPendingStop();
    // Drops a stop queued 30 days ago or more, or one whose team is not in `validSlugs` (when given).
    void discardStalePendingStop(std::optional<QSet<QString>> validSlugs);

    // The timer note, entry corrections and the web application's pages (edits.cpp).
    QCoro::Task<bool> updateTimerNote(QString text);
    QCoro::Task<bool> correctEntry(TimeEntrySummary entry, qint64 durationSeconds, QString notes,
                                   bool billable);
    void openAdvancedEntry();
    void openAccount();

signals:
    void phaseChanged();
    void sessionChanged();
    void todayChanged();
    void pendingStopChanged();
    void isMutatingChanged();
    void lastConfirmedAtChanged();
    void selectedTeamChanged();
    void searchQueryChanged();
    void presentedSheetChanged();
    void alertMessageChanged();
    void tokenChanged();
    void serverClockChanged();

private:
    // Writers of the store's own state, with the notification rules above.
    void setPhase(Phase phase);
    void setSession(std::optional<SessionData> session);
    void setToday(std::optional<TodayData> today);
    void setPendingStop(std::optional<PendingStop> pendingStop);
    void setMutating(bool mutating);
    void setLastConfirmedAt(std::optional<QDateTime> instant);
    void setSelectedTeam(std::optional<TeamSummary> team);
    // Also starts a new account generation: answers to requests made before no longer hold.
    void setToken(std::optional<QString> token);
    void setServerClock(ServerClock clock);

    // A client for one request with the current token.
    APIClient api() const;

    // Makes `stop` the pending stop and seals it to its file.
    QCoro::Task<> keepPendingStop(PendingStop stop);
    // Drops the pending stop and, in the background, its file and key.
    void forgetPendingStop();
    // Opens a link from the server in the browser, when it is a web page.
    void openWebPage(const QUrl& url);

    // First, so that it is the last to go; marked dead before anything else is taken down.
    std::shared_ptr<RequestScope::Lifetime> m_lifetime = std::make_shared<RequestScope::Lifetime>();
    EncryptedFileStore m_cache;
    EncryptedFileStore m_pendingStore;
    std::unique_ptr<Reachability> m_network;
    const QUrl m_baseURL;
    std::function<QDateTime()> m_now;
    std::function<double()> m_uptime;
    QNetworkAccessManager* m_httpSession;
    std::function<bool(const QUrl&)> m_openURL;
    WebAuthenticationService m_webAuthentication;

    Phase m_phase = Phase::launching;
    std::optional<SessionData> m_session;
    std::optional<TodayData> m_today;
    // While the cache file holds `m_today`, or a day that differs from it only in what the clock moves (it
    // was read from there or written there, and `m_todayChanges` had not moved since): the server's time
    // in that file. A refresh bringing such a day again writes nothing, so a disk is not rewritten every
    // few seconds for the same day, until the file's time lags kCacheClockLagLimit behind: a launch
    // without a network takes the server's time from the file, and a stop made then ends at it.
    std::optional<QDateTime> m_cachedDayServerTime;
    quint64 m_todayChanges = 0;
    bool m_stalledWithoutDay = false;
    std::optional<PendingStop> m_pendingStop;
    bool m_isMutating = false;
    std::optional<QDateTime> m_lastConfirmedAt;
    std::optional<TeamSummary> m_selectedTeam;
    QString m_searchQuery;
    std::optional<SheetDestination> m_presentedSheet;
    std::optional<QString> m_alertMessage;
    std::optional<QString> m_token;
    ServerClock m_serverClock;
};

} // namespace quenvarel
