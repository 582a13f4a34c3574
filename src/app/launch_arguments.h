#pragma once

// The command line of `quenvarel`: what the desktop passes (`quenvarel %u`) and two temporary switches
// for running the client before it has windows.

#include "app/single_instance.h"

#include <QStringList>
#include <optional>

namespace quenvarel {

struct LaunchArguments {
    // The first quenvarel: argument; arguments of any other kind are ignored.
    std::optional<QUrl> url;
    // Temporary: start a browser sign-in once launch finds no account (a running instance: at once).
    bool signIn = false;
    // Temporary: print the store's phase, account and alerts to standard output (never the token).
    bool printState = false;
    bool help = false;

    // What this process asks of an instance that already runs.
    HandOverRequest handOverRequest() const;
};

// `arguments` without the program name. Options Qt understands pass through untouched.
LaunchArguments parseLaunchArguments(const QStringList& arguments);

// The text of --help.
QString launchUsage();

} // namespace quenvarel
