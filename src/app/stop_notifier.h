#pragma once

// A desktop notification (org.freedesktop.Notifications) when a stop queued offline comes back refused
// or in conflict while no window of the app shows: the banner that says so is then out of sight. One
// notification per stop and outcome; its default action (where the notification server offers
// actions) opens the main window. It names the work the stop was for (never the timer running by the
// time the answer comes, which after a conflict is usually another), or none where that is not known;
// in privacy mode it names no work.

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

namespace quenvarel {

class AppStore;
struct PendingStop;

class StopNotifier : public QObject {
    Q_OBJECT

public:
    // Reads `store` (which must outlive the notifier); `anyWindowShows` tells whether the user can see a
    // window of the app now.
    StopNotifier(AppStore& store, std::function<bool()> anyWindowShows, QObject* parent = nullptr);

    // The notification's texts for `stop`, which was for `work` ("Project · Task", absent when not
    // known); absent when it needs none (no stop, or one still waiting to be sent).
    struct Texts {
        QString summary;
        QString body;
    };
    static std::optional<Texts> textsFor(const std::optional<PendingStop>& stop,
                                         const std::optional<QString>& work, bool privacyMode);

    // The work the store's pending stop was for, as the notification names it; absent when not known.
    std::optional<QString> stoppedWork() const;

signals:
    // The notification's action was invoked: the main window should come forward.
    void openRequested();

private slots:
    void actionInvoked(uint id, const QString& action);

private:
    void pendingStopChanged();
    // Notes the work a newly seen pending stop is for: the day's running timer, while it is still the
    // very state the stop was made against (its team and version).
    void rememberStoppedWork();
    static QCoro::Task<> notify(QPointer<StopNotifier> notifier, Texts texts);

    AppStore& m_store;
    std::function<bool()> m_anyWindowShows;
    // The stop and outcome last told about, so a repeated change of the same outcome stays quiet.
    QString m_notified;
    uint m_notificationId = 0;
    // The stop whose work is known, and that work.
    QUuid m_stopOperation;
    std::optional<QString> m_stoppedWork;
};

} // namespace quenvarel
