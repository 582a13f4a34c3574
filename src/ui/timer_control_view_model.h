#pragma once

// The compact timer surface, used twice: as the panel that drops down from the status item, and as the
// "Timer Command" window that the start-or-switch shortcut brings up with its search focused. It shows
// the timer's state in a header that ticks once a second, the body of the store's phase (sign-in,
// progress, or the timer with its actions, the search and the pinned, recent or found work), a footer,
// and the store's alert. Privacy mode replaces every work detail with neutral text; the header, the
// lists' order and every action but "Edit note" stay as they are.

#include "records/today_records.h"
#include "ui/debounce.h"
#include "ui/one_second_clock.h"
#include "ui/press_guard.h"
#include "ui/today_view_model.h"
#include "ui/work_picker_model.h"

#include <QObject>
#include <QString>
#include <memory>
#include <vector>

namespace quenvarel {

class AppStore;
class TimerNoteModel;

// One list of work the panel offers (pinned, recent or the search results), in server order. In privacy
// mode a row reads "Pinned work 3" over "Details hidden" instead of its project and task.
class TimerControlWorkList final : public WorkChoiceRows {
    Q_OBJECT
    // "pinned", "recent" or "search": what the view hands back with a press.
    Q_PROPERTY(QString sectionKey READ sectionKey CONSTANT)
    // "Pinned", "Recent" or "Search results".
    Q_PROPERTY(QString title READ title CONSTANT)
    // The title in upper case ("PINNED"), as the section's header shows it.
    Q_PROPERTY(QString headerText READ headerText CONSTANT)
    // The line in place of the rows when the list is empty: "No pinned work", "No recent work", or
    // "No permitted work found" for the search results.
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)

public:
    enum Role {
        // The choice's identity ("team:1:project:1001:task:10001"): the row's key and what a press names.
        IdentityRole = Qt::UserRole + 1,
        // The project's name, or "Pinned work 3" in privacy mode.
        TitleRole,
        // The task's name, or "Details hidden" in privacy mode.
        DetailRole,
        // "play.fill" while no timer runs, "arrow.triangle.2.circlepath" while one does.
        SymbolNameRole,
        // Online and no change under way.
        RowEnabledRole,
        // Title and detail for a screen reader: "Website Relaunch, Design", "Pinned work 3, Details hidden".
        AccessibleNameRole,
    };
    Q_ENUM(Role)

    // How every row shows; the same for all rows of all lists.
    struct Presentation {
        bool privacy = false;
        bool timerRuns = false;
        bool rowsEnabled = false;

        bool operator==(const Presentation&) const = default;
    };

    // `section`: pinned, recent or search.
    explicit TimerControlWorkList(WorkPickerRows::Section section, QObject* parent = nullptr);

    QString sectionKey() const;
    QString title() const;
    QString headerText() const;
    QString emptyText() const;

    // Tells the rows that show differently now, and only those roles.
    void setPresentation(const Presentation& presentation);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    WorkPickerRows::Section m_section;
    Presentation m_presentation;
};

// The lists as the view shows them, flat and in order: each shown section's header, then its rows or the
// line saying it is empty (pinned and recent work, or the search results during a search). A list view
// over it makes only the rows in sight. Rows keep their places as the lists change: rows are inserted
// or removed only where a list's length changed, and the rest is told as changed data, so a list
// scrolled down stays where it is.
class TimerControlWorkRows final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        // "header", "empty" or "work".
        KindRole = Qt::UserRole + 1,
        // The row's list: "pinned", "recent" or "search".
        SectionKeyRole,
        // A header's text ("PINNED"), the empty line ("No pinned work"), a work row's title.
        TitleRole,
        // A work row's detail; empty otherwise.
        DetailRole,
        // A work row's symbol; empty otherwise.
        SymbolNameRole,
        // A work row can be pressed; true for the others.
        RowEnabledRole,
        // A work row's choice identity; empty otherwise.
        IdentityRole,
        // A header's section title ("Pinned"), the empty line, a work row's title and detail.
        AccessibleNameRole,
    };
    Q_ENUM(Role)

    // `outsideSearch` show while no search is active, `search` during one; all must outlive the rows.
    TimerControlWorkRows(QList<TimerControlWorkList*> outsideSearch, TimerControlWorkList* search,
                         QObject* parent = nullptr);

    void setSearchActive(bool searchActive);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    enum class Kind { header, empty, work };
    struct Row {
        Kind kind;
        const TimerControlWorkList* list;
        // A work row's place in its list.
        int index = -1;

        bool operator==(const Row&) const = default;
    };

    std::vector<Row> buildRows() const;
    // Moves to the rows the lists hold now with one remove and one insert at most.
    void update();

    QList<TimerControlWorkList*> m_outsideSearch;
    TimerControlWorkList* m_search;
    bool m_searchActive = false;
    std::vector<Row> m_rows;
};

class TimerControlViewModel : public QObject {
    Q_OBJECT
    // True in the "Timer Command" window: the search field takes the focus whenever the view shows.
    Q_PROPERTY(bool focusSearch READ focusSearch CONSTANT)
    // The view's visibility, set by the view: the header ticks, and the search runs, only while shown.
    Q_PROPERTY(bool visible READ isVisible WRITE setVisible NOTIFY visibleChanged)
    // The "screen-sharing-privacy" preference, followed live.
    Q_PROPERTY(bool privacyMode READ privacyMode NOTIFY privacyModeChanged)

    // Header, derived again every second while shown; privacy never changes it.
    Q_PROPERTY(QString statusSymbolName READ statusSymbolName NOTIFY headerChanged)
    Q_PROPERTY(QString statusWord READ statusWord NOTIFY headerChanged)
    Q_PROPERTY(QString statusColour READ statusColour NOTIFY headerChanged)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY elapsedTextChanged)
    Q_PROPERTY(bool showsDailyTotal READ showsDailyTotal NOTIFY headerChanged)
    Q_PROPERTY(QString dailyTotalText READ dailyTotalText NOTIFY headerChanged)
    Q_PROPERTY(QString noTimerHeaderText READ noTimerHeaderText CONSTANT)
    Q_PROPERTY(QString dailyTotalTitle READ dailyTotalTitle CONSTANT)

    // Body.
    Q_PROPERTY(quenvarel::TimerControlViewModel::Body body READ body NOTIFY bodyChanged)
    Q_PROPERTY(QString signInMessage READ signInMessage CONSTANT)
    Q_PROPERTY(QString signInTitle READ signInTitle CONSTANT)
    Q_PROPERTY(QString progressText READ progressText NOTIFY browserWaitChanged)
    Q_PROPERTY(bool canOpenSignInPageAgain READ canOpenSignInPageAgain NOTIFY browserWaitChanged)
    Q_PROPERTY(QString openSignInPageAgainTitle READ openSignInPageAgainTitle CONSTANT)
    // The desktop's double-click interval, handed over by the view from its style hints.
    Q_PROPERTY(int doubleClickInterval READ doubleClickInterval WRITE setDoubleClickInterval NOTIFY
                   doubleClickIntervalChanged)

    // Timer block.
    Q_PROPERTY(bool hasRunningTimer READ hasRunningTimer NOTIFY timerChanged)
    Q_PROPERTY(QString timerTitle READ timerTitle NOTIFY timerChanged)
    Q_PROPERTY(QString timerDetail READ timerDetail NOTIFY timerChanged)
    Q_PROPERTY(bool hasTimerNote READ hasTimerNote NOTIFY timerChanged)
    Q_PROPERTY(QString timerNote READ timerNote NOTIFY timerChanged)
    Q_PROPERTY(QString noTimerText READ noTimerText CONSTANT)

    // Action row.
    Q_PROPERTY(QString startOrSwitchTitle READ startOrSwitchTitle NOTIFY actionsChanged)
    Q_PROPERTY(bool canStartOrSwitch READ canStartOrSwitch NOTIFY actionsChanged)
    Q_PROPERTY(bool canEditNote READ canEditNote NOTIFY actionsChanged)
    Q_PROPERTY(bool canStop READ canStop NOTIFY actionsChanged)
    Q_PROPERTY(QString editNoteTitle READ editNoteTitle CONSTANT)
    Q_PROPERTY(QString stopTitle READ stopTitle CONSTANT)

    // Search field and the lists.
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(bool isSearchActive READ isSearchActive NOTIFY isSearchActiveChanged)
    Q_PROPERTY(QString searchAccessibleHint READ searchAccessibleHint NOTIFY privacyModeChanged)
    Q_PROPERTY(QString searchPlaceholder READ searchPlaceholder CONSTANT)
    Q_PROPERTY(quenvarel::TimerControlWorkList* pinned READ pinned CONSTANT)
    Q_PROPERTY(quenvarel::TimerControlWorkList* recent READ recent CONSTANT)
    Q_PROPERTY(quenvarel::TimerControlWorkList* searchResults READ searchResults CONSTANT)
    // The lists above as shown, one flat list for the view.
    Q_PROPERTY(quenvarel::TimerControlWorkRows* workRows READ workRows CONSTANT)

    // The note sheet of this view's own: the store's sheet, and so the main window's, is left alone.
    Q_PROPERTY(bool isEditingNote READ isEditingNote NOTIFY isEditingNoteChanged)
    // The model of the note sheet last asked for here (kept until the next, so a closing sheet never reads
    // a vanished model); null before the first.
    Q_PROPERTY(QObject* noteModel READ noteModel NOTIFY noteModelChanged)

    // The store's alert.
    Q_PROPERTY(bool isAlertPresented READ isAlertPresented NOTIFY alertChanged)
    Q_PROPERTY(QString alertMessage READ alertMessage NOTIFY alertChanged)
    Q_PROPERTY(QString alertTitle READ alertTitle CONSTANT)
    Q_PROPERTY(QString alertDismissTitle READ alertDismissTitle CONSTANT)

    // Footer.
    Q_PROPERTY(QString openAppTitle READ openAppTitle CONSTANT)
    Q_PROPERTY(QString settingsTitle READ settingsTitle CONSTANT)
    Q_PROPERTY(QString quitTitle READ quitTitle CONSTANT)

public:
    // What fills the space between the header and the footer, by the store's phase.
    enum class Body { signIn, progress, ready };
    Q_ENUM(Body)

    // Reads `store` (which must outlive the model) and the process's preferences. `clock` replaces the
    // header's one-second clock and `debounceTimer` the search's boot-clock wake-up (tests).
    // `pressGuardTimer` replaces the wake-up that ends the browser wait's press guard (tests).
    TimerControlViewModel(AppStore& store, bool focusSearch, std::unique_ptr<OneSecondClock> clock = {},
                          std::unique_ptr<WakeUpTimer> debounceTimer = {},
                          std::unique_ptr<WakeUpTimer> pressGuardTimer = {}, QObject* parent = nullptr);
    ~TimerControlViewModel() override;

    bool focusSearch() const { return m_focusSearch; }
    bool isVisible() const { return m_visible; }
    // Shown: the header ticks at once and then every second, the search text settles and is sent (the
    // store's search text then follows this view's), and with `focusSearch` the search field is asked
    // for. Hidden: no tick, and a text still settling is never sent.
    void setVisible(bool visible);
    bool privacyMode() const { return m_privacy; }

    // The status symbol's identifier ("timer.circle.fill").
    QString statusSymbolName() const { return m_header.symbolName; }
    // "Stopped", "Running", "Waiting for confirmation", "State needs reconciling" or "Sign in required".
    QString statusWord() const { return m_header.statusWord; }
    // "secondary", "accent", "orange" or "red".
    QString statusColour() const { return m_header.colour; }
    // The running timer's elapsed time at the server's current time ("01:02:05"); empty without a timer,
    // when the header shows `noTimerHeaderText` instead.
    QString elapsedText() const { return m_elapsedText; }
    // The daily-total preference is on and the store has a day.
    bool showsDailyTotal() const { return m_header.showsDailyTotal; }
    // The day's total as "HH:MM:SS", a negative one as 00:00:00; empty when not shown.
    QString dailyTotalText() const { return m_header.dailyTotalText; }
    static QString noTimerHeaderText();
    static QString dailyTotalTitle();

    Body body() const { return m_body; }
    static QString signInMessage();
    static QString signInTitle();
    // "Waiting for you to sign in with your browser…" while a sign-in waits for the browser,
    // "Reconciling with Quenvarel…" for every other wait.
    QString progressText() const;
    static QString reconcilingText();
    static QString waitingForBrowserText();
    // A sign-in waits for the browser: the progress body offers its page again. The button shows where
    // "Sign in to Quenvarel" was a moment ago, so for one double-click interval after it appears its
    // presses are dropped: the second click of a double-click on the sign-in button is not its.
    bool canOpenSignInPageAgain() const { return m_waitingForBrowser; }
    static QString openSignInPageAgainTitle();
    int doubleClickInterval() const { return static_cast<int>(m_pressGuard.interval().count()); }
    void setDoubleClickInterval(int milliseconds);

    // Today's day has a running timer.
    bool hasRunningTimer() const { return m_timer.hasRunningTimer; }
    // The project, or "Timer running" in privacy mode.
    QString timerTitle() const { return m_timer.title; }
    // "Client · Task", or "Work details hidden for screen sharing" in privacy mode.
    QString timerDetail() const { return m_timer.detail; }
    // Outside privacy mode, when something is left of the note once trimmed.
    bool hasTimerNote() const { return m_timer.hasNote; }
    // The trimmed note (at most two lines in the view); empty when not shown.
    QString timerNote() const { return m_timer.note; }
    // Where the timer block stands without a running timer.
    static QString noTimerText();

    // "Start", or "Switch" while a timer runs.
    QString startOrSwitchTitle() const { return m_actions.startOrSwitchTitle; }
    // Online and no change under way; also the rule of every work row.
    bool canStartOrSwitch() const { return m_actions.canStartOrSwitch; }
    // A timer runs, online, no change under way, and privacy mode off.
    bool canEditNote() const { return m_actions.canEditNote; }
    // A timer runs and no change is under way; offline too, where the stop is kept to send later.
    bool canStop() const { return m_actions.canStop; }
    static QString editNoteTitle();
    static QString stopTitle();

    const QString& query() const { return m_query; }
    // The search field's text, as typed. Each change waits 250 ms of quiet on the boot clock, then the
    // text (untrimmed) goes to the store's search.
    void setQuery(const QString& query);
    // The text typed has two or more characters once trimmed: only the search results show.
    bool isSearchActive() const { return m_searchActive; }
    // In privacy mode the field masks its text and carries this hint; empty otherwise.
    QString searchAccessibleHint() const;
    static QString searchPlaceholder();
    TimerControlWorkList* pinned() { return &m_pinned; }
    TimerControlWorkList* recent() { return &m_recent; }
    TimerControlWorkList* searchResults() { return &m_searchResults; }
    TimerControlWorkRows* workRows() { return &m_workRows; }

    // The note sheet shows: "Edit note" was pressed here and the sheet has not closed since.
    bool isEditingNote() const { return m_editingNote; }
    QObject* noteModel() const;

    bool isAlertPresented() const;
    // The store's message as it stands; empty once it has gone.
    QString alertMessage() const;
    static QString alertTitle();
    static QString alertDismissTitle();

    static QString openAppTitle();
    static QString settingsTitle();
    static QString quitTitle();

    // Presses. Each does nothing while its control is disabled or gone (an accessibility action may
    // still arrive), and none waits for the operation it starts.
    // "Sign in to Quenvarel": a browser sign-in.
    Q_INVOKABLE void signIn();
    // "Open browser again": the waiting sign-in's own page, once more.
    Q_INVOKABLE void openSignInPageAgain();
    // "Start"/"Switch": the search field takes the focus.
    Q_INVOKABLE void startOrSwitch();
    // "Edit note": this view's note sheet opens, starting from the running timer's note.
    Q_INVOKABLE void editNote();
    // The note sheet went away by any means (saved, cancelled, Escape).
    Q_INVOKABLE void noteSheetClosed();
    // "Stop": stops the timer, or keeps the stop to send when offline.
    Q_INVOKABLE void stop();
    // A work row, by its list's `sectionKey` and its identity: starts that work, or switches to it. A
    // row of a list not shown, or no longer listed, does nothing.
    Q_INVOKABLE void startWork(const QString& sectionKey, const QString& identity);
    // Every way the alert goes away ends here: the store's message is cleared, for every window.
    Q_INVOKABLE void dismissAlert();
    // The footer: passed on to the application.
    Q_INVOKABLE void openApp();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void quit();
    // The application wants the search field focused (the start-or-switch shortcut, also when the
    // window already shows): `searchFocusRequested` follows once control is back in the event loop, so
    // a window raised meanwhile has settled.
    Q_INVOKABLE void requestSearchFocus();

signals:
    void visibleChanged();
    void privacyModeChanged();
    void headerChanged();
    void elapsedTextChanged();
    void bodyChanged();
    // A sign-in began or stopped waiting for the browser: the progress text and its button follow.
    void browserWaitChanged();
    void doubleClickIntervalChanged();
    void timerChanged();
    void actionsChanged();
    void queryChanged();
    void isSearchActiveChanged();
    void isEditingNoteChanged();
    void noteModelChanged();
    void alertChanged();
    // The view moves the keyboard focus to its search field.
    void searchFocusRequested();
    void openAppRequested();
    void settingsRequested();
    void quitRequested();

private:
    struct Header {
        QString symbolName;
        QString statusWord;
        QString colour;
        bool showsDailyTotal = false;
        QString dailyTotalText;

        bool operator==(const Header&) const = default;
    };
    struct TimerBlock {
        bool hasRunningTimer = false;
        QString title;
        QString detail;
        bool hasNote = false;
        QString note;

        bool operator==(const TimerBlock&) const = default;
    };
    struct Actions {
        QString startOrSwitchTitle;
        bool canStartOrSwitch = false;
        bool canEditNote = false;
        bool canStop = false;

        bool operator==(const Actions&) const = default;
    };

    // Derives everything but the header's clock-bound parts again; tells only what changed.
    void update();
    // The status at the store's wall clock, the elapsed time at the server's, and the daily total.
    void updateHeader();
    void searchSettled();
    // Whether the progress body shows a sign-in waiting for the browser.
    void updateBrowserWait();
    TimerControlWorkList* shownList(const QString& sectionKey);

    AppStore& m_store;
    const bool m_focusSearch;
    std::unique_ptr<OneSecondClock> m_clock;
    Debounce m_debounce;
    PressGuard m_pressGuard;
    bool m_waitingForBrowser = false;
    bool m_visible = false;
    bool m_privacy = false;
    TimerControlWorkList m_pinned;
    TimerControlWorkList m_recent;
    TimerControlWorkList m_searchResults;
    TimerControlWorkRows m_workRows;
    Header m_header;
    QString m_elapsedText;
    Body m_body = Body::progress;
    TimerBlock m_timer;
    Actions m_actions;
    QString m_query;
    bool m_searchActive = false;
    TimerNoteModel* m_note = nullptr;
    bool m_editingNote = false;
};

} // namespace quenvarel
