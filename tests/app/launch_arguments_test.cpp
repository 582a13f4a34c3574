// The command line: our options, Qt's own options passed through with their values, and what is
// refused; and the real binary's answers to --help, --version and an option it does not know.

#include "app/launch_arguments.h"

#include <QProcess>
#include <gtest/gtest.h>

using namespace quenvarel;

namespace {

// Each row is one command line that goes through parseLaunchArguments once, and all five results
// are compared, so a row also proves that its options set nothing else. For example, `--autostart`
// must set startedAtLogin and leave the action, version, unknown option and URL unset.
TEST(LaunchArguments, ReadsItsOptionsAndPassesQtsOwnThrough) {
    const struct {
        const char* name;
        // The arguments without the program's name. Rows are filled by position, so a field
        // inserted or moved in this struct shifts the values of the rows below.
        QStringList arguments;
        std::optional<ShortcutAction> action;
        bool startedAtLogin;
        bool version;
        // The first refused option, whole and with any `=value`: `--stpo --frobnicate` expects
        // `--stpo`. Absent when nothing is refused.
        std::optional<QString> unknown;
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
        // The rows share the same checks, so only this trace tells which one failed.
        SCOPED_TRACE(c.name);
        const LaunchArguments parsed = parseLaunchArguments(c.arguments);
        // EXPECT rather than ASSERT, so that one mismatch still lets the other fields and the
        // later rows be checked.
        EXPECT_EQ(parsed.shortcutAction, c.action);
        EXPECT_EQ(parsed.startedAtLogin, c.startedAtLogin);
        EXPECT_EQ(parsed.version, c.version);
        EXPECT_EQ(parsed.unknownOption, c.unknown);
        EXPECT_EQ(parsed.url, c.url);
    }
}

struct Outcome {
    int exitCode;
    QString out;
    QString err;
};

// Runs the built program as a separate process, because exit codes and the split between the two
// output streams can't be seen by calling the parser.
Outcome runQuenvarel(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(QUENVAREL_APP_PATH), arguments);
    // False when the program can't be started or still runs after 30 seconds. ASSERT can't be used
    // here, since it needs a function returning void; the test fails but goes on to read the
    // outcome.
    EXPECT_TRUE(process.waitForFinished(30000));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

TEST(LaunchArguments, TheBinaryAnswersHelpVersionAndUnknownOptionsAsGnuProgramsDo) {
    const Outcome help = runQuenvarel({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    // Only the start is compared, so the list of options may change freely.
    EXPECT_TRUE(help.out.startsWith(u"Usage: quenvarel [OPTION]..."));
    EXPECT_TRUE(help.err.isEmpty());

    const Outcome version = runQuenvarel({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    // Compared whole, including the one closing newline.
    EXPECT_EQ(version.out, QStringLiteral("quenvarel " QUENVAREL_VERSION "\n"));

    const Outcome unknown = runQuenvarel({QStringLiteral("--stpo")});
    // A refusal exits with 2 and writes only to standard error, so a script reading the output
    // gets nothing.
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_TRUE(unknown.out.isEmpty());
    EXPECT_TRUE(unknown.err.startsWith(u"quenvarel: unrecognized option '--stpo'\nUsage: quenvarel"))
        << unknown.err.toStdString();
}

} // namespace
