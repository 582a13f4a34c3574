// The shortcut manager's bookkeeping over a desktop given as a table: what it registers, the message a
// refusal leaves, rebuilds that overtake each other, and how presses reach the action handler. Which
// backend a session gets (the session decides, not Qt's platform) is a table too.

#include "shortcut_test_support.h"

#include <QCoroSignal>
#include <QSignalSpy>
#include <map>

using namespace quenvarel;
using namespace quenvarel::testing;

namespace {

// Each combination registers unless `answers` says otherwise. Answers can be held back, as a portal
// holds them while its dialog is open.
class TableBackend final : public ShortcutBackend {
    Q_OBJECT

public:
    // Carries no id, so a test compares what is registered and in which order without depending on
    // how ids are handed out.
    struct Held {
        ShortcutAction action;
        ShortcutChoice choice;
        bool operator==(const Held&) const = default;
    };

    // Looked up by combination alone, whichever action asks: {S, alreadyUsed} refuses S for start
    // and for stop alike. A combination missing from the map registers.
    std::map<ShortcutChoice, ShortcutRegistrationOutcome> answers;
    // Read when a registration begins. Setting it after startWithTable() lets the first rebuild
    // finish and holds back the later ones.
    bool holdsAnswersBack = false;

    QCoro::Task<ShortcutRegistration> registerShortcut(ShortcutAction action,
                                                       ShortcutChoice choice) override {
        // The action and choice are copied into the coroutine's frame, but the backend goes in as
        // a plain pointer, so the backend has to outlive an answer that is still held back.
        return answer(this, action, choice);
    }
    void unregisterShortcut(quint64 id) override { m_held.erase(id); }

    // What is registered now, in the order it was.
    std::vector<Held> held() const {
        std::vector<Held> held;
        // The map iterates by id and ids only grow, so this walk yields the order of registration.
        for (const auto& [id, registration] : m_held) {
            held.push_back(registration);
        }
        return held;
    }
    // The signal is not remembered: it resumes the registrations waiting at that moment, and one
    // that starts waiting afterwards needs another release.
    void releaseAnswers() { emit answersReleased(); }
    void press(ShortcutAction action) { emit pressed({action, 7, {}, {}}); }

signals:
    void answersReleased();

private:
    static QCoro::Task<ShortcutRegistration> answer(TableBackend* backend, ShortcutAction action,
                                                    ShortcutChoice choice) {
        if (backend->holdsAnswersBack) {
            co_await qCoro(backend, &TableBackend::answersReleased);
        }
        // The table is consulted after the wait, so a held-back request gets the answer that
        // stands at its release, not the one from when it was asked.
        const auto answer = backend->answers.find(choice);
        if (answer != backend->answers.end() && answer->second != ShortcutRegistrationOutcome::registered) {
            co_return ShortcutRegistration{answer->second};
        }
        // Taken once the answer is due, so order follows the answers rather than the requests. Ids
        // start at 1 and are not reused, so unregistering an old id cannot remove a newer
        // registration.
        const quint64 id = backend->m_nextId++;
        backend->m_held.emplace(id, Held{action, choice});
        co_return ShortcutRegistration{ShortcutRegistrationOutcome::registered, id};
    }

    std::map<quint64, Held> m_held;
    quint64 m_nextId = 1;
};

void PrintTo(const TableBackend::Held& held, std::ostream* out) {
    PrintTo(held.action, out);
    *out << ' ' << label(held.choice).toStdString();
}

constexpr auto alreadyUsed = ShortcutRegistrationOutcome::alreadyUsed;
constexpr auto unavailable = ShortcutRegistrationOutcome::unavailable;

class ShortcutManagerTest : public ShortcutTest {
protected:
    // The answers must be in place before startManager(), which runs the first rebuild to its end
    // before it returns.
    TableBackend& startWithTable(std::map<ShortcutChoice, ShortcutRegistrationOutcome> answers = {}) {
        auto backend = std::make_unique<TableBackend>();
        backend->answers = std::move(answers);
        // Taken before the pointer is moved away. The manager then owns the backend, so the
        // reference is good until the next start or TearDown replaces or destroys that manager.
        TableBackend& table = *backend;
        startManager(std::move(backend));
        return table;
    }
};

} // namespace

TEST_F(ShortcutManagerTest, AFreshInstallationRegistersNothingAndSaysNothing) {
    const TableBackend& desktop = startWithTable();

    EXPECT_TRUE(desktop.held().empty());
    EXPECT_TRUE(manager().statusMessage().isEmpty());
    EXPECT_EQ(manager().startChoice(), ShortcutChoice::disabled);
    EXPECT_EQ(manager().stopChoice(), ShortcutChoice::disabled);
}

// Start is tried first and a later refusal overwrites an earlier one. With S and R both refused,
// the message names R, the stop combination; with only S refused for start, R still registers and
// the message about S remains.
TEST_F(ShortcutManagerTest, ARebuildRegistersStartThenStopAndKeepsTheLastRefusal) {
    struct Case {
        const char* name;
        QString start, stop; // as stored
        std::map<ShortcutChoice, ShortcutRegistrationOutcome> answers;
        std::vector<TableBackend::Held> held;
        QString message;
    };
    const QString t = rawValue(T), s = rawValue(S), r = rawValue(R);
    const std::vector<Case> cases{
        {"both free", t, r, {}, {{start, T}, {stop, R}}, {}},
        {"both refused: the stop combination is named",
         s,
         r,
         {{S, alreadyUsed}, {R, alreadyUsed}},
         {}, //
         "Ctrl+Alt+Super+R is already used by another app or shortcut."},
        {"start refused: stop still tried",
         s,
         r,
         {{S, alreadyUsed}},
         {{stop, R}},
         "Ctrl+Alt+Super+S is already used by another app or shortcut."},
        {"stop refused",
         t,
         s,
         {{S, alreadyUsed}},
         {{start, T}},
         "Ctrl+Alt+Super+S is already used by another app or shortcut."},
        {"no shortcuts in this session",
         t,
         r,
         {{T, unavailable}, {R, unavailable}},
         {},
         "Global shortcuts aren’t available in this session."},
        {"text that is no choice reads as Off", "controlOptionCommandX", "ControlOptionCommandR", {}, {}, {}},
        {"one misspelt, one saved", s, "controlOptionCommand", {}, {{start, S}}, {}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Has to come before the start, because the manager registers whatever is saved at that
        // point. Each pass also replaces the previous manager, so no registration carries over
        // between cases.
        writeRawChoices(testCase.start, testCase.stop);
        const TableBackend& desktop = startWithTable(testCase.answers);

        EXPECT_EQ(desktop.held(), testCase.held);
        EXPECT_EQ(manager().statusMessage(), testCase.message);
    }
}

TEST_F(ShortcutManagerTest, RebuildingAgainLeavesTheSavedShortcutsOnceAndOnlyTheNewRefusal) {
    writeChoices(S, R);
    TableBackend& desktop = startWithTable({{S, alreadyUsed}});
    ASSERT_EQ(desktop.held(), (std::vector<TableBackend::Held>{{stop, R}}));
    // Created after the first rebuild, so the refusal of S is not counted. The single change
    // expected below is the message becoming empty; the second rebuild must not signal again, nor
    // the first pass through intermediate texts.
    QSignalSpy messages(&manager(), &GlobalShortcutManager::statusMessageChanged);

    desktop.answers.clear(); // whoever held S has let it go
    runTask(manager().registerSavedShortcuts());
    runTask(manager().registerSavedShortcuts());

    // The order matters too. R was registered first, with id 1, while S was refused; for S to
    // precede it now, R must have been released and registered anew after S.
    EXPECT_EQ(desktop.held(), (std::vector<TableBackend::Held>{{start, S}, {stop, R}}));
    EXPECT_TRUE(manager().statusMessage().isEmpty());
    EXPECT_EQ(messages.count(), 1);
}

TEST_F(ShortcutManagerTest, WritingAChoiceSavesItAndRebuildsAtOnce) {
    TableBackend& desktop = startWithTable();
    QSignalSpy startChanged(&manager(), &GlobalShortcutManager::startChoiceChanged);
    QSignalSpy stopChanged(&manager(), &GlobalShortcutManager::stopChoiceChanged);

    manager().setStartChoice(T);
    manager().setStopChoice(R);
    // No event loop runs in between: the table answers without suspending, so the whole rebuild
    // completes inside the setter.
    EXPECT_EQ(desktop.held(), (std::vector<TableBackend::Held>{{start, T}, {stop, R}}));
    EXPECT_EQ(Preferences::shared().globalShortcutStart(), T);
    EXPECT_EQ(Preferences::shared().globalShortcutStop(), R);

    manager().setStartChoice(ShortcutChoice::disabled);
    EXPECT_EQ(desktop.held(), (std::vector<TableBackend::Held>{{stop, R}})); // without the event loop
    EXPECT_EQ(manager().startChoice(), ShortcutChoice::disabled);
    // Once for Off to T and once for T back to Off; the stop choice changed just once, from Off to
    // R.
    EXPECT_EQ(startChanged.count(), 2);
    EXPECT_EQ(stopChanged.count(), 1);
}

TEST_F(ShortcutManagerTest, ARegistrationThatArrivesForAnOvertakenRebuildIsLetGo) {
    TableBackend& desktop = startWithTable();
    desktop.holdsAnswersBack = true; // a dialog stays open

    writeChoices(T, ShortcutChoice::disabled);
    // The task is kept so the test can ask later whether it finished. Its request for T is still
    // pending when S is saved and the next rebuild starts.
    QCoro::Task<> overtaken = manager().registerSavedShortcuts();
    writeChoices(S, ShortcutChoice::disabled);
    QCoro::Task<> latest = manager().registerSavedShortcuts();
    // One release has to serve both rebuilds. Answers are still being held back, so a request made
    // after this point would wait forever and the spin below would fail.
    desktop.releaseAnswers();

    EXPECT_TRUE(spinUntil([&] { return overtaken.isReady() && latest.isReady(); }));
    // The table does register T once released, so an empty place for it here means the overtaken
    // rebuild gave its registration back.
    EXPECT_EQ(desktop.held(), (std::vector<TableBackend::Held>{{start, S}}));
}

TEST_F(ShortcutManagerTest, EachPressReachesTheHandlerOnceAfterTheBackendIsDone) {
    TableBackend& desktop = startWithTable();
    // startManager() has already installed it; installing again must not deliver a press twice.
    manager().installEventHandler(); // a second time

    manager().setActionHandler({});
    desktop.press(stop);
    // Uses up the stop press while there is no handler. Without this it would still be queued when
    // the new handler is set, and would show up as an extra press.
    QCoreApplication::processEvents(); // delivered to no one: dropped
    manager().setActionHandler([this](const ShortcutPress& press) { recordPress(press); });
    desktop.press(start);
    EXPECT_TRUE(presses().empty()); // not inside the backend's own handling
    desktop.press(stop);

    ASSERT_TRUE(receivesPresses(2));
    // The wait above ends at two presses, so a doubled start would show here as start, start.
    EXPECT_EQ(actions(), (std::vector{start, stop}));
    EXPECT_EQ(presses().front().timestamp, 7u);
}

// Any sign of Wayland wins: the platform name, WAYLAND_DISPLAY or the session type. Failing that,
// xcb or a DISPLAY gives X11, and with neither there is no backend. So "offscreen" with ":1" gets
// X11, but with just the session type "tty" gets none.
TEST(ShortcutBackendKind, AWaylandSessionGetsThePortalWhateverQtsPlatform) {
    struct Case {
        const char* platform;
        QString display, waylandDisplay, sessionType;
        ShortcutBackendKind kind;
    };
    const std::vector<Case> cases{
        {"xcb", {}, {}, {}, ShortcutBackendKind::x11},
        {"xcb", ":0", {}, "x11", ShortcutBackendKind::x11},
        // Qt on Xwayland: grabs there never see keys pressed over Wayland windows.
        {"xcb", ":0", "wayland-0", "wayland", ShortcutBackendKind::portal},
        {"xcb", ":0", "wayland-0", {}, ShortcutBackendKind::portal},
        {"xcb", ":0", {}, "wayland", ShortcutBackendKind::portal},
        {"wayland", ":0", "wayland-0", "wayland", ShortcutBackendKind::portal},
        {"wayland-egl", {}, {}, {}, ShortcutBackendKind::portal},
        {"", ":0", {}, {}, ShortcutBackendKind::x11},
        {"", ":0", "wayland-0", {}, ShortcutBackendKind::portal},
        {"offscreen", ":1", {}, {}, ShortcutBackendKind::x11},
        {"offscreen", {}, {}, "wayland", ShortcutBackendKind::portal},
        {"offscreen", {}, {}, "tty", ShortcutBackendKind::none},
        {"", {}, {}, {}, ShortcutBackendKind::none},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.platform) + " DISPLAY=" + testCase.display.toStdString() +
                     " WAYLAND_DISPLAY=" + testCase.waylandDisplay.toStdString() +
                     " XDG_SESSION_TYPE=" + testCase.sessionType.toStdString());
        // Starts empty, so the variables of the session running the tests cannot influence the
        // result.
        QProcessEnvironment environment;
        // Inserted even when the text is empty, so these cases have the variable set but blank,
        // which must count the same as having no display.
        environment.insert(QStringLiteral("DISPLAY"), testCase.display);
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), testCase.waylandDisplay);
        environment.insert(QStringLiteral("XDG_SESSION_TYPE"), testCase.sessionType);
        EXPECT_EQ(shortcutBackendKind(QString::fromLatin1(testCase.platform), environment), testCase.kind);
    }
}

#include "global_shortcut_manager_test.moc"
