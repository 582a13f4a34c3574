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

} // namespace quenvarel
