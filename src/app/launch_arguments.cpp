/*
 * Parses the command line into a plain value and turns that value into the one request handed to
 * an instance that already runs. Parsing is a single pass that records what it finds without
 * acting on it, and it does not reject options that contradict each other. Which of them counts is
 * settled afterwards, when the hand-over request is formed. The help and version texts are
 * returned as strings rather than printed here.
 */
#include "app/launch_arguments.h"

#include "runtime/login_item_controller.h"

#include <QSet>

namespace quenvarel {
namespace {

// QGuiApplication's options (with one dash or two), which it reads from the same command line.
bool isQtOption(QStringView name, bool* takesValue) {
    // The value of these is the next argument, which the caller has to skip as well, or it would
    // be read as an argument in its own right.
    static const QSet<QString> withValue{
        QStringLiteral("platform"),        QStringLiteral("platformpluginpath"),
        QStringLiteral("platformtheme"),   QStringLiteral("plugin"),
        QStringLiteral("qwindowgeometry"), QStringLiteral("qwindowicon"),
        QStringLiteral("qwindowtitle"),    QStringLiteral("session"),
        QStringLiteral("display"),         QStringLiteral("geometry"),
        QStringLiteral("title"),           QStringLiteral("name")};
    static const QSet<QString> flags{QStringLiteral("reverse"), QStringLiteral("nograb"),
                                     QStringLiteral("dograb"), QStringLiteral("sync")};
    *takesValue = withValue.contains(name.toString());
    // This option carries its value after the equals sign, so it is matched by prefix and leaves
    // takesValue false.
    return *takesValue || flags.contains(name.toString()) || name.startsWith(u"qmljsdebugger=");
}

} // namespace

HandOverRequest LaunchArguments::handOverRequest() const {
    // The order of these checks is the precedence, and a single request comes out: a URL given
    // together with --stop hands over only the URL.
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
    bool optionsEnded = false;
    for (qsizetype index = 0; index < arguments.size(); ++index) {
        const QString& argument = arguments[index];
        // A lone "-" and everything after "--" count as non-options, so they can only be taken as
        // a URL or ignored.
        const bool isOption = !optionsEnded && argument.startsWith(u'-') && argument.size() > 1;
        if (!isOption) {
            if (!parsed.url && argument.startsWith(u"quenvarel:", Qt::CaseInsensitive)) {
                const QUrl url(argument);
                // An invalid URL leaves the slot empty, so a later valid one can still fill it.
                if (url.isValid()) {
                    parsed.url = url;
                }
            }
        } else if (argument == u"--") {
            optionsEnded = true;
        } else if (argument == u"--start-or-switch") {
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
        } else if (argument == u"--version") {
            parsed.version = true;
        } else if (argument == u"--status") {
            parsed.status = true;
        } else if (argument == u"--follow") {
            parsed.follow = true;
        } else if (bool takesValue = false;
                   isQtOption(QStringView(argument).mid(argument.startsWith(u"--") ? 2 : 1), &takesValue)) {
            // Steps onto the value, and the loop's own increment then passes it: for -platform xcb
            // the index moves to xcb, and the next round starts after it. If the value is missing
            // at the end of the line, the loop simply ends.
            index += takesValue ? 1 : 0;
        } else if (!parsed.unknownOption) {
            // Parsing goes on after an unknown option, so --bogus --help records both; a second
            // unknown option is not kept.
            parsed.unknownOption = argument;
        }
    }
    return parsed;
}

QString launchUsage() {
    // This text is separate from the parser, so an option added or renamed there needs its line
    // changed here too.
    return QStringLiteral(
        "Usage: quenvarel [OPTION]... [quenvarel:URL]\n"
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
        "For panels and bars:\n"
        "  --status           print the running instance's status as one line of JSON and exit (1 when\n"
        "                     none runs); never signs in or asks the server\n"
        "  --follow           with --status: print a new line on every change, until interrupted\n"
        "\n"
        "For scripts and troubleshooting:\n"
        "  --sign-in          start a browser sign-in when no account is signed in (handed over: at once)\n"
        "  --print-state      print the sign-in state, the account, alerts and actions to standard output\n"
        "\n"
        "  -h, --help         show this help and exit\n"
        "      --version      show the version and exit\n"
        "\n"
        "Qt's own options, such as -platform NAME or -display DISPLAY, are understood too.\n");
}

QString launchVersion() {
    // Adjacent literals are joined at compile time, which requires QUENVAREL_VERSION to expand to
    // a string literal.
    return QStringLiteral("quenvarel " QUENVAREL_VERSION "\n");
}

} // namespace quenvarel
