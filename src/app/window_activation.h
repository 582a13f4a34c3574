#pragma once

// Bringing a window forward in answer to a global shortcut, through the desktop's focus-stealing
// prevention: under X11 the activation request carries the key press's server time (newer than any
// event this process has seen, so the window manager knows the user asked); under Wayland the portal's
// activation token goes with it, where the compositor gave one.

#include "runtime/shortcut_backend.h"

#include <QString>

class QWindow;

namespace quenvarel {

// What a launcher gave a `quenvarel` process to bring a window forward with, through the desktop's
// focus-stealing prevention: an XDG activation token (Wayland), a startup-notification id (X11). Each is
// empty when none came.
struct LaunchActivation {
    QString token;
    QString startupId;

    // XDG_ACTIVATION_TOKEN and DESKTOP_STARTUP_ID of this process.
    static LaunchActivation fromEnvironment();
    bool isEmpty() const { return token.isEmpty() && startupId.isEmpty(); }
    bool operator==(const LaunchActivation&) const = default;
};

// Shows, raises and activates `window` in answer to `press`. Under X11 a press handed over with a
// startup-notification id names that launch on the window (_NET_STARTUP_ID), which the window manager
// activates with the launch's own time, and ends the launch's startup notification.
void activateForPress(QWindow& window, const ShortcutPress& press);

// What a command-line action handed over with `activation` (`quenvarel --start-or-switch`) stands for: a
// press with its launcher's token and startup-notification id, and the user's time that id carries under
// X11 ("…_TIME<server time>").
ShortcutPress pressForLaunch(ShortcutAction action, const LaunchActivation& activation);

// The same in answer to a launch of `quenvarel` whose request this process took over (a second launch, a
// link the browser handed back). An empty activation is a press without a token or time.
void activateForLaunch(QWindow& window, const LaunchActivation& activation);

} // namespace quenvarel
