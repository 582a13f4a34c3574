// The note sheet and the entry correction sheet: texts, initial values, the note limit in user-perceived
// characters, the duration stepper, the save rule as the connection changes, and closing only on a
// success and only the sheet that saved.

#include "store_test_support.h"
#include "ui/sheet_models.h"

#include <QSignalSpy>

using namespace quenvarel;
using namespace quenvarel::testing;

// Readable QString values in failure messages (internal, so no other test file's version clashes).
[[maybe_unused]] static void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

using SheetModelsTest = StoreTest;

// The result has no leading slash, and 7001 gives "api/macos/v1/teams/acme/time-entries/7001". The
// tests use it both to count the corrections sent and to place a fault, so it must match the path
// the store requests.
QString entryPath(qint64 id) {
    return QStringLiteral("api/macos/v1/teams/acme/time-entries/%1").arg(id);
}

// One emoji of seven code points (woman, woman, girl, boy joined by zero-width joiners).
const QString kFamily = QStringLiteral("\U0001F469\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");

// The identity of the sheet the store presents; empty when none.
QString presentedIdentity(const AppStore& store) {
    // A null QString compares equal to "", so the tests can write "" for no sheet.
    return store.presentedSheet() ? store.presentedSheet()->identity() : QString();
}

// The note sheet as the main window opens it.
std::unique_ptr<TimerNoteModel> openNoteSheet(AppStore& store) {
    // The sheet is presented before the model is built, so the model starts while its own sheet is
    // the one in the store. The tests of closing rely on this order: they expect a save or a
    // cancel to clear exactly that sheet.
    store.setPresentedSheet(SheetDestination::note());
    return std::make_unique<TimerNoteModel>(store);
}

// The correction sheet as the main window opens it.
std::unique_ptr<EntryEditorModel> openEntrySheet(AppStore& store, const TimeEntrySummary& entry) {
    // Destination and model get the same entry, so the identity "edit-7001" in the store belongs
    // to the entry whose values the model sends.
    store.setPresentedSheet(SheetDestination::edit(entry));
    return std::make_unique<EntryEditorModel>(store, entry);
}

// Lets a save that succeeded end: its refresh has brought the day (`refreshed`), and its cache write is
// done, since the cache writes one at a time and the quiet refresh here writes after it.
void waitForTheRefreshToEnd(AppStore& store, const QSignalSpy& refreshed) {
    // The spy counts only from its construction, so a caller must create it before the event loop
    // can run the save's refresh. ASSERT_TRUE needs a function returning void, and on a failure it
    // leaves this helper only; the calling test goes on to its next line.
    ASSERT_TRUE(spinUntil([&] { return refreshed.count() > 0; }));
    runTask(store.refreshToday(std::nullopt, {.reportsErrors = false, .replaysPendingStop = false}));
}

// An entry of `seconds`, for the duration's presentation only.
TimeEntrySummary entryLasting(qint64 seconds) {
    TimeEntrySummary entry;
    entry.id = 42;
    entry.durationSeconds = seconds;
    entry.canEdit = true;
    return entry;
}

} // namespace

// The texts are read by property name, as a view binding reads them. An unknown name gives an
// invalid QVariant, whose text is empty; since no expected text here is empty, a renamed property
// fails the comparison instead of passing unseen.
TEST_F(SheetModelsTest, EveryTextIsAsTheViewShowsIt) {
    AppStore& store = launchedStore();
    const auto note = openNoteSheet(store);
    const auto editor = std::make_unique<EntryEditorModel>(store, entryWithId(store, 7001));
    struct Case {
        QObject* model;
        const char* property;
        const char* text;
    };
    const Case cases[] = {
        {note.get(), "title", "Edit timer note"},
        {note.get(), "notePlaceholder", "What are you working on?"},
        {note.get(), "hint", "Changes are checked against the latest timer version."},
        {note.get(), "cancelTitle", "Cancel"},
        {note.get(), "saveTitle", "Save note"},
        {editor.get(), "title", "Correct personal time"},
        {editor.get(), "workSectionTitle", "Work"},
        {editor.get(), "projectLabel", "Project"},
        {editor.get(), "projectName", "Website Relaunch"},
        {editor.get(), "taskLabel", "Task"},
        {editor.get(), "taskName", "Design"},
        {editor.get(), "correctionSectionTitle", "Correction"},
        {editor.get(), "durationLabel", "Duration"},
        {editor.get(), "durationText", "90 min"},
        {editor.get(), "stepUpAccessibleName", "Increase duration"},
        {editor.get(), "stepDownAccessibleName", "Decrease duration"},
        {editor.get(), "shortNoteLabel", "Short note"},
        {editor.get(), "billableLabel", "Billable"},
        {editor.get(), "hint",
         "Locked, submitted, approved, invoiced, or no-longer-permitted entries must be corrected in "
         "Quenvarel."},
        {editor.get(), "openAdvancedEditorTitle", "Open advanced editor"},
        {editor.get(), "cancelTitle", "Cancel"},
        {editor.get(), "saveTitle", "Save correction"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.model->property(c.property).toString(), QString::fromUtf8(c.text)) << c.property;
    }
}

// Initial values are read once, when a model is built. The test therefore types a change, alters
// both the timer and the entry on the server, and refreshes the store under the two open models.
TEST_F(SheetModelsTest, InitialValuesComeFromTheTimerOrTheEntryAndLaterDaysNeverOverwriteThem) {
    AppStore& store = launchedStore();
    const auto note = openNoteSheet(store);
    const TimeEntrySummary entry = entryWithId(store, 7002); // no note, not billable
    const auto editor = openEntrySheet(store, entry);
    EXPECT_EQ(note->notes(), "Checkout flow");
    EXPECT_EQ(editor->notes(), "");
    EXPECT_FALSE(editor->billable());
    EXPECT_EQ(editor->durationMinutes(), 30);

    note->setNotes(QStringLiteral("Checkout flow, payment"));
    server().setTimer(TimerSetup("acme", 1001, 10002).withNotes("Changed elsewhere"));
    server().touchEntry(7002);
    runTask(store.refreshToday(std::nullopt, {.reportsErrors = false, .replaysPendingStop = false}));
    EXPECT_EQ(note->notes(), "Checkout flow, payment");
    EXPECT_EQ(editor->entry(), entry); // still the version the user saw

    // Only a model built after this refresh can show the state without a timer, hence the
    // temporary one below; the open note model keeps its typed text.
    server().clearTimer();
    runTask(store.refreshToday(std::nullopt, {.reportsErrors = false, .replaysPendingStop = false}));
    EXPECT_EQ(TimerNoteModel(store).notes(), "");
}

// The limit is 500 characters as a reader sees them, inclusive. QString::size() would not do:
// kFamily is one character but seven code points and eleven UTF-16 units, so the 500 emoji that
// must fit have a size of 5500.
TEST_F(SheetModelsTest, TheNoteLimitCountsUserPerceivedCharacters) {
    AppStore& store = launchedStore();
    const auto note = openNoteSheet(store);
    const auto editor = std::make_unique<EntryEditorModel>(store, entryWithId(store, 7001));
    struct Case {
        const char* what;
        QString notes;
        bool fits;
    };
    // The rows tell the possible ways of counting apart. 250 flags and 250 letters are 500
    // characters but 750 code points, so a count of code points would refuse them. Spaces and a
    // line break at the end count too: the limit applies to the text as typed, although a save
    // trims its ends before sending.
    const Case cases[] = {
        {"empty", QString(), true},
        {"500 letters", QString(500, u'a'), true},
        {"501 letters", QString(501, u'a'), false},
        {"500 spaces", QString(500, u' '), true},
        {"501 spaces", QString(501, u' '), false},
        {"499 letters and an emoji of seven code points", QString(499, u'a') + kFamily, true},
        {"500 letters and an emoji", QString(500, u'a') + kFamily, false},
        {"500 emoji", kFamily.repeated(500), true},
        {"501 emoji", kFamily.repeated(501), false},
        {"500 accented letters of two code points", QStringLiteral("e\u0301").repeated(500), true},
        {"250 flags of two regional indicators, and 250 letters",
         QStringLiteral("\U0001F1E9\U0001F1EA").repeated(250) + QString(250, u'a'), true},
        {"500 letters and a line break", QString(500, u'a') + u'\n', false},
    };
    for (const Case& c : cases) {
        // The connection is up and entry 7001 can be corrected, so in each row the length of the
        // note alone decides canSave for both sheets.
        note->setNotes(c.notes);
        editor->setNotes(c.notes);
        EXPECT_EQ(note->canSave(), c.fits) << c.what;
        EXPECT_EQ(editor->canSave(), c.fits) << c.what;
    }
}

// The model divides the seconds by 60, drops the rest and raises a result of 0 to 1. So 119 s
// gives 1 minute and 5459 s gives 90. The stepper's upper bound of 1440 is not applied here: 90030
// s opens as 1500 minutes.
TEST_F(SheetModelsTest, TheInitialMinutesRoundDownNeverBelowOneAndAreNotClampedAbove) {
    AppStore& store = makeStore();
    struct Case {
        qint64 seconds;
        qint64 minutes;
        const char* text;
    };
    const Case cases[] = {
        {0, 1, "1 min"},
        {30, 1, "1 min"},
        {59, 1, "1 min"},
        {119, 1, "1 min"},
        {120, 2, "2 min"},
        {90 * 60 + 59, 90, "90 min"},
        {1440 * 60, 1440, "1440 min"},
        {1500 * 60 + 30, 1500, "1500 min"},
    };
    for (const Case& c : cases) {
        const EntryEditorModel editor(store, entryLasting(c.seconds));
        EXPECT_EQ(editor.durationMinutes(), c.minutes) << c.seconds;
        EXPECT_EQ(editor.durationText(), QString::fromUtf8(c.text)) << c.seconds;
    }
}

// A step adds or takes 5 and is then cut to the range; it does not move to a multiple of 5. So 1
// goes up to 6, 3 goes down to 1 rather than -2, and 1438 goes up to 1440 rather than 1443. A
// value that opened above the range stays at 1500 on a step up and is not pulled back to 1440,
// while a step down gives 1495.
TEST_F(SheetModelsTest, TheStepperMovesInFivesWithinOneTo1440) {
    AppStore& store = makeStore();
    enum class Step { up, down };
    struct Case {
        qint64 from;
        Step step;
        qint64 to;
    };
    const Case cases[] = {
        {1, Step::up, 6},         {1, Step::down, 1},     {3, Step::down, 1},
        {25, Step::down, 20},     {1438, Step::up, 1440}, {1440, Step::up, 1440},
        {1440, Step::down, 1435}, {1500, Step::up, 1500}, {1500, Step::down, 1495},
    };
    for (const Case& c : cases) {
        EntryEditorModel editor(store, entryLasting(c.from * 60));
        EXPECT_EQ(editor.canStepUp(), c.from < 1440) << c.from;
        EXPECT_EQ(editor.canStepDown(), c.from > 1) << c.from;
        QSignalSpy changed(&editor, &EntryEditorModel::durationChanged);
        // The step is called even where canStepUp or canStepDown is false, as for 1 down or 1500
        // up. There it must change nothing and emit no durationChanged.
        c.step == Step::up ? editor.stepUp() : editor.stepDown();
        EXPECT_EQ(editor.durationMinutes(), c.to) << c.from;
        EXPECT_EQ(changed.count(), c.to == c.from ? 0 : 1) << c.from;
    }
}

// Saving needs three things at once: a connection, a note within the limit and an entry that can
// be corrected. Entry 7003 lacks the last one, so its sheet stays disabled in every row.
TEST_F(SheetModelsTest, SaveFollowsTheConnectionTheNoteAndTheEntryAsTheyChange) {
    AppStore& store = launchedStore();
    const auto note = openNoteSheet(store);
    const auto editable = std::make_unique<EntryEditorModel>(store, entryWithId(store, 7001));
    const auto locked = std::make_unique<EntryEditorModel>(store, entryWithId(store, 7003));
    EditSheetModel* const sheets[] = {note.get(), editable.get(), locked.get()};
    struct Case {
        const char* what;
        bool online;
        QString notes;
        bool note, editable, locked; // canSave of each sheet
    };
    // The rows run in order on the same three models, and each starts from the state the row
    // before left. Moving or removing one changes which transitions are tested: "online, 500
    // characters" turns canSave on only because the row before it was offline.
    const Case cases[] = {
        {"online", true, QStringLiteral("Review"), true, true, false},
        {"offline", false, QStringLiteral("Review"), false, false, false},
        {"online again", true, QStringLiteral("Review"), true, true, false},
        {"501 characters", true, QString(501, u'a'), false, false, false},
        {"offline and too long", false, QString(501, u'a'), false, false, false},
        {"offline, shortened", false, QString(500, u'a'), false, false, false},
        {"online, 500 characters", true, QString(500, u'a'), true, true, false},
        {"only spaces", true, QStringLiteral("   "), true, true, false},
    };
    for (const Case& c : cases) {
        bool before[3];
        // A QSignalSpy can be neither copied nor moved, so the vector holds pointers.
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (int i = 0; i < 3; ++i) {
            // The old value is read and the spy attached before the note or the connection
            // changes. Both changes of a row then fall under the spy, and the count shows that
            // canSaveChanged comes once when the result differs and not at all when it stays the
            // same.
            before[i] = sheets[i]->canSave();
            spies.push_back(std::make_unique<QSignalSpy>(sheets[i], &EditSheetModel::canSaveChanged));
            sheets[i]->setNotes(c.notes);
        }
        network().setOnline(c.online);
        const bool expected[3] = {c.note, c.editable, c.locked};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(sheets[i]->canSave(), expected[i]) << c.what << " sheet " << i;
            EXPECT_EQ(spies[i]->count(), before[i] == expected[i] ? 0 : 1) << c.what << " sheet " << i;
        }
    }
}

// Two saves of one sheet overlap. Which of them the server takes first is left open, so the test
// checks only what holds either way: both requests go out, and the sheet closes once.
TEST_F(SheetModelsTest, ANoteSaveInFlightLeavesSaveEnabledAndASecondPressSendsAgain) {
    AppStore& store = launchedStore();
    const auto note = openNoteSheet(store);
    server().injectFault(Fault::delayed(timerPath("acme", "note"), 300)); // holds the first save
    note->setNotes(QStringLiteral("First"));
    note->save();
    // Makes sure the first save is still under way. Otherwise the second press would come after it
    // and the test would show nothing about overlapping saves.
    ASSERT_TRUE(store.isMutating());
    EXPECT_TRUE(note->canSave());

    QSignalSpy dismissed(note.get(), &EditSheetModel::dismissed);
    // Each save ends in a refresh (success) or an alert (the other one's change came first).
    QSignalSpy refreshed(&store, &AppStore::todayChanged);
    QSignalSpy alerted(&store, &AppStore::alertMessageChanged);
    note->setNotes(QStringLiteral("Second"));
    note->save();
    // The sum waits for both saves to end in whatever mix of refresh and alert. The helper below
    // then needs at least one refresh, so at least one save must have succeeded.
    ASSERT_TRUE(spinUntil([&] { return refreshed.count() + alerted.count() == 2; }));
    waitForTheRefreshToEnd(store, refreshed);
    EXPECT_EQ(requestsTo("PATCH", timerPath("acme", "note")).size(), 2);
    EXPECT_FALSE(store.isMutating());
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_EQ(presentedIdentity(store), "");
}

// The note is trimmed at both ends before it is sent, while the line break inside it stays.
TEST_F(SheetModelsTest, ASuccessfulSaveSendsTheValuesAsTheyAreAndClosesTheSheet) {
    AppStore& store = launchedStore();
    const auto note = openNoteSheet(store);
    QSignalSpy noteClosed(note.get(), &EditSheetModel::dismissed);
    note->setNotes(QStringLiteral("  Checkout\nand payment "));
    note->save();
    ASSERT_TRUE(spinUntil([&] { return noteClosed.count() == 1; }));
    EXPECT_EQ(presentedIdentity(store), "");
    const auto notes = requestsTo("PATCH", timerPath("acme", "note"));
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes[0].jsonBody()["notes"].toString(), "Checkout\nand payment");

    // An entry of 30 seconds opens at one minute; saved unchanged it becomes 60 seconds, not 30.
    TimeEntrySummary entry = entryWithId(store, 7001);
    entry.durationSeconds = 30;
    // Only the duration of this local copy was changed. Its state version is still the one the
    // store read, and the request must carry it as expected_state_version.
    const auto editor = openEntrySheet(store, entry);
    QSignalSpy editorClosed(editor.get(), &EditSheetModel::dismissed);
    editor->setNotes(QStringLiteral(" Kickoff "));
    editor->setBillable(false);
    editor->save();
    ASSERT_TRUE(spinUntil([&] { return editorClosed.count() == 1; }));
    EXPECT_EQ(presentedIdentity(store), "");
    const auto corrections = requestsTo("PATCH", entryPath(7001));
    ASSERT_EQ(corrections.size(), 1);
    const QJsonObject body = corrections[0].jsonBody();
    EXPECT_EQ(body["duration_seconds"].toInteger(), 60);
    EXPECT_EQ(body["notes"].toString(), "Kickoff");
    // The default of true makes the check fail when the key is missing or is not a boolean; with a
    // default of false a missing key would pass.
    EXPECT_EQ(body["billable"].toBool(true), false);
    EXPECT_EQ(body["expected_state_version"].toInteger(), entry.stateVersion);
}

// A failed save raises an alert and leaves the sheet presented, so that the user can try again
// without typing everything anew.
TEST_F(SheetModelsTest, AFailedSaveKeepsTheSheetOpenWithTheEdits) {
    AppStore& store = launchedStore();
    server().injectFault(Fault::statusAnswer(timerPath("acme", "note"), 500));
    const auto note = openNoteSheet(store);
    QSignalSpy noteClosed(note.get(), &EditSheetModel::dismissed);
    note->setNotes(QStringLiteral("Typed by hand"));
    note->save();
    // Waits for the end of the mutation as well as for the alert, so the first save is over before
    // the correction starts.
    ASSERT_TRUE(spinUntil([&] { return store.alertMessage() && !store.isMutating(); }));
    EXPECT_EQ(note->notes(), "Typed by hand");
    EXPECT_EQ(noteClosed.count(), 0);
    EXPECT_EQ(presentedIdentity(store), "note");

    // Without this the later wait for an alert would end at once on the note's alert, before the
    // correction has been answered.
    store.setAlertMessage(std::nullopt);
    server().injectFault(Fault::statusAnswer(entryPath(7001), 500));
    const auto editor = openEntrySheet(store, entryWithId(store, 7001));
    QSignalSpy editorClosed(editor.get(), &EditSheetModel::dismissed);
    // One step from the entry's 90 minutes gives the 95 expected below.
    editor->stepUp();
    editor->setNotes(QStringLiteral("Longer than I thought"));
    editor->setBillable(false);
    editor->save();
    ASSERT_TRUE(spinUntil([&] { return store.alertMessage().has_value(); }));
    EXPECT_EQ(editor->durationMinutes(), 95);
    EXPECT_EQ(editor->notes(), "Longer than I thought");
    EXPECT_FALSE(editor->billable());
    EXPECT_EQ(editorClosed.count(), 0);
    EXPECT_EQ(presentedIdentity(store), "edit-7001");
    EXPECT_EQ(requestsTo("PATCH", entryPath(7001)).size(), 1);
}

// A save may be answered after the user has moved on. It may close only the presentation it was
// started from, and comparing identities is not enough for that: a note sheet closed and opened
// again has the same identity "note" but must stay open.
TEST_F(SheetModelsTest, ALateSuccessClosesOnlyItsOwnSheet) {
    AppStore& store = launchedStore();
    enum class Sheet { note, entry };
    enum class Meanwhile { nothing, otherSheet, reopened, modelGone };
    struct Case {
        const char* what;
        Sheet sheet;
        Meanwhile meanwhile;
        const char* presentedAfter;
    };
    const Case cases[] = {
        {"note, nothing else happens", Sheet::note, Meanwhile::nothing, ""},
        {"note, then the work picker", Sheet::note, Meanwhile::otherSheet, "work-picker"},
        {"note, closed and opened again", Sheet::note, Meanwhile::reopened, "note"},
        {"entry, nothing else happens", Sheet::entry, Meanwhile::nothing, ""},
        {"entry, then another entry's correction", Sheet::entry, Meanwhile::otherSheet, "edit-7002"},
        {"entry, its model gone", Sheet::entry, Meanwhile::modelGone, "edit-7001"},
    };
    for (const Case& c : cases) {
        // Read anew in each round, because a correction saved in an earlier round has changed this
        // entry and the model sends the state version of the entry it was given.
        const TimeEntrySummary entry = entryWithId(store, 7001);
        std::unique_ptr<EditSheetModel> sheet;
        if (c.sheet == Sheet::note) {
            sheet = openNoteSheet(store);
        } else {
            sheet = openEntrySheet(store, entry);
        }
        // Copied while the sheet is still presented, so that the reopened case can present an
        // equal destination after the store's own has been cleared.
        const SheetDestination own = *store.presentedSheet();
        QSignalSpy dismissed(sheet.get(), &EditSheetModel::dismissed);
        QSignalSpy refreshed(&store, &AppStore::todayChanged);
        sheet->save(); // answered only once the event loop turns
        switch (c.meanwhile) {
        case Meanwhile::nothing:
            break;
        case Meanwhile::otherSheet:
            store.setPresentedSheet(c.sheet == Sheet::note
                                        ? SheetDestination::workPicker()
                                        : SheetDestination::edit(entryWithId(store, 7002)));
            break;
        case Meanwhile::reopened:
            store.setPresentedSheet(std::nullopt);
            store.setPresentedSheet(own);
            break;
        case Meanwhile::modelGone:
            // Destroys the model while its save is under way. The save still runs to its refresh,
            // but the sheet stays presented, since the model that would close it is gone.
            sheet.reset();
            break;
        }
        // The wait is for the refresh and not for dismissed, because dismissed comes only in the
        // cases where nothing else happens.
        waitForTheRefreshToEnd(store, refreshed);
        ASSERT_FALSE(store.isMutating()) << c.what;
        EXPECT_EQ(presentedIdentity(store), QString::fromUtf8(c.presentedAfter)) << c.what;
        if (sheet) {
            EXPECT_EQ(dismissed.count(), c.meanwhile == Meanwhile::nothing ? 1 : 0) << c.what;
        }
        // Leaves no sheet behind, so the next round starts with none presented.
        store.setPresentedSheet(std::nullopt);
    }
}

TEST_F(SheetModelsTest, CancelAndTheAdvancedEditorCloseWithoutSaving) {
    AppStore& store = launchedStore();
    // Drops the requests made by the launch, so the check for no requests at the end covers only
    // what the sheets do.
    server().clearRequests();

    const auto note = openNoteSheet(store);
    QSignalSpy noteClosed(note.get(), &EditSheetModel::dismissed);
    note->setNotes(QStringLiteral("Never sent"));
    note->cancel();
    note->cancel(); // a second press closes nothing more
    EXPECT_EQ(noteClosed.count(), 1);
    EXPECT_EQ(presentedIdentity(store), "");

    // The panel's own note sheet leaves the store's sheet alone.
    store.setPresentedSheet(SheetDestination::workPicker());
    // With std::nullopt the model is tied to no sheet of the store. Its cancel still emits
    // dismissed for the panel, but the work picker presented above stays.
    TimerNoteModel panelNote(store, std::nullopt);
    QSignalSpy panelClosed(&panelNote, &EditSheetModel::dismissed);
    panelNote.cancel();
    EXPECT_EQ(panelClosed.count(), 1);
    EXPECT_EQ(presentedIdentity(store), "work-picker");

    // An entry that cannot be corrected here still offers the web application's editor.
    const auto editor = openEntrySheet(store, entryWithId(store, 7003));
    QSignalSpy editorClosed(editor.get(), &EditSheetModel::dismissed);
    EXPECT_FALSE(editor->canSave());
    editor->save(); // disabled: does nothing
    editor->openAdvancedEditor();
    // One dismissal after both calls shows that the disabled save closed nothing and that opening
    // the advanced editor closed the sheet.
    EXPECT_EQ(editorClosed.count(), 1);
    EXPECT_EQ(presentedIdentity(store), "");
    ASSERT_EQ(openedURLs().size(), 1);
    EXPECT_EQ(openedURLs()[0], store.today()->links.advancedEntry);

    // Gives work that is still queued a chance to run, so that a request put off to the event loop
    // would show up in the check below.
    QCoreApplication::processEvents();
    EXPECT_TRUE(server().requests().isEmpty());
    EXPECT_FALSE(store.alertMessage());
}
