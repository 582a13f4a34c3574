// The timer panel's model (also the "Timer Command" window's) against the demo server: the header by
// status and preference, ticking on a hand-driven clock only while shown; the bodies by phase; the timer
// block; the enabled rules offline, during a change and in privacy mode; the privacy substitutions,
// followed live; the search's quiet period (rung by hand) and its active-search rule; the lists, starting
// on a row, the note sheet, the alert, the footer and the focus requests.

#include "browser_approval.h"
#include "manual_timers.h"
#include "records/json_codec.h"
#include "records/text_format.h"
#include "runtime/preferences.h"
#include "store_test_support.h"
#include "ui/sheet_models.h"
#include "ui/timer_control_view_model.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>

using namespace quenvarel;
using namespace quenvarel::testing;
using namespace std::chrono_literals;

namespace {

using Body = TimerControlViewModel::Body;

// A row as the view draws it.
struct ShownRow {
    // The text fields hold what the matching roles return as strings. A role that yields an
    // invalid value therefore shows as an empty string in a failed comparison and does not stop
    // the test.
    QString title;
    QString detail;
    QString symbolName;
    bool enabled;

    bool operator==(const ShownRow&) const = default;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// ShownRow. Without it a failed comparison would print the raw bytes of the struct, which tell
// nothing about the strings.
void PrintTo(const ShownRow& row, std::ostream* out) {
    *out << '{' << row.title.toStdString() << ", " << row.detail.toStdString() << ", "
         << row.symbolName.toStdString() << ", " << row.enabled << '}';
}

// Rows are read through index() and data(), the same way a view reads them, and not from the
// store's day. A role that is wired to the wrong value therefore fails here, even if the data
// behind it is right.
QList<ShownRow> shownRows(const TimerControlWorkList& list) {
    QList<ShownRow> shown;
    for (int row = 0; row < list.rowCount(); ++row) {
        const QModelIndex index = list.index(row);
        shown.append({index.data(TimerControlWorkList::TitleRole).toString(),
                      index.data(TimerControlWorkList::DetailRole).toString(),
                      index.data(TimerControlWorkList::SymbolNameRole).toString(),
                      index.data(TimerControlWorkList::RowEnabledRole).toBool()});
    }
    return shown;
}

// The view's flat list, a line per row: "kind section: title | detail | symbol | enabled | accessible name".
QStringList flatRows(const TimerControlWorkRows& rows) {
    QStringList shown;
    for (int row = 0; row < rows.rowCount(); ++row) {
        const QModelIndex index = rows.index(row);
        const auto text = [&index](TimerControlWorkRows::Role role) { return index.data(role).toString(); };
        // The fields between the bars are printed even when they are empty, so a header line comes
        // out as "header pinned: PINNED |  |  | enabled | Pinned", with nothing for detail and
        // symbol. Expected lines must keep those double spaces.
        shown.append(text(TimerControlWorkRows::KindRole) + ' ' + text(TimerControlWorkRows::SectionKeyRole) +
                     ": " + text(TimerControlWorkRows::TitleRole) + " | " +
                     text(TimerControlWorkRows::DetailRole) + " | " +
                     text(TimerControlWorkRows::SymbolNameRole) + " | " +
                     (index.data(TimerControlWorkRows::RowEnabledRole).toBool() ? "enabled" : "disabled") +
                     " | " + text(TimerControlWorkRows::AccessibleNameRole));
    }
    return shown;
}

// The header as the view draws it.
struct ShownHeader {
    QString symbolName;
    QString statusWord;
    QString colour;
    QString elapsedText;
    // Kept apart from the text because the two are separate properties: when the total is switched
    // off the flag is false and the text is expected to be empty as well.
    bool showsDailyTotal;
    QString dailyTotalText;

    bool operator==(const ShownHeader&) const = default;
};

void PrintTo(const ShownHeader& header, std::ostream* out) {
    *out << '{' << header.symbolName.toStdString() << ", " << header.statusWord.toStdString() << ", "
         << header.colour.toStdString() << ", " << header.elapsedText.toStdString() << ", "
         << header.showsDailyTotal << ", " << header.dailyTotalText.toStdString() << '}';
}

// Takes a copy of the six values at one moment. The privacy test relies on that: it holds one copy
// from before the switch and compares it with a fresh one afterwards.
ShownHeader shownHeader(const TimerControlViewModel& model) {
    return {model.statusSymbolName(), model.statusWord(),      model.statusColour(),
            model.elapsedText(),      model.showsDailyTotal(), model.dailyTotalText()};
}

// The request without a search. Searches are expected as this text plus "?query=" and the trimmed
// words, for example "?query=ab" for a typed " ab ".
const QString kAcmeToday = QStringLiteral("GET /api/macos/v1/teams/acme/today");
const QString kRunningSymbol = QStringLiteral("timer.circle.fill");
// Expected on the work rows while a timer runs; with no timer the rows carry "play.fill" instead.
const QString kSwitchSymbol = QStringLiteral("arrow.triangle.2.circlepath");

class TimerControlTest : public StoreTest {
protected:
    // The order matters. The testers watch lists that belong to the model, so they go first, and
    // the model goes before the base class tears down. The preferences are shared by all tests in
    // the process, so both values are put back here, or a test that ends early would pass its
    // settings on to the next.
    void TearDown() override {
        m_testers.clear();
        m_model.reset();
        Preferences::shared().setScreenSharingPrivacy(false);
        Preferences::shared().setMenuBarShowDailyTotal(true);
        StoreTest::TearDown();
    }

    // Builds a model whose three time sources are driven by hand and replaces the one before it.
    // References from an earlier call, and those from clock(), quiet() and pressGuard(), must not
    // be used after the next makeModel() or dropModel(), since the model owns all of these
    // objects.
    TimerControlViewModel& makeModel(AppStore& store, bool focusSearch = false) {
        m_testers.clear();
        auto clock = std::make_unique<ManualClock>();
        auto quiet = std::make_unique<ManualWakeUpTimer>();
        // The plain pointers are taken before the move below, because afterwards the unique_ptrs
        // are empty and the model is the owner. They are the test's one way to reach the timers it
        // has handed over.
        m_clock = clock.get();
        m_quiet = quiet.get();
        auto pressGuard = std::make_unique<ManualWakeUpTimer>();
        m_pressGuard = pressGuard.get();
        m_model = std::make_unique<TimerControlViewModel>(store, focusSearch, std::move(clock),
                                                          std::move(quiet), std::move(pressGuard));
        // Checks every change the lists announce against what they then hold.
        for (QAbstractItemModel* list : {static_cast<QAbstractItemModel*>(m_model->pinned()),
                                         static_cast<QAbstractItemModel*>(m_model->recent()),
                                         static_cast<QAbstractItemModel*>(m_model->searchResults()),
                                         static_cast<QAbstractItemModel*>(m_model->workRows())}) {
            // Fatal mode ends the whole test program at the first inconsistent announcement, for
            // instance rows inserted without the matching begin and end calls. A crash inside a
            // test of this class may therefore come from a list's signals and not from an
            // expectation.
            m_testers.push_back(std::make_unique<QAbstractItemModelTester>(
                list, QAbstractItemModelTester::FailureReportingMode::Fatal));
        }
        return *m_model;
    }
    // Tests that go through several stores call this before resetStore() or the next
    // launchedStore(), so that the model does not outlive the store it was built on. The testers
    // again go before the lists they watch.
    void dropModel() {
        m_testers.clear();
        m_model.reset();
    }

    // This and the two accessors below dereference without a check, so makeModel() has to come
    // first. After dropModel() the pointers are stale until a new model is made.
    ManualClock& clock() { return *m_clock; }
    ManualWakeUpTimer& quiet() { return *m_quiet; }
    // Ends the press guard of the browser wait's button: a double-click interval has passed.
    ManualWakeUpTimer& pressGuard() { return *m_pressGuard; }

    // A panel over a launched store, shown, its first quiet period over (which sends the empty text).
    TimerControlViewModel& shownPanel() {
        // The steps build on each other: showing the model arms the quiet period, ringing it sends
        // the empty text, and clearing the recorded requests comes last. A test that starts from
        // here therefore counts the requests of its own actions and not those of the launch.
        AppStore& store = launchedStore();
        TimerControlViewModel& model = makeModel(store);
        model.setVisible(true);
        quiet().ring();
        server().clearRequests();
        return model;
    }

    // The quiet period is over, and the search it sends is answered.
    void endQuietPeriodAndAwaitAnswer() {
        // The spy is created before the ring so that a change announced early cannot be missed.
        // Use this helper just for texts that lead to a request: a text of one character changes
        // no day, and the wait would run out and fail.
        QSignalSpy answered(&store(), &AppStore::todayChanged);
        quiet().ring();
        ASSERT_TRUE(spinUntil([&answered] { return !answered.isEmpty(); }));
    }

private:
    // These three point into objects owned by m_model and are not deleted here. They are valid
    // exactly as long as that model is.
    ManualClock* m_clock = nullptr;
    ManualWakeUpTimer* m_quiet = nullptr;
    ManualWakeUpTimer* m_pressGuard = nullptr;
    // Declared before the testers on purpose: members are destroyed in reverse order, so even
    // without TearDown() the testers would go before the model whose lists they watch.
    std::unique_ptr<TimerControlViewModel> m_model;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> m_testers;
};

} // namespace

TEST_F(TimerControlTest, HeaderByStatusAndPreference) {
    struct Case {
        const char* what;
        // A case that needs the store in the middle of an operation puts the running task into
        // inFlight. The loop keeps it alive while the model is checked and then runs it to its
        // end; cases that leave it empty have nothing to finish.
        std::function<AppStore&(std::optional<QCoro::Task<>>& inFlight)> setUp;
        bool showDailyTotal;
        bool privacy;
        // Whether the elapsed time and the total show; their texts are the store's.
        bool elapsedShown;
        bool totalShown;
        QString symbolName;
        QString statusWord;
        QString colour;
    };
    const auto running = [this](auto&) -> AppStore& { return launchedStore(); };
    const Case cases[] = {
        {"no token", [this](auto&) -> AppStore& { return makeStore(); }, true, false, false, false,
         "person.crop.circle.badge.exclamationmark", "Sign in required", "red"},
        {"loading, no day yet",
         [this](auto& inFlight) -> AppStore& {
             storeSignedInToken();
             // With the session answer held back, launch() is still under way when the model reads
             // the store, and there is no day yet. That is why this case expects neither an
             // elapsed time nor a total.
             server().injectFault(Fault::delayed(kSessionPath, 300)); // holds the launch
             AppStore& store = makeStore();
             inFlight.emplace(store.launch());
             // Waits until the launch has read the token. Before that moment the store looks like
             // the "no token" case, whose header says "Sign in required" and not "Waiting for
             // confirmation".
             EXPECT_TRUE(spinUntil([&store] { return store.token().has_value(); }));
             return store;
         },
         true, false, false, false, "arrow.trianglehead.2.clockwise.rotate.90.circle.fill",
         "Waiting for confirmation", "orange"},
        {"running", running, true, false, true, true, kRunningSymbol, "Running", "accent"},
        {"running, daily total off", running, false, false, true, false, kRunningSymbol, "Running", "accent"},
        {"running, privacy on", running, true, true, true, true, kRunningSymbol, "Running", "accent"},
        {"offline",
         [this](auto&) -> AppStore& {
             AppStore& store = launchedStore();
             // The connection is cut after a complete launch, so the store still has its day and
             // its timer. The header keeps showing both times and just the symbol, word and colour
             // report the doubt.
             network().setOnline(false);
             return store;
         },
         true, false, true, true, "exclamationmark.arrow.trianglehead.2.clockwise.rotate.90",
         "State needs reconciling", "red"},
        {"stopped",
         [this](auto&) -> AppStore& {
             // The timer is removed before the launch, so the store never learns of one. The total
             // still shows, since it belongs to the day and not to the timer.
             server().clearTimer();
             return launchedStore();
         },
         true, false, false, true, "timer", "Stopped", "secondary"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Preferences::shared().setMenuBarShowDailyTotal(c.showDailyTotal);
        Preferences::shared().setScreenSharingPrivacy(c.privacy);
        std::optional<QCoro::Task<>> inFlight;
        AppStore& store = c.setUp(inFlight);
        TimerControlViewModel& model = makeModel(store);
        // The times are taken from the store and not written out, so the table does not depend on
        // the demo data. The optionals are dereferenced just in cases that promise a value; a
        // wrong flag in the table would read an empty one.
        const ShownHeader expected{
            c.symbolName, c.statusWord,
            c.colour,     c.elapsedShown ? *store.elapsedTimeText() : QString(),
            c.totalShown, c.totalShown ? clockText(store.today()->dailyTotalSeconds) : QString(),
        };
        EXPECT_EQ(shownHeader(model), expected);
        EXPECT_EQ(model.hasRunningTimer(), c.elapsedShown);
        // Guards the comparison above. If both the store and the model had a total of zero, the
        // texts would agree without showing that a real total is passed on.
        if (c.totalShown) {
            EXPECT_NE(model.dailyTotalText(), "00:00:00");
        }
        // The held launch works on the store, so it has to finish before the store is reset below.
        if (inFlight) {
            runTask(std::move(*inFlight));
        }
        // Cases must not affect each other: the model goes first, then its store, then what was
        // kept locally, and last the server, which may still have a cleared timer or an injected
        // fault.
        dropModel();
        resetStore();
        removeLocalState();
        server().reset();
    }
}

TEST_F(TimerControlTest, TheHeaderFollowsThePreferenceLiveAndANegativeTotalShowsZero) {
    AppStore& store = launchedStore();
    TimerControlViewModel& model = makeModel(store);
    // Expects one signal per switch of the preference, two in all. The model is never shown in
    // this test, so the header follows the preference even while hidden.
    QSignalSpy header(&model, &TimerControlViewModel::headerChanged);
    Preferences::shared().setMenuBarShowDailyTotal(false);
    EXPECT_FALSE(model.showsDailyTotal());
    EXPECT_EQ(model.dailyTotalText(), "");
    Preferences::shared().setMenuBarShowDailyTotal(true);
    EXPECT_TRUE(model.showsDailyTotal());
    EXPECT_EQ(header.size(), 2);

    // The same day, with a total below zero.
    TodayData day = *store.today();
    day.dailyTotalSeconds = -90;
    // The whole day is encoded again and put into the "data" wrapper of a normal answer, so the
    // total is the one value that differs from what the store already holds.
    server().injectFault(Fault::statusAnswer(todayPath("acme"), 200, "{\"data\":" + json::encode(day) + '}',
                                             "application/json"));
    runTask(store.refreshToday(std::nullopt, {}));
    // Shows that the store keeps the -90 as it came. The zero seen below is therefore made on the
    // way to the header and not when the answer is decoded; code that reads the total from the
    // store has to expect negative values.
    ASSERT_EQ(store.today()->dailyTotalSeconds, -90);
    EXPECT_TRUE(model.showsDailyTotal());
    EXPECT_EQ(model.dailyTotalText(), "00:00:00");
}

TEST_F(TimerControlTest, TheHeaderTicksOnlyWhileShown) {
    AppStore& store = launchedStore();
    TimerControlViewModel& model = makeModel(store);
    EXPECT_FALSE(clock().running);
    // Read while hidden, at the uptime of the launch. It is the baseline that shows the text
    // really moved once the panel is visible.
    const QString first = model.elapsedText();

    // Shown: fresh at once, then every tick re-derives the elapsed time and the status.
    clocks().uptime += 2;
    // Uptime has moved by two seconds and no tick has come. The text must still be right at once,
    // so it has to be derived from the uptime and cannot be a count of ticks.
    model.setVisible(true);
    EXPECT_TRUE(clock().running);
    EXPECT_EQ(model.elapsedText(), store.elapsedTimeText());
    EXPECT_NE(model.elapsedText(), first);
    clocks().uptime += 1;
    clock().advance();
    EXPECT_EQ(model.elapsedText(), store.elapsedTimeText());
    EXPECT_EQ(model.statusWord(), "Running");
    // The last confirmation turns stale with no store change at all.
    clocks().now = store.confirmationGoesStaleAt()->addMSecs(1);
    clock().advance();
    EXPECT_EQ(model.statusWord(), "State needs reconciling");

    // Hidden: no ticking, and a late tick changes nothing.
    model.setVisible(false);
    EXPECT_FALSE(clock().running);
    const QString hidden = model.elapsedText();
    clocks().uptime += 5;
    // Advances a clock that the model has already stopped, like a tick that was on its way when
    // the panel closed. The uptime is five seconds further, so a model that still listened would
    // show a different text.
    clock().advance();
    EXPECT_EQ(model.elapsedText(), hidden);
}

TEST_F(TimerControlTest, BodiesByPhase) {
    struct Case {
        const char* what;
        bool signedIn;
        bool launched;
        Body body;
    };
    // "launching" never calls launch() and so stays in the phase before it. The other two run it
    // to the end and differ just in whether a token was stored.
    const Case cases[] = {
        {"launching", true, false, Body::progress},
        {"signed out", false, true, Body::signIn},
        {"ready", true, true, Body::ready},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.signedIn) {
            storeSignedInToken();
        }
        AppStore& store = makeStore();
        TimerControlViewModel& model = makeModel(store);
        // Created before launch() so that it catches the changes the launch makes. A launch passes
        // through several phases, yet the view should hear of one change at most, from progress to
        // the final body.
        QSignalSpy bodies(&model, &TimerControlViewModel::bodyChanged);
        if (c.launched) {
            runTask(store.launch());
        }
        EXPECT_EQ(model.body(), c.body);
        // Launching and loading are one progress body: nothing is told in between.
        EXPECT_EQ(bodies.size(), c.body == Body::progress ? 0 : 1);

        // The sign-in button works only where it shows.
        model.signIn();
        if (c.body != Body::signIn) {
            // A sign-in that was wrongly started might need the event loop before it shows.
            // Running the loop once gives it that chance, so the check below means more than "not
            // yet".
            QCoreApplication::processEvents();
            EXPECT_FALSE(store.webAuthentication().isWaiting());
        } else {
            // Checked before the event loop runs: the body leaves the button at once and does not
            // wait for the browser to open.
            EXPECT_EQ(model.body(), Body::progress);
            ASSERT_TRUE(spinUntil([&store] { return store.webAuthentication().isWaiting(); }));
            EXPECT_EQ(openedURLs().size(), 1);
            store.cancelSignIn();
            // Cancelling ends the wait asynchronously, and the body then returns to the sign-in
            // button, so the user can try again.
            ASSERT_TRUE(spinUntil([&model] { return model.body() == Body::signIn; }));
            store.setAlertMessage(std::nullopt);
        }
        // A clean start matters here because "signed out" follows a case that stored a token. If
        // that token were still there, its launch would find it and end in another body.
        dropModel();
        resetStore();
        removeLocalState();
    }
}

TEST_F(TimerControlTest, TimerBlockAndItsNote) {
    struct Case {
        QString note; // null: no note
        bool hasNote;
        QString shown;
    };
    // Blank space is removed at both ends but kept inside: "  spaced out \n" becomes "spaced out",
    // while the line break in "line one\nline two" stays. A note of nothing but blanks counts as
    // no note, just like a missing one.
    const Case cases[] = {
        {"Checkout flow", true, "Checkout flow"},
        {"  spaced out \n", true, "spaced out"},
        {"line one\nline two", true, "line one\nline two"},
        {" \n\t ", false, ""},
        {QString(), false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE('"' + c.note.toStdString() + '"');
        server().setTimer(TimerSetup("acme", 1001, 10002).withNotes(c.note));
        AppStore& store = launchedStore();
        TimerControlViewModel& model = makeModel(store);
        EXPECT_TRUE(model.hasRunningTimer());
        EXPECT_EQ(model.timerTitle(), "Website Relaunch");
        EXPECT_EQ(model.timerDetail(), QStringLiteral("Globex Corporation \u00B7 Development"));
        EXPECT_EQ(model.hasTimerNote(), c.hasNote);
        EXPECT_EQ(model.timerNote(), c.shown);
        EXPECT_EQ(model.startOrSwitchTitle(), "Switch");
        dropModel();
    }

    // The same block without a timer: its texts are empty and not left over from a former timer,
    // and the button changes from "Switch" to "Start".
    server().clearTimer();
    AppStore& store = launchedStore();
    TimerControlViewModel& model = makeModel(store);
    EXPECT_FALSE(model.hasRunningTimer());
    EXPECT_EQ(model.timerTitle(), "");
    EXPECT_FALSE(model.hasTimerNote());
    EXPECT_EQ(model.startOrSwitchTitle(), "Start");
    EXPECT_EQ(model.noTimerText(), "Choose permitted work to start a confirmed timer.");
}

TEST_F(TimerControlTest, EnabledRulesOfflineDuringAChangeAndInPrivacyMode) {
    struct Case {
        const char* what;
        std::function<AppStore&(std::optional<QCoro::Task<>>& inFlight)> setUp;
        bool privacy;
        QString startOrSwitchTitle;
        // Read the three columns as separate rules. Being offline blocks starting and the note but
        // not stopping; privacy mode blocks just the note; a change under way blocks all three.
        // Stopping and the note also need a running timer, and starting does not.
        bool canStartOrSwitch; // also every work row
        bool canEditNote;
        bool canStop;
    };
    const auto offline = [this](auto&) -> AppStore& {
        AppStore& store = launchedStore();
        network().setOnline(false);
        return store;
    };
    const Case cases[] = {
        {"online", [this](auto&) -> AppStore& { return launchedStore(); }, false, "Switch", true, true, true},
        {"offline", offline, false, "Switch", false, false, true},
        {"stop under way",
         [this](auto& inFlight) -> AppStore& {
             AppStore& store = launchedStore();
             // The stop is begun but not awaited, so the store is busy from here until the loop
             // below runs the task. The timer still counts as running, which is why the button
             // says "Switch".
             inFlight.emplace(store.stopTimer());
             return store;
         },
         false, "Switch", false, false, false},
        {"privacy, online", [this](auto&) -> AppStore& { return launchedStore(); }, true, "Switch", true,
         false, true},
        {"privacy, offline", offline, true, "Switch", false, false, true},
        {"no timer",
         [this](auto&) -> AppStore& {
             server().clearTimer();
             return launchedStore();
         },
         false, "Start", true, false, false},
        {"ready without a day",
         [this](auto&) -> AppStore& {
             // The launch ends in the ready phase without a day. Starting stays enabled, although
             // there are no pinned or recent rows, because the button leads to the search.
             refuseEveryTeam(server());
             return launchedStore();
         },
         false, "Start", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Preferences::shared().setScreenSharingPrivacy(c.privacy);
        std::optional<QCoro::Task<>> inFlight;
        AppStore& store = c.setUp(inFlight);
        // Checks the setup before the model is asked anything, so a case that did not reach its
        // state is not mistaken for a wrong rule in the model.
        ASSERT_EQ(store.isMutating(), inFlight.has_value());
        ASSERT_EQ(store.phase(), Phase::ready);
        TimerControlViewModel& model = makeModel(store);
        EXPECT_EQ(model.startOrSwitchTitle(), c.startOrSwitchTitle);
        EXPECT_EQ(model.canStartOrSwitch(), c.canStartOrSwitch);
        EXPECT_EQ(model.canEditNote(), c.canEditNote);
        EXPECT_EQ(model.canStop(), c.canStop);
        // The rows carry their own enabled flag, and it has to agree with the button's. Where
        // there is no day both lists are empty and the inner loop checks nothing.
        for (const TimerControlWorkList* list : {model.pinned(), model.recent()}) {
            for (const ShownRow& row : shownRows(*list)) {
                EXPECT_EQ(row.enabled, c.canStartOrSwitch) << row.title.toStdString();
            }
        }

        // A press on a disabled control (an accessibility action may still arrive) does nothing.
        QSignalSpy focus(&model, &TimerControlViewModel::searchFocusRequested);
        // The button starts no timer by itself; it asks for the focus to go to the search field.
        // The signal arrives within the call, unlike the one from requestSearchFocus(), which
        // needs the event loop.
        model.startOrSwitch();
        EXPECT_EQ(focus.size(), c.canStartOrSwitch ? 1 : 0);
        model.editNote();
        EXPECT_EQ(model.isEditingNote(), c.canEditNote);
        // The note sheet belongs to the model, so opening it must not set the sheet that the store
        // presents.
        EXPECT_FALSE(store.presentedSheet());
        // Called even in the cases where no sheet opened, so closing has to be harmless then too.
        model.noteSheetClosed();
        if (inFlight) {
            // A second stop while the first is still running. The single request counted after the
            // task ends shows that the model refused it.
            model.stop();
            runTask(std::move(*inFlight));
            EXPECT_EQ(requestsTo("POST", timerPath("acme", "stop")).size(), 1);
        }
        dropModel();
        resetStore();
        removeLocalState();
        server().reset();
    }
}

TEST_F(TimerControlTest, ListsOfTheDayWithTheirSymbolsAndEmptyTexts) {
    // Without a day every list is empty and says so.
    refuseEveryTeam(server());
    AppStore& empty = launchedStore();
    TimerControlViewModel& idle = makeModel(empty);
    struct Texts {
        const TimerControlWorkList* list;
        const char* key;
        const char* title;
        const char* header;
        const char* emptyText;
    };
    // The list pointers belong to the idle model, so this loop has to finish before dropModel()
    // below.
    for (const Texts& t : {Texts{idle.pinned(), "pinned", "Pinned", "PINNED", "No pinned work"},
                           Texts{idle.recent(), "recent", "Recent", "RECENT", "No recent work"},
                           Texts{idle.searchResults(), "search", "Search results", "SEARCH RESULTS",
                                 "No permitted work found"}}) {
        EXPECT_EQ(t.list->count(), 0);
        // Read by property name, as QML reads them. Renaming a property in the class would still
        // compile, but here it gives an invalid value and the comparison fails.
        EXPECT_EQ(t.list->property("sectionKey"), t.key);
        EXPECT_EQ(t.list->property("title"), t.title);
        EXPECT_EQ(t.list->property("headerText"), t.header);
        EXPECT_EQ(t.list->property("emptyText"), t.emptyText);
    }
    dropModel();
    server().reset();

    // The day's work in server order; while a timer runs every row switches.
    AppStore& store = launchedStore();
    TimerControlViewModel& model = makeModel(store);
    // The title is the project and the detail is the task. The client, which the timer block shows
    // beside the task, is not part of a row.
    EXPECT_EQ(shownRows(*model.pinned()),
              (QList<ShownRow>{{"Website Relaunch", "Development", kSwitchSymbol, true},
                               {"Mobile App", "QA", kSwitchSymbol, true},
                               {"Internal Tools", "Meetings", kSwitchSymbol, true}}));
    EXPECT_EQ(shownRows(*model.recent()),
              (QList<ShownRow>{{"Website Relaunch", "Design", kSwitchSymbol, true},
                               {"Caf\u00E9 Lumi\u00E8re Rebrand", "Brand Strategy", kSwitchSymbol, true},
                               {"Mobile App", "iOS", kSwitchSymbol, true},
                               {"Internal Tools", "Maintenance", kSwitchSymbol, true}}));
    const QModelIndex first = model.pinned()->index(0);
    EXPECT_EQ(first.data(TimerControlWorkList::IdentityRole), store.today()->pinned.first().identity);
    EXPECT_EQ(first.data(TimerControlWorkList::AccessibleNameRole), "Website Relaunch, Development");
    const QHash<int, QByteArray> roles = model.pinned()->roleNames();
    // Delegates use these names as plain strings, so the compiler cannot notice when one changes.
    // The view would just find the value undefined.
    EXPECT_EQ(roles.value(TimerControlWorkList::SymbolNameRole), "symbolName");
    EXPECT_EQ(roles.value(TimerControlWorkList::RowEnabledRole), "rowEnabled");

    // Stopped: every row starts; the symbols change without rebuilding a list.
    QSignalSpy reset(model.pinned(), &QAbstractItemModel::modelReset);
    QSignalSpy changed(model.pinned(), &QAbstractItemModel::dataChanged);
    model.stop();
    // stop() returns while the request is still out. The store being idle again is the sign that
    // the answer has been taken in.
    ASSERT_TRUE(spinUntil([&store] { return !store.isMutating(); }));
    EXPECT_FALSE(model.hasRunningTimer());
    EXPECT_EQ(reset.size(), 0);
    EXPECT_GT(changed.size(), 0);
    for (const ShownRow& row : shownRows(*model.pinned())) {
        EXPECT_EQ(row.symbolName, "play.fill");
    }
}

TEST_F(TimerControlTest, TheViewsListHoldsEachShownSectionsHeaderThenItsRowsOrItsEmptyLine) {
    // Without a day: the headers and their empty lines.
    refuseEveryTeam(server());
    AppStore& empty = launchedStore();
    // No search is active, so just the two day sections appear. An empty section still gives two
    // rows, its header and one line of text, which makes four.
    EXPECT_EQ(flatRows(*makeModel(empty).workRows()),
              (QStringList{"header pinned: PINNED |  |  | enabled | Pinned",
                           "empty pinned: No pinned work |  |  | enabled | No pinned work",
                           "header recent: RECENT |  |  | enabled | Recent",
                           "empty recent: No recent work |  |  | enabled | No recent work"}));
    dropModel();
    server().reset();

    storeSignedInToken();
    AppStore& store = makeStore();
    runTask(store.launch());
    TimerControlViewModel& model = makeModel(store);
    // Kept as a copy, because the refresh further down replaces the day it was read from.
    const QString pinnedIdentity = store.today()->pinned.first().identity;
    // Nine rows: a header and three works for pinned, then a header and four works for recent. Row
    // 0 is a header, which is why the first work is asked for at row 1 below.
    const QStringList day = {
        "header pinned: PINNED |  |  | enabled | Pinned",
        "work pinned: Website Relaunch | Development | " + kSwitchSymbol +
            " | enabled | Website Relaunch, Development",
        "work pinned: Mobile App | QA | " + kSwitchSymbol + " | enabled | Mobile App, QA",
        "work pinned: Internal Tools | Meetings | " + kSwitchSymbol + " | enabled | Internal Tools, Meetings",
        "header recent: RECENT |  |  | enabled | Recent",
        "work recent: Website Relaunch | Design | " + kSwitchSymbol + " | enabled | Website Relaunch, Design",
        "work recent: Caf\u00E9 Lumi\u00E8re Rebrand | Brand Strategy | " + kSwitchSymbol +
            " | enabled | Caf\u00E9 Lumi\u00E8re Rebrand, Brand Strategy",
        "work recent: Mobile App | iOS | " + kSwitchSymbol + " | enabled | Mobile App, iOS",
        "work recent: Internal Tools | Maintenance | " + kSwitchSymbol +
            " | enabled | Internal Tools, Maintenance"};
    EXPECT_EQ(flatRows(*model.workRows()), day);
    EXPECT_EQ(model.workRows()->index(1).data(TimerControlWorkRows::IdentityRole), pinnedIdentity);

    // A refresh that renames work keeps every row in its place: a list scrolled down stays there.
    QSignalSpy reset(model.workRows(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(model.workRows(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model.workRows(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(model.workRows(), &QAbstractItemModel::dataChanged);
    // Just the name changes on the server; the project is found by its id. The title is therefore
    // the one thing that should differ in the row after the refresh.
    server().renameProject(QStringLiteral("acme"), store.today()->pinned.first().projectId,
                           QStringLiteral("Website Relaunch 2"));
    runTask(store.refreshToday(std::nullopt, {.reportsErrors = false, .replaysPendingStop = false}));
    EXPECT_EQ(model.workRows()->index(1).data(TimerControlWorkRows::TitleRole), "Website Relaunch 2");
    EXPECT_EQ(model.workRows()->rowCount(), day.size());
    // The three counts are added so that a single check covers each way of changing the structure.
    // Removing a row and putting it back would leave the row count right but still be counted
    // here.
    EXPECT_EQ(reset.size() + inserted.size() + removed.size(), 0);
    EXPECT_GT(changed.size(), 0);

    // During a search only its results show, or the line saying there are none.
    model.setVisible(true);
    model.setQuery(QStringLiteral("lumi"));
    endQuietPeriodAndAwaitAnswer();
    EXPECT_EQ(flatRows(*model.workRows()),
              (QStringList{"header search: SEARCH RESULTS |  |  | enabled | Search results",
                           "work search: Caf\u00E9 Lumi\u00E8re Rebrand | Brand Strategy | " + kSwitchSymbol +
                               " | enabled | Caf\u00E9 Lumi\u00E8re Rebrand, Brand Strategy",
                           "work search: Caf\u00E9 Lumi\u00E8re Rebrand | Illustration | " + kSwitchSymbol +
                               " | enabled | Caf\u00E9 Lumi\u00E8re Rebrand, Illustration"}));
    model.setQuery(QStringLiteral("zzqx"));
    endQuietPeriodAndAwaitAnswer();
    // The header is cut off, and the rest must equal a list of one line. That also shows that no
    // result of the former search is left behind.
    EXPECT_EQ(flatRows(*model.workRows()).mid(1),
              QStringList{"empty search: No permitted work found |  |  | enabled | No permitted work found"});
    // Still no reset, even though the list went from the day to the results and on to none.
    // Changing sections has to be announced as rows added, removed or changed.
    EXPECT_EQ(reset.size(), 0);

    // Privacy mode reaches the rows as it reaches the lists.
    model.setQuery(QString());
    Preferences::shared().setScreenSharingPrivacy(true);
    EXPECT_EQ(flatRows(*model.workRows()).at(1), "work pinned: Pinned work 1 | Details hidden | " +
                                                     kSwitchSymbol +
                                                     " | enabled | Pinned work 1, Details hidden");
}

TEST_F(TimerControlTest, PrivacyModeHidesWorkDetailsLiveAndLeavesTheHeader) {
    TimerControlViewModel& model = shownPanel();
    AppStore& store = this->store();
    // A search is run first to fill its list, and then the text is cleared. The results stay in
    // the list although they are no longer shown, so the check further down can prove that they
    // are hidden as well.
    model.setQuery(QStringLiteral("lumi"));
    endQuietPeriodAndAwaitAnswer();
    ASSERT_EQ(model.searchResults()->count(), 2);
    model.setQuery(QString());
    const ShownHeader header = shownHeader(model);
    // An absent time becomes an empty string here, so that the comparison at the end is made in
    // either case and nothing is dereferenced without a value.
    const QString label = store.elapsedTimeText().value_or(QString());
    const int pinnedRows = model.pinned()->count();
    QSignalSpy rowsChanged(model.pinned(), &QAbstractItemModel::dataChanged);
    QSignalSpy privacyChanged(&model, &TimerControlViewModel::privacyModeChanged);

    // Turned on while the panel shows: everything changes at once.
    Preferences::shared().setScreenSharingPrivacy(true);
    EXPECT_TRUE(model.privacyMode());
    EXPECT_EQ(privacyChanged.size(), 1);
    // One announcement covers the whole list. A signal per row would give three for the three
    // pinned works.
    EXPECT_EQ(rowsChanged.size(), 1);
    EXPECT_EQ(model.timerTitle(), "Timer running");
    EXPECT_EQ(model.timerDetail(), "Work details hidden for screen sharing");
    EXPECT_FALSE(model.hasTimerNote());
    EXPECT_EQ(model.timerNote(), "");
    EXPECT_FALSE(model.canEditNote());
    EXPECT_TRUE(model.canStartOrSwitch());
    EXPECT_TRUE(model.canStop());
    EXPECT_EQ(model.searchAccessibleHint(),
              "Search text and result details are hidden while privacy mode is on");
    // The hidden title is the section's title, the word "work" and the position counted from one:
    // the row at index 2 of the pinned list becomes "Pinned work 3". The symbol and the enabled
    // flag stay as they were.
    EXPECT_EQ(shownRows(*model.pinned()),
              (QList<ShownRow>{{"Pinned work 1", "Details hidden", kSwitchSymbol, true},
                               {"Pinned work 2", "Details hidden", kSwitchSymbol, true},
                               {"Pinned work 3", "Details hidden", kSwitchSymbol, true}}));
    EXPECT_EQ(model.pinned()->count(), pinnedRows);
    EXPECT_EQ(shownRows(*model.recent()).at(1).title, "Recent work 2");
    EXPECT_EQ(shownRows(*model.searchResults()),
              (QList<ShownRow>{{"Search results work 1", "Details hidden", kSwitchSymbol, true},
                               {"Search results work 2", "Details hidden", kSwitchSymbol, true}}));
    EXPECT_EQ(model.pinned()->index(2).data(TimerControlWorkList::AccessibleNameRole),
              "Pinned work 3, Details hidden");
    // The identity still names the work to start.
    EXPECT_EQ(model.pinned()->index(0).data(TimerControlWorkList::IdentityRole),
              store.today()->pinned.first().identity);
    // The header, and the status item's text, never change with privacy.
    EXPECT_EQ(shownHeader(model), header);
    EXPECT_EQ(store.elapsedTimeText().value_or(QString()), label);

    // Turned off: the details come back.
    Preferences::shared().setScreenSharingPrivacy(false);
    // No refresh happens between the two switches. The details are still in the store, and privacy
    // mode replaces just what the model shows.
    EXPECT_EQ(model.timerTitle(), "Website Relaunch");
    EXPECT_EQ(model.timerNote(), "Checkout flow");
    EXPECT_TRUE(model.canEditNote());
    EXPECT_EQ(model.searchAccessibleHint(), "");
    EXPECT_EQ(shownRows(*model.pinned()).at(2).title, "Internal Tools");
}

TEST_F(TimerControlTest, SearchSendsTheSettledTextOnceWhenItHasTwoCharacters) {
    struct Case {
        QStringList typed; // in order, without a pause
        bool searchActive;
        QStringList sent;
    };
    // What counts is the length after trimming: "\n a " has one character and sends nothing, while
    // " ab " has two and asks for "ab". In the last case "w" follows "web", and the longer text
    // must not be sent either, since it was never the settled one.
    const Case cases[] = {
        {{"a"}, false, {}},
        {{"\n a "}, false, {}},
        {{" ab "}, true, {kAcmeToday + "?query=ab"}},
        // A newer text supersedes the older one still waiting.
        {{"we", "web", "webs"}, true, {kAcmeToday + "?query=webs"}},
        {{"web", "w"}, false, {}},
    };
    TimerControlViewModel& model = shownPanel();
    AppStore& store = this->store();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.join(u'|').toStdString());
        for (const QString& text : c.typed) {
            // The timer is not rung between the texts, which stands for fast typing. Each text
            // takes the place of the one before while the quiet period is pending.
            model.setQuery(text);
        }
        EXPECT_EQ(model.query(), c.typed.last());
        EXPECT_EQ(model.isSearchActive(), c.searchActive);
        // Nothing leaves before the quiet period is over.
        EXPECT_EQ(quiet().armed, 250ms);
        EXPECT_TRUE(server().requests().isEmpty());

        if (c.sent.isEmpty()) {
            // Rung directly, since no answer will come. The helper used in the other branch waits
            // for a changed day and would fail here.
            quiet().ring();
        } else {
            endQuietPeriodAndAwaitAnswer();
        }
        // The store keeps the text as typed.
        EXPECT_EQ(store.searchQuery(), c.typed.last());
        EXPECT_EQ(requestedPaths(), c.sent);
        // Brings the next case back to an empty search. The ring passes the empty text on to the
        // store, and clearing afterwards removes whatever this case has sent.
        model.setQuery(QString());
        quiet().ring();
        server().clearRequests();
    }
}

TEST_F(TimerControlTest, TheSearchRunsWhileShownAndItsSectionsFollowTheText) {
    storeSignedInToken();
    AppStore& store = makeStore();
    runTask(store.launch());
    TimerControlViewModel& model = makeModel(store);

    // Hidden: typing arms nothing; showing sends what the field holds, as it stands.
    store.setSearchQuery(QStringLiteral("from the picker"));
    model.setQuery(QStringLiteral(" lumi"));
    // Whether a search is active depends on the text in the field alone; it needs neither a
    // visible panel nor an answer.
    EXPECT_TRUE(model.isSearchActive());
    EXPECT_FALSE(quiet().armed);
    server().clearRequests();
    model.setVisible(true);
    EXPECT_EQ(quiet().armed, 250ms);
    endQuietPeriodAndAwaitAnswer();
    EXPECT_EQ(store.searchQuery(), " lumi");
    EXPECT_EQ(requestedPaths(), QStringList{kAcmeToday + "?query=lumi"});
    EXPECT_EQ(shownRows(*model.searchResults()),
              (QList<ShownRow>{{"Caf\u00E9 Lumi\u00E8re Rebrand", "Brand Strategy", kSwitchSymbol, true},
                               {"Caf\u00E9 Lumi\u00E8re Rebrand", "Illustration", kSwitchSymbol, true}}));

    // Hidden while a text settles: it is never sent.
    model.setQuery(QStringLiteral("zzqx"));
    // Hiding disarms the timer but keeps the text in the field. Showing the panel again therefore
    // arms a new period for the same "zzqx".
    model.setVisible(false);
    EXPECT_FALSE(quiet().armed);

    // Between the second character and the answer, the last results stay; then none.
    model.setVisible(true);
    EXPECT_TRUE(model.isSearchActive());
    // These two are still the results for "lumi", although the field says "zzqx". They stay until
    // the answer comes, so the list does not flash empty while the search is pending.
    EXPECT_EQ(model.searchResults()->count(), 2);
    endQuietPeriodAndAwaitAnswer();
    EXPECT_EQ(model.searchResults()->count(), 0);
    EXPECT_EQ(model.searchResults()->emptyText(), "No permitted work found");

    // One character: pinned and recent again, and nothing is sent.
    server().clearRequests();
    model.setQuery(QStringLiteral(" z "));
    EXPECT_FALSE(model.isSearchActive());
    quiet().ring();
    // Lets a request that was wrongly queued reach the server before the check that there is none.
    QCoreApplication::processEvents();
    EXPECT_TRUE(server().requests().isEmpty());
}

TEST_F(TimerControlTest, StartingOnARowOfAShownList) {
    server().clearTimer();
    TimerControlViewModel& model = shownPanel();
    AppStore& store = this->store();
    // A copy, not a reference: starting the timer changes the store's day, and the values are
    // compared with the request afterwards.
    const WorkChoice recent = store.today()->recent.at(1);

    // Offline, unknown work, or a list not shown: nothing is asked.
    network().setOnline(false);
    model.startWork(QStringLiteral("recent"), recent.identity);
    network().setOnline(true);
    model.startWork(QStringLiteral("recent"), QStringLiteral("no-such-work"));
    // The work exists, but the section named here does not hold it: "search" is not shown while
    // the field is empty, and "allWork" is none of the model's sections. The key and the identity
    // have to match before anything starts.
    model.startWork(QStringLiteral("search"), recent.identity);
    model.startWork(QStringLiteral("allWork"), recent.identity);
    QCoreApplication::processEvents();
    // Looks at POST requests to the timer path alone, so other traffic, such as a refresh after
    // the connection returns, does not disturb the check.
    EXPECT_TRUE(requestsTo("POST", timerPath("acme")).isEmpty());

    // Started; a second press while the first runs is refused by the rows themselves.
    model.startWork(QStringLiteral("recent"), recent.identity);
    // True as soon as startWork() returns, before any event is processed. That is what closes the
    // gap for a second press: the call two lines below already finds the store busy.
    EXPECT_TRUE(store.isMutating());
    EXPECT_FALSE(model.canStartOrSwitch());
    model.startWork(QStringLiteral("pinned"), store.today()->pinned.at(0).identity);
    ASSERT_TRUE(spinUntil([&store] { return !store.isMutating(); }));
    auto starts = requestsTo("POST", timerPath("acme"));
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(starts[0].jsonBody()["project_id"].toInteger(), recent.projectId);
    EXPECT_EQ(starts[0].jsonBody()["task_id"].toInteger(), recent.taskId);
    EXPECT_EQ(model.timerTitle(), recent.projectName);
    EXPECT_EQ(model.startOrSwitchTitle(), "Switch");

    // During a search only its results can be pressed: a switch.
    model.setQuery(QStringLiteral("lumi"));
    endQuietPeriodAndAwaitAnswer();
    server().clearRequests();
    // The pinned work is valid and the store is idle, but its section is hidden by the search. The
    // refusal therefore comes from what is shown and not from the work itself.
    model.startWork(QStringLiteral("pinned"), store.today()->pinned.at(0).identity);
    QCoreApplication::processEvents();
    EXPECT_TRUE(requestsTo("POST", timerPath("acme")).isEmpty());
    const WorkChoice found = store.today()->search.at(0);
    model.startWork(QStringLiteral("search"), found.identity);
    ASSERT_TRUE(spinUntil([&store] { return !store.isMutating(); }));
    starts = requestsTo("POST", timerPath("acme"));
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(starts[0].jsonBody()["task_id"].toInteger(), found.taskId);
    // The store's own day names the new task as well, so the switch was confirmed and not merely
    // sent.
    EXPECT_EQ(store.today()->runningTimer->taskId, found.taskId);
}

// The panel's note sheet is its own: whatever the main window presents through the store (a correction
// half typed, the picker) stays while the panel's note opens, saves or closes, and the reverse.
TEST_F(TimerControlTest, EditNoteOpensTheViewsOwnSheetAndLeavesTheStoresAlone) {
    TimerControlViewModel& model = shownPanel();
    AppStore& store = this->store();
    // Counts four changes by the end: opened, closed after saving, opened again, closed by the
    // view.
    QSignalSpy editing(&model, &TimerControlViewModel::isEditingNoteChanged);
    const SheetDestination correction = SheetDestination::edit(store.today()->entries.front());
    store.setPresentedSheet(correction);

    model.editNote();
    ASSERT_TRUE(model.isEditingNote());
    // The model hands its sheet out as a plain QObject, so the cast is checked before the note is
    // used.
    auto* note = qobject_cast<TimerNoteModel*>(model.noteModel());
    ASSERT_TRUE(note);
    EXPECT_EQ(note->notes(), store.today()->runningTimer->notes.value_or(QString()));
    EXPECT_EQ(store.presentedSheet(), correction);
    // Another sheet in the main window leaves this one open.
    store.setPresentedSheet(SheetDestination::workPicker());
    store.setPresentedSheet(correction);
    EXPECT_TRUE(model.isEditingNote());

    // Saved: the note reaches the server, the sheet closes, the main window's sheet is still there.
    note->setNotes(QStringLiteral("Panel note"));
    note->save();
    // Saving does not close the sheet at once. It closes after the request has been answered, so
    // the recorded PATCH is looked at afterwards.
    ASSERT_TRUE(spinUntil([&] { return !model.isEditingNote(); }));
    const QList<RecordedRequest> saves = requestsTo("PATCH", timerPath("acme", "note"));
    ASSERT_EQ(saves.size(), 1);
    EXPECT_EQ(saves[0].jsonBody()["notes"].toString(), QStringLiteral("Panel note"));
    EXPECT_EQ(store.presentedSheet(), correction);

    // Opened again: a fresh sheet; closed by the view (Escape): nothing is sent.
    model.editNote();
    EXPECT_NE(model.noteModel(), static_cast<QObject*>(note));
    model.noteSheetClosed();
    EXPECT_FALSE(model.isEditingNote());
    // Still the one request from the save above; closing without saving adds none.
    EXPECT_EQ(requestsTo("PATCH", timerPath("acme", "note")).size(), 1);
    EXPECT_EQ(store.presentedSheet(), correction);
    EXPECT_EQ(editing.size(), 4);
}

TEST_F(TimerControlTest, TheAlertIsTheStoresAndEveryDismissalClearsIt) {
    TimerControlViewModel& model = shownPanel();
    AppStore& store = this->store();
    // Two messages, each set and then dismissed, give four signals. The extra dismissal at the end
    // must not add a fifth.
    QSignalSpy alert(&model, &TimerControlViewModel::alertChanged);
    EXPECT_FALSE(model.isAlertPresented());
    for (const QString& message :
         {QStringLiteral("Reconnect before starting a timer."), QStringLiteral("Later")}) {
        store.setAlertMessage(message);
        EXPECT_TRUE(model.isAlertPresented());
        EXPECT_EQ(model.alertMessage(), message);
        model.dismissAlert();
        // The model keeps no message of its own. Dismissing clears the one in the store, and the
        // model's empty text follows from that.
        EXPECT_FALSE(store.alertMessage());
        EXPECT_FALSE(model.isAlertPresented());
        EXPECT_EQ(model.alertMessage(), "");
    }
    model.dismissAlert(); // already gone: nobody is told
    EXPECT_EQ(alert.size(), 4);
}

TEST_F(TimerControlTest, FocusRequestsAndTheFooter) {
    AppStore& store = launchedStore();
    for (const bool focusSearch : {false, true}) {
        SCOPED_TRACE(focusSearch);
        TimerControlViewModel& model = makeModel(store, focusSearch);
        EXPECT_EQ(model.focusSearch(), focusSearch);
        QSignalSpy focus(&model, &TimerControlViewModel::searchFocusRequested);

        // The "Timer Command" window focuses its search each time it shows, once the window settled.
        model.setVisible(true);
        // The request is put off until the event loop runs, so that the window can finish showing
        // first. Asking for the focus within setVisible() would be seen here as a count of one.
        EXPECT_EQ(focus.size(), 0);
        QCoreApplication::processEvents();
        EXPECT_EQ(focus.size(), focusSearch ? 1 : 0);
        model.setVisible(false);
        model.setVisible(true);
        QCoreApplication::processEvents();
        EXPECT_EQ(focus.size(), focusSearch ? 2 : 0);

        // The application asks again (the shortcut while the window shows).
        focus.clear();
        // Works in both rounds, so an explicit request does not depend on the focusSearch setting.
        // That setting governs just the automatic request when the view is shown.
        model.requestSearchFocus();
        EXPECT_EQ(focus.size(), 0);
        QCoreApplication::processEvents();
        EXPECT_EQ(focus.size(), 1);
        dropModel();
    }

    TimerControlViewModel& model = makeModel(store);
    QSignalSpy openApp(&model, &TimerControlViewModel::openAppRequested);
    QSignalSpy settings(&model, &TimerControlViewModel::settingsRequested);
    QSignalSpy quit(&model, &TimerControlViewModel::quitRequested);
    // The three footer actions merely emit a signal; opening windows and quitting is left to
    // whoever is connected. That is why the test can call quit() and go on.
    model.openApp();
    model.openSettings();
    model.quit();
    EXPECT_EQ(openApp.size(), 1);
    EXPECT_EQ(settings.size(), 1);
    EXPECT_EQ(quit.size(), 1);
}

TEST_F(TimerControlTest, Texts) {
    AppStore& store = makeStore();
    TimerControlViewModel& model = makeModel(store);
    // None of these texts depends on the store's state, so an unlaunched store is enough. They are
    // looked up by property name, and a name that does not exist gives an empty string, which
    // fails with the name printed.
    const std::pair<const char*, QString> texts[] = {
        {"noTimerHeaderText", QStringLiteral("No server timer is running")},
        {"dailyTotalTitle", QStringLiteral("TODAY")},
        {"signInMessage", QStringLiteral("Sign in to confirm and control your server timer from the panel.")},
        {"signInTitle", QStringLiteral("Sign in to Quenvarel")},
        {"progressText", QStringLiteral("Reconciling with Quenvarel\u2026")},
        {"openSignInPageAgainTitle", QStringLiteral("Open browser again")},
        {"noTimerText", QStringLiteral("Choose permitted work to start a confirmed timer.")},
        {"editNoteTitle", QStringLiteral("Edit note")},
        {"stopTitle", QStringLiteral("Stop")},
        {"searchPlaceholder", QStringLiteral("Search permitted work")},
        {"alertTitle", QStringLiteral("Quenvarel")},
        {"alertDismissTitle", QStringLiteral("Dismiss")},
        {"openAppTitle", QStringLiteral("Open app")},
        {"settingsTitle", QStringLiteral("Settings")},
        {"quitTitle", QStringLiteral("Quit Quenvarel")},
    };
    for (const auto& [property, text] : texts) {
        EXPECT_EQ(model.property(property).toString(), text) << property;
    }
}

// A sign-in started from the panel waits for the browser: the progress body says so and offers the
// page again, but its button, which appears where "Sign in to Quenvarel" was, takes no press for the
// desktop's double-click interval (the second click of a double-click on the sign-in button). The same
// page opens again, and its callback completes the one sign-in; the launch before and the loading after
// are told as any other wait.
namespace {

// The progress body as the view draws it.
struct ShownProgress {
    Body body;
    QString text;
    bool canOpenAgain;

    bool operator==(const ShownProgress&) const = default;
    // Defined as a friend inside the struct so that GoogleTest finds it through the type. The body
    // is printed as a number because a scoped enum has no stream output of its own.
    friend void PrintTo(const ShownProgress& shown, std::ostream* out) {
        *out << '{' << int(shown.body) << ", " << shown.text.toStdString() << ", " << shown.canOpenAgain
             << '}';
    }
};

} // namespace

TEST_F(TimerControlTest, WhileASignInWaitsForTheBrowserTheProgressBodySaysSoAndOpensItsPageAgain) {
    using Shown = ShownProgress;
    const QString reconciling = QStringLiteral("Reconciling with Quenvarel\u2026");
    const QString waiting = QStringLiteral("Waiting for you to sign in with your browser\u2026");

    AppStore& store = makeStore();
    TimerControlViewModel& model = makeModel(store);
    // This value returns as the 500ms that the press guard is armed with below, in place of any
    // fixed time in the model.
    model.setDoubleClickInterval(500); // the desktop's, as the view hands it over
    QList<Shown> shown;
    // Reads all three properties together at the moment of the signal. If the text and the button
    // changed at different times, a mixed state would end up in the list and fail the last
    // comparison.
    const auto record = [&] {
        shown.append({model.body(), model.progressText(), model.canOpenSignInPageAgain()});
    };
    // The state before any signal is recorded by hand, since nothing announces it.
    record(); // launching
    QObject::connect(&model, &TimerControlViewModel::browserWaitChanged, &model, record);
    runTask(store.launch());
    ASSERT_EQ(model.body(), Body::signIn);

    // A double-click on the sign-in button: its second click lands on the button that took its place.
    model.signIn();
    // The button is offered as soon as the browser wait begins, while the guard is still armed.
    // What the guard holds back is the press and not the button's appearance.
    ASSERT_TRUE(spinUntil([&] { return model.canOpenSignInPageAgain(); }));
    EXPECT_EQ(pressGuard().armed, 500ms);
    model.openSignInPageAgain();
    QCoreApplication::processEvents();
    ASSERT_EQ(openedURLs().size(), 1);
    const QUrl page = openedURLs().first();

    // Later, the user closed the tab and asks for the page again: the same page, no new sign-in.
    pressGuard().ring();
    // Watches for a wait that ends and begins again. No signal, together with the same address
    // opened twice, shows that the running sign-in was reused.
    QSignalSpy waits(&store.webAuthentication(), &WebAuthenticationService::waitingChanged);
    model.openSignInPageAgain();
    ASSERT_EQ(openedURLs().size(), 2);
    EXPECT_EQ(openedURLs().last(), page);
    EXPECT_TRUE(waits.isEmpty());
    EXPECT_EQ(model.body(), Body::progress);

    // The approval is built from the page opened last. As it equals the first one, it completes
    // the sign-in that has been waiting since the first click.
    ASSERT_TRUE(store.webAuthentication().receiveCallback(approvedSignInCallback(openedURLs().last())));
    ASSERT_TRUE(spinUntil([&] { return model.body() == Body::ready; }));
    EXPECT_FALSE(store.alertMessage());
    // Three entries: the launch, the wait, and the loading after the callback. The sign-in body is
    // missing because no browser wait changed there, and opening the page a second time adds no
    // entry.
    EXPECT_EQ(shown, (QList<Shown>{{Body::progress, reconciling, false},
                                   {Body::progress, waiting, true},
                                   {Body::progress, reconciling, false}}));
}
