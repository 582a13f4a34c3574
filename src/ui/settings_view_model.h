#pragma once

// The settings window: four tabs (General, Shortcuts, Panel, Account) over the launch-at-login
// controller, the shortcut manager, the three display preferences and the store's account. It keeps no
// state of its own: every control reads its owner and writes through at once, so the status item and
// the panel change while the window is open, and reopening the window shows what is saved.

#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <QStringList>

namespace quenvarel {

class AppStore;
class GlobalShortcutManager;
class LoginItemController;
class Preferences;

// The window's tabs, in order, for the tab bar.
class SettingsTabListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { TitleRole = Qt::UserRole + 1, SymbolNameRole };

    using QAbstractListModel::QAbstractListModel;

    // title: "General", "Shortcuts", "Panel", "Account"; symbolName: the symbol's identifier.
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

class SettingsViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString windowTitle READ windowTitle CONSTANT)
    Q_PROPERTY(quenvarel::SettingsTabListModel* tabs READ tabs CONSTANT)

    // General: startup.
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(bool hasLoginItemError READ hasLoginItemError NOTIFY loginItemErrorChanged)
    Q_PROPERTY(QString loginItemError READ loginItemError NOTIFY loginItemErrorChanged)
    // General: privacy.
    Q_PROPERTY(bool privacyMode READ privacyMode WRITE setPrivacyMode NOTIFY privacyModeChanged)

    // Shortcuts.
    Q_PROPERTY(QStringList shortcutOptions READ shortcutOptions CONSTANT)
    Q_PROPERTY(int startShortcutIndex READ startShortcutIndex WRITE setStartShortcutIndex NOTIFY
                   startShortcutIndexChanged)
    Q_PROPERTY(int stopShortcutIndex READ stopShortcutIndex WRITE setStopShortcutIndex NOTIFY
                   stopShortcutIndexChanged)
    Q_PROPERTY(bool hasShortcutMessage READ hasShortcutMessage NOTIFY shortcutMessageChanged)
    Q_PROPERTY(QString shortcutMessage READ shortcutMessage NOTIFY shortcutMessageChanged)

    // Panel.
    Q_PROPERTY(QStringList displayModeOptions READ displayModeOptions CONSTANT)
    Q_PROPERTY(
        int displayModeIndex READ displayModeIndex WRITE setDisplayModeIndex NOTIFY displayModeIndexChanged)
    Q_PROPERTY(bool showDailyTotal READ showDailyTotal WRITE setShowDailyTotal NOTIFY showDailyTotalChanged)

    // Account.
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY accountChanged)
    Q_PROPERTY(QString signedInEmail READ signedInEmail NOTIFY accountChanged)

    // Fixed texts, by tab and section.
    Q_PROPERTY(QString startupSectionTitle READ startupSectionTitle CONSTANT)
    Q_PROPERTY(QString launchAtLoginTitle READ launchAtLoginTitle CONSTANT)
    Q_PROPERTY(QString launchAtLoginCaption READ launchAtLoginCaption CONSTANT)
    Q_PROPERTY(QString privacySectionTitle READ privacySectionTitle CONSTANT)
    Q_PROPERTY(QString privacyModeTitle READ privacyModeTitle CONSTANT)
    Q_PROPERTY(QString privacyModeCaption READ privacyModeCaption CONSTANT)
    Q_PROPERTY(QString noMonitoringText READ noMonitoringText CONSTANT)
    Q_PROPERTY(QString idleDetectionCaption READ idleDetectionCaption CONSTANT)
    Q_PROPERTY(QString shortcutsSectionTitle READ shortcutsSectionTitle CONSTANT)
    Q_PROPERTY(QString startShortcutTitle READ startShortcutTitle CONSTANT)
    Q_PROPERTY(QString stopShortcutTitle READ stopShortcutTitle CONSTANT)
    Q_PROPERTY(QString shortcutsCaption READ shortcutsCaption CONSTANT)
    Q_PROPERTY(QString panelSectionTitle READ panelSectionTitle CONSTANT)
    Q_PROPERTY(QString displayModeTitle READ displayModeTitle CONSTANT)
    Q_PROPERTY(QString showDailyTotalTitle READ showDailyTotalTitle CONSTANT)
    Q_PROPERTY(QString panelCaption READ panelCaption CONSTANT)
    Q_PROPERTY(QString accountSectionTitle READ accountSectionTitle CONSTANT)
    Q_PROPERTY(QString signedInAsTitle READ signedInAsTitle CONSTANT)
    Q_PROPERTY(QString openAccountTitle READ openAccountTitle CONSTANT)
    Q_PROPERTY(QString signOutTitle READ signOutTitle CONSTANT)
    Q_PROPERTY(QString scopeSectionTitle READ scopeSectionTitle CONSTANT)
    Q_PROPERTY(QString scopeText READ scopeText CONSTANT)
    Q_PROPERTY(QString openFullTitle READ openFullTitle CONSTANT)

public:
    // Reads and writes through `store`, `loginItem`, `shortcuts` and `preferences`, which must all outlive
    // the model.
    SettingsViewModel(AppStore& store, LoginItemController& loginItem, GlobalShortcutManager& shortcuts,
                      Preferences& preferences, QObject* parent = nullptr);
    // Over the process's preferences.
    SettingsViewModel(AppStore& store, LoginItemController& loginItem, GlobalShortcutManager& shortcuts,
                      QObject* parent = nullptr);
    ~SettingsViewModel() override;

    // "Quenvarel Settings".
    static QString windowTitle();
    SettingsTabListModel* tabs() { return &m_tabs; }

    // Whether the session starts the app at login, as the controller last read it. Writing asks the
    // controller to turn it on or off; the toggle then shows what is really there, which may not be what
    // was asked, so the change is told after every write.
    bool launchAtLogin() const;
    void setLaunchAtLogin(bool on);
    // The system's words for the last failed change, shown in red under the toggle; empty when none.
    bool hasLoginItemError() const;
    QString loginItemError() const;

    // "Hide work details while screen sharing": the panel's privacy mode, written through at once.
    bool privacyMode() const;
    void setPrivacyMode(bool on);

    // The pickers' options, every combination in choice order: "Off", "Ctrl+Alt+Super+T",
    // "Ctrl+Alt+Super+S", "Ctrl+Alt+Super+R".
    static QStringList shortcutOptions();
    // The saved choices' rows in `shortcutOptions`. Writing one saves it through the manager, which
    // registers both shortcuts again at once; an index out of range does nothing.
    int startShortcutIndex() const;
    void setStartShortcutIndex(int index);
    int stopShortcutIndex() const;
    void setStopShortcutIndex(int index);
    // The manager's last refusal ("Ctrl+Alt+Super+S is already used by another app or shortcut."), shown
    // in red under the pickers; empty when none.
    bool hasShortcutMessage() const;
    QString shortcutMessage() const;

    // "Elapsed time", "Private status", "Icon only".
    static QStringList displayModeOptions();
    // The stored display mode's row in `displayModeOptions` (a text that names no mode shows as "Elapsed
    // time"). Writing stores that mode's raw value, even when the row shown was already that one (an
    // unrecognised text is then replaced); an index out of range does nothing.
    int displayModeIndex() const;
    void setDisplayModeIndex(int index);
    // "Show today’s total" in the panel's header.
    bool showDailyTotal() const;
    void setShowDailyTotal(bool shown);

    // "Signed in as" shows only while the store holds a session, with its user's email.
    bool isSignedIn() const;
    QString signedInEmail() const;

    static QString startupSectionTitle();
    static QString launchAtLoginTitle();
    static QString launchAtLoginCaption();
    static QString privacySectionTitle();
    static QString privacyModeTitle();
    static QString privacyModeCaption();
    static QString noMonitoringText();
    static QString idleDetectionCaption();
    static QString shortcutsSectionTitle();
    static QString startShortcutTitle();
    static QString stopShortcutTitle();
    static QString shortcutsCaption();
    static QString panelSectionTitle();
    static QString displayModeTitle();
    static QString showDailyTotalTitle();
    static QString panelCaption();
    static QString accountSectionTitle();
    static QString signedInAsTitle();
    static QString openAccountTitle();
    static QString signOutTitle();
    static QString scopeSectionTitle();
    static QString scopeText();
    static QString openFullTitle();

    // The window's content has been shown (every time): reads the launch-at-login entry again, then
    // registers the saved shortcuts again, which also recomputes the red message (a combination another
    // application has let go of since no longer shows as taken).
    Q_INVOKABLE void appeared();
    // The account buttons, shown and pressable signed in or not; the store decides what each does.
    // "Open account settings": the account page in the browser.
    Q_INVOKABLE void openAccount();
    // "Sign out": starts the sign-out and returns at once.
    Q_INVOKABLE void signOut();
    // "Open full Quenvarel": the web application's entry page in the browser.
    Q_INVOKABLE void openFull();

signals:
    void launchAtLoginChanged();
    void loginItemErrorChanged();
    void privacyModeChanged();
    void startShortcutIndexChanged();
    void stopShortcutIndexChanged();
    void shortcutMessageChanged();
    void displayModeIndexChanged();
    void showDailyTotalChanged();
    void accountChanged();

private:
    AppStore& m_store;
    LoginItemController& m_loginItem;
    GlobalShortcutManager& m_shortcuts;
    Preferences& m_preferences;
    SettingsTabListModel m_tabs;
};

} // namespace quenvarel
