// Global shortcuts through the desktop portal, against a stand-in portal (fake_shortcuts_portal) on
// this process's private session bus: one that binds when asked to, as the portal's interface describes,
// and one that binds only what CreateSession is given, as KDE Plasma 5.27's does; portals whose backend
// fails; and the message of every session that has no way to take them.

#include "runtime/portal_shortcut_backend.h"
#include "runtime/x11_shortcut_backend.h"
#include "shortcut_test_support.h"

#include <QProcess>
#include <chrono>

using namespace quenvarel;
using namespace quenvarel::testing;

// Readable portal lines in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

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
        while (m_process.canReadLine()) {
            m_lines.append(QString::fromUtf8(m_process.readLine()).trimmed());
        }
        return m_lines;
    }
    QStringList linesStartingWith(const QString& word) {
        QStringList found;
        for (const QString& line : lines()) {
            if (line.startsWith(word + u' ')) {
                found.append(line);
            }
        }
        return found;
    }
    // The session a shortcut was last given or bound in.
    QString sessionOf(const QString& shortcutId) {
        QString session;
        for (const QString& line : lines()) {
            const QStringList words = line.split(u' ');
            if ((words.value(0) == u"given" || words.value(0) == u"bind") && words.value(2) == shortcutId) {
                session = words.value(1);
            }
        }
        return session;
    }
    void activate(const QString& session, const QString& shortcutId) {
        tell(QStringLiteral("activate %1 %2").arg(session, shortcutId));
    }
    // Keeps the portal's answers back, as a dialog left open does, until `releaseAnswers`.
    void holdAnswers() { tell(QStringLiteral("hold")); }
    void releaseAnswers() { tell(QStringLiteral("release")); }

private:
    void tell(const QString& line) {
        m_process.write((line + u'\n').toUtf8());
        m_process.waitForBytesWritten(kWatchdog);
    }

    QProcess m_process;
    QStringList m_lines;
};

using PortalShortcutsTest = ShortcutTest;

// The two ways a portal binds: when BindShortcuts asks (the interface as documented), or only what
// CreateSession is given, where each BindShortcuts opens System Settings (KDE Plasma 5.27).
struct PortalKind {
    const char* name;
    QStringList arguments;
    bool bindsWhenAsked;
};

void PrintTo(const PortalKind& kind, std::ostream* out) {
    *out << kind.name;
}

class PortalKindTest : public ShortcutTest, public ::testing::WithParamInterface<PortalKind> {};

INSTANTIATE_TEST_SUITE_P(Portals, PortalKindTest,
                         ::testing::Values(PortalKind{"BindingWhenAsked", {}, true},
                                           PortalKind{"BindingFromCreateSession",
                                                      {QStringLiteral("--binds-from-create-session")},
                                                      false}),
                         [](const ::testing::TestParamInfo<PortalKind>& info) { return info.param.name; });

} // namespace

TEST_P(PortalKindTest, AChoiceIsBoundWithItsTriggerAndItsActivationsArriveAsPresses) {
    FakePortal portal(GetParam().arguments);
    ASSERT_TRUE(portal.isReady());
    writeChoices(T, off);
    startManager(std::make_unique<PortalShortcutBackend>());

    EXPECT_TRUE(manager().statusMessage().isEmpty());
    const QString session = portal.sessionOf(QStringLiteral("start-or-switch"));
    EXPECT_EQ(portal.linesStartingWith(QStringLiteral("given")),
              QStringList{QStringLiteral("given %1 start-or-switch CTRL+ALT+LOGO+t").arg(session)});
    // BindShortcuts only where the session does not have the shortcut already.
    EXPECT_EQ(portal.linesStartingWith(QStringLiteral("bind")),
              GetParam().bindsWhenAsked
                  ? QStringList{QStringLiteral("bind %1 start-or-switch CTRL+ALT+LOGO+t").arg(session)}
                  : QStringList{});

    // Only the shortcut bound, in the session it was bound in, is this application's.
    portal.activate(session, QStringLiteral("stop"));
    portal.activate(QStringLiteral("/org/freedesktop/portal/desktop/session/1_1/other"),
                    QStringLiteral("start-or-switch"));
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

TEST_P(PortalKindTest, ChangingOneShortcutLeavesTheOthersSessionAloneAndItsPressesArriving) {
    FakePortal portal(GetParam().arguments);
    ASSERT_TRUE(portal.isReady());
    writeChoices(T, S);
    startManager(std::make_unique<PortalShortcutBackend>());
    const QString stopSession = portal.sessionOf(QStringLiteral("stop"));
    ASSERT_FALSE(stopSession.isEmpty());
    const qsizetype before = portal.lines().size();

    portal.holdAnswers(); // the new start shortcut waits for the desktop, as behind a dialog
    writeChoices(R, S);
    QCoro::Task<> rebuild = manager().registerSavedShortcuts(); // as the settings' start picker does
    ASSERT_TRUE(spinUntil([&] { return portal.linesStartingWith(QStringLiteral("session")).size() == 3; },
                          kWatchdog));
    portal.activate(stopSession, QStringLiteral("stop"));
    ASSERT_TRUE(receivesPresses(1)) << "the stop shortcut is dead while the start one is rebound; asked:\n"
                                    << portal.lines().join(u'\n').toStdString();
    portal.releaseAnswers();
    ASSERT_TRUE(spinUntil([&] { return rebuild.isReady(); }, kWatchdog));

    portal.activate(portal.sessionOf(QStringLiteral("start-or-switch")), QStringLiteral("start-or-switch"));
    portal.activate(stopSession, QStringLiteral("stop"));
    ASSERT_TRUE(receivesPresses(3));
    EXPECT_EQ(actions(), (std::vector{stop, start, stop}));
    EXPECT_TRUE(manager().statusMessage().isEmpty());
    // Nothing was asked about the stop shortcut since: no Close, no new session, nothing bound.
    const QStringList since = portal.lines().mid(before);
    for (const QString& line : since) {
        EXPECT_FALSE(line.contains(stopSession) || line.contains(QStringLiteral(" stop ")))
            << line.toStdString();
    }
    EXPECT_EQ(portal.linesStartingWith(QStringLiteral("session")).size(), 3);
    if (!GetParam().bindsWhenAsked) {
        EXPECT_TRUE(portal.linesStartingWith(QStringLiteral("bind")).isEmpty()) << "System Settings opened";
    }
}

TEST_F(PortalShortcutsTest, APortalWhoseBackendFailsLeavesAClearMessageAndNoSessionOpen) {
    using namespace std::chrono_literals;
    const QString unavailable = GlobalShortcutManager::unavailableMessage();
    const QString alreadyUsed = GlobalShortcutManager::alreadyUsedMessage(S); // the stop one, asked second
    struct Case {
        const char* failure; // the stand-in's --fail argument
        QString message;
    };
    const std::vector<Case> cases{
        {"CreateSession:error", unavailable},
        {"CreateSession:response", unavailable},
        {"CreateSession:silent", unavailable},
        {"CreateSession:unanswered", unavailable},
        {"ListShortcuts:error", unavailable},
        {"ListShortcuts:response", unavailable},
        {"ListShortcuts:silent", unavailable},
        {"BindShortcuts:error", unavailable},
        {"BindShortcuts:response", unavailable},
        {"BindShortcuts:silent", unavailable},
        {"BindShortcuts:unanswered", unavailable},
        {"BindShortcuts:cancel", alreadyUsed}, // the user declined in the portal's dialog
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.failure);
        FakePortal portal({QStringLiteral("--fail"), QString::fromLatin1(testCase.failure)});
        ASSERT_TRUE(portal.isReady());
        writeChoices(T, S);
        auto backend = std::make_unique<PortalShortcutBackend>(QDBusConnection::sessionBus(), nullptr,
                                                               PortalWaits{300ms, 300ms});
        GlobalShortcutManager shortcuts(std::move(backend));
        QCoro::Task<> rebuild = shortcuts.registerSavedShortcuts();

        ASSERT_TRUE(spinUntil([&] { return rebuild.isReady(); }, kWatchdog)) << "the rebuild hangs";
        EXPECT_EQ(shortcuts.statusMessage(), testCase.message);
        // Every session the portal opened (or may still open) is closed again.
        for (const QString& line : portal.linesStartingWith(QStringLiteral("session"))) {
            const QString session = line.section(u' ', 1);
            EXPECT_TRUE(spinUntil([&] { return portal.lines().contains(QStringLiteral("close ") + session); },
                                  kWatchdog))
                << session.toStdString();
        }
    }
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
