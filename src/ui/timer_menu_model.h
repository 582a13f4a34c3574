#pragma once

// The main window's menu bar: the "Timer" menu (start or switch, stop, open the web application), with
// its titles and enabled rules over the store, and the texts of the "Quenvarel" menu, whose two actions
// belong to the application and leave here as signals.

#include <QObject>
#include <QString>

namespace quenvarel {

class AppStore;

class TimerMenuModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString startOrSwitchTitle READ startOrSwitchTitle NOTIFY itemsChanged)
    Q_PROPERTY(bool canStartOrSwitch READ canStartOrSwitch NOTIFY itemsChanged)
    Q_PROPERTY(bool canStop READ canStop NOTIFY itemsChanged)
    Q_PROPERTY(bool canOpenFull READ canOpenFull NOTIFY itemsChanged)

    Q_PROPERTY(QString timerMenuTitle READ timerMenuTitle CONSTANT)
    Q_PROPERTY(QString stopTitle READ stopTitle CONSTANT)
    Q_PROPERTY(QString openFullTitle READ openFullTitle CONSTANT)
    Q_PROPERTY(QString appMenuTitle READ appMenuTitle CONSTANT)
    Q_PROPERTY(QString settingsTitle READ settingsTitle CONSTANT)
    Q_PROPERTY(QString settingsShortcut READ settingsShortcut CONSTANT)
    Q_PROPERTY(QString quitTitle READ quitTitle CONSTANT)
    Q_PROPERTY(QString quitShortcut READ quitShortcut CONSTANT)

public:
    // Reads `store`, which must outlive the model.
    explicit TimerMenuModel(AppStore& store, QObject* parent = nullptr);
    ~TimerMenuModel() override;

    // "Switch Timer…" while today's timer runs, else "Start Timer…" (no day yet included).
    QString startOrSwitchTitle() const;
    // Ready and online; a change in flight does not matter here, the picker guards its own rows.
    bool canStartOrSwitch() const { return m_items.canStartOrSwitch; }
    // A timer runs and no change is in flight; offline too, where the stop is kept to send later.
    bool canStop() const { return m_items.canStop; }
    // Today's day is known, and with it the web application's address.
    bool canOpenFull() const { return m_items.canOpenFull; }

    static QString timerMenuTitle();
    static QString stopTitle();
    static QString openFullTitle();
    static QString appMenuTitle();
    static QString settingsTitle();
    // Key sequences in the form a QML Shortcut or Action takes, also fit to show beside the item.
    static QString settingsShortcut();
    static QString quitTitle();
    static QString quitShortcut();

    // Each does nothing while its item is disabled (an accessibility action may still arrive).
    // Asks for the work picker; the main window presents it when it shows, and opens nothing itself.
    Q_INVOKABLE void startOrSwitch();
    // Stops the timer, or keeps the stop to send when offline.
    Q_INVOKABLE void stop();
    // Opens the web application's full entry page in the browser.
    Q_INVOKABLE void openFull();
    // "Settings…" and "Quit Quenvarel": passed on to the application.
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void quit();

signals:
    void itemsChanged();
    void settingsRequested();
    void quitRequested();

private:
    struct Items {
        bool timerRuns = false;
        bool canStartOrSwitch = false;
        bool canStop = false;
        bool canOpenFull = false;

        bool operator==(const Items&) const = default;
    };

    Items itemsNow() const;
    void update();

    AppStore& m_store;
    Items m_items;
};

} // namespace quenvarel
