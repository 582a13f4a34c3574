#pragma once

// What the status item shows: the symbol of the timer's status and, by the display-mode preference, the
// elapsed time, a one-word private status or nothing; and the accessibility text. It has no clock: it
// derives everything again when something it reads changes, and once when the last server confirmation
// turns stale.

#include "runtime/menu_bar_display_mode.h"
#include "store/menu_bar_status.h"
#include "ui/wake_up_timer.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace quenvarel {

class AppStore;
class Preferences;

// The text beside the symbol: the private word in `privateStatus`, nothing in `iconOnly`, and in
// `elapsedTime` the elapsed time whenever a timer runs (whatever the status), else the private word.
QString menuBarLabelText(MenuBarDisplayMode mode, MenuBarStatus status,
                         const std::optional<QString>& elapsedText);

// "Quenvarel, " and the status word; never a time or a work detail.
QString menuBarAccessibilityLabel(MenuBarStatus status);

// The work a status line names, when a timer runs and privacy mode is off.
struct StatusLineWork {
    QString project;
    QString task;
    QString client;
};

// One line of JSON (no line break) for panels and bars (`quenvarel --status`): `status` (the status's
// name: stopped, running, pending, needsReconciling, signInRequired), `word` (the status word), `label`
// (the text beside the symbol), `project`, `task` and `client` only with `work`; and the fields a bar's
// custom module reads (`text`: the label, else the status word; `tooltip`; `class`: the status's name),
// escaped for markup since bars read them as such; `project`, `task` and `client` stay as the server wrote.
// `instance` is false only for the line printed when no instance runs.
QByteArray menuBarStatusLine(MenuBarStatus status, const QString& label,
                             const std::optional<StatusLineWork>& work, bool instance = true);

class MenuBarTimerLabel : public QObject {
    Q_OBJECT
    Q_PROPERTY(quenvarel::MenuBarStatus status READ status NOTIFY presentationChanged)
    Q_PROPERTY(QString symbolName READ symbolName NOTIFY presentationChanged)
    Q_PROPERTY(QString text READ text NOTIFY presentationChanged)
    Q_PROPERTY(QString accessibilityLabel READ accessibilityLabel NOTIFY presentationChanged)

public:
    // Reads `store` (which must outlive the label) and the display mode of `preferences`. `wakeUp`
    // replaces the boot-clock wake-up for the staleness deadline (tests).
    explicit MenuBarTimerLabel(AppStore& store, Preferences& preferences,
                               std::unique_ptr<WakeUpTimer> wakeUp = {}, QObject* parent = nullptr);
    // Over the process's preferences.
    explicit MenuBarTimerLabel(AppStore& store, QObject* parent = nullptr);
    ~MenuBarTimerLabel() override;

    // The status at the store's wall clock; selects the symbol and the private word.
    MenuBarStatus status() const { return m_status; }
    // The status symbol's identifier ("timer.circle.fill"), the key of its icon.
    QString symbolName() const;
    // The text beside the symbol ("01:02:05", "Pending"); empty in icon-only mode.
    QString text() const { return m_text; }
    // "Quenvarel, Running".
    QString accessibilityLabel() const;

signals:
    // Something shown changed: the status (so symbol and accessibility label) or the text.
    void presentationChanged();

private:
    // Derives the status and text at the store's current wall-clock instant and sets the wake-up for the
    // staleness deadline; tells only when something shown changed.
    void update();
    void armWakeUp(const QDateTime& now);

    AppStore& m_store;
    Preferences& m_preferences;
    std::unique_ptr<WakeUpTimer> m_wakeUp;
    MenuBarStatus m_status = MenuBarStatus::signInRequired;
    QString m_text;
};

} // namespace quenvarel
