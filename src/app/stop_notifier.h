#pragma once

// A desktop notification (org.freedesktop.Notifications) when a stop queued offline comes back refused
// or in conflict while no window of the app shows: the banner that says so is then out of sight. One
// notification per stop and outcome; its default action (where the notification server offers
// actions) opens the main window. In privacy mode it names no work.

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

namespace quenvarel {

class AppStore;

class StopNotifier : public QObject {
    Q_OBJECT

public:
    // Reads `store` (which must outlive the notifier); `anyWindowShows` tells whether the user can see a
    // window of the app now.
    StopNotifier(AppStore& store, std::function<bool()> anyWindowShows, QObject* parent = nullptr);

    // The notification's texts for the store's pending stop as it is now; absent when it needs none.
    struct Texts {
        QString summary;
        QString body;
    };
    static std::optional<Texts> textsFor(const AppStore& store, bool privacyMode);

signals:
    // The notification's action was invoked: the main window should come forward.
    void openRequested();

private slots:
    void actionInvoked(uint id, const QString& action);

private:
    void pendingStopChanged();
    static QCoro::Task<> notify(QPointer<StopNotifier> notifier, Texts texts);

    AppStore& m_store;
    std::function<bool()> m_anyWindowShows;
    // The stop and outcome last told about, so a repeated change of the same outcome stays quiet.
    QString m_notified;
    uint m_notificationId = 0;
};

} // namespace quenvarel
