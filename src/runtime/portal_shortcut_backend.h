#pragma once

// Global shortcuts through the desktop portal (org.freedesktop.portal.GlobalShortcuts on the session
// bus), where a Wayland compositor lets no client grab keys. The desktop may let the user confirm or
// change each combination in a dialog, so a registration completes when the portal answers.

#include "runtime/shortcut_backend.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QPointer>
#include <QVariantMap>
#include <chrono>
#include <vector>

namespace quenvarel {

// How long the portal's answers are awaited before it counts as failed (a backend that hangs, which the
// portal itself waits for without end).
struct PortalWaits {
    // Answers that need no one: the interface's version, a new session, a session's shortcuts.
    std::chrono::milliseconds answer = std::chrono::seconds(25);
    // Binding, which may wait for the user in a dialog.
    std::chrono::milliseconds dialog = std::chrono::minutes(3);
};

class PortalShortcutBackend final : public ShortcutBackend {
    Q_OBJECT

public:
    explicit PortalShortcutBackend(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                                   QObject* parent = nullptr, PortalWaits waits = {});
    // Closes its portal sessions.
    ~PortalShortcutBackend() override;

    // One portal session per registration, so that each can be let go of alone (the portal binds a
    // session's shortcuts once). The shortcut is given to CreateSession (KDE Plasma 5.27 binds only
    // what it is given there), then ListShortcuts tells whether the session has it; only where it does
    // not is BindShortcuts asked (it may show a dialog, and on KDE Plasma opens System Settings).
    // Unavailable where the bus has no portal offering the interface, or where the portal fails (an
    // error, its failure answer, no answer within the waits); a portal that declines the combination (or
    // the user cancelling its dialog) is `alreadyUsed`. Registering again, within the same turn of the
    // event loop, what was just let go of takes the session up again as it is: a rebuild of unchanged
    // shortcuts asks the portal (and the user) nothing.
    QCoro::Task<ShortcutRegistration> registerShortcut(ShortcutAction action, ShortcutChoice choice) override;
    // Presses of the registration stop at once; its session is closed from the event loop.
    void unregisterShortcut(quint64 id) override;

    // The id the portal knows an action's shortcut by: "start-or-switch", "stop".
    static QString shortcutId(ShortcutAction action);
    // The combination as the portal's triggers are written (XDG shortcut notation): "CTRL+ALT+LOGO+t".
    static QString preferredTrigger(ShortcutChoice choice);

private slots:
    void activated(const QDBusObjectPath& session, const QString& shortcutId, qulonglong timestamp,
                   const QVariantMap& options);

private:
    struct Binding {
        quint64 id = 0;
        ShortcutAction action = ShortcutAction::startOrSwitch;
        ShortcutChoice choice = ShortcutChoice::disabled;
        QString session; // the portal session's object path
    };

    // Holds the backend weakly: a session that arrives after it is gone is closed again.
    static QCoro::Task<ShortcutRegistration> bind(QPointer<PortalShortcutBackend> backend,
                                                  QDBusConnection bus, PortalWaits waits,
                                                  ShortcutAction action, ShortcutChoice choice);
    void closeReleasedSessions();

    QDBusConnection m_bus;
    PortalWaits m_waits;
    std::vector<Binding> m_bindings;
    // Let go of, their sessions still open until the event loop comes round.
    std::vector<Binding> m_released;
    bool m_offered = false;
    quint64 m_nextId = 1;
};

} // namespace quenvarel
