/*
 * Keeps the per-user settings in a QSettings store and a typed snapshot of them in `m_values`,
 * which most getters answer from. A setter goes through `write()`, which stores the value, syncs
 * the file and calls `publish()`; `reload()` does the same without storing anything. `publish()`
 * reads a whole new snapshot and emits a signal for each field that differs from the old one. The
 * status item hint stays outside the snapshot and has no signal.
 */
#include "runtime/preferences.h"

#include <utility>

namespace quenvarel {

Preferences& Preferences::shared() {
    // Initialised once, on the first call. The object is never deleted, so references to it stay
    // valid even while other statics are destroyed at exit.
    static Preferences* const preferences = new Preferences();
    return *preferences;
}

// `read()` uses `m_settings`, so that member must stay declared before `m_values` in the class.
Preferences::Preferences(QObject* parent)
    // The native format is the INI syntax in Quenvarel.conf; IniFormat would name the file Quenvarel.ini.
    : QObject(parent), m_settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quenvarel"),
                                  QStringLiteral("Quenvarel")),
      m_values(read()) {}

Preferences::Values Preferences::read() const {
    return {
        m_settings.value(kMenuBarDisplayModePreference, rawValue(MenuBarDisplayMode::elapsedTime)).toString(),
        readBool(kMenuBarShowDailyTotalPreference, true),
        readBool(kScreenSharingPrivacyPreference, false),
        readChoice(kGlobalShortcutStartPreference),
        readChoice(kGlobalShortcutStopPreference),
        m_settings.value(kDeviceIdPreference).toString()};
}

void Preferences::write(const QString& key, const QVariant& value) {
    m_settings.setValue(key, value);
    // Syncing also merges what other processes wrote, so the publish that follows may announce
    // keys other than this one.
    m_settings.sync();
    publish();
}

void Preferences::publish() {
    // The new snapshot is in place before the first signal, so a slot that calls a getter sees the
    // new values. Storing an equal value emits nothing.
    const Values before = std::exchange(m_values, read());
    if (before.menuBarDisplayMode != m_values.menuBarDisplayMode) {
        emit menuBarDisplayModeChanged();
    }
    if (before.menuBarShowDailyTotal != m_values.menuBarShowDailyTotal) {
        emit menuBarShowDailyTotalChanged();
    }
    if (before.screenSharingPrivacy != m_values.screenSharingPrivacy) {
        emit screenSharingPrivacyChanged();
    }
    if (before.globalShortcutStart != m_values.globalShortcutStart) {
        emit globalShortcutStartChanged();
    }
    if (before.globalShortcutStop != m_values.globalShortcutStop) {
        emit globalShortcutStopChanged();
    }
    if (before.deviceId != m_values.deviceId) {
        emit deviceIdChanged();
    }
}

bool Preferences::readBool(const QString& key, bool fallback) const {
    const QVariant value = m_settings.value(key);
    if (!value.isValid()) {
        return fallback;
    }
    // The INI file keeps booleans as "true"/"false"; anything else is not a boolean.
    const QString text = value.toString();
    // A bool set in this process also converts to this text. The match is exact: "1" or "True"
    // gives the fallback.
    if (text == u"true") {
        return true;
    }
    if (text == u"false") {
        return false;
    }
    return fallback;
}

// Two different unrecognised texts both read as `disabled`, so going from one to the other emits
// no signal.
ShortcutChoice Preferences::readChoice(const QString& key) const {
    return shortcutChoiceFromRawValue(m_settings.value(key).toString()).value_or(ShortcutChoice::disabled);
}

QString Preferences::menuBarDisplayModeRawValue() const {
    return m_values.menuBarDisplayMode;
}

// Parsed on each call, since the snapshot keeps the raw text.
MenuBarDisplayMode Preferences::menuBarDisplayMode() const {
    return menuBarDisplayModeFromRawValue(m_values.menuBarDisplayMode);
}

void Preferences::setMenuBarDisplayModeRawValue(const QString& raw) {
    write(kMenuBarDisplayModePreference, raw);
}

bool Preferences::menuBarShowDailyTotal() const {
    return m_values.menuBarShowDailyTotal;
}

void Preferences::setMenuBarShowDailyTotal(bool shown) {
    write(kMenuBarShowDailyTotalPreference, shown);
}

bool Preferences::screenSharingPrivacy() const {
    return m_values.screenSharingPrivacy;
}

void Preferences::setScreenSharingPrivacy(bool on) {
    write(kScreenSharingPrivacyPreference, on);
}

ShortcutChoice Preferences::globalShortcutStart() const {
    return m_values.globalShortcutStart;
}

void Preferences::setGlobalShortcutStart(ShortcutChoice choice) {
    write(kGlobalShortcutStartPreference, rawValue(choice));
}

ShortcutChoice Preferences::globalShortcutStop() const {
    return m_values.globalShortcutStop;
}

void Preferences::setGlobalShortcutStop(ShortcutChoice choice) {
    write(kGlobalShortcutStopPreference, rawValue(choice));
}

QString Preferences::deviceId() const {
    return m_values.deviceId;
}

void Preferences::setDeviceId(const QString& text) {
    write(kDeviceIdPreference, text);
}

bool Preferences::statusItemHintShown() const {
    return readBool(kStatusItemHintShownPreference, false);
}

void Preferences::setStatusItemHintShown(bool shown) {
    // Bypasses `write()`, as no snapshot field or signal depends on this key.
    m_settings.setValue(kStatusItemHintShownPreference, shown);
    m_settings.sync();
}

void Preferences::reload() {
    m_settings.sync();
    publish();
}

} // namespace quenvarel
