#pragma once

// Bringing a window forward in answer to a global shortcut, through the desktop's focus-stealing
// prevention: under X11 the activation request carries the key press's server time (newer than any
// event this process has seen, so the window manager knows the user asked); under Wayland the portal's
// activation token goes with it, where the compositor gave one.

#include "runtime/shortcut_backend.h"

class QWindow;

namespace quenvarel {

// Shows, raises and activates `window` in answer to `press`.
void activateForPress(QWindow& window, const ShortcutPress& press);

// The same in answer to a launch of `quenvarel` whose request this process took over (a link the browser
// handed back): with the launcher's XDG activation token under Wayland, and under X11 with the user's
// time that its startup-notification id carries ("…_TIME<server time>"). Either may be empty: then as a
// press without a token or time.
void activateForLaunch(QWindow& window, const QString& activationToken, const QString& startupId);

} // namespace quenvarel
