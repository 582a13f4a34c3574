// The settings window's model: its texts and tabs, a fresh installation's defaults, the three display
// preferences bound both ways, the shortcut pickers over the manager with their red message, the
// launch-at-login toggle over its entry, what happens each time the window appears, and the account.

#include "preferences_file.h"
#include "runtime/global_shortcut_manager.h"
#include "runtime/login_item_controller.h"
#include "runtime/preferences.h"
#include "shortcut_test_support.h"
#include "store_test_support.h"
#include "ui/settings_view_model.h"

#include <QDir>
#include <QFile>
#include <QMetaProperty>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <map>
#include <set>

using namespace quenvarel;
using namespace quenvarel::testing;

namespace {

// One registration the fake desktop currently holds. The defaulted equality lets a test compare
// the whole list of them with a single EXPECT_EQ.
struct Held {
    ShortcutAction action;
    ShortcutChoice choice;
    bool operator==(const Held&) const = default;

    // GoogleTest finds this through argument-dependent lookup and uses it in failure messages, so
    // a mismatch names the action and combination instead of dumping bytes.
    friend void PrintTo(const Held& held, std::ostream* out) {
        *out << (held.action == stop ? "stop " : "start ") << label(held.choice).toStdString();
    }
};

// A desktop that answers at once, as X11 does: a combination is refused while another application holds
// it, or while this backend holds it already (for either action).
class FakeBackend final : public ShortcutBackend {
public:
    // Read only when a registration is attempted. Changing it leaves what is already in m_held
    // alone, so a test has to cause a new attempt before the change shows.
    std::set<ShortcutChoice> takenElsewhere;
    // Told of each registration attempt, to see what came first.
    std::function<void()> onRegister;

    // There is nothing to await here, and a QCoro task starts running when called, so the claim is
    // already decided when the call returns. The tests rely on that when they check results
    // without spinning the event loop.
    QCoro::Task<ShortcutRegistration> registerShortcut(ShortcutAction action,
                                                       ShortcutChoice choice) override {
        co_return claim(action, choice);
    }
    // Erasing an id that is not in the map does nothing. Erasing a live one frees its combination
    // for the next claim.
    void unregisterShortcut(quint64 id) override { m_held.erase(id); }

    // The map is sorted by id and ids only grow, so the result is in order of registration. The
    // expected lists depend on this: {start, T} comes before {stop, R} only if start was
    // registered first.
    std::vector<Held> held() const {
        std::vector<Held> held;
        for (const auto& [id, registration] : m_held) {
            held.push_back(registration);
        }
        return held;
    }

private:
    ShortcutRegistration claim(ShortcutAction action, ShortcutChoice choice) {
        // Called before the decision, so refused attempts are reported as well as successful ones.
        if (onRegister) {
            onRegister();
        }
        // Only the combination is compared, not the action. With S held for start, a claim of S
        // for stop is refused, and so is a second claim of S for start that comes without a
        // release.
        const bool heldHere = std::any_of(m_held.begin(), m_held.end(), [choice](const auto& held) {
            return held.second.choice == choice;
        });
        if (heldHere || takenElsewhere.contains(choice)) {
            // A refusal stores nothing and uses up no id.
            return {ShortcutRegistrationOutcome::alreadyUsed};
        }
        // Ids are not reused, so a late release of an old registration cannot remove a newer one.
        const quint64 id = m_nextId++;
        m_held.emplace(id, Held{action, choice});
        return {ShortcutRegistrationOutcome::registered, id};
    }

    // Live registrations by id. Because claim() refuses a combination that is already here, no two
    // entries share a choice.
    std::map<quint64, Held> m_held;
    quint64 m_nextId = 1;
};

// Empties the file through a QSettings of its own, then has the shared preferences read it again.
// The order matters: sync() has to write the empty file before reload() looks at it. Models that
// are alive at that moment see the change too.
void clearPreferences() {
    QSettings file(quenvarel::testing::preferencesFilePath(), QSettings::IniFormat);
    file.clear();
    file.sync();
    Preferences::shared().reload();
}

// What an editor or an older version may have left in the file.
void writeRawPreference(const QString& key, const QVariant& value) {
    // Goes around the typed setters of Preferences, which is how a test can store text that names
    // no mode. As in clearPreferences(), the file is synced before the reload.
    QSettings file(quenvarel::testing::preferencesFilePath(), QSettings::IniFormat);
    file.setValue(key, value);
    file.sync();
    Preferences::shared().reload();
}

// The choice's row in the pickers.
int pickerIndex(ShortcutChoice choice) {
    // A choice missing from the list would give the list's size, one past the last row. The tests
    // expect "off" at row 0.
    return int(std::find(kShortcutChoices.begin(), kShortcutChoices.end(), choice) -
               kShortcutChoices.begin());
}

// The full message expected for a refused combination. It names the combination but not the
// action, so a test with two refusals must use different combinations to tell whose message is
// shown.
QString alreadyUsed(ShortcutChoice choice) {
    return label(choice) + QStringLiteral(" is already used by another app or shortcut.");
}

// A store (signed out until launched), a login item in a directory of the test's own, and a shortcut
// manager over a fake desktop, all on fresh preferences.
class SettingsViewModelTest : public StoreTest {
protected:
    // The shared preferences are one object for the whole process, so they are emptied before a
    // test builds its model. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        StoreTest::SetUp();
        clearPreferences();
        ASSERT_TRUE(m_home.isValid());
    }
    // The model was given references to the store, the login item and the shortcut manager, so it
    // goes first, and the store's own teardown runs only after all three are gone. The preferences
    // are emptied last, so nothing written during the test or its teardown stays behind.
    void TearDown() override {
        m_model.reset();
        m_shortcuts.reset();
        m_loginItem.reset();
        StoreTest::TearDown();
        clearPreferences();
    }

    // May be called again within a test, as the shortcut cases do. The previous model is destroyed
    // before the objects it refers to are replaced. Preferences are not touched, so the new model
    // starts from whatever is stored at that moment.
    SettingsViewModel& makeModel(AppStore& store) {
        m_model.reset();
        m_shortcuts.reset();
        m_loginItem =
            std::make_unique<LoginItemController>(entryPath(), QStringLiteral("/usr/bin/quenvarel"));
        // The manager takes ownership of the backend. The plain pointer kept for the test is valid
        // only as long as that manager, so backend() must be called afresh after each makeModel().
        auto backend = std::make_unique<FakeBackend>();
        m_backend = backend.get();
        m_shortcuts = std::make_unique<GlobalShortcutManager>(std::move(backend));
        m_model = std::make_unique<SettingsViewModel>(store, *m_loginItem, *m_shortcuts);
        return *m_model;
    }
    SettingsViewModel& makeModel() { return makeModel(makeStore()); }

    // The autostart directory is not created by the fixture. Tests that put something at this path
    // themselves have to make it first.
    QString entryPath() const { return m_home.filePath(QStringLiteral("autostart/quenvarel.desktop")); }
    FakeBackend& backend() { return *m_backend; }

private:
    // Removed with its contents when the fixture is destroyed, so an entry written by one test is
    // not seen by the next.
    QTemporaryDir m_home;
    std::unique_ptr<LoginItemController> m_loginItem;
    FakeBackend* m_backend = nullptr;
    std::unique_ptr<GlobalShortcutManager> m_shortcuts;
    std::unique_ptr<SettingsViewModel> m_model;
};

} // namespace

TEST_F(SettingsViewModelTest, TextsTabsAndOptions) {
    SettingsViewModel& settings = makeModel();
    const std::pair<const char*, QString> texts[] = {
        {"windowTitle", "Quenvarel Settings"},
        {"startupSectionTitle", "Startup"},
        {"launchAtLoginTitle", "Launch Quenvarel when I log in"},
        {"launchAtLoginCaption",
         "Quenvarel never enables this without your consent. Turn it off here at any time."},
        {"privacySectionTitle", "Privacy"},
        {"privacyModeTitle", "Hide work details while screen sharing"},
        {"privacyModeCaption", "Privacy mode hides client, project, task, note, search, pinned, and recent "
                               "details in panel surfaces."},
        {"noMonitoringText", QStringLiteral("Quenvarel doesn\u2019t monitor applications, documents, "
                                            "browsing, idle time, or input. It only sends timer actions you "
                                            "choose.")},
        {"idleDetectionCaption", "Future idle detection may only suggest a correction. It cannot stop, "
                                 "rewrite, or create time automatically."},
        {"shortcutsSectionTitle", "Global shortcuts"},
        {"startShortcutTitle", "Start or switch"},
        {"stopShortcutTitle", "Stop timer"},
        {"shortcutsCaption", "Shortcuts are off by default. Available choices use Control, Alt, and Super "
                             "together to avoid common desktop and accessibility shortcuts."},
        {"panelSectionTitle", "Panel"},
        {"displayModeTitle", "Display"},
        {"showDailyTotalTitle", QStringLiteral("Show today\u2019s total")},
        {"panelCaption", "Elapsed time is based on the latest server-confirmed timer. The icon changes when "
                         "an action is pending or the state needs reconciling."},
        {"accountSectionTitle", "Account"},
        {"signedInAsTitle", "Signed in as"},
        {"openAccountTitle", "Open account settings"},
        {"signOutTitle", "Sign out"},
        {"scopeSectionTitle", "Scope"},
        {"scopeText", "Team administration, on-behalf time, invoicing, profitability, and full reporting "
                      "remain in Quenvarel."},
        {"openFullTitle", "Open full Quenvarel"},
    };
    // Read by property name, as a QML view does. A missing or misspelled property yields an
    // invalid QVariant, whose empty string fails the comparison.
    for (const auto& [property, text] : texts) {
        EXPECT_EQ(settings.property(property).toString(), text) << property;
    }

    EXPECT_EQ(settings.property("shortcutOptions").toStringList(),
              (QStringList{"Off", "Ctrl+Alt+Super+T", "Ctrl+Alt+Super+S", "Ctrl+Alt+Super+R"}));
    EXPECT_EQ(settings.property("displayModeOptions").toStringList(),
              (QStringList{"Elapsed time", "Private status", "Icon only"}));

    const SettingsTabListModel& tabs = *settings.tabs();
    // The columns are looked up by role name, the way a QML delegate refers to them, so the test
    // does not depend on the role numbers.
    const QHash<int, QByteArray> roles = tabs.roleNames();
    QStringList shown;
    for (int row = 0; row < tabs.rowCount(); ++row) {
        const QModelIndex index = tabs.index(row);
        shown.append(tabs.data(index, roles.key("title")).toString() + u'/' +
                     tabs.data(index, roles.key("symbolName")).toString());
    }
    EXPECT_EQ(shown, (QStringList{"General/gearshape", "Shortcuts/command", "Panel/menubar.rectangle",
                                  "Account/person.crop.circle"}));
}

// The window is made to appear before anything is checked, so the defaults must also survive the
// work done on appearing: no registration is attempted successfully for "off", and no login entry
// is written.
TEST_F(SettingsViewModelTest, AFreshInstallationShowsTheDefaultsAndNoRedText) {
    SettingsViewModel& settings = makeModel();
    settings.appeared();
    EXPECT_FALSE(settings.launchAtLogin());
    EXPECT_FALSE(settings.hasLoginItemError());
    EXPECT_FALSE(settings.privacyMode());
    EXPECT_EQ(settings.startShortcutIndex(), 0);
    EXPECT_EQ(settings.stopShortcutIndex(), 0);
    EXPECT_EQ(settings.displayModeIndex(), 0);
    EXPECT_TRUE(settings.showDailyTotal());
    EXPECT_FALSE(settings.hasShortcutMessage());
    EXPECT_EQ(settings.shortcutMessage(), "");
    EXPECT_TRUE(backend().held().empty());
    EXPECT_FALSE(QFile::exists(entryPath())) << "nothing turns launch at login on by itself";
}

// One model serves all cases, so each change of the file must reach it while it lives. The case
// "iconsOnly" shows row 0 and then chooses row 0: the index does not change, yet "elapsedTime"
// must be written. A setter that returned early on an equal index would fail there.
TEST_F(SettingsViewModelTest, TheDisplayModeShowsTheStoredModeAndWritesExactlyTheChosenOne) {
    const struct {
        const char* stored; // nullptr: absent
        int shown;
        int chosen;
        const char* written;
    } cases[] = {
        {nullptr, 0, 2, "iconOnly"},
        {"elapsedTime", 0, 1, "privateStatus"},
        {"privateStatus", 1, 1, "privateStatus"},
        {"iconOnly", 2, 0, "elapsedTime"},
        // Not a mode: shows as elapsed time, and choosing that replaces the stored text.
        {"iconsOnly", 0, 0, "elapsedTime"},
        {"", 0, 0, "elapsedTime"},
        {"ElapsedTime", 0, 0, "elapsedTime"},
        {"privateStatus", 1, 7, "privateStatus"}, // out of range: nothing written
    };
    SettingsViewModel& settings = makeModel();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(absent)");
        clearPreferences();
        // An absent key and an empty text are separate cases: nullptr writes nothing, while "" is
        // stored as a value.
        if (c.stored) {
            writeRawPreference(kMenuBarDisplayModePreference, QString::fromUtf8(c.stored));
        }
        EXPECT_EQ(settings.displayModeIndex(), c.shown);
        settings.setProperty("displayModeIndex", c.chosen);
        EXPECT_EQ(Preferences::shared().menuBarDisplayModeRawValue(), c.written);
        // There are three modes, at rows 0 to 2. Choosing 7 over "privateStatus" leaves the text
        // as it was and the row at 1, the one shown before.
        EXPECT_EQ(settings.displayModeIndex(), c.chosen < 3 ? c.chosen : c.shown);
    }
}

// Each case changes the value twice, and both changes must be real ones for the signal counts to
// hold: privacyMode goes from its default false to true and back to false. The display mode is
// changed through the file, so a plain reload has to notify the model as well.
TEST_F(SettingsViewModelTest, TheDisplayPreferencesAreBoundBothWaysAndLive) {
    Preferences& preferences = Preferences::shared();
    const struct {
        const char* property;
        QVariant chosen;                      // written through the model
        std::function<QVariant()> read;       // the preference then
        QVariant stored;                      // what it should hold
        std::function<void()> writeElsewhere; // the label or another window writes
        QVariant afterwards;                  // what the model then shows
    } cases[] = {
        {"privacyMode", true, [&] { return QVariant(preferences.screenSharingPrivacy()); }, true,
         [&] { preferences.setScreenSharingPrivacy(false); }, false},
        {"showDailyTotal", false, [&] { return QVariant(preferences.menuBarShowDailyTotal()); }, false,
         [&] { preferences.setMenuBarShowDailyTotal(true); }, true},
        {"displayModeIndex", 2, [&] { return QVariant(preferences.menuBarDisplayModeRawValue()); },
         QStringLiteral("iconOnly"),
         [&] { writeRawPreference(kMenuBarDisplayModePreference, QStringLiteral("privateStatus")); }, 1},
    };
    SettingsViewModel& settings = makeModel();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.property);
        const QMetaProperty property =
            settings.metaObject()->property(settings.metaObject()->indexOfProperty(c.property));
        // The notify signal is found through the meta-object, so one loop serves every property.
        // The leading '2' is what Qt's SIGNAL() macro puts before a signature, and the string form
        // of QSignalSpy requires it.
        QSignalSpy changed(&settings, QByteArray('2' + property.notifySignal().methodSignature()));

        ASSERT_TRUE(settings.setProperty(c.property, c.chosen));
        EXPECT_EQ(c.read(), c.stored);
        EXPECT_EQ(settings.property(c.property), c.chosen);
        // Exactly one signal: the write through the model and the preference's own change notice
        // must not both be announced.
        EXPECT_EQ(changed.count(), 1);

        c.writeElsewhere();
        // No events are processed after the outside write, so the model has to follow it directly
        // and not from a queued call.
        EXPECT_EQ(settings.property(c.property), c.afterwards);
        EXPECT_EQ(changed.count(), 2);
    }
}

TEST_F(SettingsViewModelTest, ShortcutPicksWriteThroughTheManagerAndShowItsRefusalInRed) {
    using Pick = std::pair<ShortcutAction, ShortcutChoice>;
    const struct {
        const char* what;
        std::set<ShortcutChoice> takenElsewhere;
        std::vector<Pick> picks;
        QString message;
        std::vector<Held> held;
    } cases[] = {
        {"different combinations", {}, {{start, T}, {stop, S}}, {}, {{start, T}, {stop, S}}},
        {"the same for both", {}, {{start, S}, {stop, S}}, alreadyUsed(S), {{start, S}}},
        {"the same for both, then stop off", {}, {{start, S}, {stop, S}, {stop, off}}, {}, {{start, S}}},
        {"the same for both, then start off", {}, {{start, S}, {stop, S}, {start, off}}, {}, {{stop, S}}},
        {"held by another application", {T}, {{start, T}, {stop, R}}, alreadyUsed(T), {{stop, R}}},
        {"both refused: the stop's is named", {S, R}, {{start, S}, {stop, R}}, alreadyUsed(R), {}},
    };
    // In "the same for both, then start off", start takes S and stop is refused. Turning start off
    // frees S, and the saved stop choice must then be tried again, leaving {stop, S} and no
    // message. When both are refused, as with S and R, the message is the one for stop, R.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clearPreferences();
        SettingsViewModel& settings = makeModel();
        // Set after makeModel(), which creates a new backend with an empty set, and before the
        // first pick, which already attempts a registration.
        backend().takenElsewhere = c.takenElsewhere;
        QSignalSpy starts(&settings, &SettingsViewModel::startShortcutIndexChanged);
        ShortcutChoice startChoice = off;
        ShortcutChoice stopChoice = off;
        // Keeps the last pick for each action as the expected saved value. A refused pick counts
        // too: the picker and the preference hold what the user chose, and only the message tells
        // that it is not registered.
        for (const auto& [action, choice] : c.picks) {
            (action == start ? startChoice : stopChoice) = choice;
            settings.setProperty(action == start ? "startShortcutIndex" : "stopShortcutIndex",
                                 pickerIndex(choice));
        }
        // Saved, shown, registered and reported at once: the rebuild needs no further event.
        EXPECT_EQ(Preferences::shared().globalShortcutStart(), startChoice);
        EXPECT_EQ(Preferences::shared().globalShortcutStop(), stopChoice);
        EXPECT_EQ(settings.startShortcutIndex(), pickerIndex(startChoice));
        EXPECT_EQ(settings.stopShortcutIndex(), pickerIndex(stopChoice));
        EXPECT_EQ(settings.shortcutMessage(), c.message);
        EXPECT_EQ(settings.hasShortcutMessage(), !c.message.isEmpty());
        // A combination registered again without first being released would be refused by the
        // fake, so this also checks that repeated picks do not leave old registrations behind.
        EXPECT_EQ(backend().held(), c.held);
        // One signal for each start pick, refused or not, and none for stop picks. With start S,
        // stop S, start off, that makes two.
        EXPECT_EQ(starts.count(), std::count_if(c.picks.begin(), c.picks.end(),
                                                [](const Pick& pick) { return pick.first == start; }));
    }
}

TEST_F(SettingsViewModelTest, AConflictStaysUntilTheWindowAppearsAgainAfterTheOtherApplicationLetGo) {
    SettingsViewModel& settings = makeModel();
    backend().takenElsewhere = {T};
    settings.setStartShortcutIndex(pickerIndex(T));
    ASSERT_EQ(settings.shortcutMessage(), alreadyUsed(T));

    // Created after the conflict was reported, so it counts only what happens from here on.
    QSignalSpy messages(&settings, &SettingsViewModel::shortcutMessageChanged);
    backend().takenElsewhere.clear(); // the other application quits
    EXPECT_EQ(settings.shortcutMessage(), alreadyUsed(T)) << "nothing looks again by itself";
    EXPECT_TRUE(messages.isEmpty());

    // The saved choice was kept through the refusal, so appearing can try T again without a new
    // pick.
    settings.appeared();
    EXPECT_FALSE(settings.hasShortcutMessage());
    EXPECT_EQ(messages.count(), 1);
    EXPECT_EQ(backend().held(), (std::vector<Held>{{start, T}}));

    // And the other way: taken meanwhile, it shows on the next appearance; appearing again registers the
    // saved shortcuts once, never twice.
    settings.setStopShortcutIndex(pickerIndex(R));
    // R is registered for stop at this point. The refusal can show only because appearing releases
    // the shortcuts and claims them again, and the new claim of R finds it taken.
    backend().takenElsewhere = {R};
    settings.appeared();
    EXPECT_EQ(settings.shortcutMessage(), alreadyUsed(R));
    backend().takenElsewhere.clear();
    // The second call meets shortcuts that are already held. Claiming them without a release would
    // be refused as a duplicate and bring the message back.
    settings.appeared();
    settings.appeared();
    EXPECT_FALSE(settings.hasShortcutMessage());
    EXPECT_EQ(backend().held(), (std::vector<Held>{{start, T}, {stop, R}}));
}

TEST_F(SettingsViewModelTest, AppearingReadsTheLoginItemAgainBeforeRegisteringTheShortcuts) {
    // Saved before the model exists, as if chosen in an earlier run, so no pick in this test
    // causes the registration.
    writeRawPreference(kGlobalShortcutStartPreference, rawValue(S));
    SettingsViewModel& settings = makeModel();
    ASSERT_FALSE(settings.launchAtLogin());
    QStringList order;
    QObject::connect(&settings, &SettingsViewModel::launchAtLoginChanged,
                     [&] { order.append(settings.launchAtLogin() ? "login item on" : "login item off"); });
    // Installed after the model is built, so the list records only the attempts made from here on.
    backend().onRegister = [&] { order.append("register"); };

    // Turned on elsewhere (another instance of the settings, an editor): shown once the window appears.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(entryPath()).path()));
    QFile entry(entryPath());
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    // The text comes from the controller's own function, with the same program path that
    // makeModel() passes, so the file matches what the controller itself would write.
    entry.write(LoginItemController::entryText(QStringLiteral("/usr/bin/quenvarel")));
    entry.close();
    // The file is closed and complete, yet the toggle still shows off: the entry is read on
    // appearing, not watched.
    EXPECT_FALSE(settings.launchAtLogin());

    settings.appeared();
    // Comparing the whole list fixes the order and also the number of steps: one change of the
    // toggle, then one registration.
    EXPECT_EQ(order, (QStringList{"login item on", "register"}));
    EXPECT_TRUE(settings.launchAtLogin());
    EXPECT_EQ(backend().held(), (std::vector<Held>{{start, S}}));
}

TEST_F(SettingsViewModelTest, TheLoginToggleEndsOnWhatIsOnDiskWithTheSystemsWordsInRed) {
    SettingsViewModel& settings = makeModel();
    QSignalSpy toggle(&settings, &SettingsViewModel::launchAtLoginChanged);
    QSignalSpy errors(&settings, &SettingsViewModel::loginItemErrorChanged);

    // A directory where the entry belongs: turning on fails, and the toggle, moved on by the user, is
    // told to go back off.
    ASSERT_TRUE(QDir().mkpath(entryPath()));
    settings.setProperty("launchAtLogin", true);
    EXPECT_FALSE(settings.launchAtLogin());
    // The value was false before and is false after, but the signal must still come. The view's
    // switch has already moved itself, and without the signal it would stay on while nothing is on
    // disk.
    EXPECT_EQ(toggle.count(), 1);
    EXPECT_TRUE(settings.hasLoginItemError());
    // The system's wording for EISDIR, the error for treating a directory as a file to write.
    EXPECT_EQ(settings.loginItemError(), "Is a directory");
    EXPECT_EQ(errors.count(), 1);

    // Appearing keeps the words; the next change that succeeds takes them away.
    settings.appeared();
    EXPECT_EQ(settings.loginItemError(), "Is a directory");
    // Clears the obstacle only. The autostart directory above it stays, so the next attempt finds
    // its parent in place.
    ASSERT_TRUE(QDir(entryPath()).removeRecursively());
    settings.setProperty("launchAtLogin", true);
    EXPECT_TRUE(settings.launchAtLogin());
    EXPECT_TRUE(QFile::exists(entryPath()));
    // The second signal is the real change from off to on. The appearance in between added none,
    // because the state on disk had not changed.
    EXPECT_EQ(toggle.count(), 2);
    EXPECT_FALSE(settings.hasLoginItemError());
    EXPECT_EQ(settings.loginItemError(), "");
    // Two changes in all: the words appearing with the failure and going away with the success.
    EXPECT_EQ(errors.count(), 2);

    // Removed by hand: the toggle stays on until the window appears again.
    ASSERT_TRUE(QFile::remove(entryPath()));
    EXPECT_TRUE(settings.launchAtLogin());
    settings.appeared();
    EXPECT_FALSE(settings.launchAtLogin());
    EXPECT_EQ(toggle.count(), 3);
}

// No token is stored, so launching ends signed out. The model is built before the launch and has
// to follow the store from its first phase.
TEST_F(SettingsViewModelTest, SignedOutThereIsNoSignedInAsRowAndTheButtonsStillPress) {
    AppStore& store = makeStore();
    SettingsViewModel& settings = makeModel(store);
    runTask(store.launch());
    ASSERT_EQ(store.phase(), Phase::signedOut);
    EXPECT_FALSE(settings.isSignedIn());
    EXPECT_EQ(settings.signedInEmail(), "");
    // Nothing to open without a session or a day; the store says so by doing nothing.
    settings.openAccount();
    settings.openFull();
    EXPECT_TRUE(openedURLs().isEmpty());
}

TEST_F(SettingsViewModelTest, SignedInShowsTheSessionsEmailUntilSignOut) {
    storeSignedInToken();
    AppStore& store = makeStore();
    SettingsViewModel& settings = makeModel(store);
    // Watches from before the launch. Later only the presence of a signal is checked, not the
    // number, since loading an account may announce more than one change.
    QSignalSpy account(&settings, &SettingsViewModel::accountChanged);
    runTask(store.launch());
    ASSERT_EQ(store.phase(), Phase::ready);
    EXPECT_TRUE(settings.isSignedIn());
    EXPECT_EQ(settings.signedInEmail(), "ada@example.com");
    EXPECT_FALSE(account.isEmpty());

    settings.openAccount();
    settings.openFull();
    // The links come from the loaded day, account first and then the advanced entry, in the order
    // of the two presses. Both are opened exactly once.
    EXPECT_EQ(openedURLs(), (QList<QUrl>{store.today()->links.account, store.today()->links.advancedEntry}));

    // Forgets the signals of the sign-in, so the last check of the test can only be met by one
    // that came with the sign-out.
    account.clear();
    settings.signOut();
    // signOut() returns before the store has finished, so the event loop has to run until the
    // phase turns. Only then are the request and the emptied account checked.
    ASSERT_TRUE(spinUntil([&] { return store.phase() == Phase::signedOut; }));
    EXPECT_EQ(requestsTo("DELETE", kSessionPath).size(), 1);
    EXPECT_FALSE(settings.isSignedIn());
    EXPECT_EQ(settings.signedInEmail(), "");
    EXPECT_FALSE(account.isEmpty());
}
