// The "Timer" menu: its titles and enabled items in each state the store can be in, what each item does,
// and the texts of the application menu beside it.

#include "store_test_support.h"
#include "ui/timer_menu_model.h"

using namespace quenvarel;
using namespace quenvarel::testing;

namespace {

// Both titles end in the single ellipsis character U+2026; three full stops would not compare
// equal.
const QString kStart = QStringLiteral("Start Timer\u2026");
const QString kSwitch = QStringLiteral("Switch Timer\u2026");

// One row of the table. The five flags arrange the launch, the server, the network and a stop; the
// last four fields are what the menu must report afterwards.
struct MenuCase {
    const char* state;
    bool launched;
    bool timerRuns;        // on the server, before launch
    bool everyTeamRefused; // ready with no team, so no day
    bool offline;          // after launch
    bool stopInFlight;     // a slow stop under way when the menu is read
    QString title;
    bool canStartOrSwitch;
    bool canStop;
    bool canOpenFull;

    // GoogleTest finds this by argument-dependent lookup and prints the state's name for a failing
    // row instead of its raw bytes.
    friend void PrintTo(const MenuCase& c, std::ostream* out) { *out << c.state; }
};

class TimerMenuTest : public StoreTest, public ::testing::WithParamInterface<MenuCase> {};

} // namespace

// The order of the steps matters: the server is arranged before launch() reads from it, the
// network goes down only after the launch, and the slow stop starts last so that it is still under
// way when the menu is read.
TEST_P(TimerMenuTest, ItemsFollowTheStore) {
    const MenuCase& c = GetParam();
    if (!c.timerRuns) {
        server().clearTimer();
    }
    if (c.everyTeamRefused) {
        refuseEveryTeam(server());
    }
    storeSignedInToken();
    AppStore& store = makeStore();
    TimerMenuModel menu(store); // watching from the first moment
    if (c.launched) {
        runTask(store.launch());
    }
    network().setOnline(!c.offline);
    std::optional<QCoro::Task<>> stop;
    if (c.stopInFlight) {
        // Injected before the stop is sent, so the answer is held back while the expectations run;
        // the assertion below proves the row really has a change in flight.
        server().injectFault(Fault::delayed(timerPath("acme", "stop"), 300));
        stop = store.stopTimer();
        ASSERT_TRUE(store.isMutating());
    }

    EXPECT_EQ(menu.startOrSwitchTitle(), c.title);
    EXPECT_EQ(menu.canStartOrSwitch(), c.canStartOrSwitch);
    EXPECT_EQ(menu.canStop(), c.canStop);
    EXPECT_EQ(menu.canOpenFull(), c.canOpenFull);
    // Finished here, while the store and the menu still exist, so that no stop runs on into the
    // teardown.
    if (stop) {
        runTask(std::move(*stop));
    }
}

// The second row keeps kStart although the server has a timer: with no team there is no day to
// read it from. Tests are named by index because the state texts hold spaces and commas, which
// GoogleTest does not accept in names.
INSTANTIATE_TEST_SUITE_P(
    Menu, TimerMenuTest,
    ::testing::Values(
        //       state                            launched runs  refused offline inFlight
        MenuCase{"no day while launching", false, true, false, false, false, kStart, false, false, false},
        MenuCase{"no day, ready with no team", true, true, true, false, false, kStart, true, false, false},
        MenuCase{"ready and online, nothing runs", true, false, false, false, false, kStart, true, false,
                 true},
        MenuCase{"ready and online, a timer runs", true, true, false, false, false, kSwitch, true, true,
                 true},
        MenuCase{"offline with a running timer", true, true, false, true, false, kSwitch, false, true, true},
        MenuCase{"during a mutation", true, true, false, false, true, kSwitch, true, false, true}),
    [](const auto& info) { return std::to_string(info.index); });

using TimerMenuActionTest = StoreTest;

TEST_F(TimerMenuActionTest, StartOrSwitchAsksForThePickerOnlyWhileEnabled) {
    AppStore& store = launchedStore();
    TimerMenuModel menu(store);
    network().setOnline(false);
    menu.startOrSwitch();
    EXPECT_FALSE(store.presentedSheet());

    network().setOnline(true);
    menu.startOrSwitch();
    EXPECT_EQ(store.presentedSheet(), SheetDestination::workPicker());
}

TEST_F(TimerMenuActionTest, StopTurnsTheTitleBackToStart) {
    AppStore& store = launchedStore();
    TimerMenuModel menu(store);
    ASSERT_EQ(menu.startOrSwitchTitle(), kSwitch);
    QSignalSpy items(&menu, &TimerMenuModel::itemsChanged);

    menu.stop();
    ASSERT_TRUE(spinUntil([&] { return !store.isMutating(); }));
    EXPECT_EQ(requestsTo("POST", timerPath("acme", "stop")).size(), 1);
    EXPECT_EQ(menu.startOrSwitchTitle(), kStart);
    EXPECT_FALSE(menu.canStop());
    EXPECT_FALSE(items.isEmpty());

    menu.stop(); // disabled now: nothing is sent
    // Lets a request that was wrongly queued go out before the count is taken again.
    QCoreApplication::processEvents();
    EXPECT_EQ(requestsTo("POST", timerPath("acme", "stop")).size(), 1);
}

// Stopping stays enabled offline, unlike starting: the stop is kept in the store as pending and no
// request goes out.
TEST_F(TimerMenuActionTest, StopOfflineKeepsAPendingStop) {
    AppStore& store = launchedStore();
    TimerMenuModel menu(store);
    network().setOnline(false);
    ASSERT_TRUE(menu.canStop());
    menu.stop();
    ASSERT_TRUE(spinUntil([&] { return store.pendingStop().has_value(); }));
    EXPECT_TRUE(requestsTo("POST", timerPath("acme", "stop")).isEmpty());
}

TEST_F(TimerMenuActionTest, OpenFullOpensTheDaysAdvancedEntryPage) {
    storeSignedInToken();
    AppStore& store = makeStore();
    TimerMenuModel menu(store);
    menu.openFull(); // no day yet
    EXPECT_TRUE(openedURLs().isEmpty());

    runTask(store.launch());
    menu.openFull();
    EXPECT_EQ(openedURLs(), QList<QUrl>{store.today()->links.advancedEntry});
}

TEST_F(TimerMenuActionTest, Texts) {
    AppStore& store = makeStore();
    TimerMenuModel menu(store);
    const std::pair<const char*, QString> texts[] = {
        {"startOrSwitchTitle", kStart},
        {"timerMenuTitle", QStringLiteral("Timer")},
        {"stopTitle", QStringLiteral("Stop Timer")},
        {"openFullTitle", QStringLiteral("Open Full Quenvarel")},
        {"appMenuTitle", QStringLiteral("Quenvarel")},
        {"settingsTitle", QStringLiteral("Settings\u2026")},
        {"settingsShortcut", QStringLiteral("Ctrl+,")},
        {"quitTitle", QStringLiteral("Quit Quenvarel")},
        {"quitShortcut", QStringLiteral("Ctrl+Q")},
    };
    // Reading by property name checks the names too: an unknown one gives an invalid QVariant,
    // whose text is empty and matches no row.
    for (const auto& [property, text] : texts) {
        EXPECT_EQ(menu.property(property).toString(), text) << property;
    }
}
