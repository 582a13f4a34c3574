// The command line: our options, Qt's own options passed through with their values, and what is
// refused; the real binary's answers to --help, --version and an option it does not know; and the Qt
// platform a session runs the client on.

#include "app/launch_arguments.h"
#include "app/run_application.h"

#include <QProcess>
#include <gtest/gtest.h>

using namespace quenvarel;

namespace {

// Each row is a whole command line with the result expected for the five values checked, so an
// argument that sets a value it should not touch fails the row just as a missed one does.
TEST(LaunchArguments, ReadsItsOptionsAndPassesQtsOwnThrough) {
    // Rows fill these members by position, so a new member needs a value at the same place in the
    // rows. For the optional ones, {} and std::nullopt both mean absent.
    const struct {
        const char* name;
        QStringList arguments;
        // The place of "--stop" decides its meaning: after "-qwindowtitle" it is that option's
        // value and no action is expected, but after "-reverse", which takes no value, it is the
        // stop action.
        std::optional<ShortcutAction> action;
        bool startedAtLogin;
        bool version;
        // Holds one option, the first one not recognised: "--stpo" followed by "--frobnicate"
        // expects "--stpo". An option written with "=" is expected back whole, as in
        // "--status=full".
        std::optional<QString> unknown;
        // A URL is still expected after "--", where "--stop" no longer counts. Plain operands such
        // as "file.txt" and "-" leave this absent and are not unknown options either.
        std::optional<QUrl> url;
    } cases[] = {
        {"nothing", {}, std::nullopt, false, false, std::nullopt, std::nullopt},
        {"the last action wins", {"--start-or-switch", "--stop"}, ShortcutAction::stop, false, false, {}, {}},
        {"at login", {"--autostart"}, std::nullopt, true, false, {}, {}},
        {"version", {"--version"}, std::nullopt, false, true, {}, {}},
        {"a callback URL",
         {"quenvarel://auth/callback?code=c&state=s"},
         std::nullopt,
         false,
         false,
         {},
         QUrl("quenvarel://auth/callback?code=c&state=s")},
        // Qt reads these from the same command line: neither they nor their values are ours to refuse.
        {"Qt's options with values",
         {"-platform", "xcb", "--display", ":1", "-qwindowtitle", "--stop"},
         std::nullopt,
         false,
         false,
         {},
         {}},
        {"Qt's flags",
         {"-reverse", "-qmljsdebugger=port:1234", "--stop"},
         ShortcutAction::stop,
         false,
         false,
         {},
         {}},
        {"an unknown long option",
         {"--stpo", "--frobnicate"},
         std::nullopt,
         false,
         false,
         QString("--stpo"),
         {}},
        {"an unknown short option", {"-x"}, std::nullopt, false, false, QString("-x"), {}},
        {"a value is no option of ours",
         {"--status=full"},
         std::nullopt,
         false,
         false,
         QString("--status=full"),
         {}},
        {"after --, nothing is an option",
         {"--", "--stop", "quenvarel://auth/callback"},
         std::nullopt,
         false,
         false,
         {},
         QUrl("quenvarel://auth/callback")},
        {"other operands are left alone", {"file.txt", "-"}, std::nullopt, false, false, {}, {}},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message; the checks below do not stop the loop, so several
        // rows can fail in one run.
        SCOPED_TRACE(c.name);
        const LaunchArguments parsed = parseLaunchArguments(c.arguments);
        EXPECT_EQ(parsed.shortcutAction, c.action);
        EXPECT_EQ(parsed.startedAtLogin, c.startedAtLogin);
        EXPECT_EQ(parsed.version, c.version);
        EXPECT_EQ(parsed.unknownOption, c.unknown);
        EXPECT_EQ(parsed.url, c.url);
    }
}

// The two output streams are kept apart so that a test can tell which one an answer went to.
struct Outcome {
    int exitCode;
    QString out;
    QString err;
};

// Runs the built program to its end, for up to 30 seconds. A failed start or a timeout is recorded
// by EXPECT_TRUE, because the ASSERT macros cannot be used in a function that returns a value; the
// outcome returned then means nothing.
Outcome runQuenvarel(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(QUENVAREL_APP_PATH), arguments);
    EXPECT_TRUE(process.waitForFinished(30000));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

TEST(LaunchArguments, TheBinaryAnswersHelpVersionAndUnknownOptionsAsGnuProgramsDo) {
    const Outcome help = runQuenvarel({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith(u"Usage: quenvarel [OPTION]..."));
    EXPECT_TRUE(help.err.isEmpty());

    const Outcome version = runQuenvarel({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    // The literals around QUENVAREL_VERSION join at compile time, so the macro must itself be a
    // string literal. The whole output is compared, final newline included.
    EXPECT_EQ(version.out, QStringLiteral("quenvarel " QUENVAREL_VERSION "\n"));

    // A refused option exits with 2 and leaves standard output empty, so a script reading that
    // output does not take the usage text for a result.
    const Outcome unknown = runQuenvarel({QStringLiteral("--stpo")});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_TRUE(unknown.out.isEmpty());
    EXPECT_TRUE(unknown.err.startsWith(u"quenvarel: unrecognized option '--stpo'\nUsage: quenvarel"))
        << unknown.err.toStdString();
}

} // namespace

// GNOME's Wayland session runs the client on Xwayland, where the panel can be placed at its item; every
// other session gets Qt's own choice, and so does a user who chose a platform.
TEST(LaunchArguments, AGnomeWaylandSessionRunsOnXwaylandUnlessTheUserChose) {
    // An empty expected value means that no platform is imposed; a null QByteArray compares equal
    // to it too.
    struct Case {
        const char* what;
        QStringList variables;
        QStringList arguments;
        QByteArray expected;
    };
    // XDG_CURRENT_DESKTOP is a colon-separated list, so GNOME has to be found as one entry of
    // "ubuntu:GNOME". DISPLAY is what shows that Xwayland is there: the row without it expects no
    // override.
    const QStringList gnomeWayland{"XDG_SESSION_TYPE=wayland", "WAYLAND_DISPLAY=wayland-0",
                                   "XDG_CURRENT_DESKTOP=ubuntu:GNOME", "DISPLAY=:0"};
    const Case cases[] = {
        {"GNOME on Wayland", gnomeWayland, {}, "xcb"},
        {"GNOME on Wayland, the platform set", gnomeWayland + QStringList{"QT_QPA_PLATFORM=wayland"}, {}, ""},
        {"GNOME on Wayland, -platform given", gnomeWayland, {"-platform", "wayland"}, ""},
        {"GNOME on Wayland without Xwayland",
         {"XDG_SESSION_TYPE=wayland", "WAYLAND_DISPLAY=wayland-0", "XDG_CURRENT_DESKTOP=GNOME"},
         {},
         ""},
        {"KDE Plasma on Wayland",
         {"XDG_SESSION_TYPE=wayland", "WAYLAND_DISPLAY=wayland-0", "XDG_CURRENT_DESKTOP=KDE", "DISPLAY=:1"},
         {},
         ""},
        {"GNOME on X11", {"XDG_SESSION_TYPE=x11", "XDG_CURRENT_DESKTOP=GNOME", "DISPLAY=:0"}, {}, ""},
        {"nothing known", {}, {}, ""},
    };
    for (const Case& c : cases) {
        // Starts empty and does not inherit the variables of the process, so the desktop on which
        // the tests run cannot change a result.
        QProcessEnvironment environment;
        for (const QString& variable : c.variables) {
            // Splits at the first "=" only: section 0 is the name and everything from section 1 on
            // is the value, so "A=b=c" would give "A" and "b=c".
            environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        }
        EXPECT_EQ(qtPlatformForSession(environment, c.arguments), c.expected) << c.what;
    }
}

// KWin frames every window on KDE Plasma's Wayland session: the client draws none of its own there, unless
// the user said otherwise.
TEST(LaunchArguments, OnPlasmasWaylandSessionTheCompositorDrawsTheWindowFrames) {
    struct Case {
        const char* what;
        QStringList variables;
        bool expected;
    };
    // There is no DISPLAY here, so the expected answer must not depend on Xwayland being
    // available.
    const QStringList plasmaWayland{"XDG_SESSION_TYPE=wayland", "WAYLAND_DISPLAY=wayland-0",
                                    "XDG_CURRENT_DESKTOP=KDE"};
    // Both the Wayland session and the KDE desktop are needed: the rows that change one of them
    // expect false. So does the row where the user's variable is present with the value 0.
    const Case cases[] = {
        {"KDE Plasma on Wayland", plasmaWayland, true},
        {"KDE Plasma on Wayland, the user chose frames",
         plasmaWayland + QStringList{"QT_WAYLAND_DISABLE_WINDOWDECORATION=0"}, false},
        {"KDE Plasma on X11", {"XDG_SESSION_TYPE=x11", "XDG_CURRENT_DESKTOP=KDE", "DISPLAY=:0"}, false},
        {"GNOME on Wayland",
         {"XDG_SESSION_TYPE=wayland", "WAYLAND_DISPLAY=wayland-0", "XDG_CURRENT_DESKTOP=GNOME"},
         false},
        {"nothing known", {}, false},
    };
    for (const Case& c : cases) {
        QProcessEnvironment environment;
        for (const QString& variable : c.variables) {
            environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        }
        EXPECT_EQ(leavesWindowFramesToCompositor(environment), c.expected) << c.what;
    }
}
