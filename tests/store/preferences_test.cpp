// The per-user preferences: defaults, unrecognised values, and one notification per real change.

#include "preferences_file.h"
#include "runtime/preferences.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace quenvarel;

namespace {

// The Preferences object is shared by the whole process and outlives a test, so the fixture
// empties the settings file and reloads the object before and after each test. Otherwise a value
// set in one test would be read as a default in the next.
class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }

    // What an editor or an older version may have left in the file.
    static void writeRaw(const QString& key, const QVariant& value) {
        QSettings file(quenvarel::testing::preferencesFilePath(), QSettings::IniFormat);
        file.setValue(key, value);
        // sync() puts the value into the file now, so the reload that follows does not depend on
        // when QSettings would have written it by itself.
        file.sync();
        Preferences::shared().reload();
    }

    static void clear() {
        QSettings file(quenvarel::testing::preferencesFilePath(), QSettings::IniFormat);
        file.clear();
        file.sync();
        Preferences::shared().reload();
    }
};

} // namespace

TEST_F(PreferencesTest, AFreshInstallationReadsTheDefaults) {
    const Preferences& preferences = Preferences::shared();
    EXPECT_EQ(preferences.menuBarDisplayModeRawValue(), "elapsedTime");
    EXPECT_EQ(preferences.menuBarDisplayMode(), MenuBarDisplayMode::elapsedTime);
    EXPECT_TRUE(preferences.menuBarShowDailyTotal());
    EXPECT_FALSE(preferences.screenSharingPrivacy());
    EXPECT_EQ(preferences.globalShortcutStart(), ShortcutChoice::disabled);
    EXPECT_EQ(preferences.globalShortcutStop(), ShortcutChoice::disabled);
    EXPECT_TRUE(preferences.deviceId().isEmpty());
}

TEST_F(PreferencesTest, UnrecognisedValuesReadAsTheirDefaults) {
    // Near misses on purpose: the third value differs from a real choice only in its capital C, so
    // matching has to respect case.
    writeRaw(kMenuBarDisplayModePreference, QStringLiteral("iconsOnly"));
    writeRaw(kGlobalShortcutStartPreference, QStringLiteral("controlOptionCommandX"));
    writeRaw(kGlobalShortcutStopPreference, QStringLiteral("ControlOptionCommandS"));
    // The two flags have opposite defaults: "maybe" must still read as true and "1" as false, so
    // neither a blanket false nor a loose number-to-bool conversion would pass.
    writeRaw(kMenuBarShowDailyTotalPreference, QStringLiteral("maybe"));
    writeRaw(kScreenSharingPrivacyPreference, QStringLiteral("1"));

    const Preferences& preferences = Preferences::shared();
    EXPECT_EQ(preferences.menuBarDisplayModeRawValue(), "iconsOnly"); // kept as stored
    EXPECT_EQ(preferences.menuBarDisplayMode(), MenuBarDisplayMode::elapsedTime);
    EXPECT_EQ(preferences.globalShortcutStart(), ShortcutChoice::disabled);
    EXPECT_EQ(preferences.globalShortcutStop(), ShortcutChoice::disabled);
    EXPECT_TRUE(preferences.menuBarShowDailyTotal());
    EXPECT_FALSE(preferences.screenSharingPrivacy());
}

TEST_F(PreferencesTest, EveryReaderHearsOfAChangeOnceAndOfASameValueNever) {
    Preferences& preferences = Preferences::shared();
    // The spies attach after SetUp() has reloaded, so its signals are not counted.
    QSignalSpy mode(&preferences, &Preferences::menuBarDisplayModeChanged);
    QSignalSpy privacy(&preferences, &Preferences::screenSharingPrivacyChanged);
    QSignalSpy start(&preferences, &Preferences::globalShortcutStartChanged);

    preferences.setMenuBarDisplayMode(MenuBarDisplayMode::privateStatus);
    preferences.setMenuBarDisplayMode(MenuBarDisplayMode::privateStatus);
    preferences.setScreenSharingPrivacy(false); // already the default: stored, but nothing changed
    preferences.setScreenSharingPrivacy(true);
    preferences.setGlobalShortcutStart(ShortcutChoice::controlOptionCommandT);

    EXPECT_EQ(mode.count(), 1);
    EXPECT_EQ(privacy.count(), 1);
    EXPECT_EQ(start.count(), 1);
    // Read through a separate QSettings, so this checks the text that was stored and not the value
    // Preferences holds in memory.
    QSettings file(quenvarel::testing::preferencesFilePath(), QSettings::IniFormat);
    EXPECT_EQ(file.value(kMenuBarDisplayModePreference).toString(), "privateStatus");
    EXPECT_EQ(file.value(kGlobalShortcutStartPreference).toString(), "controlOptionCommandT");

    // No setter is called here: reload() itself has to notice that privateStatus became iconOnly,
    // which takes the count from 1 to 2.
    writeRaw(kMenuBarDisplayModePreference, QStringLiteral("iconOnly")); // written elsewhere, then read
    EXPECT_EQ(mode.count(), 2);
    EXPECT_EQ(preferences.menuBarDisplayMode(), MenuBarDisplayMode::iconOnly);
}
