// Global shortcuts through the desktop portal, against a stand-in portal (fake_shortcuts_portal) on
// this process's private session bus; and the message of every session that has no way to take them.

#include "runtime/portal_shortcut_backend.h"
#include "runtime/x11_shortcut_backend.h"
#include "shortcut_test_support.h"

#include <QProcess>

using namespace quenvarel;
using namespace quenvarel::testing;

namespace {

// The stand-in portal, from its start until it is destroyed.
class FakePortal {
public:
    explicit FakePortal(const QStringList& arguments = {}) {
        // Passes the portal's error output through to the test's own, so a failed start shows its
        // reason.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(QUENVAREL_FAKE_SHORTCUTS_PORTAL_PATH), arguments);
        // Also stops waiting when the process has ended, so a portal that could not take its name
        // fails quickly instead of using up the watchdog. The constructor reports nothing; tests
        // check isReady() next.
        spinUntil([&] { return lines().contains(u"ready") || m_process.state() == QProcess::NotRunning; },
                  kWatchdog);
    }
    ~FakePortal() {
        // Closing its input is what makes the portal quit. Waiting for the exit matters because
        // the next portal needs the same bus name.
        m_process.closeWriteChannel();
        m_process.waitForFinished(kWatchdog);
    }

    bool isReady() { return lines().contains(u"ready"); }
    // What it was asked so far, one line each ("bind <session> <id> <trigger>", "close <session>", …).
    const QStringList& lines() {
        // Takes whole lines only and does not wait. Output reaches the process object while the
        // event loop runs, so a line expected later has to be waited for with spinUntil.
        while (m_process.canReadLine()) {
            m_lines.append(QString::fromUtf8(m_process.readLine()).trimmed());
        }
        return m_lines;
    }
    QStringList linesStartingWith(const QString& word) {
        QStringList found;
        for (const QString& line : lines()) {
            // The added space makes the whole first word match, not just a prefix of it.
            if (line.startsWith(word + u' ')) {
                found.append(line);
            }
        }
        return found;
    }
    // The session a shortcut was bound in.
    QString sessionOf(const QString& shortcutId) {
        for (const QString& line : linesStartingWith(QStringLiteral("bind"))) {
            const QStringList words = line.split(u' ');
            // Splitting "bind <session> <id> <trigger>" puts the session at 1 and the id at 2. The
            // first match is returned, so an id bound again later would still give its earlier
            // session; an id never bound gives an empty string.
            if (words.value(2) == shortcutId) {
                return words.value(1);
            }
        }
        return {};
    }
    void activate(const QString& session, const QString& shortcutId) {
        m_process.write(QStringLiteral("activate %1 %2\n").arg(session, shortcutId).toUtf8());
        // Waits only until the command is written. The signal comes back over the bus later, so
        // callers go on to receivesPresses().
        m_process.waitForBytesWritten(kWatchdog);
    }

private:
    QProcess m_process;
    QStringList m_lines;
};

using PortalShortcutsTest = ShortcutTest;

} // namespace

TEST_F(PortalShortcutsTest, AChoiceIsBoundWithItsTriggerAndItsActivationsArriveAsPresses) {
    FakePortal portal;
    ASSERT_TRUE(portal.isReady());
    writeChoices(T, off);
    startManager(std::make_unique<PortalShortcutBackend>());

    EXPECT_TRUE(manager().statusMessage().isEmpty());
    const QString session = portal.sessionOf(QStringLiteral("start-or-switch"));
    // Comparing the whole list also shows that stop, being Off, was not bound.
    EXPECT_EQ(portal.linesStartingWith(QStringLiteral("bind")),
              QStringList{QStringLiteral("bind %1 start-or-switch CTRL+ALT+LOGO+t").arg(session)});

    // Only the shortcut bound, in the session it was bound in, is this application's.
    portal.activate(session, QStringLiteral("stop"));
    portal.activate(QStringLiteral("/org/freedesktop/portal/desktop/session/1_1/other"),
                    QStringLiteral("start-or-switch"));
    // The valid activation goes last on purpose. Signals from one sender arrive in order, so once
    // this press is in, the two before it have been received too, and a list holding only start
    // shows they were ignored.
    portal.activate(session, QStringLiteral("start-or-switch"));
    ASSERT_TRUE(receivesPresses(1));
    EXPECT_EQ(actions(), std::vector{start});
    EXPECT_EQ(presses().front().timestamp, 1234u);
    EXPECT_EQ(presses().front().activationToken, "token-from-portal");
}

TEST_F(PortalShortcutsTest, OneCombinationForBothIsBoundForStartAndReportedForStop) {
    FakePortal portal;
    ASSERT_TRUE(portal.isReady());
    writeChoices(T, T);
    startManager(std::make_unique<PortalShortcutBackend>());

    EXPECT_EQ(manager().statusMessage(), "Ctrl+Alt+Super+T is already used by another app or shortcut.");
    EXPECT_EQ(portal.linesStartingWith(QStringLiteral("bind")).size(), 1);
}

TEST_F(PortalShortcutsTest, RebuildingAsksThePortalOnlyForWhatChanged) {
    FakePortal portal;
    ASSERT_TRUE(portal.isReady());
    writeChoices(T, S);
    startManager(std::make_unique<PortalShortcutBackend>());
    runTask(manager().registerSavedShortcuts()); // as each opening of the settings does
    // Two saved choices give two binds at the start; the rebuild with the same choices adds none.
    EXPECT_EQ(portal.linesStartingWith(QStringLiteral("bind")).size(), 2);

    const QString startSession = portal.sessionOf(QStringLiteral("start-or-switch"));
    manager().setStartChoice(off);
    // The setter does not wait for the portal, so the close line may turn up only after the event
    // loop has run.
    EXPECT_TRUE(spinUntil([&] { return portal.lines().contains(QStringLiteral("close ") + startSession); },
                          kWatchdog));
    // Only the start session is closed; the unchanged stop shortcut keeps its own.
    EXPECT_EQ(portal.linesStartingWith(QStringLiteral("close")).size(), 1);

    portal.activate(startSession, QStringLiteral("start-or-switch")); // closed: no longer ours
    portal.activate(portal.sessionOf(QStringLiteral("stop")), QStringLiteral("stop"));
    ASSERT_TRUE(receivesPresses(1));
    EXPECT_EQ(actions(), std::vector{stop});
    EXPECT_EQ(portal.linesStartingWith(QStringLiteral("bind")).size(), 2);
}

TEST_F(PortalShortcutsTest, WhereNothingCanTakeShortcutsEveryChoiceSaysSo) {
    struct Case {
        const char* name;
        // No value means no portal process at all, which differs from an empty argument list: that
        // would start one offering shortcuts.
        std::optional<QStringList> portal; // the stand-in's arguments, where one runs
        // A factory rather than a ready backend, so that each is created after its portal is up; a
        // unique_ptr could not be copied into the initializer list either.
        std::function<std::unique_ptr<ShortcutBackend>()> backend;
    };
    const std::vector<Case> cases{
        {"no portal on the bus", std::nullopt, [] { return std::make_unique<PortalShortcutBackend>(); }},
        {"a portal without global shortcuts", QStringList{"--without-shortcuts"},
         [] { return std::make_unique<PortalShortcutBackend>(); }},
        {"no X server", std::nullopt, [] { return std::make_unique<X11ShortcutBackend>(":65000"); }},
        {"a session neither X11 nor Wayland", std::nullopt,
         [] { return makeShortcutBackend(u"offscreen", QProcessEnvironment()); }},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Declared inside the loop so that the portal, where there is one, is gone and its name
        // released before the next case begins.
        std::optional<FakePortal> portal;
        if (testCase.portal) {
            portal.emplace(*testCase.portal);
            ASSERT_TRUE(portal->isReady());
        }
        // Both choices are saved, so the message has to hold when start and stop fail alike.
        writeChoices(T, S);
        startManager(testCase.backend());

        EXPECT_EQ(manager().statusMessage(), "Global shortcuts aren’t available in this session.");
        if (portal) {
            EXPECT_TRUE(portal->linesStartingWith(QStringLiteral("session")).isEmpty());
        }
    }
}
