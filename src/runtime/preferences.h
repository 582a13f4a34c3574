#pragma once

// The per-user preferences (~/.config/Quenvarel/Quenvarel.conf): one object for the whole process, so
// that a change made anywhere reaches every reader at once.

#include "runtime/menu_bar_display_mode.h"
#include "runtime/shortcut_choice.h"

#include <QObject>
#include <QSettings>

namespace quenvarel {

inline const QString kMenuBarDisplayModePreference = QStringLiteral("menu-bar-display-mode");
inline const QString kMenuBarShowDailyTotalPreference = QStringLiteral("menu-bar-show-daily-total");
inline const QString kScreenSharingPrivacyPreference = QStringLiteral("screen-sharing-privacy");
inline const QString kGlobalShortcutStartPreference = QStringLiteral("global-shortcut-start");
inline const QString kGlobalShortcutStopPreference = QStringLiteral("global-shortcut-stop");
inline const QString kDeviceIdPreference = QStringLiteral("device-id");
// Not a setting: that the main window has once said how to get the status item into a panel without one.
inline const QString kStatusItemHintShownPreference = QStringLiteral("status-item-hint-shown");

class Preferences : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString menuBarDisplayMode READ menuBarDisplayModeRawValue WRITE setMenuBarDisplayModeRawValue
                   NOTIFY menuBarDisplayModeChanged)
    Q_PROPERTY(bool menuBarShowDailyTotal READ menuBarShowDailyTotal WRITE setMenuBarShowDailyTotal NOTIFY
                   menuBarShowDailyTotalChanged)
    Q_PROPERTY(bool screenSharingPrivacy READ screenSharingPrivacy WRITE setScreenSharingPrivacy NOTIFY
                   screenSharingPrivacyChanged)

public:
    // The process's preferences, made on first use and kept until the process ends.
    static Preferences& shared();

    // "menu-bar-display-mode": the stored text as it is (default "elapsedTime"), and the mode it selects
    // (a text that names no mode selects elapsed time).
    QString menuBarDisplayModeRawValue() const;
    MenuBarDisplayMode menuBarDisplayMode() const;
    void setMenuBarDisplayModeRawValue(const QString& raw);
    void setMenuBarDisplayMode(MenuBarDisplayMode mode) { setMenuBarDisplayModeRawValue(rawValue(mode)); }

    // "menu-bar-show-daily-total", default true.
    bool menuBarShowDailyTotal() const;
    void setMenuBarShowDailyTotal(bool shown);

    // "screen-sharing-privacy", default false.
    bool screenSharingPrivacy() const;
    void setScreenSharingPrivacy(bool on);

    // "global-shortcut-start" and "global-shortcut-stop": `disabled` when absent or unrecognised.
    ShortcutChoice globalShortcutStart() const;
    void setGlobalShortcutStart(ShortcutChoice choice);
    ShortcutChoice globalShortcutStop() const;
    void setGlobalShortcutStop(ShortcutChoice choice);

    // "device-id", as stored (empty when absent).
    QString deviceId() const;
    void setDeviceId(const QString& text);

    // "status-item-hint-shown", default false.
    bool statusItemHintShown() const;
    void setStatusItemHintShown(bool shown);

    // Reads what another process or an editor may have written to the file since.
    void reload();

signals:
    void menuBarDisplayModeChanged();
    void menuBarShowDailyTotalChanged();
    void screenSharingPrivacyChanged();
    void globalShortcutStartChanged();
    void globalShortcutStopChanged();
    void deviceIdChanged();

private:
    explicit Preferences(QObject* parent = nullptr);

    // The values as last read or written, so a reload can tell what changed.
    struct Values {
        QString menuBarDisplayMode;
        bool menuBarShowDailyTotal = true;
        bool screenSharingPrivacy = false;
        ShortcutChoice globalShortcutStart = ShortcutChoice::disabled;
        ShortcutChoice globalShortcutStop = ShortcutChoice::disabled;
        QString deviceId;
    };

    Values read() const;
    void write(const QString& key, const QVariant& value);
    // Takes the values as they now are and tells every reader of one that changed.
    void publish();
    bool readBool(const QString& key, bool fallback) const;
    ShortcutChoice readChoice(const QString& key) const;

    mutable QSettings m_settings;
    Values m_values;
};

} // namespace quenvarel
