#pragma once

// The sheet in which the user chooses the work to start the timer on, or to switch it to: pinned and
// recent work, every permitted project with its tasks, or the server's matches for the text typed.
// Searching is the server's job: the picker only lets the text settle, hands it to the store and shows
// the snapshot's matches.

#include "records/today_records.h"
#include "ui/debounce.h"

#include <QAbstractListModel>
#include <QHash>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace quenvarel {

class AppStore;

// The picker's list, flat, in the order shown: each section's header, then its rows. In "All permitted
// work" a project group is one row; its task rows (or its "No available active tasks" note) exist only
// while the group is open, so thousands of projects cost one row each until the user opens one. A new
// snapshot keeps the open groups, inserts and removes rows only where places changed and announces the
// rest as changed data, so a list scrolled far down stays where it is.
class WorkPickerRows : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        // "header", "work", "project" or "noTasks".
        KindRole = Qt::UserRole + 1,
        // The row's section: "pinned", "recent", "allWork" or "search".
        SectionKeyRole,
        // A header's title; a work row's project name; a group's project name; the no-tasks note.
        TitleRole,
        // A work row's "client · task" line; a group's client name; empty otherwise.
        DetailRole,
        // The icon before a work row's texts ("pin.fill", "clock.arrow.circlepath", "checklist",
        // "magnifyingglass"); empty for other rows.
        SymbolNameRole,
        // The icon at the end of a work row ("play.fill"); empty for other rows.
        ActionSymbolNameRole,
        // A work row can be pressed; headers, groups and notes are always enabled.
        RowEnabledRole,
        // A group is open; false for other rows.
        ExpandedRole,
        // A name for the row that outlives refreshes: a work row's choice identity
        // ("team:1:project:1001:task:10001"), a
        // group's "project:1001", its note's "project:1001:no-tasks", a header's "section:pinned".
        IdentityRole,
        // The text a screen reader says: "Website Relaunch, Globex Corporation · Design" for a work row,
        // "Website Relaunch, Globex Corporation" for a group, the title for the others.
        AccessibleNameRole,
    };
    Q_ENUM(Role)

    enum class Kind { header, work, project, noTasks };
    enum class Section { pinned, recent, allWork, search };

    // The section's key ("pinned", "allWork", …) and title ("Pinned", "All permitted work", …); the
    // panel's lists of the same work share them.
    static QString sectionKey(Section section);
    static QString sectionTitle(Section section);

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Shows `today` (absent: every section empty), with search results in place of the projects while
    // `searchActive`. Open groups stay open when their project is still listed.
    void show(const std::optional<TodayData>& today, bool searchActive);
    // Switches the third section between the projects and the search results.
    void setSearchActive(bool searchActive);
    // Whether work rows can be pressed.
    void setWorkEnabled(bool enabled);
    // No rows at all, every group closed: the picker went away.
    void clear();

    // Opens a closed group (building its rows) or closes an open one; false when `row` is no group.
    bool toggleGroup(int row);
    // The choice behind a work row; absent for other rows.
    std::optional<WorkChoice> choiceAt(int row) const;

private:
    // Plain numbers, so that opening a group among thousands of rows moves memory, not objects.
    struct Row {
        Kind kind;
        Section section;
        // Work rows of the pinned, recent and search sections: the index in that list. Groups, notes and
        // task rows: the project's index in the projects.
        int index = -1;
        // Task rows: the index in the group's choices.
        int task = -1;
        // Groups, notes and task rows.
        qint64 projectId = 0;

        // The same place in the list, whatever it shows: a section's row by its position, a group and
        // what is under it by the project's id.
        bool sameKey(const Row& other) const;
    };

    // An open group: its task choices, built from the project they were built for.
    struct OpenGroup {
        AvailableProject project;
        QList<WorkChoice> choices;
    };

    // What the rows show; the lists share the snapshot's storage.
    struct Contents {
        QList<WorkChoice> pinned;
        QList<WorkChoice> recent;
        QList<WorkChoice> search;
        QList<AvailableProject> projects;
        TeamSummary team;
        // The open groups by project id; the closed ones have no rows to build from.
        QHash<qint64, OpenGroup> openGroups;
    };

    std::vector<Row> buildRows(const Contents& contents) const;
    static void appendGroupChildren(std::vector<Row>& rows, int projectIndex, const AvailableProject& project,
                                    const Contents& contents);
    // Moves from the rows shown to `next` with one remove and one insert at most, around the rows that
    // stay alike at the start and at the end. With `replaced`, the rows kept may show new values.
    void apply(std::vector<Row> next, std::optional<Contents> replaced);
    const WorkChoice* choiceFor(const Row& row) const;

    std::vector<Row> m_rows;
    Contents m_contents;
    bool m_searchActive = false;
    bool m_workEnabled = true;
};

// The work picker's screen model. It follows the store's sheet: while the sheet is the work picker it
// is open and lists the work; when the sheet goes (closed here, dismissed by the window, or cleared by a
// successful start) it drops its search text and the store's, so the next refresh carries no search.
class WorkPickerModel : public QObject {
    Q_OBJECT
    // The store shows the work picker.
    Q_PROPERTY(bool isPresented READ isPresented NOTIFY isPresentedChanged)
    // "Start timer", or "Switch timer" while a timer runs.
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    // The search field's text; empty whenever the picker opens.
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    // "Search projects or tasks".
    Q_PROPERTY(QString searchPrompt READ searchPrompt CONSTANT)
    // "Close".
    Q_PROPERTY(QString closeTitle READ closeTitle CONSTANT)
    // The text typed searches (2 or more characters once trimmed): the third section shows the results.
    Q_PROPERTY(bool isSearchActive READ isSearchActive NOTIFY isSearchActiveChanged)
    // Work rows can be pressed: online and no change under way. Close and the search field always can.
    Q_PROPERTY(bool rowsEnabled READ rowsEnabled NOTIFY rowsEnabledChanged)
    // The sections and their rows (WorkPickerRows).
    Q_PROPERTY(QAbstractListModel* rows READ rows CONSTANT)
    // The overlay over the list: a search is active and the server found nothing.
    Q_PROPERTY(bool showsEmptyResult READ showsEmptyResult NOTIFY showsEmptyResultChanged)
    // "No permitted work found".
    Q_PROPERTY(QString emptyResultTitle READ emptyResultTitle CONSTANT)
    // "magnifyingglass".
    Q_PROPERTY(QString emptyResultSymbolName READ emptyResultSymbolName CONSTANT)
    // "Try another project or task name."
    Q_PROPERTY(QString emptyResultDescription READ emptyResultDescription CONSTANT)
    // "Open full Quenvarel": the overlay's one button.
    Q_PROPERTY(QString openFullQuenvarelTitle READ openFullQuenvarelTitle CONSTANT)

public:
    // Reads and writes `store`, which must outlive the model. `debounceTimer` replaces the boot-clock
    // wake-up of the search debounce (tests ring it by hand).
    explicit WorkPickerModel(AppStore& store, std::unique_ptr<WakeUpTimer> debounceTimer = {},
                             QObject* parent = nullptr);
    ~WorkPickerModel() override;

    bool isPresented() const { return m_presented; }
    const QString& title() const { return m_title; }
    const QString& query() const { return m_query; }
    void setQuery(const QString& query);
    static QString searchPrompt();
    static QString closeTitle();
    bool isSearchActive() const { return m_searchActive; }
    bool rowsEnabled() const { return m_rowsEnabled; }
    QAbstractListModel* rows() { return &m_rows; }
    bool showsEmptyResult() const { return m_showsEmptyResult; }
    static QString emptyResultTitle();
    static QString emptyResultSymbolName();
    static QString emptyResultDescription();
    static QString openFullQuenvarelTitle();

    // Starts the timer on a work row's choice, or switches to it; the picker closes when the store
    // confirms and stays open with its text when it refuses. Nothing for other rows or while disabled.
    Q_INVOKABLE void start(int row);
    // Opens or closes a project group.
    Q_INVOKABLE void toggleGroup(int row);
    // The "Close" button, and any other way the window takes the sheet away.
    Q_INVOKABLE void close();
    // Opens the web application's advanced entry page in the browser.
    Q_INVOKABLE void openFullQuenvarel();

signals:
    void isPresentedChanged();
    void titleChanged();
    void queryChanged();
    void isSearchActiveChanged();
    void rowsEnabledChanged();
    void showsEmptyResultChanged();

private:
    void followSheet();
    void opened();
    void closed();
    void todayChanged();
    void searchSettled();
    // Derives the title, the enabled rule and the overlay again and tells what changed.
    void updateDerived();

    AppStore& m_store;
    WorkPickerRows m_rows;
    Debounce m_debounce;
    bool m_presented = false;
    QString m_query;
    bool m_searchActive = false;
    bool m_rowsEnabled = false;
    QString m_title;
    bool m_showsEmptyResult = false;
};

} // namespace quenvarel
