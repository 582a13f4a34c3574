// The shortcut actions from the command line, for desktops where the app cannot take the keys itself:
// `quenvarel --stop` and `--start-or-switch` (the real binary) hand the action to the running app and
// exit; with none running, the process becomes the app and does the action once started.

#include "run_task.h"
#include "sign_in_test_support.h"

#include <QProcess>
#include <QSignalSpy>
#include <csignal>
#include <gtest/gtest.h>

using namespace quenvarel;
using namespace quenvarel::testing;

namespace {

const QString kQuenvarel = QStringLiteral(QUENVAREL_APP_PATH);

using CommandLineActionTest = HandOverTest;

TEST_F(CommandLineActionTest, ALaterQuenvarelHandsItsActionToTheRunningAppOnceAndExits) {
    auto handOver = SingleInstanceServer::claim(m_socketPath);
    ASSERT_TRUE(handOver);
    StoreEnvironment environment;
    environment.network = std::make_unique<FakeReachability>();
    QuenvarelApp app(QUrl(QStringLiteral("https://example.com/")), std::move(environment));
    app.serveHandOver(std::move(handOver));
    QSignalSpy actions(&app, &QuenvarelApp::shortcutActionRequested);
    QSignalSpy shows(&app, &QuenvarelApp::showMainWindowRequested);

    const struct {
        QStringList arguments;
        QList<ShortcutAction> actions;
    } cases[] = {
        {{"--stop"}, {ShortcutAction::stop}},
        {{"--start-or-switch"}, {ShortcutAction::startOrSwitch}},
        {{"--stop", "--start-or-switch"}, {ShortcutAction::startOrSwitch}},
        // A second start at login finds the app there and asks nothing of it.
        {{"--autostart"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        actions.clear();
        QProcess later;
        later.start(kQuenvarel, c.arguments);
        ASSERT_TRUE(spinUntil([&] { return later.state() == QProcess::NotRunning; }));
        EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(later.exitCode(), 0) << later.readAllStandardError().toStdString();
        QList<ShortcutAction> received;
        for (const QList<QVariant>& arguments : actions) {
            received.append(arguments.first().value<ShortcutAction>());
        }
        EXPECT_EQ(received, c.actions);
        EXPECT_EQ(shows.count(), 0);
    }
}

TEST_F(CommandLineActionTest, WithNoneRunningTheProcessBecomesTheAppAndDoesTheActionOnceStarted) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess first;
    first.setProcessEnvironment(environment);
    QByteArray printed;
    QObject::connect(&first, &QProcess::readyReadStandardOutput,
                     [&] { printed += first.readAllStandardOutput(); });
    // --print-state shows the actions it is asked for.
    first.start(kQuenvarel, {QStringLiteral("--stop"), QStringLiteral("--print-state")});
    ASSERT_TRUE(spinUntil([&] {
        return printed.contains("Shortcut action: stop.\n") || first.state() == QProcess::NotRunning;
    }));
    ASSERT_EQ(first.state(), QProcess::Running) << first.readAllStandardError().toStdString();
    EXPECT_TRUE(QFile::exists(m_socketPath)) << "the process did not become the instance";

    // It is the instance now: a later action reaches it.
    QProcess later;
    later.start(kQuenvarel, {QStringLiteral("--start-or-switch")});
    ASSERT_TRUE(spinUntil([&] { return later.state() == QProcess::NotRunning; }));
    EXPECT_EQ(later.exitCode(), 0) << later.readAllStandardError().toStdString();
    ASSERT_TRUE(spinUntil([&] { return printed.contains("Shortcut action: start-or-switch.\n"); }));

    ::kill(pid_t(first.processId()), SIGTERM);
    ASSERT_TRUE(spinUntil([&] { return first.state() == QProcess::NotRunning; }));
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    EXPECT_EQ(printed.count("Shortcut action: "), 2) << printed.toStdString();
}

} // namespace
