/*
 * Turns the store's day, phase, connection and alert into what the timer panel draws, and passes
 * the panel's presses back to the store. Store and preference signals lead to `update`, which
 * refills the three work lists and then the value groups the view reads; clock ticks refresh just
 * the header and elapsed time. `TimerControlWorkRows` flattens the lists into one model of
 * headers, placeholders and work, choosing between search results and the other sections. Typed
 * text passes through a debounce before it reaches the store's search. Presses are checked against
 * the body and actions `update` last computed.
 */
#include "ui/timer_control_view_model.h"

#include "records/text_format.h"
#include "runtime/preferences.h"
#include "store/app_store.h"
#include "store/menu_bar_status.h"
#include "store/search_text.h"
#include "ui/sheet_models.h"

namespace quenvarel {
namespace {

using Section = WorkPickerRows::Section;

// Assigns and tells whether anything changed.
template <class T>
bool assign(T& field, T value) {
    // Equal values leave the field untouched, and the false returned is what keeps callers from
    // emitting a change signal. A group compared here must therefore hold every value its signal
    // speaks for.
    if (field == value) {
        return false;
    }
    field = std::move(value);
    return true;
}

} // namespace

TimerControlWorkList::TimerControlWorkList(WorkPickerRows::Section section, QObject* parent)
    : WorkChoiceRows(parent), m_section(section) {}

QString TimerControlWorkList::sectionKey() const {
    return WorkPickerRows::sectionKey(m_section);
}

QString TimerControlWorkList::title() const {
    return WorkPickerRows::sectionTitle(m_section);
}

// Capitals are for the drawn header alone; `TimerControlWorkRows::data` gives `title()` as the
// header's accessible name, so assistive technology gets the text as written.
QString TimerControlWorkList::headerText() const {
    return title().toUpper();
}

QString TimerControlWorkList::emptyText() const {
    // The search results show only during a search, the others only outside one.
    if (m_section == Section::search) {
        return QStringLiteral("No permitted work found");
    }
    // Builds the text from the section's own title: a section titled "Pinned" reads "No pinned
    // work".
    return QStringLiteral("No ") + title().toLower() + QStringLiteral(" work");
}

// Collects the roles whose text, symbol or state depends on a changed field, so a start that
// merely disables the rows does not make a view read titles again. A presentation equal to the
// current one tells nobody.
void TimerControlWorkList::setPresentation(const Presentation& presentation) {
    QList<int> roles;
    if (presentation.privacy != m_presentation.privacy) {
        roles << TitleRole << DetailRole << AccessibleNameRole;
    }
    if (presentation.timerRuns != m_presentation.timerRuns) {
        roles << SymbolNameRole;
    }
    if (presentation.rowsEnabled != m_presentation.rowsEnabled) {
        roles << RowEnabledRole;
    }
    // Stored before the signal, because `TimerControlWorkRows::update` runs inside `dataChanged`
    // and has views read these rows straight away.
    m_presentation = presentation;
    // With no rows there is no valid index range to report. The new presentation is kept all the
    // same and applies to rows that arrive later.
    if (!roles.isEmpty() && rowCount() > 0) {
        emit dataChanged(index(0), index(rowCount() - 1), roles);
    }
}

QVariant TimerControlWorkList::data(const QModelIndex& index, int role) const {
    const WorkChoice* row = choiceAt(index);
    if (!row) {
        return {};
    }
    const WorkChoice& choice = *row;
    // Privacy replaces the texts here, at the point of reading, so the names never leave the model
    // through the title, detail or accessible roles. Row 2 of the pinned list then gives "Pinned
    // work 3" and "Details hidden".
    const bool privacy = m_presentation.privacy;
    // "Pinned work 3": the section's title as written, then the row's place counted from 1.
    const QString shownTitle =
        privacy ? title() + QStringLiteral(" work %1").arg(index.row() + 1) : choice.projectName;
    const QString shownDetail = privacy ? QStringLiteral("Details hidden") : choice.taskName;
    switch (role) {
    // The identity stays real under privacy: `startWork` looks the pressed row up by it, so hidden
    // rows can still be started.
    case IdentityRole:
        return choice.identity;
    case TitleRole:
    case Qt::DisplayRole:
        return shownTitle;
    case DetailRole:
        return shownDetail;
    case SymbolNameRole:
        return m_presentation.timerRuns ? QStringLiteral("arrow.triangle.2.circlepath")
                                        : QStringLiteral("play.fill");
    case RowEnabledRole:
        return m_presentation.rowsEnabled;
    case AccessibleNameRole:
        return shownTitle + QStringLiteral(", ") + shownDetail;
    default:
        return {};
    }
}

QHash<int, QByteArray> TimerControlWorkList::roleNames() const {
    return {{IdentityRole, "identity"},     {TitleRole, "title"},
            {DetailRole, "detail"},         {SymbolNameRole, "symbolName"},
            {RowEnabledRole, "rowEnabled"}, {AccessibleNameRole, "accessibleName"}};
}

TimerControlWorkRows::TimerControlWorkRows(QList<TimerControlWorkList*> outsideSearch,
                                           TimerControlWorkList* search, QObject* parent)
    : QAbstractListModel(parent), m_outsideSearch(std::move(outsideSearch)), m_search(search) {
    // These two signals are the ones that rebuild the rows. A list that announced a change by
    // inserting or removing rows instead would leave `m_rows` pointing at old positions.
    for (TimerControlWorkList* list : m_outsideSearch + QList<TimerControlWorkList*>{m_search}) {
        connect(list, &QAbstractItemModel::modelReset, this, &TimerControlWorkRows::update);
        connect(list, &QAbstractItemModel::dataChanged, this, &TimerControlWorkRows::update);
    }
    m_rows = buildRows();
}

void TimerControlWorkRows::setSearchActive(bool searchActive) {
    if (assign(m_searchActive, searchActive)) {
        update();
    }
}

// Lays out each shown section as a header followed by its work rows, or by one placeholder when it
// has none. With two pinned choices and no recent ones that is five rows: header, work 0, work 1,
// header, empty. Rows hold a list and a position, not the texts, so `data` reads whatever the list
// holds at that moment.
std::vector<TimerControlWorkRows::Row> TimerControlWorkRows::buildRows() const {
    std::vector<Row> rows;
    const QList<TimerControlWorkList*> shown =
        m_searchActive ? QList<TimerControlWorkList*>{m_search} : m_outsideSearch;
    for (const TimerControlWorkList* list : shown) {
        rows.push_back({Kind::header, list});
        if (list->rowCount() == 0) {
            rows.push_back({Kind::empty, list});
        }
        for (int index = 0; index < list->rowCount(); ++index) {
            rows.push_back({Kind::work, list, index});
        }
    }
    return rows;
}

// Replaces the one stretch of rows that differs, found by matching from the front and then from
// the back, so a view keeps the rows around it. A third pinned choice added to header, work 0,
// work 1, header, empty matches 3 rows in front and 2 at the end: nothing is removed (5 - 3 - 2)
// and one row is inserted at 3 (6 - 3 - 2).
void TimerControlWorkRows::update() {
    std::vector<Row> next = buildRows();
    const auto size = [](const std::vector<Row>& rows) { return static_cast<int>(rows.size()); };
    int same = 0;
    while (same < size(m_rows) && same < size(next) && m_rows[same] == next[same]) {
        ++same;
    }
    int sameAtEnd = 0;
    // Stops short of the rows already matched from the front. When both layouts are equal, `same`
    // covers them all and this loop must count none; otherwise rows would be counted twice and the
    // indexing would run past the start.
    while (sameAtEnd < size(m_rows) - same && sameAtEnd < size(next) - same &&
           m_rows[size(m_rows) - 1 - sameAtEnd] == next[size(next) - 1 - sameAtEnd]) {
        ++sameAtEnd;
    }
    if (const int removed = size(m_rows) - same - sameAtEnd; removed > 0) {
        beginRemoveRows({}, same, same + removed - 1);
        // The rows change strictly between the begin and end calls, as Qt's models require; a view
        // that asks for the row count after either signal must find it matching what was
        // announced.
        m_rows.erase(m_rows.begin() + same, m_rows.begin() + same + removed);
        endRemoveRows();
    }
    // After the removal the common tail starts at `same`, so the new rows go in there. Turning
    // search on with nothing found, from two empty sections, removes 4 rows and then inserts 2 at
    // row 0.
    if (const int inserted = size(next) - same - sameAtEnd; inserted > 0) {
        beginInsertRows({}, same, same + inserted - 1);
        m_rows.insert(m_rows.begin() + same, next.begin() + same, next.begin() + same + inserted);
        endInsertRows();
    }
    // The rows kept may read differently now (a list replaced, privacy, the symbols).
    if (!m_rows.empty()) {
        emit dataChanged(index(0), index(size(m_rows) - 1));
    }
}

int TimerControlWorkRows::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant TimerControlWorkRows::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const Row& row = m_rows[static_cast<std::size_t>(index.row())];
    if (role == KindRole) {
        switch (row.kind) {
        case Kind::header:
            return QStringLiteral("header");
        case Kind::empty:
            return QStringLiteral("empty");
        case Kind::work:
            return QStringLiteral("work");
        }
    }
    if (role == SectionKeyRole) {
        return row.list->sectionKey();
    }
    if (row.kind == Kind::work) {
        // The two models number their roles separately, so a role must be translated before it is
        // passed on. A role missing from this table gives an empty value for work rows.
        static const QHash<int, int> listRoles = {
            {TitleRole, TimerControlWorkList::TitleRole},
            {DetailRole, TimerControlWorkList::DetailRole},
            {SymbolNameRole, TimerControlWorkList::SymbolNameRole},
            {RowEnabledRole, TimerControlWorkList::RowEnabledRole},
            {IdentityRole, TimerControlWorkList::IdentityRole},
            {AccessibleNameRole, TimerControlWorkList::AccessibleNameRole}};
        const auto listRole = listRoles.constFind(role);
        // Read through the list's own index: a position the list no longer has gives an invalid
        // index, and so an empty value rather than a read beyond its rows.
        return listRole == listRoles.cend() ? QVariant() : row.list->index(row.index).data(*listRole);
    }
    switch (role) {
    case TitleRole:
        return row.kind == Kind::header ? row.list->headerText() : row.list->emptyText();
    case AccessibleNameRole:
        return row.kind == Kind::header ? row.list->title() : row.list->emptyText();
    case RowEnabledRole:
        return true;
    // Headers and placeholders have none of these, but answer with a string so that a delegate
    // shared by the three kinds can bind the roles as text.
    case DetailRole:
    case SymbolNameRole:
    case IdentityRole:
        return QString();
    default:
        return {};
    }
}

QHash<int, QByteArray> TimerControlWorkRows::roleNames() const {
    return {{KindRole, "kind"},         {SectionKeyRole, "sectionKey"},        {TitleRole, "title"},
            {DetailRole, "detail"},     {SymbolNameRole, "symbolName"},        {RowEnabledRole, "rowEnabled"},
            {IdentityRole, "identity"}, {AccessibleNameRole, "accessibleName"}};
}

// The lists must be declared before `m_workRows`, whose constructor already counts their rows;
// members are built in order of declaration, whatever the order written here. Without a `clock`
// the model makes its own.
TimerControlViewModel::TimerControlViewModel(AppStore& store, bool focusSearch,
                                             std::unique_ptr<OneSecondClock> clock,
                                             std::unique_ptr<WakeUpTimer> debounceTimer,
                                             std::unique_ptr<WakeUpTimer> pressGuardTimer, QObject* parent)
    : QObject(parent), m_store(store), m_focusSearch(focusSearch),
      m_clock(clock ? std::move(clock) : std::make_unique<OneSecondClock>()),
      m_debounce(Debounce::kSearchQuietPeriod, std::move(debounceTimer)),
      m_pressGuard(std::move(pressGuardTimer)), m_pinned(Section::pinned, this),
      m_recent(Section::recent, this), m_searchResults(Section::search, this),
      m_workRows({&m_pinned, &m_recent}, &m_searchResults, this) {
    // The header reads what the status is derived from; the rest reads less, but one pass over a few
    // values costs nothing next to redrawing what changed, and only that is told.
    for (const auto changed : {&AppStore::tokenChanged, &AppStore::phaseChanged, &AppStore::isMutatingChanged,
                               &AppStore::todayChanged, &AppStore::pendingStopChanged,
                               &AppStore::lastConfirmedAtChanged, &AppStore::serverClockChanged}) {
        // The loop needs signals of one and the same type; one with different parameters has to be
        // connected on its own.
        connect(&m_store, changed, this, &TimerControlViewModel::update);
    }
    connect(&m_store.network(), &Reachability::isOnlineChanged, this, &TimerControlViewModel::update);
    connect(&m_store, &AppStore::alertMessageChanged, this, &TimerControlViewModel::alertChanged);
    // An open panel follows the settings at once.
    Preferences& preferences = Preferences::shared();
    connect(&preferences, &Preferences::screenSharingPrivacyChanged, this, &TimerControlViewModel::update);
    connect(&preferences, &Preferences::menuBarShowDailyTotalChanged, this, &TimerControlViewModel::update);
    connect(m_clock.get(), &OneSecondClock::ticked, this, &TimerControlViewModel::updateHeader);
    connect(&m_debounce, &Debounce::settled, this, &TimerControlViewModel::searchSettled);
    // Connected after `update` on the same signal, and Qt calls slots in order of connection: the
    // body has already changed when `browserWaitChanged` is emitted.
    connect(&m_store, &AppStore::phaseChanged, this, &TimerControlViewModel::updateBrowserWait);
    connect(&m_store.webAuthentication(), &WebAuthenticationService::waitingChanged, this,
            &TimerControlViewModel::updateBrowserWait);
    // Nothing can be connected to this object yet, so these calls just fill in the first values; a
    // view reads them when it binds.
    updateBrowserWait();
    update();
}

TimerControlViewModel::~TimerControlViewModel() = default;

// Ties the clock and the search to being seen: hiding stops both, and a text still waiting in the
// debounce is dropped rather than sent. The text itself stays in `m_query` for the next showing.
void TimerControlViewModel::setVisible(bool visible) {
    if (visible == m_visible) {
        return;
    }
    m_visible = visible;
    emit visibleChanged();
    m_clock->setActive(visible);
    if (!visible) {
        m_debounce.cancel();
        return;
    }
    // Each showing sends the text the field holds, an empty one included: the store's search then
    // follows this view's, whatever another view searched meanwhile.
    m_debounce.restart();
    if (m_focusSearch) {
        requestSearchFocus();
    }
}

QString TimerControlViewModel::noTimerHeaderText() {
    return QStringLiteral("No server timer is running");
}

QString TimerControlViewModel::dailyTotalTitle() {
    return QStringLiteral("TODAY");
}

QString TimerControlViewModel::signInMessage() {
    return QStringLiteral("Sign in to confirm and control your server timer from the panel.");
}

QString TimerControlViewModel::signInTitle() {
    return QStringLiteral("Sign in to Quenvarel");
}

QString TimerControlViewModel::progressText() const {
    return m_waitingForBrowser ? waitingForBrowserText() : reconcilingText();
}

QString TimerControlViewModel::reconcilingText() {
    return QStringLiteral("Reconciling with Quenvarel\u2026");
}

QString TimerControlViewModel::waitingForBrowserText() {
    return QStringLiteral("Waiting for you to sign in with your browser\u2026");
}

QString TimerControlViewModel::openSignInPageAgainTitle() {
    return QStringLiteral("Open browser again");
}

void TimerControlViewModel::setDoubleClickInterval(int milliseconds) {
    if (milliseconds != doubleClickInterval()) {
        m_pressGuard.setInterval(std::chrono::milliseconds(milliseconds));
        emit doubleClickIntervalChanged();
    }
}

QString TimerControlViewModel::noTimerText() {
    return QStringLiteral("Choose permitted work to start a confirmed timer.");
}

QString TimerControlViewModel::editNoteTitle() {
    return QStringLiteral("Edit note");
}

QString TimerControlViewModel::stopTitle() {
    return QStringLiteral("Stop");
}

// The rows switch between sections and search results as soon as the text becomes, or stops being,
// one that `searchQueryToSend` accepts, without waiting for the debounce. Until an answer arrives,
// the search section shows the results the store already holds.
void TimerControlViewModel::setQuery(const QString& query) {
    if (query == m_query) {
        return;
    }
    m_query = query;
    emit queryChanged();
    if (assign(m_searchActive, searchQueryToSend(m_query).has_value())) {
        m_workRows.setSearchActive(m_searchActive);
        emit isSearchActiveChanged();
    }
    // Only a shown view searches; showing it sends what it holds then.
    if (m_visible) {
        m_debounce.restart();
    }
}

QString TimerControlViewModel::searchAccessibleHint() const {
    return m_privacy ? QStringLiteral("Search text and result details are hidden while privacy mode is on")
                     : QString();
}

QString TimerControlViewModel::searchPlaceholder() {
    return QStringLiteral("Search permitted work");
}

bool TimerControlViewModel::isAlertPresented() const {
    return m_store.alertMessage().has_value();
}

QString TimerControlViewModel::alertMessage() const {
    return m_store.alertMessage().value_or(QString());
}

QString TimerControlViewModel::alertTitle() {
    return QStringLiteral("Quenvarel");
}

QString TimerControlViewModel::alertDismissTitle() {
    return QStringLiteral("Dismiss");
}

QString TimerControlViewModel::openAppTitle() {
    return QStringLiteral("Open app");
}

QString TimerControlViewModel::settingsTitle() {
    return QStringLiteral("Settings");
}

QString TimerControlViewModel::quitTitle() {
    return QStringLiteral("Quit Quenvarel");
}

// The check on the body ignores a press that arrives late, once the phase has moved on from signed
// out.
void TimerControlViewModel::signIn() {
    if (m_body == Body::signIn) {
        // The sign-in runs on by itself (the store outlives it); the phase it sets changes the body.
        [[maybe_unused]] auto task = m_store.signIn();
    }
}

void TimerControlViewModel::openSignInPageAgain() {
    if (m_waitingForBrowser && m_pressGuard.acceptsPress()) {
        // The same page of the same sign-in: its callback still completes it.
        m_store.webAuthentication().openPageAgain();
    }
}

// Starts nothing itself: it sends the user to the search field to choose work, and `startWork`
// does the rest once a row is pressed.
void TimerControlViewModel::startOrSwitch() {
    if (m_body == Body::ready && m_actions.canStartOrSwitch) {
        emit searchFocusRequested();
    }
}

QObject* TimerControlViewModel::noteModel() const {
    return m_note;
}

void TimerControlViewModel::editNote() {
    if (m_body != Body::ready || !m_actions.canEditNote || m_editingNote) {
        return;
    }
    // A fresh sheet each time, from the timer's note as it is now. The one it replaces goes once control is
    // back in the event loop, as a save of its own may be what is running.
    if (m_note) {
        m_note->deleteLater();
    }
    // Without a destination the sheet is not tied to the store's `presentedSheet`; its `dismissed`
    // signal is what closes it here. This object is its parent, so it goes at the latest with the
    // panel's model.
    m_note = new TimerNoteModel(m_store, std::nullopt, this);
    connect(m_note, &EditSheetModel::dismissed, this, &TimerControlViewModel::noteSheetClosed);
    emit noteModelChanged();
    // Set after `noteModelChanged`, so a view that opens its sheet on this flag already finds the
    // new model.
    m_editingNote = true;
    emit isEditingNoteChanged();
}

// Lowers the flag and keeps the model, which lives until the next `editNote` replaces it or this
// object goes.
void TimerControlViewModel::noteSheetClosed() {
    if (m_editingNote) {
        m_editingNote = false;
        emit isEditingNoteChanged();
    }
}

void TimerControlViewModel::stop() {
    if (m_body == Body::ready && m_actions.canStop) {
        [[maybe_unused]] auto task = m_store.stopTimer();
    }
}

// Looks the choice up in the list as it is now, not as it was drawn. If the day was refreshed in
// between and the work has gone, or its section is no longer shown, the press does nothing.
void TimerControlViewModel::startWork(const QString& sectionKey, const QString& identity) {
    if (m_body != Body::ready || !m_actions.canStartOrSwitch) {
        return;
    }
    const TimerControlWorkList* list = shownList(sectionKey);
    const WorkChoice* choice = list ? list->find(identity) : nullptr;
    if (choice) {
        // The store switches when a timer runs; a refusal comes back as its alert.
        [[maybe_unused]] auto task = m_store.startTimer(*choice);
    }
}

// The alert belongs to the store, so dismissing it here clears it for every view that reads it
// there.
void TimerControlViewModel::dismissAlert() {
    if (m_store.alertMessage()) {
        m_store.setAlertMessage(std::nullopt);
    }
}

void TimerControlViewModel::openApp() {
    emit openAppRequested();
}

void TimerControlViewModel::openSettings() {
    emit settingsRequested();
}

void TimerControlViewModel::quit() {
    emit quitRequested();
}

// Queued, so the request goes out after the current showing has been handled and control is back
// in the event loop. If this object is destroyed first, Qt drops the call.
void TimerControlViewModel::requestSearchFocus() {
    QMetaObject::invokeMethod(
        this, [this] { emit searchFocusRequested(); }, Qt::QueuedConnection);
}

// Mirrors the choice `TimerControlWorkRows::buildRows` makes, so a section that is not on show
// cannot be started from. The two must change together.
TimerControlWorkList* TimerControlViewModel::shownList(const QString& sectionKey) {
    if (m_searchActive) {
        return sectionKey == m_searchResults.sectionKey() ? &m_searchResults : nullptr;
    }
    for (TimerControlWorkList* list : {&m_pinned, &m_recent}) {
        if (sectionKey == list->sectionKey()) {
            return list;
        }
    }
    return nullptr;
}

// Recomputes everything from the store and preferences on any signal, rather than patching single
// fields, so the order in which signals arrive does not matter. Without a day the lists become
// empty and no timer is shown.
void TimerControlViewModel::update() {
    const std::optional<TodayData>& today = m_store.today();
    const std::optional<RunningTimer> running = today ? today->runningTimer : std::nullopt;
    const bool online = m_store.network().isOnline();
    const bool mutating = m_store.isMutating();
    const bool privacy = Preferences::shared().screenSharingPrivacy();

    Body body = Body::ready;
    switch (m_store.phase()) {
    case Phase::signedOut:
        body = Body::signIn;
        break;
    case Phase::launching:
    case Phase::loading:
        body = Body::progress;
        break;
    case Phase::ready:
        break;
    }

    TimerBlock timer;
    if (running) {
        timer.hasRunningTimer = true;
        // Under privacy the block holds the same fixed texts for any timer, so switching from one
        // project to another compares equal and `timerChanged` stays silent.
        timer.title = privacy ? QStringLiteral("Timer running") : running->projectName;
        timer.detail = privacy ? QStringLiteral("Work details hidden for screen sharing")
                               : quenvarel::timerDetailText(*running);
        // A note of nothing but white space counts as none, and so does any note while privacy is
        // on.
        const std::optional<QString> note =
            !privacy && running->notes ? nonBlankTrimmed(*running->notes) : std::nullopt;
        timer.hasNote = note.has_value();
        timer.note = note.value_or(QString());
    }

    Actions actions;
    actions.startOrSwitchTitle = running ? QStringLiteral("Switch") : QStringLiteral("Start");
    actions.canStartOrSwitch = online && !mutating;
    // Refused under privacy because the sheet opens with the note's text, which the panel is
    // hiding.
    actions.canEditNote = running && online && !mutating && !privacy;
    // Unlike the other two, stopping does not need a connection.
    actions.canStop = running && !mutating;

    m_pinned.setChoices(today ? today->pinned : QList<WorkChoice>());
    m_recent.setChoices(today ? today->recent : QList<WorkChoice>());
    m_searchResults.setChoices(today ? today->search : QList<WorkChoice>());
    const TimerControlWorkList::Presentation rows{
        .privacy = privacy, .timerRuns = running.has_value(), .rowsEnabled = actions.canStartOrSwitch};
    for (TimerControlWorkList* list : {&m_pinned, &m_recent, &m_searchResults}) {
        list->setPresentation(rows);
    }

    // Every group is in place before anyone hears of one, so a reader of several sees them agree.
    const bool privacyDiffers = assign(m_privacy, privacy);
    const bool bodyDiffers = assign(m_body, body);
    const bool timerDiffers = assign(m_timer, std::move(timer));
    const bool actionsDiffer = assign(m_actions, std::move(actions));
    if (privacyDiffers) {
        emit privacyModeChanged();
    }
    if (bodyDiffers) {
        emit bodyChanged();
    }
    if (timerDiffers) {
        emit timerChanged();
    }
    if (actionsDiffer) {
        emit actionsChanged();
    }
    updateHeader();
}

// Runs on every tick as well as after `update`. The header and the elapsed text are compared
// separately, so a second that changes just the elapsed text leaves the header's bindings alone.
void TimerControlViewModel::updateHeader() {
    const std::optional<TodayData>& today = m_store.today();
    const MenuBarStatusPresentation& status = presentation(m_store.menuBarStatus(m_store.now()));
    Header header;
    header.symbolName = status.symbolName;
    header.statusWord = status.statusWord;
    header.colour = colourName(status.colour);
    // Also guards the read of `today` below. While the total is hidden its text stays empty, so a
    // changing total does not emit `headerChanged`.
    header.showsDailyTotal = today && Preferences::shared().menuBarShowDailyTotal();
    if (header.showsDailyTotal) {
        header.dailyTotalText = clockText(today->dailyTotalSeconds);
    }
    if (assign(m_header, std::move(header))) {
        emit headerChanged();
    }
    if (assign(m_elapsedText, m_store.elapsedTimeText().value_or(QString()))) {
        emit elapsedTextChanged();
    }
}

void TimerControlViewModel::searchSettled() {
    // Untrimmed: the store keeps the text as typed and decides itself whether it is sent. Its task runs to
    // its end on its own; a newer text settling meanwhile sends a search of its own.
    [[maybe_unused]] auto task = m_store.search(m_query);
}

// A browser wait counts only during the two phases that show the progress body, so a wait reported
// in another phase leaves the flag false.
void TimerControlViewModel::updateBrowserWait() {
    const bool progress = m_store.phase() == Phase::launching || m_store.phase() == Phase::loading;
    const bool waiting = progress && m_store.webAuthentication().isWaiting();
    if (assign(m_waitingForBrowser, waiting)) {
        if (waiting) {
            // Armed before the signal that lets a view show the button for opening the page again,
            // so the guard is in force by the time it can be pressed.
            m_pressGuard.arm();
        }
        emit browserWaitChanged();
    }
}

} // namespace quenvarel
