#pragma once

// The Today window over the store: the toolbar (team, start or switch, settings, the web application),
// the sidebar (daily total, date, pinned and recent work, the connection footer), the banner of a stop
// that waits for the server, the running timer's card with its ticking elapsed time, today's entries,
// and which sheet shows over it all. Everything is read from the store; each press writes the presented
// sheet or starts one store operation and leaves its outcome to the store.

#include "records/today_records.h"
#include "store/menu_bar_status.h"
#include "ui/one_second_clock.h"

#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <memory>
#include <utility>

namespace quenvarel {

class AppStore;

// "Start Website Relaunch — Design": the help tag of a sidebar work row.
QString workRowHelpText(const WorkChoice& choice);
// "Globex Corporation · Design": below the running timer's project.
QString timerDetailText(const RunningTimer& timer);
// "Design · Homepage wireframes": the task, then the note when something is left of it once trimmed.
QString entryDetailText(const TimeEntrySummary& entry);
// How the views name a colour: "secondary", "accent", "orange" or "red" (see StatusColour).
QString colourName(StatusColour colour);

// A list the view draws as it is, with `count` for the views that show something else when it is empty.
// A new list that equals the old one changes nothing, so the periodic refresh never resets a view.
class TodayListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    using QAbstractListModel::QAbstractListModel;

    int count() const { return rowCount(); }

signals:
    void countChanged();

protected:
    template <class Row>
    void replaceRows(QList<Row>& rows, QList<Row> next) {
        if (next == rows) {
            return;
        }
        const qsizetype before = rows.size();
        beginResetModel();
        rows = std::move(next);
        endResetModel();
        if (rows.size() != before) {
            emit countChanged();
        }
    }
};

// The session's teams, in session order, for the team menu.
class TeamListModel final : public TodayListModel {
    Q_OBJECT

public:
    enum Role { TeamIdRole = Qt::UserRole + 1, NameRole };

    using TodayListModel::TodayListModel;

    void setTeams(QList<TeamSummary> teams) { replaceRows(m_teams, std::move(teams)); }
    const QList<TeamSummary>& teams() const { return m_teams; }

    // teamId: the team's id (the item's value); name: what the item shows.
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<TeamSummary> m_teams;
};

// One sidebar section's work (pinned or recent), with the section's title, symbol and empty text.
// Work choices in server order, found again by identity when a row is pressed: what every list of work
// that a view offers holds.
class WorkChoiceRows : public TodayListModel {
    Q_OBJECT

public:
    using TodayListModel::TodayListModel;

    void setChoices(QList<WorkChoice> choices) { replaceRows(m_choices, std::move(choices)); }
    // The choice with this identity; null when the list no longer holds it.
    const WorkChoice* find(const QString& identity) const;

    int rowCount(const QModelIndex& parent = {}) const override;

protected:
    // The row's choice, or null for an index that is not one of this list's rows.
    const WorkChoice* choiceAt(const QModelIndex& index) const;

private:
    QList<WorkChoice> m_choices;
};

class WorkChoiceListModel final : public WorkChoiceRows {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString symbolName READ symbolName CONSTANT)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)

public:
    enum Role { IdentityRole = Qt::UserRole + 1, ProjectNameRole, TaskNameRole, HelpTextRole };

    // `title` "Pinned" gives the empty text "No pinned work".
    WorkChoiceListModel(QString title, QString symbolName, QObject* parent = nullptr);

    QString title() const { return m_title; }
    QString symbolName() const { return m_symbolName; }
    QString emptyText() const;

    // identity: the row's key (what the start press names); projectName, taskName; helpText: the help tag.
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QString m_title;
    QString m_symbolName;
};

// Today's completed personal entries, in server order.
class EntryListModel final : public TodayListModel {
    Q_OBJECT

public:
    enum Role {
        EntryIdRole = Qt::UserRole + 1,
        ProjectNameRole,
        DetailTextRole,
        DurationTextRole,
        BillableRole,
        BarColourRole,
        CanEditRole,
        SymbolNameRole,
        HelpTextRole,
    };

    using TodayListModel::TodayListModel;

    void setEntries(QList<TimeEntrySummary> entries) { replaceRows(m_entries, std::move(entries)); }
    // The entry with this id; null when the list no longer holds it.
    const TimeEntrySummary* find(qint64 id) const;

    // entryId: the row's key (what the press names); projectName; detailText: task · trimmed note;
    // durationText: "01:30:00"; billable, and barColour ("accent" when billable, else "secondary");
    // canEdit; symbolName: "square.and.pencil" or "arrow.up.right.square"; helpText: "Correct this entry"
    // or "Open this day in Quenvarel".
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<TimeEntrySummary> m_entries;
};

class TodayViewModel : public QObject {
    Q_OBJECT
    // The view's visibility, set by the view: the elapsed time ticks only while it shows a timer.
    Q_PROPERTY(bool visible READ isVisible WRITE setVisible NOTIFY visibleChanged)

    // Toolbar.
    Q_PROPERTY(quenvarel::TeamListModel* teams READ teams CONSTANT)
    Q_PROPERTY(int selectedTeamIndex READ selectedTeamIndex NOTIFY toolbarChanged)
    Q_PROPERTY(QString startOrSwitchTitle READ startOrSwitchTitle NOTIFY toolbarChanged)
    Q_PROPERTY(bool canStartWork READ canStartWork NOTIFY toolbarChanged)

    // Sidebar.
    Q_PROPERTY(QString dailyTotalText READ dailyTotalText NOTIFY sidebarChanged)
    Q_PROPERTY(QString dateText READ dateText NOTIFY sidebarChanged)
    Q_PROPERTY(quenvarel::WorkChoiceListModel* pinned READ pinned CONSTANT)
    Q_PROPERTY(quenvarel::WorkChoiceListModel* recent READ recent CONSTANT)
    Q_PROPERTY(QString teamText READ teamText NOTIFY sidebarChanged)
    Q_PROPERTY(bool isOnline READ isOnline NOTIFY sidebarChanged)
    Q_PROPERTY(QString connectionText READ connectionText NOTIFY sidebarChanged)
    Q_PROPERTY(QString connectionSymbol READ connectionSymbol NOTIFY sidebarChanged)
    Q_PROPERTY(QString connectionColour READ connectionColour NOTIFY sidebarChanged)

    // Pending-stop banner.
    Q_PROPERTY(bool hasPendingStop READ hasPendingStop NOTIFY bannerChanged)
    Q_PROPERTY(QString bannerTitle READ bannerTitle NOTIFY bannerChanged)
    Q_PROPERTY(QString bannerMessage READ bannerMessage NOTIFY bannerChanged)
    Q_PROPERTY(QString bannerSymbol READ bannerSymbol NOTIFY bannerChanged)
    Q_PROPERTY(QString bannerSymbolColour READ bannerSymbolColour NOTIFY bannerChanged)
    Q_PROPERTY(bool canRetry READ canRetry NOTIFY bannerChanged)

    // Running timer card, or the no-timer card.
    Q_PROPERTY(bool hasRunningTimer READ hasRunningTimer NOTIFY timerChanged)
    Q_PROPERTY(QString timerTeamName READ timerTeamName NOTIFY timerChanged)
    Q_PROPERTY(QString timerTeamColour READ timerTeamColour NOTIFY timerChanged)
    Q_PROPERTY(QString timerProjectName READ timerProjectName NOTIFY timerChanged)
    Q_PROPERTY(QString timerDetailText READ timerDetailText NOTIFY timerChanged)
    Q_PROPERTY(bool hasTimerNote READ hasTimerNote NOTIFY timerChanged)
    Q_PROPERTY(QString timerNote READ timerNote NOTIFY timerChanged)
    Q_PROPERTY(bool canChooseWork READ canChooseWork NOTIFY timerChanged)
    Q_PROPERTY(bool canStop READ canStop NOTIFY timerChanged)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY elapsedTextChanged)

    // Entries.
    Q_PROPERTY(quenvarel::EntryListModel* entries READ entries CONSTANT)
    Q_PROPERTY(QString entryCountText READ entryCountText NOTIFY entriesChanged)

    // The sheet over the window.
    Q_PROPERTY(QString sheet READ sheet NOTIFY sheetChanged)
    Q_PROPERTY(QString sheetIdentity READ sheetIdentity NOTIFY sheetChanged)

    // Fixed texts and symbols.
    Q_PROPERTY(QString windowTitle READ windowTitle CONSTANT)
    Q_PROPERTY(QString teamMenuLabel READ teamMenuLabel CONSTANT)
    Q_PROPERTY(QString startOrSwitchSymbol READ startOrSwitchSymbol CONSTANT)
    Q_PROPERTY(QString settingsTitle READ settingsTitle CONSTANT)
    Q_PROPERTY(QString settingsSymbol READ settingsSymbol CONSTANT)
    Q_PROPERTY(QString openFullTitle READ openFullTitle CONSTANT)
    Q_PROPERTY(QString dailyTotalTitle READ dailyTotalTitle CONSTANT)
    Q_PROPERTY(QString teamSymbol READ teamSymbol CONSTANT)
    Q_PROPERTY(QString retryTitle READ retryTitle CONSTANT)
    Q_PROPERTY(QString discardTitle READ discardTitle CONSTANT)
    Q_PROPERTY(QString runningText READ runningText CONSTANT)
    Q_PROPERTY(QString elapsedAccessibleName READ elapsedAccessibleName CONSTANT)
    Q_PROPERTY(QString editNoteTitle READ editNoteTitle CONSTANT)
    Q_PROPERTY(QString editNoteSymbol READ editNoteSymbol CONSTANT)
    Q_PROPERTY(QString switchTitle READ switchTitle CONSTANT)
    Q_PROPERTY(QString switchSymbol READ switchSymbol CONSTANT)
    Q_PROPERTY(QString stopTitle READ stopTitle CONSTANT)
    Q_PROPERTY(QString stopSymbol READ stopSymbol CONSTANT)
    Q_PROPERTY(QString noTimerTitle READ noTimerTitle CONSTANT)
    Q_PROPERTY(QString noTimerSymbol READ noTimerSymbol CONSTANT)
    Q_PROPERTY(QString noTimerMessage READ noTimerMessage CONSTANT)
    Q_PROPERTY(QString chooseWorkTitle READ chooseWorkTitle CONSTANT)
    Q_PROPERTY(QString entriesTitle READ entriesTitle CONSTANT)
    Q_PROPERTY(QString noEntriesText READ noEntriesText CONSTANT)
    // What a screen reader's landmark navigation names the toolbar and the sidebar by.
    Q_PROPERTY(QString toolbarAccessibleName READ toolbarAccessibleName CONSTANT)
    Q_PROPERTY(QString sidebarAccessibleName READ sidebarAccessibleName CONSTANT)

public:
    // Reads `store`, which must outlive the model. `clock` replaces the one-second clock of the elapsed
    // time (tests).
    explicit TodayViewModel(AppStore& store, std::unique_ptr<OneSecondClock> clock = {},
                            QObject* parent = nullptr);
    ~TodayViewModel() override;

    bool isVisible() const { return m_visible; }
    void setVisible(bool visible);

    TeamListModel* teams() { return &m_teams; }
    // The selected team's row in `teams`; -1 when there is none (or it is not in the session).
    int selectedTeamIndex() const { return m_toolbar.selectedTeamIndex; }
    // "Start timer", or "Switch timer" while today's timer runs.
    QString startOrSwitchTitle() const { return m_toolbar.startOrSwitchTitle; }
    // Online with no change in flight: the toolbar's start or switch button and the sidebar's work rows.
    bool canStartWork() const { return m_toolbar.canStartWork; }

    // The day's total as "HH:MM:SS" (00:00:00 without a day).
    QString dailyTotalText() const { return m_sidebar.dailyTotalText; }
    // The day's date as the server wrote it; empty without a day.
    QString dateText() const { return m_sidebar.dateText; }
    WorkChoiceListModel* pinned() { return &m_pinned; }
    WorkChoiceListModel* recent() { return &m_recent; }
    // The selected team's name, or "No team".
    QString teamText() const { return m_sidebar.teamText; }
    bool isOnline() const { return m_sidebar.isOnline; }
    // "Server state confirmed" with "checkmark.icloud" in secondary, or "Offline — showing cached state"
    // with "wifi.slash" in orange.
    QString connectionText() const;
    QString connectionSymbol() const;
    QString connectionColour() const;

    bool hasPendingStop() const { return m_banner.hasPendingStop; }
    // By the stop's status: "Stop waiting for confirmation", "Stop couldn’t be confirmed" or "Timer
    // changed somewhere else"; empty without a stop.
    QString bannerTitle() const { return m_banner.title; }
    // The server's reason of the last refusal, or the fixed explanatory line.
    QString bannerMessage() const { return m_banner.message; }
    QString bannerSymbol() const { return m_banner.symbol; }
    // "orange" while pending, "red" once refused.
    QString bannerSymbolColour() const { return m_banner.symbolColour; }
    // "Retry" shows (and works) only for a refused stop; "Discard" for every stop. Neither is disabled.
    bool canRetry() const { return m_banner.canRetry; }

    bool hasRunningTimer() const { return m_timer.hasRunningTimer; }
    QString timerTeamName() const { return m_timer.teamName; }
    // "accent" when the timer runs in the selected team, "orange" otherwise (also without one).
    QString timerTeamColour() const { return m_timer.teamColour; }
    QString timerProjectName() const { return m_timer.projectName; }
    // Client · task.
    QString timerDetailText() const { return m_timer.detailText; }
    // The note as received, shown unless absent or empty (a note of spaces shows).
    bool hasTimerNote() const { return m_timer.hasNote; }
    QString timerNote() const { return m_timer.note; }
    // Online: the card's "Switch" and the no-timer card's "Choose work" (a change in flight does not
    // matter, the picker guards its rows).
    bool canChooseWork() const { return m_timer.canChooseWork; }
    // No change in flight; offline too, where the stop is kept to send later.
    bool canStop() const { return m_timer.canStop; }
    // The running timer's elapsed time at the server's current time, "HH:MM:SS"; empty without a timer.
    // Recomputed with every store change and, while the view shows the timer, every second.
    QString elapsedText() const { return m_elapsedText; }

    EntryListModel* entries() { return &m_entries; }
    // The number of today's entries in decimal ("0" without a day).
    QString entryCountText() const { return m_entryCountText; }

    // The sheet to show: "workPicker", "note", "edit" or empty for none.
    QString sheet() const { return m_sheet; }
    // The shown sheet's identity ("edit-42"): another identity replaces the sheet.
    QString sheetIdentity() const { return m_sheetIdentity; }

    static QString windowTitle();
    static QString teamMenuLabel();
    static QString startOrSwitchSymbol();
    static QString settingsTitle();
    static QString settingsSymbol();
    static QString openFullTitle();
    static QString dailyTotalTitle();
    static QString teamSymbol();
    static QString retryTitle();
    static QString discardTitle();
    static QString runningText();
    static QString elapsedAccessibleName();
    static QString editNoteTitle();
    static QString editNoteSymbol();
    static QString switchTitle();
    static QString switchSymbol();
    static QString stopTitle();
    static QString stopSymbol();
    static QString noTimerTitle();
    static QString noTimerSymbol();
    static QString noTimerMessage();
    static QString chooseWorkTitle();
    static QString entriesTitle();
    static QString noEntriesText();
    static QString toolbarAccessibleName();
    static QString sidebarAccessibleName();

    // Presses. Each does nothing while its control is disabled or gone (an accessibility action may
    // still arrive), and none waits for the operation it starts.
    // The team menu's pick, by the item's team id: selects the first session team with it; an id no longer
    // in the session does nothing.
    Q_INVOKABLE void selectTeam(qint64 teamId);
    // The toolbar's "Start timer"/"Switch timer": the work picker.
    Q_INVOKABLE void startOrSwitch();
    // "Settings": passed on to the application.
    Q_INVOKABLE void openSettings();
    // "Open full Quenvarel": the web application's entry page in the browser (nothing without a day).
    Q_INVOKABLE void openFull();
    // A sidebar work row, by its identity: starts (or switches to) that work.
    Q_INVOKABLE void startPinned(const QString& identity);
    Q_INVOKABLE void startRecent(const QString& identity);
    // The banner's "Retry" (a refused stop, sent again unchanged) and "Discard".
    Q_INVOKABLE void retryPendingStop();
    Q_INVOKABLE void discardPendingStop();
    // The timer card's "Edit note" (the note sheet), "Switch" (the work picker) and "Stop timer".
    Q_INVOKABLE void editNote();
    Q_INVOKABLE void switchWork();
    Q_INVOKABLE void stopTimer();
    // The no-timer card's "Choose work": the work picker.
    Q_INVOKABLE void chooseWork();
    // An entry row, by its id: the correction sheet for an editable entry, else the web application's
    // page for the day; an entry no longer listed does nothing.
    Q_INVOKABLE void pressEntry(qint64 entryId);
    // The sheet with this identity was closed (by any means): clears the store's sheet unless another one
    // has replaced it meanwhile.
    Q_INVOKABLE void sheetClosed(const QString& identity);

signals:
    void visibleChanged();
    void toolbarChanged();
    void sidebarChanged();
    void bannerChanged();
    void timerChanged();
    void elapsedTextChanged();
    void entriesChanged();
    void sheetChanged();
    void settingsRequested();

private:
    struct Toolbar {
        int selectedTeamIndex = -1;
        QString startOrSwitchTitle;
        bool canStartWork = false;

        bool operator==(const Toolbar&) const = default;
    };
    struct Sidebar {
        QString dailyTotalText;
        QString dateText;
        QString teamText;
        bool isOnline = true;

        bool operator==(const Sidebar&) const = default;
    };
    struct Banner {
        bool hasPendingStop = false;
        QString title;
        QString message;
        QString symbol;
        QString symbolColour;
        bool canRetry = false;

        bool operator==(const Banner&) const = default;
    };
    struct TimerCard {
        bool hasRunningTimer = false;
        QString teamName;
        QString teamColour;
        QString projectName;
        QString detailText;
        bool hasNote = false;
        QString note;
        bool canChooseWork = false;
        bool canStop = false;

        bool operator==(const TimerCard&) const = default;
    };

    // Derives everything again from the store; tells only the groups that changed.
    void update();
    void updateElapsed();
    void updateSheet();
    void updateClock();
    void start(const WorkChoice* choice);
    void presentSheet(SheetDestination sheet);

    AppStore& m_store;
    std::unique_ptr<OneSecondClock> m_clock;
    bool m_visible = false;
    TeamListModel m_teams;
    WorkChoiceListModel m_pinned;
    WorkChoiceListModel m_recent;
    EntryListModel m_entries;
    Toolbar m_toolbar;
    Sidebar m_sidebar;
    Banner m_banner;
    TimerCard m_timer;
    QString m_elapsedText;
    QString m_entryCountText;
    QString m_sheet;
    QString m_sheetIdentity;
};

} // namespace quenvarel
