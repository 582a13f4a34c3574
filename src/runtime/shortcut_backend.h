#pragma once

// The desktop's side of the global shortcuts: claiming a key combination for an action, letting it go,
// and reporting its presses. One implementation per kind of session (X11 grabs, the desktop portal);
// the bookkeeping above them lives in GlobalShortcutManager.

#include "runtime/shortcut_choice.h"

#include <QCoroTask>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <memory>

namespace quenvarel {

// One press of a registered combination.
struct ShortcutPress {
    ShortcutAction action = ShortcutAction::startOrSwitch;
    // When the key went down: the X server's time under X11 (what a window raised in answer hands the
    // window manager, so focus-stealing prevention lets it through), the portal's millisecond count
    // (of no fixed origin) under Wayland.
    quint64 timestamp = 0;
    // The portal's token for activating a window in answer, where it sends one; for an action a
    // launched command handed over (`quenvarel --start-or-switch`), its launcher's token. Empty otherwise.
    QString activationToken{};
    // For an action a launched command handed over under X11, its launcher's startup-notification id.
    QString startupId{};
};

enum class ShortcutRegistrationOutcome {
    registered,
    // Another application or shortcut holds the combination, or this backend holds it for the other
    // action, or the desktop declined it.
    alreadyUsed,
    // Nothing in this session can take global shortcuts (no X server, no portal offering them).
    unavailable,
};

struct ShortcutRegistration {
    ShortcutRegistrationOutcome outcome = ShortcutRegistrationOutcome::unavailable;
    // Names a registration for `unregisterShortcut`; 0 unless registered.
    quint64 id = 0;
};

// Lives on the main thread; every call happens there.
class ShortcutBackend : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~ShortcutBackend() override;

    // Claims `choice` (never `disabled`) for `action`; its presses are reported from then on. A
    // combination this backend already holds, for either action, is `alreadyUsed`. Never blocks on the
    // desktop's answer: an answer that takes a dialog completes the task later.
    virtual QCoro::Task<ShortcutRegistration> registerShortcut(ShortcutAction action,
                                                               ShortcutChoice choice) = 0;
    // Lets a registration go at once: no press of it is reported afterwards. Unknown ids are ignored.
    virtual void unregisterShortcut(quint64 id) = 0;

signals:
    // Emitted from within the backend's own event handling: a receiver that does real work in answer
    // defers it to a task of its own.
    void pressed(const quenvarel::ShortcutPress& press);
};

enum class ShortcutBackendKind {
    x11,    // grabs on the root window of the X server
    portal, // the desktop portal's GlobalShortcuts
    none,   // every registration is unavailable
};

// Which backend serves a session. A Wayland session (WAYLAND_DISPLAY set, XDG_SESSION_TYPE "wayland", or
// Qt's platform "wayland") gets the portal whatever Qt's platform is, X11 grabs under Xwayland never
// seeing keys pressed over Wayland windows; otherwise Qt's platform "xcb" or a DISPLAY means X11.
// `platformName` is QGuiApplication::platformName() where the process has a QGuiApplication (the core
// library does without QtGui, so the application passes it in), empty otherwise.
ShortcutBackendKind shortcutBackendKind(QStringView platformName, const QProcessEnvironment& environment);

// The backend for this session, as `shortcutBackendKind` chooses it (an X11 backend connects to the
// environment's DISPLAY, a portal backend uses the session bus).
std::unique_ptr<ShortcutBackend>
makeShortcutBackend(QStringView platformName,
                    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

} // namespace quenvarel
