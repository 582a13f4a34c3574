/*
 * Builds the work picker's list and drives its state from the store. WorkPickerRows keeps a flat
 * vector of rows that hold only positions and ids; the texts are looked up in the current contents
 * when a view asks, so rows and contents must be swapped in step. A new day or a search toggle
 * builds a fresh row list, and apply turns the difference into removals, insertions and data
 * changes. WorkPickerModel opens and closes by following the store's presented sheet and never
 * sets its own presented flag from a press. Typed text switches the sections at once, while the
 * search itself waits for the debounce to settle.
 */
#include "ui/work_picker_model.h"

#include "store/app_store.h"
#include "store/search_text.h"

#include <algorithm>
#include <iterator>

namespace quenvarel {
namespace {

using Kind = WorkPickerRows::Kind;
using Section = WorkPickerRows::Section;

// The strings are what KindRole hands to the view, so a changed spelling must be changed there
// too. The switch has no default, which lets a compiler warn when a new kind is added without a
// key.
QString kindKey(Kind kind) {
    switch (kind) {
    case Kind::header:
        return QStringLiteral("header");
    case Kind::work:
        return QStringLiteral("work");
    case Kind::project:
        return QStringLiteral("project");
    case Kind::noTasks:
        return QStringLiteral("noTasks");
    }
    Q_UNREACHABLE();
    return {};
}

// The icon before the texts of a work row of the section.
QString rowSymbolName(Section section) {
    switch (section) {
    case Section::pinned:
        return QStringLiteral("pin.fill");
    case Section::recent:
        return QStringLiteral("clock.arrow.circlepath");
    case Section::allWork:
        return QStringLiteral("checklist");
    case Section::search:
        return QStringLiteral("magnifyingglass");
    }
    Q_UNREACHABLE();
    return {};
}

// "Globex Corporation · Design".
QString workDetail(const WorkChoice& choice) {
    return choice.clientName + QStringLiteral(" \u00B7 ") + choice.taskName;
}

// Id 42 gives "project:42". The placeholder row of the same project appends ":no-tasks", so the
// two identities stay distinct.
QString projectKey(qint64 projectId) {
    return QStringLiteral("project:%1").arg(projectId);
}

} // namespace

// Used both as a role value and inside a header's identity, where pinned gives "section:pinned".
QString WorkPickerRows::sectionKey(Section section) {
    switch (section) {
    case Section::pinned:
        return QStringLiteral("pinned");
    case Section::recent:
        return QStringLiteral("recent");
    case Section::allWork:
        return QStringLiteral("allWork");
    case Section::search:
        return QStringLiteral("search");
    }
    Q_UNREACHABLE();
    return {};
}

QString WorkPickerRows::sectionTitle(Section section) {
    switch (section) {
    case Section::pinned:
        return QStringLiteral("Pinned");
    case Section::recent:
        return QStringLiteral("Recent");
    case Section::allWork:
        return QStringLiteral("All permitted work");
    case Section::search:
        return QStringLiteral("Search results");
    }
    Q_UNREACHABLE();
    return {};
}

// Tells whether two rows stand for the same item across a rebuild. Under all work the project id
// identifies the row, so its position is ignored: project 7 moving from place 2 to place 1 keeps
// its key. In the other sections the position is the key, so pinned row 0 equals the new pinned
// row 0 even when another choice now sits there; apply announces changed data for such rows.
bool WorkPickerRows::Row::sameKey(const Row& other) const {
    return kind == other.kind && section == other.section && projectId == other.projectId &&
           task == other.task && (section == Section::allWork || index == other.index);
}

// The list is flat: groups are expanded by inserting rows after the project, not by giving it
// children, so a valid parent has none.
int WorkPickerRows::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QHash<int, QByteArray> WorkPickerRows::roleNames() const {
    return {{KindRole, "kind"},
            {SectionKeyRole, "sectionKey"},
            {TitleRole, "title"},
            {DetailRole, "detail"},
            {SymbolNameRole, "symbolName"},
            {ActionSymbolNameRole, "actionSymbolName"},
            {RowEnabledRole, "rowEnabled"},
            {ExpandedRole, "expanded"},
            {IdentityRole, "identity"},
            {AccessibleNameRole, "accessibleName"}};
}

// Answers first the roles that depend on the row alone or on model-wide state, then the texts for
// each kind. An index or role outside the model gives an invalid variant, and so does a row whose
// item can't be found in the contents. A role that merely has no meaning for the kind, such as the
// detail of a header, gives an empty string.
QVariant WorkPickerRows::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) ||
        role < KindRole || role > AccessibleNameRole) {
        return {};
    }
    const Row& row = m_rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case KindRole:
        return kindKey(row.kind);
    case SectionKeyRole:
        return sectionKey(row.section);
    case RowEnabledRole:
        // Only work rows are ever disabled; a project can still be expanded while offline or
        // during a change.
        return row.kind != Kind::work || m_workEnabled;
    case ExpandedRole:
        return row.kind == Kind::project && m_contents.openGroups.contains(row.projectId);
    default:
        break;
    }

    switch (row.kind) {
    case Kind::header:
        switch (role) {
        case TitleRole:
        case AccessibleNameRole:
            return sectionTitle(row.section);
        case IdentityRole:
            return QStringLiteral("section:") + sectionKey(row.section);
        }
        return QString();
    case Kind::work: {
        const WorkChoice* choice = choiceFor(row);
        if (!choice) {
            return {};
        }
        switch (role) {
        case TitleRole:
            return choice->projectName;
        case DetailRole:
            return workDetail(*choice);
        case SymbolNameRole:
            return rowSymbolName(row.section);
        case ActionSymbolNameRole:
            return QStringLiteral("play.fill");
        case IdentityRole:
            // The identity belongs to the choice, not to the row, so the same choice listed as
            // pinned and as recent gives the same value twice. The section key tells such rows
            // apart.
            return choice->identity;
        case AccessibleNameRole:
            return choice->projectName + QStringLiteral(", ") + workDetail(*choice);
        }
        return QString();
    }
    case Kind::project: {
        if (row.index < 0 || row.index >= m_contents.projects.size()) {
            return {};
        }
        const AvailableProject& project = m_contents.projects.at(row.index);
        switch (role) {
        case TitleRole:
            return project.name;
        case DetailRole:
            return project.clientName;
        case IdentityRole:
            return projectKey(project.id);
        case AccessibleNameRole:
            // Without a client the name stands alone, so that no trailing comma is read out.
            return project.clientName.isEmpty() ? project.name
                                                : project.name + QStringLiteral(", ") + project.clientName;
        }
        return QString();
    }
    case Kind::noTasks:
        switch (role) {
        case TitleRole:
        case AccessibleNameRole:
            return QStringLiteral("No available active tasks");
        case IdentityRole:
            return projectKey(row.projectId) + QStringLiteral(":no-tasks");
        }
        return QString();
    }
    return {};
}

// Replaces the contents with those of the given day, or with nothing when there is none; the
// section headers are shown even then. A project that is missing from the new list loses its open
// state, so it comes back closed if it is listed again later.
void WorkPickerRows::show(const std::optional<TodayData>& today, bool searchActive) {
    Contents next;
    if (today) {
        // Shares the snapshot's lists: nothing is copied.
        next.pinned = today->pinned;
        next.recent = today->recent;
        next.search = today->search;
        next.projects = today->availableProjects.value_or(QList<AvailableProject>());
        next.team = today->selectedTeam;
    }
    // Open groups stay open while their project is listed. Their rows are built again only where the
    // project (or the team) changed: a refresh of an unchanged day costs a comparison per open group.
    const bool sameTeam = next.team == m_contents.team;
    // The const view keeps the loop from detaching the list shared with the snapshot.
    for (const AvailableProject& project : std::as_const(next.projects)) {
        const auto open = m_contents.openGroups.constFind(project.id);
        // An id listed twice yields one open group, built from its first occurrence.
        if (open == m_contents.openGroups.cend() || next.openGroups.contains(project.id)) {
            continue;
        }
        next.openGroups.insert(project.id, sameTeam && open->project == project
                                               ? *open
                                               : OpenGroup{project, project.workChoices(next.team)});
    }
    // Set before the rows are built, because buildRows reads it to choose the last section.
    m_searchActive = searchActive;
    // Built in a statement of its own: within a single call the contents could be moved from
    // before buildRows has read them.
    std::vector<Row> rows = buildRows(next);
    apply(std::move(rows), std::move(next));
}

// Swaps the last section between all work and search results. The contents stay as they are, so
// groups opened before a search are open again after it, and the pinned and recent rows are left
// untouched.
void WorkPickerRows::setSearchActive(bool searchActive) {
    if (m_searchActive == searchActive) {
        return;
    }
    m_searchActive = searchActive;
    apply(buildRows(m_contents), std::nullopt);
}

void WorkPickerRows::setWorkEnabled(bool enabled) {
    if (m_workEnabled == enabled) {
        return;
    }
    m_workEnabled = enabled;
    // With no rows there is no last index to name. The range covers every row, though the value
    // changes only for work rows.
    if (!m_rows.empty()) {
        emit dataChanged(index(0), index(rowCount() - 1), {RowEnabledRole});
    }
}

// Replaces the contents too, which forgets the open groups, so the next show starts with every
// project closed.
void WorkPickerRows::clear() {
    m_searchActive = false;
    apply({}, Contents{});
}

// Opens or closes the project at this row and returns true; any other row, or one out of range,
// returns false and changes nothing.
bool WorkPickerRows::toggleGroup(int row) {
    if (row < 0 || row >= rowCount() || m_rows[static_cast<std::size_t>(row)].kind != Kind::project) {
        return false;
    }
    // A copy, because inserting into or erasing from the vector would invalidate a reference.
    const Row group = m_rows[static_cast<std::size_t>(row)];
    const auto first = m_rows.begin() + row + 1;
    if (m_contents.openGroups.contains(group.projectId)) {
        // The children are the run of rows after the project that carry its id. With project 7 at
        // row 4, its two tasks at rows 5 and 6 and project 9 at row 7, the search stops at row 7
        // and rows 5 to 6 are removed. Testing the kind as well stops the run at a following
        // project even if it has the same id.
        const auto end = std::find_if(first, m_rows.end(), [&group](const Row& child) {
            return child.kind == Kind::project || child.projectId != group.projectId;
        });
        if (end != first) {
            beginRemoveRows({}, row + 1, row + static_cast<int>(end - first));
            m_rows.erase(first, end);
            endRemoveRows();
        }
        // After the rows that read them are gone.
        m_contents.openGroups.remove(group.projectId);
    } else {
        const AvailableProject& project = m_contents.projects.at(group.index);
        // Stored before the rows exist: appendGroupChildren takes the choices from the open group,
        // and a view reading the inserted rows finds their texts there.
        m_contents.openGroups.insert(project.id, OpenGroup{project, project.workChoices(m_contents.team)});
        std::vector<Row> children;
        appendGroupChildren(children, group.index, project, m_contents);
        beginInsertRows({}, row + 1, row + static_cast<int>(children.size()));
        m_rows.insert(first, std::make_move_iterator(children.begin()),
                      std::make_move_iterator(children.end()));
        endInsertRows();
    }
    // The project's own row stays in place; only its expanded state has to be read again.
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed, {ExpandedRole});
    return true;
}

// Returns a copy, so the caller's choice stays valid when the contents are replaced. Headers,
// projects, placeholders and rows out of range give nothing.
std::optional<WorkChoice> WorkPickerRows::choiceAt(int row) const {
    if (row < 0 || row >= rowCount()) {
        return std::nullopt;
    }
    const Row& found = m_rows[static_cast<std::size_t>(row)];
    if (found.kind != Kind::work) {
        return std::nullopt;
    }
    const WorkChoice* choice = choiceFor(found);
    return choice ? std::optional<WorkChoice>(*choice) : std::nullopt;
}

// Lays out pinned, recent, then either search results or all work, each with its header even when
// the section is empty. Two pinned choices, one recent and three closed projects give 3 + 2 + 4 =
// 9 rows; with an active search that found nothing it is 3 + 2 + 1 = 6.
std::vector<WorkPickerRows::Row> WorkPickerRows::buildRows(const Contents& contents) const {
    std::vector<Row> rows;
    const auto appendSection = [&rows](Section section, const QList<WorkChoice>& choices) {
        rows.push_back(Row{.kind = Kind::header, .section = section});
        for (int i = 0; i < choices.size(); ++i) {
            rows.push_back(Row{.kind = Kind::work, .section = section, .index = i});
        }
    };
    appendSection(Section::pinned, contents.pinned);
    appendSection(Section::recent, contents.recent);
    if (m_searchActive) {
        appendSection(Section::search, contents.search);
        return rows;
    }
    rows.reserve(rows.size() + 1 + static_cast<std::size_t>(contents.projects.size()));
    rows.push_back(Row{.kind = Kind::header, .section = Section::allWork});
    for (int i = 0; i < contents.projects.size(); ++i) {
        const AvailableProject& project = contents.projects.at(i);
        rows.push_back(
            Row{.kind = Kind::project, .section = Section::allWork, .index = i, .projectId = project.id});
        if (contents.openGroups.contains(project.id)) {
            appendGroupChildren(rows, i, project, contents);
        }
    }
    return rows;
}

// Appends what lies below an open project: one placeholder if it has no tasks, else one work row
// per choice. The choices come from the open group in the contents, so the group must be entered
// there first. The row's index stays the project's place, and task is the place among the group's
// choices.
void WorkPickerRows::appendGroupChildren(std::vector<Row>& rows, int projectIndex,
                                         const AvailableProject& project, const Contents& contents) {
    if (project.tasks.isEmpty()) {
        rows.push_back(Row{.kind = Kind::noTasks,
                           .section = Section::allWork,
                           .index = projectIndex,
                           .projectId = project.id});
        return;
    }
    const auto open = contents.openGroups.constFind(project.id);
    if (open == contents.openGroups.cend()) {
        return;
    }
    const QList<WorkChoice>& choices = open->choices;
    for (int task = 0; task < choices.size(); ++task) {
        rows.push_back(Row{.kind = Kind::work,
                           .section = Section::allWork,
                           .index = projectIndex,
                           .task = task,
                           .projectId = project.id});
    }
}

// Changes the current rows into the next ones with at most one removal and one insertion, which
// keeps a view's scroll position and delegates for the rest. Rows with equal keys at both ends are
// kept and the middle is replaced: keys A B C D becoming A X Y C D have a prefix of 1 and a suffix
// of 2, so row 1 is removed and rows 1 to 2 are inserted. Passing no contents means the current
// ones still apply.
void WorkPickerRows::apply(std::vector<Row> next, std::optional<Contents> replaced) {
    const std::size_t oldSize = m_rows.size();
    const std::size_t newSize = next.size();
    std::size_t prefix = 0;
    while (prefix < oldSize && prefix < newSize && m_rows[prefix].sameKey(next[prefix])) {
        ++prefix;
    }
    std::size_t suffix = 0;
    // Counting only what the prefix left over keeps a row from being claimed by both ends.
    // Shrinking three equal rows to two gives a prefix of 2 and a suffix of 0, not 2 and 2.
    while (suffix < oldSize - prefix && suffix < newSize - prefix &&
           m_rows[oldSize - 1 - suffix].sameKey(next[newSize - 1 - suffix])) {
        ++suffix;
    }

    if (oldSize > prefix + suffix) {
        beginRemoveRows({}, static_cast<int>(prefix), static_cast<int>(oldSize - suffix - 1));
        m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(prefix),
                     m_rows.begin() + static_cast<std::ptrdiff_t>(oldSize - suffix));
        endRemoveRows();
    }
    // The rows kept are keyed alike, but may sit at other places of the new contents.
    const bool contentsReplaced = replaced.has_value();
    // Exchanged between the two steps: the rows being removed may exist only in the old contents,
    // and the rows being inserted only in the new.
    if (replaced) {
        m_contents = std::move(*replaced);
    }
    for (std::size_t i = 0; i < prefix; ++i) {
        m_rows[i] = std::move(next[i]);
    }
    // After the removal the vector holds just prefix and suffix, so the kept tail starts at prefix
    // although it sits further back in the next rows.
    for (std::size_t i = 0; i < suffix; ++i) {
        m_rows[prefix + i] = std::move(next[newSize - suffix + i]);
    }
    if (newSize > prefix + suffix) {
        beginInsertRows({}, static_cast<int>(prefix), static_cast<int>(newSize - suffix - 1));
        m_rows.insert(m_rows.begin() + static_cast<std::ptrdiff_t>(prefix),
                      std::make_move_iterator(next.begin() + static_cast<std::ptrdiff_t>(prefix)),
                      std::make_move_iterator(next.begin() + static_cast<std::ptrdiff_t>(newSize - suffix)));
        endInsertRows();
    }
    // An equal key says nothing about equal texts, so every kept row is announced with all its
    // roles. With unchanged contents the kept rows read the same data as before and need no
    // signal.
    if (contentsReplaced) {
        if (prefix > 0) {
            emit dataChanged(index(0), index(static_cast<int>(prefix) - 1));
        }
        if (suffix > 0) {
            emit dataChanged(index(static_cast<int>(newSize - suffix)), index(static_cast<int>(newSize) - 1));
        }
    }
}

// Finds the choice a work row points to, or null when its group is closed or its position is out
// of range. The pointer leads into the contents and must not be kept beyond their next change.
const WorkChoice* WorkPickerRows::choiceFor(const Row& row) const {
    const QList<WorkChoice>* choices = nullptr;
    int at = row.index;
    switch (row.section) {
    case Section::pinned:
        choices = &m_contents.pinned;
        break;
    case Section::recent:
        choices = &m_contents.recent;
        break;
    case Section::search:
        choices = &m_contents.search;
        break;
    case Section::allWork: {
        const auto open = m_contents.openGroups.constFind(row.projectId);
        if (open == m_contents.openGroups.cend()) {
            return nullptr;
        }
        // Looked up by project id, and positioned by task, since index here is the project's place
        // in its list.
        choices = &open->choices;
        at = row.task;
        break;
    }
    }
    if (at < 0 || at >= choices->size()) {
        return nullptr;
    }
    return &choices->at(at);
}

// Signals report only later changes, so the last two calls take over what the store already holds,
// including a picker sheet that is already presented.
WorkPickerModel::WorkPickerModel(AppStore& store, std::unique_ptr<WakeUpTimer> debounceTimer, QObject* parent)
    : QObject(parent), m_store(store), m_debounce(Debounce::kSearchQuietPeriod, std::move(debounceTimer)) {
    connect(&m_store, &AppStore::presentedSheetChanged, this, &WorkPickerModel::followSheet);
    connect(&m_store, &AppStore::todayChanged, this, &WorkPickerModel::todayChanged);
    connect(&m_store, &AppStore::isMutatingChanged, this, &WorkPickerModel::updateDerived);
    connect(&m_store.network(), &Reachability::isOnlineChanged, this, &WorkPickerModel::updateDerived);
    connect(&m_debounce, &Debounce::settled, this, &WorkPickerModel::searchSettled);
    updateDerived();
    followSheet();
}

WorkPickerModel::~WorkPickerModel() = default;

QString WorkPickerModel::searchPrompt() {
    return QStringLiteral("Search projects or tasks");
}

QString WorkPickerModel::closeTitle() {
    return QStringLiteral("Close");
}

QString WorkPickerModel::emptyResultTitle() {
    return QStringLiteral("No permitted work found");
}

QString WorkPickerModel::emptyResultSymbolName() {
    return QStringLiteral("magnifyingglass");
}

QString WorkPickerModel::emptyResultDescription() {
    return QStringLiteral("Try another project or task name.");
}

QString WorkPickerModel::openFullQuenvarelTitle() {
    return QStringLiteral("Open full Quenvarel");
}

// Takes each edit of the search field. Whether the text counts as a search is decided on every
// edit and switches the sections immediately; the request waits for the debounce, so until it
// settles the search section shows the results the store had before.
void WorkPickerModel::setQuery(const QString& query) {
    if (m_query == query) {
        return;
    }
    m_query = query;
    emit queryChanged();
    if (!m_presented) {
        return; // a text left in a closed picker is never searched; opening clears it
    }
    const bool searchActive = searchQueryToSend(m_query).has_value();
    if (searchActive != m_searchActive) {
        m_searchActive = searchActive;
        // The rows switch before the signal, so a listener finds them already in the new state.
        m_rows.setSearchActive(searchActive);
        emit isSearchActiveChanged();
    }
    m_debounce.restart();
    // Whether the empty result shows depends on the search being active.
    updateDerived();
}

// A press may arrive while the rows are disabled or after the list has changed, so both the state
// and the row are checked again here.
void WorkPickerModel::start(int row) {
    if (!m_presented || !m_rowsEnabled) {
        return;
    }
    const std::optional<WorkChoice> choice = m_rows.choiceAt(row);
    if (!choice) {
        return;
    }
    // The store's task runs to its end on its own. A confirmed start clears the store's sheet, which
    // closes the picker (followSheet); a refused one leaves the sheet, so the picker stays open with
    // its text, and the store's alert says why.
    m_store.startTimer(*choice);
}

void WorkPickerModel::toggleGroup(int row) {
    m_rows.toggleGroup(row);
}

void WorkPickerModel::close() {
    const auto& sheet = m_store.presentedSheet();
    // Another sheet may have taken the picker's place, and clearing the store blindly would close
    // that one.
    if (sheet && sheet->kind() == SheetDestination::Kind::workPicker) {
        m_store.setPresentedSheet(std::nullopt); // closes the picker through followSheet
    }
}

void WorkPickerModel::openFullQuenvarel() {
    m_store.openAdvancedEntry();
}

// The single place where the picker opens or closes. The flag is set before opened or closed runs,
// because updateDerived reads it in both, and the signal comes last, so a view reacting to it
// finds the rows already filled or emptied.
void WorkPickerModel::followSheet() {
    const auto& sheet = m_store.presentedSheet();
    const bool presented = sheet && sheet->kind() == SheetDestination::Kind::workPicker;
    if (presented == m_presented) {
        return; // the store wrote the same sheet again: the same picker stays
    }
    m_presented = presented;
    if (presented) {
        opened();
    } else {
        closed();
    }
    emit isPresentedChanged();
}

void WorkPickerModel::opened() {
    m_rows.show(m_store.today(), false);
    // The first settling sends the empty text: it only clears the store's search text.
    m_debounce.restart();
    updateDerived();
}

void WorkPickerModel::closed() {
    // First, so that a search still waiting can't settle after the picker has closed and put its
    // text back into the store.
    m_debounce.cancel();
    if (!m_query.isEmpty()) {
        m_query.clear();
        emit queryChanged();
    }
    if (m_searchActive) {
        m_searchActive = false;
        emit isSearchActiveChanged();
    }
    m_rows.clear();
    // So that the next refresh no longer carries the search.
    m_store.setSearchQuery(QString());
    // With the picker no longer presented this also takes back an empty result that was showing.
    updateDerived();
}

// A closed picker builds no rows, since opening reads the current day anyway. The title is kept up
// to date in both cases.
void WorkPickerModel::todayChanged() {
    if (m_presented) {
        m_rows.show(m_store.today(), m_searchActive);
    }
    updateDerived();
}

void WorkPickerModel::searchSettled() {
    // Untrimmed: the store keeps the text as typed and decides itself whether it is sent. Its task runs to
    // its end on its own; a newer text settling meanwhile sends a search of its own.
    m_store.search(m_query);
}

// Computes the title, the enabled state and the empty result from the store and the picker's own
// flags, and signals only those that differ. Offline with a running timer, for example, the title
// is "Switch timer" while the rows are disabled. Without a day the empty result stays hidden,
// because there is no result to call empty.
void WorkPickerModel::updateDerived() {
    const std::optional<TodayData>& today = m_store.today();
    const QString title =
        today && today->runningTimer ? QStringLiteral("Switch timer") : QStringLiteral("Start timer");
    const bool rowsEnabled = !m_store.isMutating() && m_store.network().isOnline();
    // Also while a newer search is on its way and the last one found nothing.
    const bool showsEmptyResult = m_presented && m_searchActive && today && today->search.isEmpty();
    if (title != m_title) {
        m_title = title;
        emit titleChanged();
    }
    if (rowsEnabled != m_rowsEnabled) {
        m_rowsEnabled = rowsEnabled;
        emit rowsEnabledChanged();
    }
    // Called even when nothing changed here; the rows ignore a value they already have, so the two
    // can't drift apart.
    m_rows.setWorkEnabled(rowsEnabled);
    if (showsEmptyResult != m_showsEmptyResult) {
        m_showsEmptyResult = showsEmptyResult;
        emit showsEmptyResultChanged();
    }
}

} // namespace quenvarel
