#pragma once

// The two sheets that change server state: the running timer's note, and the correction of one of
// today's entries. Each gathers the user's values, checks them lightly, hands them to one store
// operation and closes only when that operation succeeds. They show no errors: the store has already
// put every refusal in its alert, and the sheet stays open with what the user typed.

#include "records/today_records.h"
#include "store/app_store.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

namespace quenvarel {

// The longest note either sheet saves, in user-perceived characters (grapheme clusters) of the text as
// typed, white space included: an emoji made of several code points counts as one.
inline constexpr qsizetype kNoteCharacterLimit = 500;

// At most kNoteCharacterLimit user-perceived characters.
bool noteFitsLimit(const QString& text);

// What both sheets share: the note being edited, the save rule, and closing.
//
// A sheet presented through the store's `presentedSheet` closes by clearing it, and only while that
// destination is still its own (same identity): once the store presents another sheet, or this one is
// closed and opened again with a new model, a late answer to this model's save closes nothing. A sheet
// presented by its view alone (the panel's note sheet) only emits `dismissed`.
class EditSheetModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString notes READ notes WRITE setNotes NOTIFY notesChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY canSaveChanged)
    Q_PROPERTY(QString cancelTitle READ cancelTitle CONSTANT)

public:
    ~EditSheetModel() override;

    // The note as typed; later snapshots never overwrite it.
    const QString& notes() const { return m_notes; }
    void setNotes(const QString& notes);
    // Online, the note within the limit, and whatever the sheet adds. A save in flight does not matter:
    // a second press starts a second save.
    bool canSave() const { return m_canSave; }

    static QString cancelTitle();

    // Hands the values to the store in a new task; closes the sheet when the store reports success. Does
    // nothing while `canSave` is false (an accessibility action may still arrive).
    Q_INVOKABLE virtual void save() = 0;
    // Closes the sheet; nothing is saved.
    Q_INVOKABLE void cancel();

signals:
    void notesChanged();
    void canSaveChanged();
    // The view closes the sheet (emitted once at most).
    void dismissed();

protected:
    // `presentedAs`: the store's destination this sheet shows; absent when its view presents it alone.
    // The sheet is open from the start only when the store presents `presentedAs` at construction.
    EditSheetModel(AppStore& store, std::optional<SheetDestination> presentedAs, QString initialNotes,
                   QObject* parent);

    AppStore& store() const { return m_store; }
    // The save rule besides the connection and the note's length.
    virtual bool sheetAllowsSave() const { return true; }
    void updateCanSave();
    // Closes the sheet, if it is still open (see above).
    void dismiss();
    // Runs a store save to its end and then closes this sheet if it succeeded and the sheet still lives.
    void closeWhenSaved(QCoro::Task<bool> saving);

private:
    static QCoro::Task<> awaitSave(QPointer<EditSheetModel> sheet, QCoro::Task<bool> saving);
    void followPresentedSheet();

    AppStore& m_store;
    std::optional<QString> m_presentedIdentity;
    bool m_isOpen = false;
    QString m_notes;
    bool m_canSave = false;
};

// The note of the running timer.
class TimerNoteModel : public EditSheetModel {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString notePlaceholder READ notePlaceholder CONSTANT)
    Q_PROPERTY(QString hint READ hint CONSTANT)
    Q_PROPERTY(QString saveTitle READ saveTitle CONSTANT)

public:
    // Starts from the running timer's note (empty without a day, a timer or a note). `presentedAs`:
    // the store's `note` destination for the main window's sheet; absent for the panel's own sheet.
    // `store` must outlive the model.
    explicit TimerNoteModel(AppStore& store,
                            std::optional<SheetDestination> presentedAs = SheetDestination::note(),
                            QObject* parent = nullptr);
    ~TimerNoteModel() override;

    static QString title();
    // Also the field's label.
    static QString notePlaceholder();
    static QString hint();
    static QString saveTitle();

    void save() override;
};

// The correction of one of today's entries: duration in whole minutes, short note and billable flag.
//
// The duration is the model's: the view never writes it, it only steps it (stepUp/stepDown), so no
// control can clamp it. An entry longer than the stepper's range opens with its full minute count and
// keeps it until the user steps. In QML, draw the stepper as the label `durationLabel`, the text
// `durationText` and two buttons calling stepDown()/stepUp(), enabled by canStepDown/canStepUp — not a
// SpinBox bound to `durationMinutes`, which would clamp the value into its range and write it back.
class EntryEditorModel : public EditSheetModel {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString workSectionTitle READ workSectionTitle CONSTANT)
    Q_PROPERTY(QString projectLabel READ projectLabel CONSTANT)
    Q_PROPERTY(QString projectName READ projectName CONSTANT)
    Q_PROPERTY(QString taskLabel READ taskLabel CONSTANT)
    Q_PROPERTY(QString taskName READ taskName CONSTANT)
    Q_PROPERTY(QString correctionSectionTitle READ correctionSectionTitle CONSTANT)
    Q_PROPERTY(QString durationLabel READ durationLabel CONSTANT)
    Q_PROPERTY(qint64 durationMinutes READ durationMinutes NOTIFY durationChanged)
    Q_PROPERTY(QString durationText READ durationText NOTIFY durationChanged)
    Q_PROPERTY(bool canStepUp READ canStepUp NOTIFY durationChanged)
    Q_PROPERTY(bool canStepDown READ canStepDown NOTIFY durationChanged)
    Q_PROPERTY(QString stepUpAccessibleName READ stepUpAccessibleName CONSTANT)
    Q_PROPERTY(QString stepDownAccessibleName READ stepDownAccessibleName CONSTANT)
    Q_PROPERTY(QString shortNoteLabel READ shortNoteLabel CONSTANT)
    Q_PROPERTY(QString billableLabel READ billableLabel CONSTANT)
    Q_PROPERTY(bool billable READ billable WRITE setBillable NOTIFY billableChanged)
    Q_PROPERTY(QString hint READ hint CONSTANT)
    Q_PROPERTY(QString openAdvancedEditorTitle READ openAdvancedEditorTitle CONSTANT)
    Q_PROPERTY(QString saveTitle READ saveTitle CONSTANT)

public:
    static constexpr qint64 kMinimumMinutes = 1;
    static constexpr qint64 kMaximumMinutes = 1440;
    static constexpr qint64 kStepMinutes = 5;

    // Keeps its own copy of `entry` (its state version is what the server checks), presented through
    // the store as SheetDestination::edit(entry). `store` must outlive the model.
    explicit EntryEditorModel(AppStore& store, TimeEntrySummary entry, QObject* parent = nullptr);
    ~EntryEditorModel() override;

    // Whole minutes of `durationSeconds`, rounded down, and never below 1; not clamped above.
    static qint64 initialMinutes(qint64 durationSeconds);

    const TimeEntrySummary& entry() const { return m_entry; }
    QString projectName() const { return m_entry.projectName; }
    QString taskName() const { return m_entry.taskName; }
    qint64 durationMinutes() const { return m_durationMinutes; }
    // "25 min".
    QString durationText() const;
    bool canStepUp() const { return m_durationMinutes < kMaximumMinutes; }
    bool canStepDown() const { return m_durationMinutes > kMinimumMinutes; }
    bool billable() const { return m_billable; }
    void setBillable(bool billable);

    static QString title();
    static QString workSectionTitle();
    static QString projectLabel();
    static QString taskLabel();
    static QString correctionSectionTitle();
    static QString durationLabel();
    static QString stepUpAccessibleName();
    static QString stepDownAccessibleName();
    static QString shortNoteLabel();
    static QString billableLabel();
    static QString hint();
    static QString openAdvancedEditorTitle();
    static QString saveTitle();

    // Five minutes more or less, never beyond 1 to 1440; a value already outside moves towards the range
    // (from 1500 down to 1495; up is disabled there).
    Q_INVOKABLE void stepUp();
    Q_INVOKABLE void stepDown();
    // Sends the duration (minutes × 60 seconds), the note and the flag as they are now.
    void save() override;
    // Opens the web application's advanced editor (when today's day is known), then closes the sheet.
    Q_INVOKABLE void openAdvancedEditor();

signals:
    void durationChanged();
    void billableChanged();

private:
    bool sheetAllowsSave() const override { return m_entry.canEdit; }
    void setDurationMinutes(qint64 minutes);

    const TimeEntrySummary m_entry;
    qint64 m_durationMinutes;
    bool m_billable;
};

} // namespace quenvarel
