/*
 * Turns the store's presented sheet into the name of the sheet to show, with a model behind it.
 * The constructor and each later change of the presented sheet lead to follow(), which goes by the
 * destination's identity, builds a new note or correction model where one is needed, and announces
 * it before the name. The picker model is made once and serves every presentation.
 */
#include "ui/qml/sheet_host.h"

#include "store/app_store.h"
#include "ui/sheet_models.h"
#include "ui/work_picker_model.h"

#include <QQmlEngine>

namespace quenvarel {

SheetHost::SheetHost(AppStore& store, QObject* parent)
    : QObject(parent), m_store(store), m_picker(std::make_unique<WorkPickerModel>(store)) {
    // The unique_ptr owns the picker, so the QML engine must never collect it.
    QQmlEngine::setObjectOwnership(m_picker.get(), QQmlEngine::CppOwnership);
    connect(&m_store, &AppStore::presentedSheetChanged, this, &SheetHost::follow);
    // A sheet may already be presented by now, and the signal tells only of later changes.
    follow();
}

// The sheet models are children: they go with the host.
SheetHost::~SheetHost() = default;

QObject* SheetHost::noteModel() const {
    return m_note;
}
QObject* SheetHost::entryModel() const {
    return m_entry;
}
QObject* SheetHost::pickerModel() const {
    return m_picker.get();
}

void SheetHost::follow() {
    const std::optional<SheetDestination>& destination = m_store.presentedSheet();
    const QString identity = destination ? destination->identity() : QString();
    // The same identity is the same presentation: a repeated signal must not replace the model the
    // user is typing into.
    if (identity == m_identity) {
        return;
    }
    m_identity = identity;
    QString sheet;
    if (destination) {
        switch (destination->kind()) {
        case SheetDestination::Kind::note:
            replace(m_note, new TimerNoteModel(m_store));
            emit noteModelChanged();
            sheet = QStringLiteral("note");
            break;
        case SheetDestination::Kind::edit:
            // Without an entry there is nothing to correct: `sheet` stays empty and no sheet
            // shows.
            if (destination->entry()) {
                replace(m_entry, new EntryEditorModel(m_store, *destination->entry()));
                emit entryModelChanged();
                sheet = QStringLiteral("edit");
            }
            break;
        case SheetDestination::Kind::workPicker:
            sheet = QStringLiteral("workPicker");
            break;
        }
    }
    // Going from one note straight to another keeps the name "note": only noteModelChanged tells
    // the view then.
    if (sheet != m_sheet) {
        m_sheet = sheet;
        emit sheetChanged();
    }
}

void SheetHost::replace(EditSheetModel*& slot, EditSheetModel* model) {
    model->setParent(this);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    if (slot) {
        slot->deleteLater();
    }
    slot = model;
}

} // namespace quenvarel
