/*
 * Presents the login item, the global shortcuts, the preferences and the account as values a
 * settings window can bind. Getters read straight from those four objects and setters write
 * straight to them, so no value is cached here, and the objects' change signals are passed on as
 * this model's own. Choices travel as positions in constant tables, and two helpers convert and
 * check them. appeared() is meant for each showing of the window, since the login entry and the
 * shortcuts can change outside the application. A separate list model serves the tabs from a table
 * of its own.
 */
#include "ui/settings_view_model.h"

#include "runtime/global_shortcut_manager.h"
#include "runtime/login_item_controller.h"
#include "runtime/preferences.h"
#include "store/app_store.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace quenvarel {
namespace {

// One row of the tab list. The pointers refer to string literals, which live as long as the
// program, so the table can be constexpr; data() makes the QStrings.
struct Tab {
    const char16_t* title;
    const char16_t* symbolName;
};

// The order here is the order of the tabs, and a tab's row is its position in this table.
// rowCount() takes its number from the table's size, so a tab added here is counted by itself.
constexpr std::array kTabs{
    Tab{u"General", u"gearshape"},
    Tab{u"Shortcuts", u"command"},
    Tab{u"Panel", u"menubar.rectangle"},
    Tab{u"Account", u"person.crop.circle"},
};

// The position of `value` in `values`; -1 when absent.
template <class Values, class Value>
int indexOf(const Values& values, Value value) {
    // Finds the first match, so a table should hold each value once. The third element gives 2; a
    // value that is not there gives -1, which inRange() refuses on the way back.
    const auto found = std::find(std::begin(values), std::end(values), value);
    return found == std::end(values) ? -1 : int(std::distance(std::begin(values), found));
}

template <class Values>
bool inRange(const Values& values, int index) {
    // Setters cast the index to size_t after this test, and a negative one would become a huge
    // position there. The size is cast to int to keep the comparison signed: with three values, 0
    // to 2 pass, while -1 and 3 do not.
    return index >= 0 && index < int(std::size(values));
}

QString labelOf(MenuBarDisplayMode mode) {
    switch (mode) {
    case MenuBarDisplayMode::elapsedTime:
        return QStringLiteral("Elapsed time");
    case MenuBarDisplayMode::privateStatus:
        return QStringLiteral("Private status");
    case MenuBarDisplayMode::iconOnly:
        return QStringLiteral("Icon only");
    }
    // A mode added to the enum needs its label above before it enters kMenuBarDisplayModes:
    // reaching this line is undefined behaviour in a release build.
    Q_UNREACHABLE();
    return {};
}

} // namespace

int SettingsTabListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat. Qt asks for the rows below an item by passing it as the parent, and a tab
    // has none.
    return parent.isValid() ? 0 : int(kTabs.size());
}

QVariant SettingsTabListModel::data(const QModelIndex& index, int role) const {
    // Refuses an invalid index, one from another model, one with a parent and one past the last
    // row, so the table access below stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const Tab& tab = kTabs[std::size_t(index.row())];
    switch (role) {
    case TitleRole:
    // The title also answers the standard display role, so a plain Qt view shows it without
    // knowing the custom ones.
    case Qt::DisplayRole:
        return QString::fromUtf16(tab.title);
    case SymbolNameRole:
        return QString::fromUtf16(tab.symbolName);
    default:
        return {};
    }
}

QHash<int, QByteArray> SettingsTabListModel::roleNames() const {
    // The names under which QML delegates read the roles. They replace Qt's default names, so a
    // delegate has no `display` here and must use `title`.
    return {{TitleRole, "title"}, {SymbolNameRole, "symbolName"}};
}

// All four objects are held by reference and must outlive the model. The connections join signal
// to signal, with no slot in between: a handler that calls a getter reads the source as it is at
// that moment.
SettingsViewModel::SettingsViewModel(AppStore& store, LoginItemController& loginItem,
                                     GlobalShortcutManager& shortcuts, Preferences& preferences,
                                     QObject* parent)
    : QObject(parent), m_store(store), m_loginItem(loginItem), m_shortcuts(shortcuts),
      m_preferences(preferences) {
    connect(&m_loginItem, &LoginItemController::isEnabledChanged, this,
            &SettingsViewModel::launchAtLoginChanged);
    connect(&m_loginItem, &LoginItemController::errorMessageChanged, this,
            &SettingsViewModel::loginItemErrorChanged);
    connect(&m_shortcuts, &GlobalShortcutManager::startChoiceChanged, this,
            &SettingsViewModel::startShortcutIndexChanged);
    connect(&m_shortcuts, &GlobalShortcutManager::stopChoiceChanged, this,
            &SettingsViewModel::stopShortcutIndexChanged);
    connect(&m_shortcuts, &GlobalShortcutManager::statusMessageChanged, this,
            &SettingsViewModel::shortcutMessageChanged);
    // Written here or anywhere else: every reader of a preference hears of it.
    connect(&m_preferences, &Preferences::screenSharingPrivacyChanged, this,
            &SettingsViewModel::privacyModeChanged);
    connect(&m_preferences, &Preferences::menuBarDisplayModeChanged, this,
            &SettingsViewModel::displayModeIndexChanged);
    connect(&m_preferences, &Preferences::menuBarShowDailyTotalChanged, this,
            &SettingsViewModel::showDailyTotalChanged);
    // The signed-in flag and the email both come from the session, so this one signal covers them.
    connect(&m_store, &AppStore::sessionChanged, this, &SettingsViewModel::accountChanged);
}

// Uses Preferences::shared() and leaves all the wiring to the other constructor, so each
// connection is made once.
SettingsViewModel::SettingsViewModel(AppStore& store, LoginItemController& loginItem,
                                     GlobalShortcutManager& shortcuts, QObject* parent)
    : SettingsViewModel(store, loginItem, shortcuts, Preferences::shared(), parent) {}

SettingsViewModel::~SettingsViewModel() = default;

QString SettingsViewModel::windowTitle() {
    return QStringLiteral("Quenvarel Settings");
}

bool SettingsViewModel::launchAtLogin() const {
    return m_loginItem.isEnabled();
}

void SettingsViewModel::setLaunchAtLogin(bool on) {
    // The outcome is judged by comparing the state before and after the call. Switching on from
    // off, a failure gives false and false, and the signal below goes out; a success gives false
    // and true, and the news is left to the controller's own signal.
    const bool before = m_loginItem.isEnabled();
    m_loginItem.setEnabled(on);
    // The toggle has moved under the user's hand: when the entry ended where it was, say so all the
    // same, so that the toggle goes back to it.
    if (m_loginItem.isEnabled() == before) {
        emit launchAtLoginChanged();
    }
}

bool SettingsViewModel::hasLoginItemError() const {
    // An empty message stands for no error, so the flag and the text cannot disagree.
    return !m_loginItem.errorMessage().isEmpty();
}

QString SettingsViewModel::loginItemError() const {
    return m_loginItem.errorMessage();
}

bool SettingsViewModel::privacyMode() const {
    return m_preferences.screenSharingPrivacy();
}

void SettingsViewModel::setPrivacyMode(bool on) {
    // Nothing is emitted here: the change is announced by Preferences, through the connection made
    // in the constructor.
    m_preferences.setScreenSharingPrivacy(on);
}

// The labels follow the order of kShortcutChoices, the same table the index getters and setters
// use, so a position in this list is the index they expect. Start and stop share the list.
QStringList SettingsViewModel::shortcutOptions() {
    QStringList options;
    for (const ShortcutChoice choice : kShortcutChoices) {
        options.append(label(choice));
    }
    return options;
}

int SettingsViewModel::startShortcutIndex() const {
    // Gives -1 when the manager's choice is not in the table, which a Qt Quick combo box shows as
    // no selection.
    return indexOf(kShortcutChoices, m_shortcuts.startChoice());
}

void SettingsViewModel::setStartShortcutIndex(int index) {
    // An index outside the table is ignored and the present choice stays, so the -1 of a combo box
    // without a selection does no harm.
    if (inRange(kShortcutChoices, index)) {
        m_shortcuts.setStartChoice(kShortcutChoices[std::size_t(index)]);
    }
}

int SettingsViewModel::stopShortcutIndex() const {
    return indexOf(kShortcutChoices, m_shortcuts.stopChoice());
}

void SettingsViewModel::setStopShortcutIndex(int index) {
    if (inRange(kShortcutChoices, index)) {
        m_shortcuts.setStopChoice(kShortcutChoices[std::size_t(index)]);
    }
}

bool SettingsViewModel::hasShortcutMessage() const {
    return !m_shortcuts.statusMessage().isEmpty();
}

QString SettingsViewModel::shortcutMessage() const {
    return m_shortcuts.statusMessage();
}

// Built in the order of kMenuBarDisplayModes, which displayModeIndex() and its setter use too: all
// three must keep to the one table.
QStringList SettingsViewModel::displayModeOptions() {
    QStringList options;
    for (const MenuBarDisplayMode mode : kMenuBarDisplayModes) {
        options.append(labelOf(mode));
    }
    return options;
}

int SettingsViewModel::displayModeIndex() const {
    return indexOf(kMenuBarDisplayModes, m_preferences.menuBarDisplayMode());
}

void SettingsViewModel::setDisplayModeIndex(int index) {
    if (inRange(kMenuBarDisplayModes, index)) {
        // The mode is passed on, not its position, so a new order of the table changes the indexes
        // but not what a choice means.
        m_preferences.setMenuBarDisplayMode(kMenuBarDisplayModes[std::size_t(index)]);
    }
}

bool SettingsViewModel::showDailyTotal() const {
    return m_preferences.menuBarShowDailyTotal();
}

void SettingsViewModel::setShowDailyTotal(bool shown) {
    m_preferences.setMenuBarShowDailyTotal(shown);
}

bool SettingsViewModel::isSignedIn() const {
    return m_store.session().has_value();
}

QString SettingsViewModel::signedInEmail() const {
    // Without a session there is no user to read, so the session is tested first and the email is
    // then empty.
    const auto& session = m_store.session();
    return session ? session->user.email : QString();
}

// The fixed texts of the window start here and run to openFullTitle(). They do not go through
// tr(), so they read the same in every locale.
QString SettingsViewModel::startupSectionTitle() {
    return QStringLiteral("Startup");
}

QString SettingsViewModel::launchAtLoginTitle() {
    return QStringLiteral("Launch Quenvarel when I log in");
}

QString SettingsViewModel::launchAtLoginCaption() {
    return QStringLiteral("Quenvarel never enables this without your consent. Turn it off here at any time.");
}

QString SettingsViewModel::privacySectionTitle() {
    return QStringLiteral("Privacy");
}

QString SettingsViewModel::privacyModeTitle() {
    return QStringLiteral("Hide work details while screen sharing");
}

QString SettingsViewModel::privacyModeCaption() {
    // Nothing in the code ties this list to what the panel hides, so the two must be changed
    // together.
    return QStringLiteral("Privacy mode hides client, project, task, note, search, pinned, and recent "
                          "details in panel surfaces.");
}

QString SettingsViewModel::noMonitoringText() {
    // This is a promise to the user: it has to be reworded before the application observes or
    // sends anything more.
    return QStringLiteral("Quenvarel doesn\u2019t monitor applications, documents, browsing, idle time, or "
                          "input. It only sends timer actions you choose.");
}

QString SettingsViewModel::idleDetectionCaption() {
    return QStringLiteral("Future idle detection may only suggest a correction. It cannot stop, rewrite, or "
                          "create time automatically.");
}

QString SettingsViewModel::shortcutsSectionTitle() {
    return QStringLiteral("Global shortcuts");
}

QString SettingsViewModel::startShortcutTitle() {
    return QStringLiteral("Start or switch");
}

QString SettingsViewModel::stopShortcutTitle() {
    return QStringLiteral("Stop timer");
}

QString SettingsViewModel::shortcutsCaption() {
    // Neither the default nor the three keys are taken from kShortcutChoices: a choice with other
    // keys would need this text changed by hand.
    return QStringLiteral("Shortcuts are off by default. Available choices use Control, Alt, and Super "
                          "together to avoid common desktop and accessibility shortcuts.");
}

QString SettingsViewModel::panelSectionTitle() {
    return QStringLiteral("Panel");
}

QString SettingsViewModel::displayModeTitle() {
    return QStringLiteral("Display");
}

QString SettingsViewModel::showDailyTotalTitle() {
    return QStringLiteral("Show today\u2019s total");
}

QString SettingsViewModel::panelCaption() {
    return QStringLiteral("Elapsed time is based on the latest server-confirmed timer. The icon changes when "
                          "an action is pending or the state needs reconciling.");
}

QString SettingsViewModel::accountSectionTitle() {
    return QStringLiteral("Account");
}

QString SettingsViewModel::signedInAsTitle() {
    return QStringLiteral("Signed in as");
}

QString SettingsViewModel::openAccountTitle() {
    return QStringLiteral("Open account settings");
}

QString SettingsViewModel::signOutTitle() {
    return QStringLiteral("Sign out");
}

QString SettingsViewModel::scopeSectionTitle() {
    return QStringLiteral("Scope");
}

QString SettingsViewModel::scopeText() {
    return QStringLiteral("Team administration, on-behalf time, invoicing, profitability, and full reporting "
                          "remain in Quenvarel.");
}

QString SettingsViewModel::openFullTitle() {
    return QStringLiteral("Open full Quenvarel");
}

// To be called at every showing, as the constructor refreshes neither the login entry nor the
// shortcuts. Whatever the two calls change reaches the view through the signals connected there,
// so nothing is emitted here.
void SettingsViewModel::appeared() {
    // The entry may have been removed by hand, and another application may have let a combination go
    // (or taken one) since the window last showed.
    m_loginItem.refreshStatus();
    // Under X11 the rebuild is over when this returns; a portal's answer arrives later by itself.
    [[maybe_unused]] auto rebuild = m_shortcuts.registerSavedShortcuts();
}

void SettingsViewModel::openAccount() {
    m_store.openAccount();
}

// The sign-out starts with the call and nothing is asked first, so a view that wants a
// confirmation must get it beforehand.
void SettingsViewModel::signOut() {
    // The sign-out runs on by itself (the store outlives it); the session it clears hides "Signed in as".
    [[maybe_unused]] auto task = m_store.signOut();
}

void SettingsViewModel::openFull() {
    // Only passes the press on: no state of this model changes.
    m_store.openAdvancedEntry();
}

} // namespace quenvarel
