/*
 * Derives the window's screen and its browser wait from the store, and hands the user's presses
 * back to it. Phase and team changes lead to updateRoute(), which settles the route first and the
 * browser wait second, because the wait counts only on the progress screen. Presses on the two
 * controls of that wait pass a guard that is armed as the wait begins; sign-in, account and alert
 * presses go straight to the store. The status item hint is the one thing shown that does not come
 * from the store: it is decided here, with a preference that remembers it.
 */
#include "ui/root_view_model.h"

#include "runtime/preferences.h"
#include "store/app_runtime_coordinator.h"
#include "store/app_store.h"

namespace quenvarel {
namespace {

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
    // Q_UNREACHABLE promises the compiler that no other value comes here, so a new Phase needs its
    // own case above: without one, reaching this line is undefined behaviour in a release build.
    Q_UNREACHABLE();
    return RootViewModel::Route::progress;
}

} // namespace

// The first route is read in the initializer list, so the model starts on the right screen and no
// routeChanged is needed for it.
RootViewModel::RootViewModel(AppStore& store, AppRuntimeCoordinator& coordinator,
                             std::unique_ptr<WakeUpTimer> pressGuardTimer, QObject* parent)
    : QObject(parent), m_store(store), m_coordinator(coordinator), m_pressGuard(std::move(pressGuardTimer)),
      m_route(routeFor(store)) {
    connect(&m_store, &AppStore::phaseChanged, this, &RootViewModel::updateRoute);
    connect(&m_store, &AppStore::selectedTeamChanged, this, &RootViewModel::updateRoute);
    connect(&m_store.webAuthentication(), &WebAuthenticationService::waitingChanged, this,
            &RootViewModel::updateWaitingForBrowser);
    // The alert has no copy here. Both its getters read the store, so the store's signal is simply
    // passed on.
    connect(&m_store, &AppStore::alertMessageChanged, this, &RootViewModel::alertChanged);
    // A sign-in may already be waiting, and the signal tells only of later changes. This reads
    // m_route, which is set by now.
    updateWaitingForBrowser();
}

RootViewModel::~RootViewModel() = default;

bool RootViewModel::isAlertPresented() const {
    return m_store.alertMessage().has_value();
}

QString RootViewModel::alertMessage() const {
    return m_store.alertMessage().value_or(QString());
}

QString RootViewModel::progressText() const {
    return m_waitingForBrowser ? waitingForBrowserText() : syncingText();
}

void RootViewModel::setDoubleClickInterval(int milliseconds) {
    if (milliseconds != doubleClickInterval()) {
        // The guard keeps its last interval when given zero or less: with 400 in force, a 0 leaves
        // 400, and the signal lets the view read that back.
        m_pressGuard.setInterval(std::chrono::milliseconds(milliseconds));
        emit doubleClickIntervalChanged();
    }
}

QString RootViewModel::syncingText() {
    return QStringLiteral("Syncing with Quenvarel\u2026");
}

QString RootViewModel::waitingForBrowserText() {
    return QStringLiteral("Waiting for you to sign in with your browser\u2026");
}

QString RootViewModel::statusItemHintText() {
    return QStringLiteral(
        "No panel shows Quenvarel\u2019s status item. On GNOME, turn on the \u201CAppIndicator and "
        "KStatusNotifierItem Support\u201D extension to keep the timer in the top bar; until then, this "
        "window is the way in.");
}

QString RootViewModel::statusItemHintDismissText() {
    return QStringLiteral("Dismiss");
}

void RootViewModel::explainMissingStatusItem() {
    Preferences& preferences = Preferences::shared();
    // The flag covers a hint that is on screen now, the preference one that has been shown before.
    if (m_showsStatusItemHint || preferences.statusItemHintShown()) {
        return;
    }
    // Recorded when the hint appears, not when it is dismissed, so a hint that nobody dismisses
    // still counts as shown.
    preferences.setStatusItemHintShown(true);
    m_showsStatusItemHint = true;
    emit showsStatusItemHintChanged();
}

void RootViewModel::dismissStatusItemHint() {
    if (m_showsStatusItemHint) {
        // The preference stays set, so a later explainMissingStatusItem() does not bring the hint
        // back.
        m_showsStatusItemHint = false;
        emit showsStatusItemHintChanged();
    }
}

QString RootViewModel::cancelSignInText() {
    return QStringLiteral("Cancel");
}

QString RootViewModel::openSignInPageAgainText() {
    return QStringLiteral("Open browser again");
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
    // A press that comes after the wait has ended, or too soon after it began, is dropped without
    // any message.
    if (acceptsBrowserWaitPress()) {
        m_store.cancelSignIn();
    }
}

void RootViewModel::openSignInPageAgain() {
    if (acceptsBrowserWaitPress()) {
        // The same page of the same sign-in: its callback still completes it.
        m_store.webAuthentication().openPageAgain();
    }
}

void RootViewModel::openAccount() {
    m_store.openAccount();
}

void RootViewModel::dismissAlert() {
    m_store.setAlertMessage(std::nullopt);
}

void RootViewModel::updateRoute() {
    const Route route = routeFor(m_store);
    // Several states share a screen: going from launching to loading stays on progress and emits
    // nothing.
    if (route != m_route) {
        m_route = route;
        emit routeChanged();
    }
    // Must follow the assignment of m_route, which it reads, and runs even when the route stayed
    // the same. Handlers of routeChanged therefore still see the former canCancelSignIn().
    updateWaitingForBrowser();
}

// The route and the service's waiting flag may change in either order. Both lead here, and the
// wait begins only once both hold; losing either one ends it.
void RootViewModel::updateWaitingForBrowser() {
    // Only the progress screen tells it: that is where a waiting sign-in leaves the user.
    const bool waiting = m_route == Route::progress && m_store.webAuthentication().isWaiting();
    // Only a real change passes, so a repeated signal during one wait neither arms the guard again
    // nor prolongs it.
    if (waiting != m_waitingForBrowser) {
        m_waitingForBrowser = waiting;
        if (waiting) {
            // Armed before the signal that makes the controls appear, so even the earliest press
            // on them finds the guard closed.
            m_pressGuard.arm();
        }
        emit canCancelSignInChanged();
    }
}

bool RootViewModel::acceptsBrowserWaitPress() const {
    return m_waitingForBrowser && m_pressGuard.acceptsPress();
}

} // namespace quenvarel
