#include "app/launch_arguments.h"

namespace quenvarel {

HandOverRequest LaunchArguments::handOverRequest() const {
    if (url) {
        return HandOverRequest::openURL(*url);
    }
    return signIn ? HandOverRequest::signIn() : HandOverRequest::showMainWindow();
}

LaunchArguments parseLaunchArguments(const QStringList& arguments) {
    LaunchArguments parsed;
    for (const QString& argument : arguments) {
        if (argument == u"--sign-in") {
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
        "Usage: quenvarel [quenvarel:URL] [--sign-in] [--print-state]\n"
        "\n"
        "Runs one instance per user. A later start hands its request to the running instance and exits:\n"
        "with a quenvarel: URL (a sign-in callback) it passes the URL on, without one it asks the running\n"
        "instance to show its window.\n"
        "\n"
        "Until the client has windows:\n"
        "  --sign-in       start a browser sign-in when no account is signed in (or, handed over, at once)\n"
        "  --print-state   print the sign-in state, the account and alerts to standard output\n");
}

} // namespace quenvarel
