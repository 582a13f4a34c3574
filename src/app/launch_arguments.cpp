#include "app/launch_arguments.h"

#include "runtime/login_item_controller.h"

namespace quenvarel {

HandOverRequest LaunchArguments::handOverRequest() const {
    if (url) {
        return HandOverRequest::openURL(*url);
    }
    if (shortcutAction) {
        return HandOverRequest::shortcutAction(*shortcutAction);
    }
    if (signIn) {
        return HandOverRequest::signIn();
    }
    return startedAtLogin ? HandOverRequest::none() : HandOverRequest::showMainWindow();
}

LaunchArguments parseLaunchArguments(const QStringList& arguments) {
    LaunchArguments parsed;
    for (const QString& argument : arguments) {
        if (argument == u"--start-or-switch") {
            parsed.shortcutAction = ShortcutAction::startOrSwitch;
        } else if (argument == u"--stop") {
            parsed.shortcutAction = ShortcutAction::stop;
        } else if (argument == kStartedAtLoginArgument) {
            parsed.startedAtLogin = true;
        } else if (argument == u"--sign-in") {
            parsed.signIn = true;
        } else if (argument == u"--print-state") {
            parsed.printState = true;
        } else if (argument == u"--help" || argument == u"-h") {
            parsed.help = true;
        } else if (!parsed.url && argument.startsWith(u"quenvarel:", Qt::CaseInsensitive)) {
            const QUrl url(argument);
            if (url.isValid()) {
                parsed.url = url;
            }
        }
    }
    return parsed;
}

QString launchUsage() {
    return QStringLiteral(
        "Usage: quenvarel [quenvarel:URL] [--start-or-switch | --stop] [--autostart] [--sign-in]\n"
        "                 [--print-state]\n"
        "\n"
        "Runs one instance per user. A later start hands its request to the running instance and exits:\n"
        "with a quenvarel: URL (a sign-in callback) it passes the URL on, with an action it asks the\n"
        "running instance to do it, otherwise it asks the running instance to show its window. When no\n"
        "instance runs, the process becomes it and then does what it was asked.\n"
        "\n"
        "Actions, the same as the global shortcuts; bind these commands to keys in your desktop's keyboard\n"
        "settings where Quenvarel cannot take the shortcuts itself (such as GNOME on Wayland):\n"
        "  --start-or-switch  open Timer Command to start the timer or switch it to other work\n"
        "  --stop             stop the running timer\n"
        "\n"
        "  --autostart        started at login (the entry Settings writes when launch at login is on):\n"
        "                     stay in the panel without opening the main window\n"
        "\n"
        "Until the client has windows:\n"
        "  --sign-in          start a browser sign-in when no account is signed in (handed over: at once)\n"
        "  --print-state      print the sign-in state, the account, alerts and actions to standard output\n");
}

} // namespace quenvarel
