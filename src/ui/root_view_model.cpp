/*
 * Turns the store's phase and selected team into the screen to show, and relays the store's alert
 * and its waiting browser sign-in. Store signals come in through the constructor's connections;
 * updateRoute and updateCanCancelSignIn compare the result with the cached value and signal only a
 * real difference, while alert changes pass straight on. Presses go the other way, to the store or
 * the coordinator, and show here only through those same signals.
 */
#include "ui/root_view_model.h"

#include "runtime/app_runtime_coordinator.h"
#include "store/app_store.h"

namespace quenvarel {
namespace {

// Reads nothing but the store's present state, so the constructor and updateRoute cannot disagree.
// The team counts only in the ready phase: one still selected while signed out gives signIn, not
// today.
RootViewModel::Route routeFor(const AppStore& store) {
    switch (store.phase()) {
    case Phase::launching:
    case Phase::loading:
        return RootViewModel::Route::progress;
    case Phase::signedOut:
        return RootViewModel::Route::signIn;
    case Phase::ready:
        return store.selectedTeam() ? RootViewModel::Route::today : RootViewModel::Route::noTeam;
    }
    // The switch has no default, so a compiler can warn of a phase left out. A value that falls
    // through asserts in a debug build and is undefined behaviour in a release build.
    Q_UNREACHABLE();
    return RootViewModel::Route::progress;
}

} // namespace

RootViewModel::RootViewModel(AppStore& store, AppRuntimeCoordinator& coordinator, QObject* parent)
    : QObject(parent), m_store(store), m_coordinator(coordinator), m_route(routeFor(store)) {
    connect(&m_store, &AppStore::phaseChanged, this, &RootViewModel::updateRoute);
    connect(&m_store, &AppStore::selectedTeamChanged, this, &RootViewModel::updateRoute);
    connect(&m_store.webAuthentication(), &WebAuthenticationService::waitingChanged, this,
            &RootViewModel::updateCanCancelSignIn);
    connect(&m_store, &AppStore::alertMessageChanged, this, &RootViewModel::alertChanged);
    // m_route is already set by the initializer list; only the cancel flag still holds its
    // default.
    updateCanCancelSignIn();
}

RootViewModel::~RootViewModel() = default;

// Presence decides, not the text: a stored empty message still presents the alert, though
// alertMessage() returns an empty string in both cases.
bool RootViewModel::isAlertPresented() const {
    return m_store.alertMessage().has_value();
}

QString RootViewModel::alertMessage() const {
    return m_store.alertMessage().value_or(QString());
}

QString RootViewModel::progressText() {
    return QStringLiteral("Syncing with Quenvarel\u2026");
}

QString RootViewModel::cancelSignInText() {
    return QStringLiteral("Cancel");
}

QString RootViewModel::alertTitle() {
    return QStringLiteral("Quenvarel");
}

QString RootViewModel::alertDismissText() {
    return QStringLiteral("Dismiss");
}

QString RootViewModel::signInSymbol() {
    return QStringLiteral("clock.badge.checkmark");
}

QString RootViewModel::signInTitle() {
    return QStringLiteral("Quenvarel");
}

QString RootViewModel::signInSubtitle() {
    return QStringLiteral(
        "Your personal timer and today\u2019s time stay in sync with every Quenvarel device.");
}

QString RootViewModel::signInButtonText() {
    return QStringLiteral("Sign in to Quenvarel");
}

QString RootViewModel::signInPrivacyNote() {
    return QStringLiteral(
        "The desktop app only reads and changes time you choose. It doesn\u2019t monitor your "
        "apps, documents, browsing, idle time, or input.");
}

QString RootViewModel::noTeamTitle() {
    return QStringLiteral("No active team");
}

QString RootViewModel::noTeamSymbol() {
    return QStringLiteral("person.2.slash");
}

QString RootViewModel::noTeamDescription() {
    return QStringLiteral("Join or reactivate a team in Quenvarel before tracking time on this computer.");
}

QString RootViewModel::openAccountText() {
    return QStringLiteral("Open account settings");
}

void RootViewModel::windowShown() {
    // Every showing asks; the coordinator starts its one loop only the first time.
    m_coordinator.start(m_store);
}

void RootViewModel::signIn() {
    // The sign-in runs on by itself (the store outlives it); the phase it sets reroutes the window.
    [[maybe_unused]] auto task = m_store.signIn();
}

void RootViewModel::cancelSignIn() {
    m_store.cancelSignIn();
}

void RootViewModel::openAccount() {
    m_store.openAccount();
}

void RootViewModel::dismissAlert() {
    m_store.setAlertMessage(std::nullopt);
}

void RootViewModel::updateRoute() {
    const Route route = routeFor(m_store);
    // Changing from one selected team to another in the ready phase stays on today, so no
    // routeChanged goes out.
    if (route != m_route) {
        m_route = route;
        emit routeChanged();
    }
    // Comes after m_route is set because the flag reads it: leaving the progress screen has to
    // withdraw the cancel offer even while a sign-in still waits.
    updateCanCancelSignIn();
}

void RootViewModel::updateCanCancelSignIn() {
    // Only the progress screen offers it: that is where a waiting sign-in leaves the user.
    const bool canCancel = m_route == Route::progress && m_store.webAuthentication().isWaiting();
    if (canCancel != m_canCancelSignIn) {
        m_canCancelSignIn = canCancel;
        emit canCancelSignInChanged();
    }
}

} // namespace quenvarel
