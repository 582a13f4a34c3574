// The work picker: its sections and rows, what its search sends and when, starting from a row, and
// closing. Against the demo server; the search debounce's wake-up is rung by the test, so no test
// waits for real time.

#include "manual_timers.h"
#include "store_test_support.h"
#include "ui/debounce.h"
#include "ui/work_picker_model.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>

using namespace quenvarel;
using namespace quenvarel::testing;
using namespace std::chrono_literals;

namespace {

// A row as the view draws it.
struct ShownRow {
    QString kind;
    QString title;
    QString detail;
    QString symbolName;

    // Compares all four texts, so one EXPECT_EQ on two lists checks kind, title, detail and symbol
    // of the rows together, along with their order and number.
    bool operator==(const ShownRow&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ShownRow. Without it a failed comparison would print the raw bytes of the strings instead of
// their text.
void PrintTo(const ShownRow& row, std::ostream* out) {
    *out << '{' << row.kind.toStdString() << ", " << row.title.toStdString() << ", "
         << row.detail.toStdString() << ", " << row.symbolName.toStdString() << '}';
}

// Asks through data() and an index, as a view does. For a row outside the model index() gives an
// invalid index, so callers have to pass a row that exists.
QVariant roleAt(const QAbstractListModel& rows, int row, WorkPickerRows::Role role) {
    return rows.data(rows.index(row), role);
}

// A negative `count` means "to the end". Otherwise the end is held to the row count, so a model
// that is too short gives a shorter list and a readable mismatch: from 1 with count 4 over 3 rows
// ends at min(3, 5) = 3 and yields rows 1 and 2.
QList<ShownRow> shownRows(const QAbstractListModel& rows, int from = 0, int count = -1) {
    QList<ShownRow> shown;
    const int end = count < 0 ? rows.rowCount() : std::min(rows.rowCount(), from + count);
    for (int row = from; row < end; ++row) {
        shown.append({roleAt(rows, row, WorkPickerRows::KindRole).toString(),
                      roleAt(rows, row, WorkPickerRows::TitleRole).toString(),
                      roleAt(rows, row, WorkPickerRows::DetailRole).toString(),
                      roleAt(rows, row, WorkPickerRows::SymbolNameRole).toString()});
    }
    return shown;
}

// The row keyed by `identity` in `section` ("pinned", "allWork", …); -1 when there is none.
int rowOf(const QAbstractListModel& rows, const QString& identity, const QString& section = {}) {
    for (int row = 0; row < rows.rowCount(); ++row) {
        // The same work can be listed in two sections, for instance pinned and inside its
        // project's group, with one identity. The topmost row wins unless `section` narrows the
        // search.
        if (roleAt(rows, row, WorkPickerRows::IdentityRole).toString() == identity &&
            (section.isEmpty() || roleAt(rows, row, WorkPickerRows::SectionKeyRole).toString() == section)) {
            return row;
        }
    }
    return -1;
}

// Titles come in row order, so last() is the heading above the groups or the search results.
QStringList headers(const QAbstractListModel& rows) {
    QStringList found;
    for (int row = 0; row < rows.rowCount(); ++row) {
        if (roleAt(rows, row, WorkPickerRows::KindRole).toString() == "header") {
            found.append(roleAt(rows, row, WorkPickerRows::TitleRole).toString());
        }
    }
    return found;
}

// Written the way requestedPaths() reports a request, method first, so that a search is this text
// with its query string appended.
const QString kAcmeToday = QStringLiteral("GET /api/macos/v1/teams/acme/today");

// Holds one picker at a time, together with its hand-rung timer and a model tester on its rows. A
// test makes a store, opens the picker over it, types, and then decides itself when the quiet
// period ends.
class WorkPickerTest : public StoreTest {
protected:
    // Released in the reverse order of building: the tester watches the picker's rows and the
    // picker works on the store, so both go before the base fixture takes down what is beneath
    // them.
    void TearDown() override {
        m_rowsTester.reset();
        m_picker.reset();
        StoreTest::TearDown();
    }

    // Builds the picker without presenting it. Tests that open it several times call this once and
    // then openPicker() for each round.
    WorkPickerModel& makePicker(AppStore& store) {
        auto timer = std::make_unique<ManualWakeUpTimer>();
        // Taken before the move below, which leaves `timer` empty. This pointer is then the test's
        // way to ring the timer and to look at what it is armed with.
        m_quiet = timer.get();
        m_picker = std::make_unique<WorkPickerModel>(store, std::move(timer));
        // In Fatal mode the first inconsistent change ends the test program, so a wrong row signal
        // cannot slip by while the later expectations still hold.
        m_rowsTester = std::make_unique<QAbstractItemModelTester>(
            m_picker->rows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        return *m_picker;
    }

    // A picker shown over `store`, its first quiet period over (which only clears the search text).
    WorkPickerModel& openPicker(AppStore& store) {
        // An existing picker is used again, so a test that closes and reopens sees whatever the
        // same object kept from the round before.
        WorkPickerModel& picker = m_picker ? *m_picker : makePicker(store);
        // The store's sheet is what opens the picker; there is no separate call on the model. The
        // check on the next line shows that it followed at once.
        store.setPresentedSheet(SheetDestination::workPicker());
        EXPECT_TRUE(picker.isPresented());
        // Rung before the requests are cleared, so anything the opening itself sent is not counted
        // against the test that follows.
        endQuietPeriod();
        server().clearRequests();
        return picker;
    }

    // Needs a picker: the pointer is null until makePicker() has run.
    ManualWakeUpTimer& quiet() { return *m_quiet; }

    // The quiet period is over: the debounce settles (when it waits).
    void endQuietPeriod() { m_quiet->ring(); }

    // The quiet period is over, and the search it sends is answered.
    void endQuietPeriodAndAwaitAnswer(AppStore& store) {
        // Set up before the ring, so that an answer is counted however early it arrives. The
        // store's change of the day stands for the answer, which means this helper would time out
        // after a text that sends no search.
        QSignalSpy answered(&store, &AppStore::todayChanged);
        endQuietPeriod();
        // A failed ASSERT returns from this helper alone; the calling test carries on and fails at
        // its own expectations.
        ASSERT_TRUE(spinUntil([&answered] { return !answered.isEmpty(); }));
    }

private:
    // Not owned: the timer belongs to the picker, so this is valid just as long as that picker
    // lives, and makePicker() sets it anew for the next one.
    ManualWakeUpTimer* m_quiet = nullptr;
    std::unique_ptr<WorkPickerModel> m_picker;
    // Checks every change the rows announce against what they then hold.
    std::unique_ptr<QAbstractItemModelTester> m_rowsTester;
};

} // namespace

// Given no timer of the test's own, the debounce uses its built-in wake-up here, so the waits
// below spin until the 1 ms has really passed.
TEST(Debounce, OnlyTheLatestOfABurstSettlesOnTheBootClock) {
    Debounce debounce(1ms);
    int settled = 0;
    QObject::connect(&debounce, &Debounce::settled, [&settled] { ++settled; });
    debounce.restart();
    debounce.restart();
    debounce.restart();
    // Three restarts leave one input pending. Had each of them settled, the count at the end would
    // be too high.
    EXPECT_TRUE(debounce.isPending());
    ASSERT_TRUE(spinUntil([&settled] { return settled > 0; }));
    EXPECT_FALSE(debounce.isPending());

    // A cancelled input never settles; the next one does.
    debounce.restart();
    // Cancelled before control returns to the event loop, so the wake-up has had no chance to
    // fire.
    debounce.cancel();
    EXPECT_FALSE(debounce.isPending());
    debounce.restart();
    ASSERT_TRUE(spinUntil([&settled] { return settled > 1; }));
    // A last turn of the event loop lets a stray settling arrive before the exact count: 1 for the
    // burst, 0 for the cancelled input and 1 for the last restart make 2.
    QCoreApplication::processEvents();
    EXPECT_EQ(settled, 2);
}

// One picker goes through all cases. Each case opens it, types without a pause, checks that
// nothing has happened yet, ends the quiet period and closes it again.
TEST_F(WorkPickerTest, SearchSendsTheSettledTextOnceWhenItHasTwoCharacters) {
    struct Case {
        QStringList typed; // in order, without a pause
        bool searchActive;
        QStringList sent;
    };
    // White space at the ends does not count towards the two characters: "\n a " leaves one and
    // sends nothing, while " ab " leaves two and asks for query=ab. In the last case the short "w"
    // replaces the waiting "web", so no search goes out at all.
    const Case cases[] = {
        {{"a"}, false, {}},
        {{"\n a "}, false, {}},
        {{" ab "}, true, {kAcmeToday + "?query=ab"}},
        // A newer text supersedes the older one still waiting.
        {{"we", "web", "webs"}, true, {kAcmeToday + "?query=webs"}},
        {{"web", "w"}, false, {}},
    };
    AppStore& store = launchedStore();
    WorkPickerModel& picker = makePicker(store);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.join(u'|').toStdString());
        // The first quiet period after opening sends the empty text, which drops an earlier search.
        store.setSearchQuery(QStringLiteral("earlier"));
        openPicker(store);
        EXPECT_EQ(store.searchQuery(), "");

        for (const QString& text : c.typed) {
            picker.setQuery(text);
        }
        // The field keeps the text untrimmed; trimming matters for what is sent and for whether it
        // counts as a search.
        EXPECT_EQ(picker.query(), c.typed.last());
        EXPECT_EQ(picker.isSearchActive(), c.searchActive);
        // The heading follows the typed text at once, without waiting for the quiet period or for
        // an answer.
        EXPECT_EQ(headers(*picker.rows()).last(), c.searchActive ? "Search results" : "All permitted work");
        // Nothing leaves before the quiet period is over.
        EXPECT_EQ(quiet().armed, 250ms);
        EXPECT_EQ(store.searchQuery(), "");
        EXPECT_TRUE(server().requests().isEmpty());

        // A text too short to search brings no answer, so waiting for one would run into the
        // timeout. Ringing the timer is enough to settle it.
        if (c.sent.isEmpty()) {
            endQuietPeriod();
        } else {
            endQuietPeriodAndAwaitAnswer(store);
        }
        // The store keeps the text as typed.
        EXPECT_EQ(store.searchQuery(), c.typed.last());
        EXPECT_EQ(requestedPaths(), c.sent);
        EXPECT_FALSE(quiet().armed);
        // Closed so that the next case presents the sheet afresh and gets a first quiet period of
        // its own, which has to drop the "earlier" text again.
        picker.close();
    }
}

// The top of the list is compared word for word, the groups below it against the store's own
// snapshot, so the number of projects is not fixed here.
TEST_F(WorkPickerTest, SectionsOfTheDay) {
    AppStore& store = launchedStore();
    WorkPickerModel& picker = openPicker(store);
    const QAbstractListModel& rows = *picker.rows();
    EXPECT_EQ(picker.title(), "Switch timer");
    EXPECT_EQ(picker.searchPrompt(), "Search projects or tasks");
    EXPECT_EQ(picker.closeTitle(), "Close");
    EXPECT_TRUE(picker.rowsEnabled());
    EXPECT_FALSE(picker.showsEmptyResult());

    // Reaches one row into the groups: 10 rows of headers, pins and recent work, then the first
    // project. That is why the arithmetic further down takes 1 off the size of 11.
    const QList<ShownRow> top{
        {"header", "Pinned", "", ""},
        {"work", "Website Relaunch", "Globex Corporation · Development", "pin.fill"},
        {"work", "Mobile App", "Initech · QA", "pin.fill"},
        {"work", "Internal Tools", "Acme Studio · Meetings", "pin.fill"},
        {"header", "Recent", "", ""},
        {"work", "Website Relaunch", "Globex Corporation · Design", "clock.arrow.circlepath"},
        {"work", "Café Lumière Rebrand", "Lumière & Fils · Brand Strategy", "clock.arrow.circlepath"},
        {"work", "Mobile App", "Initech · iOS", "clock.arrow.circlepath"},
        {"work", "Internal Tools", "Acme Studio · Maintenance", "clock.arrow.circlepath"},
        {"header", "All permitted work", "", ""},
        {"project", "Website Relaunch", "Globex Corporation", ""},
    };
    EXPECT_EQ(shownRows(rows, 0, int(top.size())), top);
    // Row 0 is the section's header.
    const int firstPinned = 1;
    EXPECT_EQ(roleAt(rows, firstPinned, WorkPickerRows::IdentityRole),
              store.today()->pinned.first().identity);
    EXPECT_EQ(roleAt(rows, firstPinned, WorkPickerRows::ActionSymbolNameRole), "play.fill");
    // Title and detail are joined with a comma, so the row can be read out as one phrase.
    EXPECT_EQ(roleAt(rows, firstPinned, WorkPickerRows::AccessibleNameRole),
              "Website Relaunch, Globex Corporation · Development");
    EXPECT_EQ(roleAt(rows, firstPinned, WorkPickerRows::RowEnabledRole), true);

    // One collapsed group per permitted project, in the server's order, and nothing else.
    const auto& projects = *store.today()->availableProjects;
    // With n projects the count is 11 - 1 + n and group i sits at row 10 + i. An extra row at the
    // end or an open group would break the sum.
    ASSERT_EQ(rows.rowCount(), int(top.size()) - 1 + projects.size());
    for (int i = 0; i < projects.size(); ++i) {
        const int row = int(top.size()) - 1 + i;
        EXPECT_EQ(roleAt(rows, row, WorkPickerRows::KindRole), "project");
        EXPECT_EQ(roleAt(rows, row, WorkPickerRows::IdentityRole),
                  QStringLiteral("project:%1").arg(projects[i].id));
        EXPECT_EQ(roleAt(rows, row, WorkPickerRows::ExpandedRole), false);
    }

    // The title follows the running timer.
    server().clearTimer();
    runTask(store.refreshToday(std::nullopt, {}));
    EXPECT_EQ(picker.title(), "Start timer");
}

TEST_F(WorkPickerTest, WhatCanBePressedWithoutADayOfflineAndWhileAChangeIsUnderWay) {
    // Without a day: the headers only, no overlay even while searching.
    storeSignedInToken();
    AppStore& empty = makeStore();
    WorkPickerModel& idle = openPicker(empty);
    EXPECT_EQ(idle.title(), "Start timer");
    // A section without rows keeps its header, so the three headers are there whatever the day
    // holds, and row numbers have to allow for them.
    EXPECT_EQ(shownRows(*idle.rows()), (QList<ShownRow>{{"header", "Pinned", "", ""},
                                                        {"header", "Recent", "", ""},
                                                        {"header", "All permitted work", "", ""}}));
    idle.setQuery(QStringLiteral("web"));
    EXPECT_EQ(headers(*idle.rows()), (QStringList{"Pinned", "Recent", "Search results"}));
    EXPECT_FALSE(idle.showsEmptyResult());
    // Called by hand to drop the first picker before a second store is made; `idle` dangles from
    // here on. openPicker() below then finds no picker and builds one over the new store.
    TearDown();
    server().reset();

    // Offline: every row shows, work rows cannot be pressed; groups, the search field and Close can.
    AppStore& store = launchedStore();
    WorkPickerModel& picker = openPicker(store);
    const QAbstractListModel& rows = *picker.rows();
    const int pinned = 1;
    // Going offline adds or removes no row, so the numbers taken here hold through the offline
    // part.
    const int group = rowOf(rows, "project:1003");
    network().setOnline(false);
    EXPECT_FALSE(picker.rowsEnabled());
    EXPECT_EQ(roleAt(rows, pinned, WorkPickerRows::RowEnabledRole), false);
    // Row 0 is a header. Being offline disables work rows, not headers or groups.
    EXPECT_EQ(roleAt(rows, 0, WorkPickerRows::RowEnabledRole), true);
    EXPECT_EQ(roleAt(rows, group, WorkPickerRows::RowEnabledRole), true);
    // The press is dropped without a trace: no change gets under way and no alert appears.
    picker.start(pinned);
    EXPECT_FALSE(store.isMutating());
    EXPECT_FALSE(store.alertMessage());
    picker.toggleGroup(group);
    EXPECT_EQ(roleAt(rows, group, WorkPickerRows::ExpandedRole), true);
    // This row was built while already offline, so the disabled state has to reach new rows as
    // well as those that were there.
    EXPECT_EQ(roleAt(rows, group + 1, WorkPickerRows::RowEnabledRole), false);
    picker.setQuery(QStringLiteral("ab"));
    EXPECT_EQ(quiet().armed, 250ms);
    network().setOnline(true);
    EXPECT_TRUE(picker.rowsEnabled());
    EXPECT_EQ(roleAt(rows, pinned, WorkPickerRows::RowEnabledRole), true);
    picker.setQuery(QString());

    // A start under way disables the rows at once: a second press starts nothing.
    picker.start(pinned);
    EXPECT_TRUE(store.isMutating());
    // No turn of the event loop lies between the press and these checks, so the rows are disabled
    // within start() itself and leave no gap for a second press.
    EXPECT_FALSE(picker.rowsEnabled());
    EXPECT_EQ(roleAt(rows, pinned + 1, WorkPickerRows::RowEnabledRole), false);
    picker.start(pinned + 1);
    ASSERT_TRUE(spinUntil([&store] { return !store.isMutating(); }));
    EXPECT_TRUE(picker.rowsEnabled());
    // Counted after the change has finished: two presses, one POST.
    EXPECT_EQ(requestsTo("POST", timerPath("acme")).size(), 1);

    picker.close();
    EXPECT_FALSE(store.presentedSheet());
}

// Signal spies on the rows show how the list changes and not just how it ends up, because a view
// keeps its place only when rows are inserted and removed precisely.
TEST_F(WorkPickerTest, OpeningAGroupBuildsOnlyItsRows) {
    AppStore& store = launchedStore();
    WorkPickerModel& picker = openPicker(store);
    const QAbstractListModel& rows = *picker.rows();
    const int collapsed = rows.rowCount();
    const int group = rowOf(rows, "project:1001");
    // rowOf() gives -1 for an unknown project. Without this stop group + 1 would be row 0, and the
    // checks below would look at a header.
    ASSERT_GE(group, 0);
    QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);

    picker.toggleGroup(group);
    ASSERT_EQ(inserted.size(), 1);
    // Arguments 1 and 2 of rowsInserted are the first and last new row, both included, so group +
    // 1 to group + 4 announces the four tasks in one step.
    EXPECT_EQ(inserted[0][1], group + 1);
    EXPECT_EQ(inserted[0][2], group + 4);
    EXPECT_EQ(rows.rowCount(), collapsed + 4);
    EXPECT_EQ(roleAt(rows, group, WorkPickerRows::ExpandedRole), true);
    EXPECT_EQ(
        shownRows(rows, group + 1, 4),
        (QList<ShownRow>{{"work", "Website Relaunch", "Globex Corporation · Design", "checklist"},
                         {"work", "Website Relaunch", "Globex Corporation · Development", "checklist"},
                         {"work", "Website Relaunch", "Globex Corporation · Project Management", "checklist"},
                         {"work", "Website Relaunch", "Globex Corporation · Internal Review", "checklist"}}));
    EXPECT_EQ(roleAt(rows, group + 1, WorkPickerRows::IdentityRole), "team:1:project:1001:task:10001");
    // Right after the four tasks comes the next project, so the new rows went in between the
    // groups.
    EXPECT_EQ(roleAt(rows, group + 5, WorkPickerRows::KindRole), "project");

    // A refresh of the day keeps the group open and moves no row, so the list stays where it was.
    runTask(store.refreshToday(std::nullopt, {}));
    EXPECT_EQ(inserted.size(), 1);
    EXPECT_TRUE(removed.isEmpty());
    EXPECT_TRUE(reset.isEmpty());
    EXPECT_EQ(rows.rowCount(), collapsed + 4);
    EXPECT_EQ(roleAt(rows, group + 4, WorkPickerRows::IdentityRole), "team:1:project:1001:task:10004");

    // A search in between shows the results in place of the groups; clearing it brings them back open.
    picker.setQuery(QStringLiteral("lumi"));
    endQuietPeriodAndAwaitAnswer(store);
    EXPECT_EQ(rowOf(rows, "project:1001"), -1);
    picker.setQuery(QString());
    // Checked without ending the quiet period: emptying the text brings the groups back at once,
    // before anything settles.
    EXPECT_EQ(rows.rowCount(), collapsed + 4);
    EXPECT_EQ(roleAt(rows, group, WorkPickerRows::ExpandedRole), true);

    // Whatever the search did to the rows is taken out of the spy, so removed[0] below is the
    // collapse.
    removed.clear();
    picker.toggleGroup(group);
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed[0][1], group + 1);
    EXPECT_EQ(removed[0][2], group + 4);
    EXPECT_EQ(rows.rowCount(), collapsed);

    // Closed and opened again, the picker starts with every group collapsed.
    picker.toggleGroup(group);
    picker.close();
    // A closed picker has no rows at all, unlike an open one without a day, which still shows its
    // headers.
    EXPECT_EQ(rows.rowCount(), 0);
    // The same picker is opened again, so the collapsed count proves that closing forgot the open
    // group.
    openPicker(store);
    EXPECT_EQ(rows.rowCount(), collapsed);
}

// Drives the row model alone with handmade snapshots. The tester stays on the same rows
// throughout, so the changes from one snapshot to the next are checked as well.
TEST(WorkPickerRows, GroupsWithAndWithoutTasksAcrossNewSnapshots) {
    TodayData today;
    today.selectedTeam = TeamSummary{3, "Acme Studio", "acme", std::nullopt};
    // The first project has no tasks and gets a placeholder row when opened. The second has a
    // blank client and does not bill, which shows in its detail text and in its choice.
    today.availableProjects = QList<AvailableProject>{
        AvailableProject{41, "Archive", std::nullopt, "Acme Studio", true, {}},
        AvailableProject{
            42, "Intranet", std::nullopt, "", false, {AvailableTask{7, "Support", std::nullopt, true}}}};
    WorkPickerRows rows;
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    rows.show(today, false);
    EXPECT_FALSE(rows.toggleGroup(0)); // a header
    ASSERT_TRUE(rows.toggleGroup(3));
    // Opening Archive at row 3 put its placeholder at row 4 and pushed Intranet from row 4 to row
    // 5.
    ASSERT_TRUE(rows.toggleGroup(5));
    EXPECT_EQ(shownRows(rows), (QList<ShownRow>{{"header", "Pinned", "", ""},
                                                {"header", "Recent", "", ""},
                                                {"header", "All permitted work", "", ""},
                                                {"project", "Archive", "Acme Studio", ""},
                                                {"noTasks", "No available active tasks", "", ""},
                                                {"project", "Intranet", "", ""},
                                                {"work", "Intranet", " · Support", "checklist"}}));
    // The placeholder is not work, so there is nothing to start from it.
    EXPECT_FALSE(rows.choiceAt(4));
    const auto choice = rows.choiceAt(6);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->identity, "team:3:project:42:task:7");
    EXPECT_FALSE(choice->billable); // the project does not bill
    // An empty detail adds no comma to the name.
    EXPECT_EQ(roleAt(rows, 5, WorkPickerRows::AccessibleNameRole), "Intranet");

    // The next day: a pin and a project above the open groups, a task for the empty one, another
    // for the other. The groups stay open and show the new day.
    WorkChoice pin;
    pin.identity = QStringLiteral("team:3:project:42:task:7");
    pin.projectName = QStringLiteral("Intranet");
    pin.taskName = QStringLiteral("Support");
    // The pin carries the identity of Intranet's own task, so the same work now stands in two
    // sections.
    today.pinned = {pin};
    today.availableProjects = QList<AvailableProject>{
        AvailableProject{
            40, "Brochure", std::nullopt, "Initech", true, {AvailableTask{5, "Print", std::nullopt, true}}},
        AvailableProject{
            41, "Archive", std::nullopt, "Acme Studio", true, {AvailableTask{6, "Scan", std::nullopt, true}}},
        AvailableProject{42,
                         "Intranet",
                         std::nullopt,
                         "",
                         false,
                         {AvailableTask{7, "Support", std::nullopt, true},
                          AvailableTask{8, "Hosting", std::nullopt, true}}}};
    // Open groups are remembered by project, not by row: Archive moves from row 3 to 5 and
    // Intranet from 5 to 7, both still open, while the new Brochure arrives collapsed.
    rows.show(today, false);
    EXPECT_EQ(shownRows(rows), (QList<ShownRow>{{"header", "Pinned", "", ""},
                                                {"work", "Intranet", " · Support", "pin.fill"},
                                                {"header", "Recent", "", ""},
                                                {"header", "All permitted work", "", ""},
                                                {"project", "Brochure", "Initech", ""},
                                                {"project", "Archive", "Acme Studio", ""},
                                                {"work", "Archive", "Acme Studio · Scan", "checklist"},
                                                {"project", "Intranet", "", ""},
                                                {"work", "Intranet", " · Support", "checklist"},
                                                {"work", "Intranet", " · Hosting", "checklist"}}));
    EXPECT_EQ(roleAt(rows, 9, WorkPickerRows::IdentityRole), "team:3:project:42:task:8");

    today.availableProjects.reset();
    rows.show(today, false);
    EXPECT_EQ(headers(rows), (QStringList{"Pinned", "Recent", "All permitted work"}));
    // Three headers and the pin. A missing project list leaves no group behind, even though two
    // were open.
    EXPECT_EQ(rows.rowCount(), 4);
}

TEST_F(WorkPickerTest, StartingFromARowReachesTheServerAndClosesThePicker) {
    // Done before the store launches, so its first day has no running timer and the first start is
    // not yet a switch.
    server().clearTimer();
    AppStore& store = launchedStore();
    WorkPickerModel& picker = openPicker(store);
    const QAbstractListModel& rows = *picker.rows();

    // Refused: the picker stays open with its text, and the store says why.
    picker.setQuery(QStringLiteral(" lumi "));
    endQuietPeriodAndAwaitAnswer(store);
    // The section is named so that the match is a search result and not a pinned or recent row for
    // the same task.
    const int found = rowOf(rows, "team:1:project:1004:task:10012", "search");
    ASSERT_GE(found, 0);
    EXPECT_EQ(roleAt(rows, found, WorkPickerRows::SymbolNameRole), "magnifyingglass");
    // The fault is used up by the first press, so the same row gets through to the server further
    // down. The message in the body is what the alert has to show.
    server().injectFault(Fault::statusAnswer(
        timerPath("acme"), 409, R"({"error":{"message":"The timer changed after you last saw it."}})",
        "application/json"));
    picker.start(found);
    ASSERT_TRUE(spinUntil([&store] { return !store.isMutating(); }));
    EXPECT_TRUE(picker.isPresented());
    EXPECT_EQ(picker.query(), " lumi ");
    EXPECT_EQ(store.searchQuery(), " lumi ");
    EXPECT_EQ(store.alertMessage(), "The timer changed after you last saw it.");
    store.setAlertMessage(std::nullopt);

    // Confirmed: the server got the row's choice, and the picker is gone with its search.
    server().clearRequests();
    // Looked up again instead of using `found`, because a row number holds only until the rows
    // change.
    picker.start(rowOf(rows, "team:1:project:1004:task:10012", "search"));
    ASSERT_TRUE(spinUntil([&store] { return !store.isMutating(); }));
    const auto starts = requestsTo("POST", timerPath("acme"));
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(starts[0].jsonBody()["project_id"].toInteger(), 1004);
    EXPECT_EQ(starts[0].jsonBody()["task_id"].toInteger(), 10012);
    EXPECT_FALSE(picker.isPresented());
    EXPECT_FALSE(store.presentedSheet());
    EXPECT_EQ(store.searchQuery(), "");
    EXPECT_EQ(picker.query(), "");
    EXPECT_EQ(store.today()->runningTimer->taskId, 10012);
    // `rows` still refers to the model of the same picker, which outlives the closing and fills
    // again when it is reopened below.
    EXPECT_EQ(rows.rowCount(), 0);

    // From an opened group: a switch.
    openPicker(store);
    EXPECT_EQ(picker.title(), "Switch timer");
    // The tasks of a collapsed group have no rows, so without opening it first rowOf() would give
    // -1.
    picker.toggleGroup(rowOf(rows, "project:1003"));
    picker.start(rowOf(rows, "team:1:project:1003:task:10009"));
    ASSERT_TRUE(spinUntil([&store] { return !store.isMutating(); }));
    EXPECT_EQ(store.today()->runningTimer->taskId, 10009);
    EXPECT_FALSE(picker.isPresented());
}

TEST_F(WorkPickerTest, AnEmptyResultShowsItsOverlayOverPinnedAndRecent) {
    AppStore& store = launchedStore();
    WorkPickerModel& picker = openPicker(store);
    EXPECT_EQ(picker.emptyResultTitle(), "No permitted work found");
    EXPECT_EQ(picker.emptyResultSymbolName(), "magnifyingglass");
    EXPECT_EQ(picker.emptyResultDescription(), "Try another project or task name.");
    EXPECT_EQ(picker.openFullQuenvarelTitle(), "Open full Quenvarel");

    picker.setQuery(QStringLiteral("web"));
    endQuietPeriodAndAwaitAnswer(store);
    EXPECT_FALSE(picker.showsEmptyResult());

    // Still the last results while the next search is on its way; then none.
    picker.setQuery(QStringLiteral("zzqx"));
    EXPECT_FALSE(picker.showsEmptyResult());
    endQuietPeriodAndAwaitAnswer(store);
    EXPECT_TRUE(picker.showsEmptyResult());
    EXPECT_EQ(headers(*picker.rows()), (QStringList{"Pinned", "Recent", "Search results"}));
    // More rows than the three headers: pinned and recent work stays in the list beneath the
    // overlay.
    EXPECT_GT(picker.rows()->rowCount(), 3);

    // The last result was empty: the overlay stays while a newer search is on its way.
    picker.setQuery(QStringLiteral("zzq"));
    EXPECT_TRUE(picker.showsEmptyResult());
    // No search, no overlay.
    picker.setQuery(QStringLiteral("z"));
    // One character is no search, so the overlay goes at once although the last answer was empty.
    EXPECT_FALSE(picker.showsEmptyResult());

    picker.setQuery(QStringLiteral("zzqx"));
    picker.openFullQuenvarel();
    // The address stays the same whatever is in the search field; the typed text is not passed
    // along.
    EXPECT_EQ(openedURLs(), QList<QUrl>{server().url("time/advanced")});
}

// One picker lives through all three ways, so a text or a wait left over from one round would show
// up in the next.
TEST_F(WorkPickerTest, ClosingByAnyMeansDropsTheSearch) {
    enum class Way { closeButton, sheetCleared, otherSheet };
    AppStore& store = launchedStore();
    WorkPickerModel& picker = makePicker(store);
    for (const Way way : {Way::closeButton, Way::sheetCleared, Way::otherSheet}) {
        SCOPED_TRACE(int(way));
        openPicker(store);
        picker.setQuery(QStringLiteral(" ab "));
        // Leaves an answered search in the store. The text typed next is still waiting, so closing
        // has both to clear up.
        endQuietPeriodAndAwaitAnswer(store);
        EXPECT_EQ(store.searchQuery(), " ab ");
        // A text still settling when the picker goes is never sent.
        picker.setQuery(QStringLiteral("abc"));
        // Cleared just before the picker goes, so the final check covers the closing itself:
        // dropping the search sends no request for an empty one either.
        server().clearRequests();

        switch (way) {
        case Way::closeButton:
            picker.close();
            break;
        case Way::sheetCleared:
            store.setPresentedSheet(std::nullopt);
            break;
        case Way::otherSheet:
            store.setPresentedSheet(SheetDestination::note());
            break;
        }
        EXPECT_FALSE(picker.isPresented());
        EXPECT_EQ(store.searchQuery(), "");
        EXPECT_EQ(picker.query(), "");
        EXPECT_FALSE(picker.isSearchActive());
        EXPECT_FALSE(quiet().armed);
        EXPECT_EQ(picker.rows()->rowCount(), 0);
        // Another sheet taking the picker's place has to survive, so a sheet remains in that one
        // case.
        EXPECT_EQ(store.presentedSheet().has_value(), way == Way::otherSheet);
        // Close leaves another sheet alone.
        picker.close();
        EXPECT_EQ(store.presentedSheet().has_value(), way == Way::otherSheet);
        EXPECT_TRUE(server().requests().isEmpty());
        // Takes away the note sheet of the last case, so that each round starts without a sheet.
        store.setPresentedSheet(std::nullopt);
    }
}
