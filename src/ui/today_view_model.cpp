/*
 * Turns the store's state into the values and lists that the window binds to, and turns presses
 * back into store calls. Store and network signals lead to update(), which refills the list
 * models, builds fresh toolbar, sidebar, banner and timer groups, and signals the groups that
 * differ from the cached ones. Most presses are checked against those cached groups, so they
 * follow what the view last showed. The presented sheet takes its own path: a press writes it to
 * the store, and updateSheet() mirrors it back. The clock refreshes just the elapsed text between
 * store changes.
 */
#include "ui/today_view_model.h"

#include "records/text_format.h"
#include "store/app_store.h"

namespace quenvarel {
namespace {

// The spaces are part of the separator, so callers join the two parts without adding their own.
const QString kMiddleDot = QStringLiteral(" \u00B7 ");

// Assigns and tells whether anything changed.
template <class T>
bool assign(T& field, T value) {
    if (field == value) {
        return false;
    }
    field = std::move(value);
    return true;
}

// These strings are the values of the `sheet` property, which the view compares against, so they
// must change together with the view. The switch has no default, which lets a compiler warn when a
// new kind is not handled; reaching the end is undefined behaviour.
QString sheetName(SheetDestination::Kind kind) {
    switch (kind) {
    case SheetDestination::Kind::edit:
        return QStringLiteral("edit");
    case SheetDestination::Kind::workPicker:
        return QStringLiteral("workPicker");
    case SheetDestination::Kind::note:
        return QStringLiteral("note");
    }
    Q_UNREACHABLE();
    return {};
}

} // namespace

QString workRowHelpText(const WorkChoice& choice) {
    return QStringLiteral("Start ") + choice.projectName + QStringLiteral(" \u2014 ") + choice.taskName;
}

QString timerDetailText(const RunningTimer& timer) {
    return timer.clientName + kMiddleDot + timer.taskName;
}

QString entryDetailText(const TimeEntrySummary& entry) {
    // Two cases end with no note: the entry has none, or nothing is left after trimming. Both give
    // the task name alone, without a dangling separator. The running timer's card treats a note of
    // spaces differently, see update().
    const std::optional<QString> note = entry.notes ? nonBlankTrimmed(*entry.notes) : std::nullopt;
    return note ? entry.taskName + kMiddleDot + *note : entry.taskName;
}

QString colourName(StatusColour colour) {
    switch (colour) {
    case StatusColour::secondary:
        return QStringLiteral("secondary");
    case StatusColour::accent:
        return QStringLiteral("accent");
    case StatusColour::orange:
        return QStringLiteral("orange");
    case StatusColour::red:
        return QStringLiteral("red");
    }
    Q_UNREACHABLE();
    return {};
}

// The list is flat: a valid parent is one of its rows, and rows have no children, hence 0. Qt's
// size type is wider than the int that the model interface returns, hence the cast.
int TeamListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_teams.size());
}

QVariant TeamListModel::data(const QModelIndex& index, int role) const {
    // Rejects an invalid index, one of another model and a row past the end, so at() below is
    // reached with a row that exists. A view may still hold an index from before a reset.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const TeamSummary& team = m_teams.at(index.row());
    switch (role) {
    case TeamIdRole:
        return team.id;
    case NameRole:
    case Qt::DisplayRole:
        return team.name;
    default:
        return {};
    }
}

QHash<int, QByteArray> TeamListModel::roleNames() const {
    // Replaces the default role names, so delegates see these names and no others. Qt::DisplayRole
    // still answers in data() for callers that ask by number.
    return {{TeamIdRole, "teamId"}, {NameRole, "name"}};
}

// The pointer leads into m_choices and holds until the next setChoices() that changes the list, so
// use it at once and do not store it. If two choices share an identity, the first one is found.
const WorkChoice* WorkChoiceRows::find(const QString& identity) const {
    for (const WorkChoice& choice : m_choices) {
        if (choice.identity == identity) {
            return &choice;
        }
    }
    return nullptr;
}

int WorkChoiceRows::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_choices.size());
}

// Shares the index check between the derived models, whose data() needs just a null test. The
// pointer has the same short life as the one from find().
const WorkChoice* WorkChoiceRows::choiceAt(const QModelIndex& index) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return nullptr;
    }
    return &m_choices.at(index.row());
}

WorkChoiceListModel::WorkChoiceListModel(QString title, QString symbolName, QObject* parent)
    : WorkChoiceRows(parent), m_title(std::move(title)), m_symbolName(std::move(symbolName)) {}

QString WorkChoiceListModel::emptyText() const {
    return QStringLiteral("No ") + m_title.toLower() + QStringLiteral(" work");
}

QVariant WorkChoiceListModel::data(const QModelIndex& index, int role) const {
    const WorkChoice* row = choiceAt(index);
    if (!row) {
        return {};
    }
    const WorkChoice& choice = *row;
    switch (role) {
    case IdentityRole:
        return choice.identity;
    case ProjectNameRole:
    case Qt::DisplayRole:
        return choice.projectName;
    case TaskNameRole:
        return choice.taskName;
    case HelpTextRole:
        return workRowHelpText(choice);
    default:
        return {};
    }
}

QHash<int, QByteArray> WorkChoiceListModel::roleNames() const {
    return {{IdentityRole, "identity"},
            {ProjectNameRole, "projectName"},
            {TaskNameRole, "taskName"},
            {HelpTextRole, "helpText"}};
}

// A linear search whose result points into m_entries; the next setEntries() with a different list
// makes it dangle.
const TimeEntrySummary* EntryListModel::find(qint64 id) const {
    for (const TimeEntrySummary& entry : m_entries) {
        if (entry.id == id) {
            return &entry;
        }
    }
    return nullptr;
}

int EntryListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
}

QVariant EntryListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const TimeEntrySummary& entry = m_entries.at(index.row());
    switch (role) {
    case EntryIdRole:
        return entry.id;
    case ProjectNameRole:
    case Qt::DisplayRole:
        return entry.projectName;
    case DetailTextRole:
        return entryDetailText(entry);
    case DurationTextRole:
        return clockText(entry.durationSeconds);
    case BillableRole:
        return entry.billable;
    case BarColourRole:
        return colourName(entry.billable ? StatusColour::accent : StatusColour::secondary);
    case CanEditRole:
        return entry.canEdit;
    case SymbolNameRole:
        // The symbol and the help text follow the same canEdit flag that pressEntry() branches on,
        // so the row announces what a press will do. Change the three together.
        return entry.canEdit ? QStringLiteral("square.and.pencil") : QStringLiteral("arrow.up.right.square");
    case HelpTextRole:
        return entry.canEdit ? QStringLiteral("Correct this entry")
                             : QStringLiteral("Open this day in Quenvarel");
    default:
        return {};
    }
}

QHash<int, QByteArray> EntryListModel::roleNames() const {
    return {
        {EntryIdRole, "entryId"},           {ProjectNameRole, "projectName"}, {DetailTextRole, "detailText"},
        {DurationTextRole, "durationText"}, {BillableRole, "billable"},       {BarColourRole, "barColour"},
        {CanEditRole, "canEdit"},           {SymbolNameRole, "symbolName"},   {HelpTextRole, "helpText"}};
}

// A null `clock` means the model makes its own. The list models are members and also children of
// this object; that does not delete them twice, because members are destroyed before the QObject
// base deletes its remaining children, and each removes itself from its parent as it goes.
TodayViewModel::TodayViewModel(AppStore& store, std::unique_ptr<OneSecondClock> clock, QObject* parent)
    : QObject(parent), m_store(store), m_clock(clock ? std::move(clock) : std::make_unique<OneSecondClock>()),
      m_teams(this), m_pinned(QStringLiteral("Pinned"), QStringLiteral("pin.fill"), this),
      m_recent(QStringLiteral("Recent"), QStringLiteral("clock.arrow.circlepath"), this), m_entries(this) {
    // The braced list needs signals of one and the same pointer type, which is why the network's
    // signal, from another class, is connected separately below. Several of them in a row just run
    // update() again, and unchanged groups stay silent.
    for (const auto changed :
         {&AppStore::sessionChanged, &AppStore::selectedTeamChanged, &AppStore::todayChanged,
          &AppStore::pendingStopChanged, &AppStore::isMutatingChanged, &AppStore::serverClockChanged}) {
        connect(&m_store, changed, this, &TodayViewModel::update);
    }
    connect(&m_store.network(), &Reachability::isOnlineChanged, this, &TodayViewModel::update);
    connect(&m_store, &AppStore::presentedSheetChanged, this, &TodayViewModel::updateSheet);
    // A tick recomputes the elapsed text alone; the lists and groups do not depend on the passing
    // second.
    connect(m_clock.get(), &OneSecondClock::ticked, this, &TodayViewModel::updateElapsed);
    // The connections report later changes only, so the state the store already holds is read once
    // here.
    update();
    updateSheet();
}

TodayViewModel::~TodayViewModel() = default;

void TodayViewModel::setVisible(bool visible) {
    if (visible == m_visible) {
        return;
    }
    m_visible = visible;
    emit visibleChanged();
    // Hiding the view stops the ticks, and showing it starts them again if a timer runs.
    updateClock();
}

// This and the next two getters read the cached flag, not the network itself, so text, symbol and
// colour change together and sidebarChanged covers all three.
QString TodayViewModel::connectionText() const {
    return m_sidebar.isOnline ? QStringLiteral("Server state confirmed")
                              : QStringLiteral("Offline \u2014 showing cached state");
}

QString TodayViewModel::connectionSymbol() const {
    return m_sidebar.isOnline ? QStringLiteral("checkmark.icloud") : QStringLiteral("wifi.slash");
}

QString TodayViewModel::connectionColour() const {
    return colourName(m_sidebar.isOnline ? StatusColour::secondary : StatusColour::orange);
}

// The texts from here to noEntriesText() are static and exposed as CONSTANT properties, so
// bindings do not expect them to change. One that came to depend on state would need a notify
// signal as well.
QString TodayViewModel::windowTitle() {
    return QStringLiteral("Quenvarel");
}

QString TodayViewModel::teamMenuLabel() {
    return QStringLiteral("Current team");
}

QString TodayViewModel::startOrSwitchSymbol() {
    return QStringLiteral("play.fill");
}

QString TodayViewModel::settingsTitle() {
    return QStringLiteral("Settings");
}

QString TodayViewModel::settingsSymbol() {
    return QStringLiteral("gearshape");
}

QString TodayViewModel::openFullTitle() {
    return QStringLiteral("Open full Quenvarel");
}

QString TodayViewModel::dailyTotalTitle() {
    return QStringLiteral("Daily total");
}

QString TodayViewModel::teamSymbol() {
    return QStringLiteral("person.2");
}

QString TodayViewModel::retryTitle() {
    return QStringLiteral("Retry");
}

QString TodayViewModel::discardTitle() {
    return QStringLiteral("Discard");
}

QString TodayViewModel::runningText() {
    return QStringLiteral("RUNNING");
}

QString TodayViewModel::elapsedAccessibleName() {
    return QStringLiteral("Elapsed timer");
}

QString TodayViewModel::editNoteTitle() {
    return QStringLiteral("Edit note");
}

QString TodayViewModel::editNoteSymbol() {
    return QStringLiteral("square.and.pencil");
}

QString TodayViewModel::switchTitle() {
    return QStringLiteral("Switch");
}

QString TodayViewModel::switchSymbol() {
    return QStringLiteral("arrow.triangle.2.circlepath");
}

QString TodayViewModel::stopTitle() {
    return QStringLiteral("Stop timer");
}

QString TodayViewModel::stopSymbol() {
    return QStringLiteral("stop.fill");
}

QString TodayViewModel::noTimerTitle() {
    return QStringLiteral("No timer running");
}

QString TodayViewModel::noTimerSymbol() {
    return QStringLiteral("timer");
}

QString TodayViewModel::noTimerMessage() {
    return QStringLiteral("Choose pinned, recent, or permitted work to start tracking.");
}

QString TodayViewModel::chooseWorkTitle() {
    return QStringLiteral("Choose work");
}

QString TodayViewModel::toolbarAccessibleName() {
    return QStringLiteral("Toolbar");
}

QString TodayViewModel::sidebarAccessibleName() {
    return QStringLiteral("Sidebar");
}

QString TodayViewModel::entriesTitle() {
    return QStringLiteral("Today\u2019s personal entries");
}

QString TodayViewModel::noEntriesText() {
    return QStringLiteral("No completed time yet. Your stopped timers appear here.");
}

void TodayViewModel::selectTeam(qint64 teamId) {
    if (!m_store.session()) {
        return;
    }
    for (const TeamSummary& team : m_store.session()->teams) {
        if (team.id == teamId) {
            // The store takes the whole team, so the id is first resolved against the current
            // session. Nothing reads the session's list after this call.
            [[maybe_unused]] auto task = m_store.selectTeam(team);
            return;
        }
    }
}

void TodayViewModel::startOrSwitch() {
    // Stricter than switchWork() and chooseWork(): this flag is also false while a change is in
    // flight.
    if (m_toolbar.canStartWork) {
        presentSheet(SheetDestination::workPicker());
    }
}

void TodayViewModel::openSettings() {
    emit settingsRequested();
}

void TodayViewModel::openFull() {
    m_store.openAdvancedEntry();
}

void TodayViewModel::startPinned(const QString& identity) {
    // An identity that has left the list gives null, which start() ignores, so a press on a row
    // that has just vanished does nothing. Each section searches its own list.
    start(m_pinned.find(identity));
}

void TodayViewModel::startRecent(const QString& identity) {
    start(m_recent.find(identity));
}

void TodayViewModel::retryPendingStop() {
    // canRetry is false while the stop is still pending, so a retry acts on a failed or
    // conflicting stop. Discarding, below, asks only whether a stop exists and so works in every
    // status.
    if (m_banner.canRetry) {
        [[maybe_unused]] auto task = m_store.retryPendingStop();
    }
}

void TodayViewModel::discardPendingStop() {
    if (m_banner.hasPendingStop) {
        [[maybe_unused]] auto task = m_store.discardPendingStop();
    }
}

void TodayViewModel::editNote() {
    // Needs neither a connection nor an idle store: the note sheet opens offline and during a
    // change too.
    if (m_timer.hasRunningTimer) {
        presentSheet(SheetDestination::note());
    }
}

void TodayViewModel::switchWork() {
    if (m_timer.hasRunningTimer && m_timer.canChooseWork) {
        presentSheet(SheetDestination::workPicker());
    }
}

void TodayViewModel::stopTimer() {
    // Both tests are needed, because canStop says only that no change is in flight and is true
    // without a timer as well.
    if (m_timer.hasRunningTimer && m_timer.canStop) {
        [[maybe_unused]] auto task = m_store.stopTimer();
    }
}

void TodayViewModel::chooseWork() {
    // The opposite timer test to switchWork(), so for any cached state at most one of the two
    // cards' presses opens the picker.
    if (!m_timer.hasRunningTimer && m_timer.canChooseWork) {
        presentSheet(SheetDestination::workPicker());
    }
}

void TodayViewModel::pressEntry(qint64 entryId) {
    const TimeEntrySummary* entry = m_entries.find(entryId);
    if (!entry) {
        return;
    }
    if (entry->canEdit) {
        presentSheet(SheetDestination::edit(*entry));
    } else {
        m_store.openAdvancedEntry();
    }
}

// With "edit-43" already presented, a late close of "edit-42" fails the comparison and the store
// keeps its sheet. A close that arrives when no sheet is presented is ignored too.
void TodayViewModel::sheetClosed(const QString& identity) {
    // A late close of a sheet that another one has replaced must not take the new one down.
    if (m_store.presentedSheet() && m_store.presentedSheet()->identity() == identity) {
        m_store.setPresentedSheet(std::nullopt);
    }
}

void TodayViewModel::start(const WorkChoice* choice) {
    if (choice && m_toolbar.canStartWork) {
        // The task runs on by itself; the store outlives it and reports a failure as its alert.
        [[maybe_unused]] auto task = m_store.startTimer(*choice);
    }
}

// Writes to the store and leaves m_sheet alone; that field changes in updateSheet() when the store
// reports the new sheet. Setting it here as well would give the state two sources.
void TodayViewModel::presentSheet(SheetDestination sheet) {
    m_store.setPresentedSheet(std::move(sheet));
}

void TodayViewModel::update() {
    const std::optional<TodayData>& today = m_store.today();
    const std::optional<RunningTimer> running = today ? today->runningTimer : std::nullopt;
    const std::optional<TeamSummary>& selected = m_store.selectedTeam();
    const bool online = m_store.network().isOnline();
    const bool mutating = m_store.isMutating();

    // The lists come first because the selected team's index below is searched in m_teams and must
    // fit the rows the view has. Without a session or a day they become empty. A list that differs
    // resets its model right here, ahead of the group signals further down.
    m_teams.setTeams(m_store.session() ? m_store.session()->teams : QList<TeamSummary>());
    m_pinned.setChoices(today ? today->pinned : QList<WorkChoice>());
    m_recent.setChoices(today ? today->recent : QList<WorkChoice>());
    m_entries.setEntries(today ? today->entries : QList<TimeEntrySummary>());

    Toolbar toolbar;
    if (selected) {
        const QList<TeamSummary>& teams = m_teams.teams();
        // With session teams 7, 9 and 12 and team 9 selected, the index becomes 1. An id that is
        // not in the list leaves the default of -1.
        for (qsizetype row = 0; row < teams.size(); ++row) {
            if (teams[row].id == selected->id) {
                toolbar.selectedTeamIndex = static_cast<int>(row);
                break;
            }
        }
    }
    toolbar.startOrSwitchTitle = running ? QStringLiteral("Switch timer") : QStringLiteral("Start timer");
    toolbar.canStartWork = online && !mutating;

    Sidebar sidebar;
    sidebar.dailyTotalText = clockText(today ? today->dailyTotalSeconds : 0);
    sidebar.dateText = today ? today->today : QString();
    sidebar.teamText = selected ? selected->name : QStringLiteral("No team");
    sidebar.isOnline = online;

    Banner banner;
    // Without a stop the banner keeps its defaults, so clearing a stop compares as different once
    // and the view hears that the banner is gone.
    if (const std::optional<PendingStop>& stop = m_store.pendingStop()) {
        banner.hasPendingStop = true;
        switch (stop->status) {
        case PendingStopStatus::pending:
            banner.title = QStringLiteral("Stop waiting for confirmation");
            banner.symbol = QStringLiteral("arrow.trianglehead.2.clockwise.rotate.90");
            banner.symbolColour = colourName(StatusColour::orange);
            break;
        case PendingStopStatus::failed:
            banner.title = QStringLiteral("Stop couldn\u2019t be confirmed");
            banner.symbol = QStringLiteral("arrow.trianglehead.2.clockwise.rotate.90");
            banner.symbolColour = colourName(StatusColour::red);
            break;
        case PendingStopStatus::conflict:
            banner.title = QStringLiteral("Timer changed somewhere else");
            banner.symbol = QStringLiteral("exclamationmark.triangle");
            banner.symbolColour = colourName(StatusColour::red);
            break;
        }
        // The fixed line is used when the stop carries no message at all, whatever its status.
        banner.message = stop->message.value_or(
            QStringLiteral("Quenvarel will compare this stop with the latest server state."));
        banner.canRetry = stop->status != PendingStopStatus::pending;
    }

    TimerCard timer;
    if (running) {
        timer.hasRunningTimer = true;
        timer.teamName = running->teamName;
        const bool selectedTeam = selected && selected->id == running->teamId;
        timer.teamColour = colourName(selectedTeam ? StatusColour::accent : StatusColour::orange);
        timer.projectName = running->projectName;
        // The qualification is required: inside the class the plain name finds the getter
        // timerDetailText(), which takes no argument and hides the free function.
        timer.detailText = quenvarel::timerDetailText(*running);
        // Only an empty note is left out; one of spaces is what the user wrote.
        timer.hasNote = running->notes && !running->notes->isEmpty();
        timer.note = running->notes.value_or(QString());
    }
    // Set outside the branch above, because the card without a timer offers "Choose work" and
    // needs this flag too.
    timer.canChooseWork = online;
    timer.canStop = !mutating;

    // Compared as a text of its own, so entriesChanged tells of a new count. An entry that is
    // corrected while the count stays at 3 reaches the view through the list model's reset
    // instead.
    const QString entryCountText = QString::number(today ? today->entries.size() : 0);

    // Every group is in place before anyone hears of one, so a reader of several sees them agree.
    const bool toolbarDiffers = assign(m_toolbar, std::move(toolbar));
    const bool sidebarDiffers = assign(m_sidebar, std::move(sidebar));
    const bool bannerDiffers = assign(m_banner, std::move(banner));
    const bool timerDiffers = assign(m_timer, std::move(timer));
    const bool entriesDiffer = assign(m_entryCountText, entryCountText);
    if (toolbarDiffers) {
        emit toolbarChanged();
    }
    if (sidebarDiffers) {
        emit sidebarChanged();
    }
    if (bannerDiffers) {
        emit bannerChanged();
    }
    if (timerDiffers) {
        emit timerChanged();
    }
    if (entriesDiffer) {
        emit entriesChanged();
    }
    // A new snapshot or anchor shows at once, not at the next tick.
    updateElapsed();
    // Must follow the assignment of m_timer, whose hasRunningTimer it reads; run earlier, it would
    // keep ticking for a timer that has just ended or miss one that has just begun.
    updateClock();
}

// Reached from each tick and from update(). The text has its own signal, so a tick does not make
// the bindings of the whole timer card evaluate again. Without an elapsed time the text becomes
// empty.
void TodayViewModel::updateElapsed() {
    if (assign(m_elapsedText, m_store.elapsedTimeText().value_or(QString()))) {
        emit elapsedTextChanged();
    }
}

void TodayViewModel::updateSheet() {
    const std::optional<SheetDestination>& sheet = m_store.presentedSheet();
    const bool kindChanged = assign(m_sheet, sheet ? sheetName(sheet->kind()) : QString());
    // Both results are stored before they are combined. Written as one expression with ||, a
    // changed kind would skip the second assignment and leave the old identity in place. Going
    // from "edit-42" to "edit-43" keeps the kind "edit", and the identity alone triggers the
    // signal.
    const bool identityChanged = assign(m_sheetIdentity, sheet ? sheet->identity() : QString());
    if (kindChanged || identityChanged) {
        emit sheetChanged();
    }
}

// The condition has two inputs, so it is evaluated again wherever either can change: in
// setVisible() and at the end of update().
void TodayViewModel::updateClock() {
    // Only the running timer's card ticks, and only while someone can see it.
    m_clock->setActive(m_visible && m_timer.hasRunningTimer);
}

} // namespace quenvarel
