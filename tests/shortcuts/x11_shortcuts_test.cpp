// Global shortcuts under X11 for real: an Xvfb of each test's own, keys pressed with xdotool, and
// another X client (x11_key_grabber) that holds combinations first or finds out whether one is free.

#include "runtime/x11_shortcut_backend.h"
#include "shortcut_test_support.h"

#include <QProcess>
#include <QStandardPaths>

using namespace quenvarel;
using namespace quenvarel::testing;

namespace {

// Another X client grabbing Ctrl+Alt+Super with letters (see x11_key_grabber), until it is destroyed.
class OtherClient {
public:
    OtherClient(const QProcessEnvironment& display, const QStringList& letters) {
        m_process.setProcessEnvironment(display);
        m_process.start(QStringLiteral(QUENVAREL_X11_KEY_GRABBER_PATH), letters);
        spinUntil([&] { return readLines() >= letters.size(); }, kWatchdog);
    }
    ~OtherClient() {
        m_process.closeWriteChannel();
        m_process.waitForFinished(kWatchdog);
    }

    // "held" or "taken", for each letter in order.
    QStringList reports() const {
        QStringList reports;
        for (const QString& line : m_lines) {
            if (!line.endsWith(u" press")) {
                reports.append(line.mid(2));
            }
        }
        return reports;
    }
    // Waits until it has received `count` raw presses.
    bool receivesPresses(qsizetype count) {
        return spinUntil([&] { return readLines(), presses() >= count; }, kWatchdog);
    }

private:
    qsizetype readLines() {
        while (m_process.canReadLine()) {
            m_lines.append(QString::fromLatin1(m_process.readLine()).trimmed());
        }
        return m_lines.size();
    }
    qsizetype presses() const {
        return std::count_if(m_lines.begin(), m_lines.end(),
                             [](const QString& l) { return l.endsWith(u" press"); });
    }

    QProcess m_process;
    QStringList m_lines;
};

class X11ShortcutsTest : public ShortcutTest {
protected:
    void SetUp() override {
        for (const char* program : {"Xvfb", "xdotool"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
                GTEST_SKIP() << program << " is not installed";
            }
        }
        ShortcutTest::SetUp();
    }
    void TearDown() override {
        ShortcutTest::TearDown();
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            m_server.waitForFinished(kWatchdog);
        }
    }

    // An X server of this test's own on a free display, with `options` of Xvfb's.
    bool startServer(const QStringList& options = {}) {
        m_server.start(QStringLiteral("Xvfb"), QStringList{"-displayfd", "1", "-nolisten", "tcp", "-noreset",
                                                           "-screen", "0", "640x480x24"} +
                                                   options);
        // Xvfb writes the display's number once it accepts clients.
        if (!spinUntil([&] { return m_server.canReadLine() || m_server.state() == QProcess::NotRunning; },
                       kWatchdog) ||
            !m_server.canReadLine()) {
            return false;
        }
        m_display = ':' + m_server.readLine().trimmed();
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_display));
        return true;
    }

    GlobalShortcutManager& startX11Manager() {
        return startManager(std::make_unique<X11ShortcutBackend>(m_display));
    }

    // Runs a program against the test's X server and waits for it.
    bool run(const QString& program, const QStringList& arguments) {
        QProcess process;
        process.setProcessEnvironment(m_environment);
        process.start(program, arguments);
        return process.waitForFinished(kWatchdog) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }
    bool press(const QString& keys) { return run(QStringLiteral("xdotool"), {"key", keys}); }

    // Whether another client can take these letters now ("held") or not ("taken").
    QStringList claim(const QStringList& letters) { return OtherClient(m_environment, letters).reports(); }

    const QProcessEnvironment& display() const { return m_environment; }

private:
    QProcess m_server;
    QByteArray m_display;
    QProcessEnvironment m_environment;
};

} // namespace

TEST_F(X11ShortcutsTest, AFreshInstallationHoldsNoKey) {
    ASSERT_TRUE(startServer());
    startX11Manager();

    EXPECT_TRUE(manager().statusMessage().isEmpty());
    EXPECT_EQ(claim({"T", "S", "R"}), (QStringList{"held", "held", "held"}));
}

TEST_F(X11ShortcutsTest, OneCombinationForBothIsGrabbedForStartAndReportedForStop) {
    ASSERT_TRUE(startServer());
    writeChoices(T, T);
    startX11Manager();

    EXPECT_EQ(manager().statusMessage(), "Ctrl+Alt+Super+T is already used by another app or shortcut.");
    EXPECT_EQ(claim({"T"}), QStringList{"taken"});
    ASSERT_TRUE(press("ctrl+alt+super+t"));
    ASSERT_TRUE(receivesPresses(1));
    EXPECT_EQ(actions(), std::vector{start});
}

TEST_F(X11ShortcutsTest, ACombinationAnotherClientHoldsIsReportedAndNoneOfItKept) {
    ASSERT_TRUE(startServer());
    {
        // Holds only the NumLock variant: every other variant is free, so the refusal comes after some
        // were taken.
        OtherClient other(display(), {"S:16"});
        ASSERT_EQ(other.reports(), QStringList{"held"});
        writeChoices(T, S);
        startX11Manager();

        EXPECT_EQ(manager().statusMessage(), "Ctrl+Alt+Super+S is already used by another app or shortcut.");
        EXPECT_EQ(claim({"S:0", "S:2"}), (QStringList{"held", "held"}));
        ASSERT_TRUE(press("ctrl+alt+super+t"));
        ASSERT_TRUE(receivesPresses(1));
    }

    // The other client has quit: the next rebuild takes the combination and forgets the refusal.
    runTask(manager().registerSavedShortcuts());
    EXPECT_TRUE(manager().statusMessage().isEmpty());
    ASSERT_TRUE(press("ctrl+alt+super+s"));
    ASSERT_TRUE(receivesPresses(2));
    EXPECT_EQ(actions(), (std::vector{start, stop}));
}

TEST_F(X11ShortcutsTest, TurningAShortcutOffReleasesItAtOnce) {
    ASSERT_TRUE(startServer());
    writeChoices(T, S);
    startX11Manager();

    manager().setStartChoice(off);
    EXPECT_EQ(claim({"T"}), QStringList{"held"});
    // Presses arrive in order: had the T come through, it would be there before the S.
    ASSERT_TRUE(press("ctrl+alt+super+t"));
    ASSERT_TRUE(press("ctrl+alt+super+s"));
    ASSERT_TRUE(receivesPresses(1));
    EXPECT_EQ(actions(), std::vector{stop});
}

TEST_F(X11ShortcutsTest, APressWithNumLockOrCapsLockOnIsDelivered) {
    ASSERT_TRUE(startServer());
    writeChoices(T, off);
    startX11Manager();

    const std::vector<const char*> locks{"Num_Lock", "Caps_Lock", "Num_Lock"}; // NumLock, both, CapsLock
    for (std::size_t pressed = 1; pressed <= locks.size(); ++pressed) {
        SCOPED_TRACE(pressed);
        ASSERT_TRUE(press(QString::fromLatin1(locks[pressed - 1])));
        ASSERT_TRUE(press("ctrl+alt+super+t"));
        ASSERT_TRUE(receivesPresses(pressed));
    }
    EXPECT_EQ(actions(), (std::vector{start, start, start}));
}

TEST_F(X11ShortcutsTest, AHeldCombinationActsOnce) {
    // Keys held for more than 20 ms repeat.
    ASSERT_TRUE(startServer({"-ardelay", "20", "-arinterval", "10"}));
    const QStringList hold{"keydown", "ctrl+alt+super+%1", "sleep", "0.3", "keyup", "ctrl+alt+super+%1"};
    {
        // The server sends a held key as a stream of presses: a client that counts them sees several.
        OtherClient other(display(), {"R"});
        ASSERT_TRUE(run("xdotool", QStringList(hold).replaceInStrings("%1", "r")));
        EXPECT_TRUE(other.receivesPresses(2));
    }
    writeChoices(T, S);
    startX11Manager();

    ASSERT_TRUE(run("xdotool", QStringList(hold).replaceInStrings("%1", "t")));
    ASSERT_TRUE(press("ctrl+alt+super+s")); // comes after every repeat of the T
    ASSERT_TRUE(receivesPresses(2));
    EXPECT_EQ(actions(), (std::vector{start, stop}));
}

TEST_F(X11ShortcutsTest, TheGrabsFollowTheKeyboardMapping) {
    ASSERT_TRUE(startServer());
    writeChoices(T, off);
    startX11Manager();

    // The T moves onto the Y's key and the Y onto the T's, as a change of layout may do.
    ASSERT_TRUE(run(QStringLiteral(QUENVAREL_X11_KEY_GRABBER_PATH), {"--swap", "t", "y"}));
    EXPECT_TRUE(spinUntil([&] { return claim({"T"}) == QStringList{"taken"}; }, kWatchdog));
    EXPECT_EQ(claim({"Y"}), QStringList{"held"});
    ASSERT_TRUE(press("ctrl+alt+super+t"));
    ASSERT_TRUE(receivesPresses(1));
    EXPECT_EQ(actions(), std::vector{start});
}
