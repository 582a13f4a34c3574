/*
 * Holds the drafts behind two editing sheets, the running timer's note and the correction of a
 * time entry. The shared base decides whether saving is allowed and whether the sheet is still
 * open; the subclasses add their fields and choose the store call. Edits stay in the model until
 * save() hands them to the store, and the sheet closes only if that task reports success. A sheet
 * tied to a destination also follows the store's presented sheet, and once closed it never opens
 * again.
 */
#include "ui/sheet_models.h"

#include <QTextBoundaryFinder>
#include <algorithm>

namespace quenvarel {

bool noteFitsLimit(const QString& text) {
    // A user-perceived character takes at least one UTF-16 unit.
    if (text.size() <= kNoteCharacterLimit) {
        return true;
    }
    // Longer texts need a real count, as one visible character can take several units. A flag
    // emoji takes four, so a note of exactly kNoteCharacterLimit flags is four times the limit in
    // units and still fits.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype characters = 0;
    while (graphemes.toNextBoundary() != -1) {
        // Counts before comparing, so a text exactly at the limit passes, and the walk stops at
        // the first character beyond it.
        if (++characters > kNoteCharacterLimit) {
            return false;
        }
    }
    return true;
}

// What both sheets share.

EditSheetModel::EditSheetModel(AppStore& store, std::optional<SheetDestination> presentedAs,
                               QString initialNotes, QObject* parent)
    : QObject(parent), m_store(store), m_notes(std::move(initialNotes)) {
    // With a destination, the sheet counts as open only while the store presents that identity, so
    // a model made too late starts closed. Without one it stands alone, is open at once and leaves
    // the store's presented sheet untouched.
    if (presentedAs) {
        m_presentedIdentity = presentedAs->identity();
        const auto& presented = m_store.presentedSheet();
        m_isOpen = presented && presented->identity() == *m_presentedIdentity;
        connect(&m_store, &AppStore::presentedSheetChanged, this, &EditSheetModel::followPresentedSheet);
    } else {
        m_isOpen = true;
    }
    // The first updateCanSave() is left to the subclass constructors, which call it once their own
    // fields are set.
    connect(&m_store.network(), &Reachability::isOnlineChanged, this, &EditSheetModel::updateCanSave);
}

EditSheetModel::~EditSheetModel() = default;

void EditSheetModel::setNotes(const QString& notes) {
    // Stops a two-way bound text field from echoing the same text back and forth.
    if (notes == m_notes) {
        return;
    }
    m_notes = notes;
    emit notesChanged();
    updateCanSave();
}

QString EditSheetModel::cancelTitle() {
    return QStringLiteral("Cancel");
}

void EditSheetModel::cancel() {
    dismiss();
}

void EditSheetModel::updateCanSave() {
    const bool canSave = m_store.network().isOnline() && noteFitsLimit(m_notes) && sheetAllowsSave();
    if (canSave != m_canSave) {
        m_canSave = canSave;
        emit canSaveChanged();
    }
}

void EditSheetModel::followPresentedSheet() {
    // Once the store shows something else, this sheet is gone for good, even if the same destination
    // comes back (that is a new sheet with a model of its own).
    const auto& presented = m_store.presentedSheet();
    // Only clears the flag and sends no dismissed signal. The flag is what later keeps dismiss()
    // from acting on a sheet that is no longer this one.
    if (!presented || presented->identity() != m_presentedIdentity) {
        m_isOpen = false;
    }
}

void EditSheetModel::dismiss() {
    if (!m_isOpen) {
        return;
    }
    // Cleared before the store is touched, because the store's change signal can lead straight
    // back into this model. The check above also matters to a late save: if another sheet has been
    // presented meanwhile, this one is already closed and must not clear it.
    m_isOpen = false;
    if (m_presentedIdentity) {
        m_store.setPresentedSheet(std::nullopt);
    }
    emit dismissed();
}

void EditSheetModel::closeWhenSaved(QCoro::Task<bool> saving) {
    awaitSave(this, std::move(saving));
}

// The user may close the sheet and the model may be destroyed while the save is under way. The
// QPointer, held by value in the coroutine, is null by then, so nothing is touched. A failed save
// leaves the sheet open with its text.
QCoro::Task<> EditSheetModel::awaitSave(QPointer<EditSheetModel> sheet, QCoro::Task<bool> saving) {
    const bool saved = co_await std::move(saving);
    if (saved && sheet) {
        sheet->dismiss();
    }
}

// The timer note.

namespace {

// Read once, when the sheet's model is built, so a later change to the timer does not overwrite
// what is being typed. No day loaded, no running timer and no note all give an empty text.
QString runningTimerNotes(const AppStore& store) {
    const auto& today = store.today();
    if (!today || !today->runningTimer) {
        return {};
    }
    return today->runningTimer->notes.value_or(QString());
}

} // namespace

TimerNoteModel::TimerNoteModel(AppStore& store, std::optional<SheetDestination> presentedAs, QObject* parent)
    : EditSheetModel(store, std::move(presentedAs), runningTimerNotes(store), parent) {
    updateCanSave();
}

TimerNoteModel::~TimerNoteModel() = default;

QString TimerNoteModel::title() {
    return QStringLiteral("Edit timer note");
}

QString TimerNoteModel::notePlaceholder() {
    return QStringLiteral("What are you working on?");
}

QString TimerNoteModel::hint() {
    return QStringLiteral("Changes are checked against the latest timer version.");
}

QString TimerNoteModel::saveTitle() {
    return QStringLiteral("Save note");
}

void TimerNoteModel::save() {
    if (!canSave()) {
        return;
    }
    // The store trims the note and sends a blank one as none.
    closeWhenSaved(store().updateTimerNote(notes()));
}

// The entry correction.

EntryEditorModel::EntryEditorModel(AppStore& store, TimeEntrySummary entry, QObject* parent)
    : EditSheetModel(store, SheetDestination::edit(entry), entry.notes.value_or(QString()), parent),
      m_entry(std::move(entry)), m_durationMinutes(initialMinutes(m_entry.durationSeconds)),
      m_billable(m_entry.billable) {
    // The base is built first, from entry, before the entry is moved into m_entry. The duration
    // and billable fields then read m_entry, so it has to stay declared ahead of them.
    updateCanSave();
}

EntryEditorModel::~EntryEditorModel() = default;

// Whole minutes, rounded down but never below 1: 125 seconds gives 2, while 59 or 0 gives 1.
qint64 EntryEditorModel::initialMinutes(qint64 durationSeconds) {
    return durationSeconds < 60 ? 1 : durationSeconds / 60;
}

QString EntryEditorModel::durationText() const {
    return QStringLiteral("%1 min").arg(m_durationMinutes);
}

void EntryEditorModel::setBillable(bool billable) {
    if (billable != m_billable) {
        m_billable = billable;
        emit billableChanged();
    }
}

void EntryEditorModel::setDurationMinutes(qint64 minutes) {
    if (minutes != m_durationMinutes) {
        m_durationMinutes = minutes;
        emit durationChanged();
    }
}

void EntryEditorModel::stepUp() {
    if (canStepUp()) {
        // The starting duration need not be a multiple of the step, so the last step may be a
        // shorter one that lands exactly on the maximum. stepDown() does the same at the minimum.
        setDurationMinutes(std::min(m_durationMinutes + kStepMinutes, kMaximumMinutes));
    }
}

void EntryEditorModel::stepDown() {
    if (canStepDown()) {
        setDurationMinutes(std::max(m_durationMinutes - kStepMinutes, kMinimumMinutes));
    }
}

void EntryEditorModel::save() {
    if (!canSave()) {
        return;
    }
    // The entry goes along as it was when the sheet opened, with the edited values beside it;
    // minutes are turned back into seconds, so 2 becomes 120.
    closeWhenSaved(store().correctEntry(m_entry, m_durationMinutes * 60, notes(), m_billable));
}

// Closes the sheet without saving, so edits made in it are dropped.
void EntryEditorModel::openAdvancedEditor() {
    store().openAdvancedEntry();
    dismiss();
}

QString EntryEditorModel::title() {
    return QStringLiteral("Correct personal time");
}

QString EntryEditorModel::workSectionTitle() {
    return QStringLiteral("Work");
}

QString EntryEditorModel::projectLabel() {
    return QStringLiteral("Project");
}

QString EntryEditorModel::taskLabel() {
    return QStringLiteral("Task");
}

QString EntryEditorModel::correctionSectionTitle() {
    return QStringLiteral("Correction");
}

QString EntryEditorModel::durationLabel() {
    return QStringLiteral("Duration");
}

QString EntryEditorModel::stepUpAccessibleName() {
    return QStringLiteral("Increase duration");
}

QString EntryEditorModel::stepDownAccessibleName() {
    return QStringLiteral("Decrease duration");
}

QString EntryEditorModel::shortNoteLabel() {
    return QStringLiteral("Short note");
}

QString EntryEditorModel::billableLabel() {
    return QStringLiteral("Billable");
}

QString EntryEditorModel::hint() {
    return QStringLiteral("Locked, submitted, approved, invoiced, or no-longer-permitted entries must be "
                          "corrected in Quenvarel.");
}

QString EntryEditorModel::openAdvancedEditorTitle() {
    return QStringLiteral("Open advanced editor");
}

QString EntryEditorModel::saveTitle() {
    return QStringLiteral("Save correction");
}

} // namespace quenvarel
