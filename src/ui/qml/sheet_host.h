#pragma once

// The screen models of the main window's sheets. The store names the sheet; the host makes a fresh model
// for each presentation (a sheet opened again starts from the store, not from what was typed last time)
// and says which sheet shows, once its model is ready.

#include <QObject>
#include <QString>
#include <memory>

namespace quenvarel {

class AppStore;
class EditSheetModel;
class WorkPickerModel;

class SheetHost : public QObject {
    Q_OBJECT
    // "workPicker", "note", "edit" or empty: the sheet to show, announced after its model.
    Q_PROPERTY(QString sheet READ sheet NOTIFY sheetChanged)
    // The note sheet of the latest note presentation (kept until the next one, so a closing view never
    // reads a vanished model); null before the first.
    Q_PROPERTY(QObject* noteModel READ noteModel NOTIFY noteModelChanged)
    // The correction sheet of the latest correction presentation, likewise.
    Q_PROPERTY(QObject* entryModel READ entryModel NOTIFY entryModelChanged)
    // The work picker, which follows the store's sheet itself.
    Q_PROPERTY(QObject* pickerModel READ pickerModel CONSTANT)

public:
    // `store` must outlive the host.
    explicit SheetHost(AppStore& store, QObject* parent = nullptr);
    ~SheetHost() override;

    const QString& sheet() const { return m_sheet; }
    QObject* noteModel() const;
    QObject* entryModel() const;
    QObject* pickerModel() const;

signals:
    void sheetChanged();
    void noteModelChanged();
    void entryModelChanged();

private:
    void follow();
    // Hands `model` to the view; the one it replaces goes once control is back in the event loop, as a
    // save of its own may be what is running.
    void replace(EditSheetModel*& slot, EditSheetModel* model);

    AppStore& m_store;
    std::unique_ptr<WorkPickerModel> m_picker;
    QString m_identity;
    QString m_sheet;
    EditSheetModel* m_note = nullptr;
    EditSheetModel* m_entry = nullptr;
};

} // namespace quenvarel
