#pragma once

// The main window's content: which screen shows (progress, sign-in, no team, today) from the store's
// phase and selected team, the sign-in and no-team screens' texts and presses, and the store's alert,
// which shows over every screen. It keeps no state of its own beyond what it last told its observers.

#include "ui/press_guard.h"

#include <QObject>
#include <QString>
#include <memory>

namespace quenvarel {

class AppRuntimeCoordinator;
class AppStore;

class RootViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(quenvarel::RootViewModel::Route route READ route NOTIFY routeChanged)
    Q_PROPERTY(bool canSignIn READ canSignIn NOTIFY routeChanged)
    Q_PROPERTY(bool canCancelSignIn READ canCancelSignIn NOTIFY canCancelSignInChanged)
    Q_PROPERTY(bool canOpenSignInPageAgain READ canOpenSignInPageAgain NOTIFY canCancelSignInChanged)
    Q_PROPERTY(QString progressText READ progressText NOTIFY canCancelSignInChanged)
    // The desktop's double-click interval, handed over by the view from its style hints.
    Q_PROPERTY(int doubleClickInterval READ doubleClickInterval WRITE setDoubleClickInterval NOTIFY
                   doubleClickIntervalChanged)
    // No panel shows the status item (GNOME without the AppIndicator extension): the window says, once,
    // how to get it.
    Q_PROPERTY(bool showsStatusItemHint READ showsStatusItemHint NOTIFY showsStatusItemHintChanged)
    Q_PROPERTY(QString statusItemHintText READ statusItemHintText CONSTANT)
    Q_PROPERTY(QString statusItemHintDismissText READ statusItemHintDismissText CONSTANT)
    Q_PROPERTY(bool isAlertPresented READ isAlertPresented NOTIFY alertChanged)
    Q_PROPERTY(QString alertMessage READ alertMessage NOTIFY alertChanged)

    Q_PROPERTY(QString cancelSignInText READ cancelSignInText CONSTANT)
    Q_PROPERTY(QString openSignInPageAgainText READ openSignInPageAgainText CONSTANT)
    Q_PROPERTY(QString alertTitle READ alertTitle CONSTANT)
    Q_PROPERTY(QString alertDismissText READ alertDismissText CONSTANT)
    Q_PROPERTY(QString signInSymbol READ signInSymbol CONSTANT)
    Q_PROPERTY(QString signInTitle READ signInTitle CONSTANT)
    Q_PROPERTY(QString signInSubtitle READ signInSubtitle CONSTANT)
    Q_PROPERTY(QString signInButtonText READ signInButtonText CONSTANT)
    Q_PROPERTY(QString signInPrivacyNote READ signInPrivacyNote CONSTANT)
    Q_PROPERTY(QString noTeamTitle READ noTeamTitle CONSTANT)
    Q_PROPERTY(QString noTeamSymbol READ noTeamSymbol CONSTANT)
    Q_PROPERTY(QString noTeamDescription READ noTeamDescription CONSTANT)
    Q_PROPERTY(QString openAccountText READ openAccountText CONSTANT)

public:
    // The screens, numbered in this order so that a stack of four pages can follow `route` as its index.
    enum class Route { progress, signIn, noTeam, today };
    Q_ENUM(Route)

    // Reads `store` and asks `coordinator` to start the loop when the window shows; both must outlive
    // the model. `pressGuardTimer` replaces the wake-up that ends the browser wait's press guard (tests).
    RootViewModel(AppStore& store, AppRuntimeCoordinator& coordinator,
                  std::unique_ptr<WakeUpTimer> pressGuardTimer = {}, QObject* parent = nullptr);
    ~RootViewModel() override;

    // Launching or loading: progress; signed out: sign-in; ready: today with a selected team, otherwise
    // no team (whatever teams the session lists).
    Route route() const { return m_route; }
    // The sign-in button is pressable whenever its screen shows, offline too: a second press before the
    // first one reroutes is the store's to handle.
    bool canSignIn() const { return m_route == Route::signIn; }
    // A sign-in waits for the browser: the progress screen says so and offers to give up on it or to
    // open its page again. Both controls show where the sign-in button was a moment ago, so for one
    // double-click interval after they appear their presses are dropped: the second click of a
    // double-click on "Sign in to Quenvarel" is not theirs.
    bool canCancelSignIn() const { return m_waitingForBrowser; }
    bool canOpenSignInPageAgain() const { return m_waitingForBrowser; }
    // "Waiting for you to sign in with your browser…" while a sign-in waits for the browser, "Syncing with
    // Quenvarel…" for every other wait.
    QString progressText() const;
    int doubleClickInterval() const { return static_cast<int>(m_pressGuard.interval().count()); }
    void setDoubleClickInterval(int milliseconds);
    bool showsStatusItemHint() const { return m_showsStatusItemHint; }
    // No panel took the status item: the hint shows, unless it has shown before (it says it once).
    void explainMissingStatusItem();
    // Whether the alert shows: while the store holds a message.
    bool isAlertPresented() const;
    // The store's message as it stands; empty once it has gone.
    QString alertMessage() const;

    static QString statusItemHintText();
    static QString statusItemHintDismissText();
    static QString syncingText();
    static QString waitingForBrowserText();
    static QString cancelSignInText();
    static QString openSignInPageAgainText();
    static QString alertTitle();
    static QString alertDismissText();
    static QString signInSymbol();
    static QString signInTitle();
    static QString signInSubtitle();
    static QString signInButtonText();
    static QString signInPrivacyNote();
    static QString noTeamTitle();
    static QString noTeamSymbol();
    static QString noTeamDescription();
    static QString openAccountText();

    // The window (or the root content) has been shown: starts the synchronization loop unless it runs.
    Q_INVOKABLE void windowShown();
    // "Sign in to Quenvarel": starts a browser sign-in and returns at once.
    Q_INVOKABLE void signIn();
    // "Cancel" on the progress screen: ends the waiting sign-in, which then fails as cancelled.
    Q_INVOKABLE void cancelSignIn();
    // "Open browser again" on the progress screen: the waiting sign-in's own page, once more.
    Q_INVOKABLE void openSignInPageAgain();
    // The hint's "Dismiss".
    Q_INVOKABLE void dismissStatusItemHint();
    // "Open account settings": the service's account page in the browser.
    Q_INVOKABLE void openAccount();
    // Every way the alert goes away (its button, Escape, closing it) ends here: the store's message is
    // cleared. Nothing happens when there is none.
    Q_INVOKABLE void dismissAlert();

signals:
    void routeChanged();
    // The browser wait began or ended: its controls and the progress text follow.
    void canCancelSignInChanged();
    void doubleClickIntervalChanged();
    void showsStatusItemHintChanged();
    void alertChanged();

private:
    void updateRoute();
    void updateWaitingForBrowser();
    // A press on a control of the browser wait: it shows, and it did not just appear under the pointer.
    bool acceptsBrowserWaitPress() const;

    AppStore& m_store;
    AppRuntimeCoordinator& m_coordinator;
    PressGuard m_pressGuard;
    Route m_route = Route::progress;
    bool m_waitingForBrowser = false;
    bool m_showsStatusItemHint = false;
};

} // namespace quenvarel
