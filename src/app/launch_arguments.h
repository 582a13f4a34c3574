#pragma once

// The command line of `quenvarel`: what the desktop passes (`quenvarel %u`, or the login entry's
// `quenvarel --autostart`), the shortcut actions for the desktop's own keyboard settings, and two
// temporary switches for running the client before it has windows.

#include "app/single_instance.h"
#include "runtime/shortcut_choice.h"

#include <QStringList>
#include <optional>

namespace quenvarel {

struct LaunchArguments {
    // The first quenvarel: argument; arguments of any other kind are ignored.
    std::optional<QUrl> url;
    // --start-or-switch or --stop (the last one given): done by the running instance, or by this process
    // once it has started as the instance.
    std::optional<ShortcutAction> shortcutAction;
    // --autostart: started by the login entry, so no window needs to show while the panel shows the item.
    bool startedAtLogin = false;
    // Temporary: start a browser sign-in once launch finds no account (a running instance: at once).
    bool signIn = false;
    // Temporary: print the store's phase, account, alerts and the shortcut actions it is asked for to
    // standard output (never the token).
    bool printState = false;
    bool help = false;
    bool version = false;
    // --status: print the running instance's status line and exit; with --follow, each change until
    // interrupted.
    bool status = false;
    bool follow = false;
    // The first option neither this program nor Qt knows, as given.
    std::optional<QString> unknownOption;

    // What this process asks of an instance that already runs: the URL, else the action, else the
    // sign-in; a start at login asks nothing more of it, any other start to show the main window.
    HandOverRequest handOverRequest() const;
};

// `arguments` without the program name. Qt's own options (-platform xcb, -display :1, …) and their values
// pass through untouched; arguments after `--` are never options.
LaunchArguments parseLaunchArguments(const QStringList& arguments);

// The text of --help.
QString launchUsage();

// The text of --version.
QString launchVersion();

} // namespace quenvarel
