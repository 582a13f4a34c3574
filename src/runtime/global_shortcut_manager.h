#pragma once

// The two optional system-wide shortcuts: start or switch work, and stop the timer. Off until the user
// picks a combination in the settings; the choices are the preferences "global-shortcut-start" and
// "global-shortcut-stop". Registration goes through a ShortcutBackend (X11 grabs or the desktop portal);
// a combination the desktop refuses leaves a message for the settings window.

#include "runtime/shortcut_backend.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quenvarel {

// Lives on the main thread for the whole process; every call happens there.
class GlobalShortcutManager : public QObject {
    Q_OBJECT
    // The last rebuild's refusal; empty when there was none.
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)

public:
    // Receives each press; the press's action says which shortcut it was.
    using ActionHandler = std::function<void(const ShortcutPress& press)>;

    // Registers nothing until `registerSavedShortcuts`.
    explicit GlobalShortcutManager(std::unique_ptr<ShortcutBackend> backend, QObject* parent = nullptr);
    // Leaves the backend to end its registrations as it goes.
    ~GlobalShortcutManager() override;

    // The saved choices, read from the preferences at each call (`disabled` when absent or not one of
    // the four raw values). Writing one saves it, then rebuilds the registrations.
    ShortcutChoice startChoice() const;
    void setStartChoice(ShortcutChoice choice);
    ShortcutChoice stopChoice() const;
    void setStopChoice(ShortcutChoice choice);

    // Replaces what receives presses; without one, presses are dropped.
    void setActionHandler(ActionHandler handler);
    // Starts delivering the backend's presses to the action handler; later calls do nothing. Each press
    // reaches the handler from the event loop, after the backend's event handling has returned.
    void installEventHandler();
    // Lets go of every registration, clears `statusMessage`, then registers the start choice and the
    // stop choice, both asked for at once (a combination chosen for both is asked for stop only once
    // start has it). A refused one sets `statusMessage` (so when both are refused it names the stop
    // combination) and the other is still tried. A later rebuild supersedes one still waiting for the
    // desktop (a portal dialog); under X11 the rebuild is over when this returns. Awaiting is optional.
    QCoro::Task<> registerSavedShortcuts();

    QString statusMessage() const { return m_statusMessage; }

    // "Ctrl+Alt+Super+T is already used by another app or shortcut."
    static QString alreadyUsedMessage(ShortcutChoice choice);
    // "Global shortcuts aren’t available in this session."
    static QString unavailableMessage();

signals:
    void statusMessageChanged();
    void startChoiceChanged();
    void stopChoiceChanged();

private:
    // Holds the manager weakly: a rebuild still waiting when it goes ends there.
    static QCoro::Task<> rebuild(QPointer<GlobalShortcutManager> manager);
    // The backend's registration of `choice`; absent for `disabled`.
    std::optional<QCoro::Task<ShortcutRegistration>> ask(ShortcutAction action, ShortcutChoice choice);
    // Keeps what rebuild `rebuild` was answered, or lets it go when a later rebuild has started.
    void take(quint64 rebuild, ShortcutChoice choice, const ShortcutRegistration& registration);
    void setStatusMessage(const QString& message);
    void deliver(const ShortcutPress& press);

    std::unique_ptr<ShortcutBackend> m_backend;
    ActionHandler m_actionHandler;
    bool m_eventHandlerInstalled = false;
    // The backend's registrations, in the order they were made.
    std::vector<quint64> m_registrations;
    // Counts rebuilds; a registration that arrives for an older one is let go of at once.
    quint64 m_rebuild = 0;
    QString m_statusMessage;
};

} // namespace quenvarel
