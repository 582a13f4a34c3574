#include "ui/menu_bar_label.h"

#include "runtime/preferences.h"
#include "store/app_store.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace quenvarel {

QString menuBarLabelText(MenuBarDisplayMode mode, MenuBarStatus status,
                         const std::optional<QString>& elapsedText) {
    switch (mode) {
    case MenuBarDisplayMode::iconOnly:
        return {};
    case MenuBarDisplayMode::privateStatus:
        return presentation(status).privateWord;
    case MenuBarDisplayMode::elapsedTime:
        // A timer under an unsure status still shows its last known time, beside that status's symbol.
        return elapsedText ? *elapsedText : presentation(status).privateWord;
    }
    Q_UNREACHABLE();
    return {};
}

QString menuBarAccessibilityLabel(MenuBarStatus status) {
    return QStringLiteral("Quenvarel, ") + presentation(status).statusWord;
}

QByteArray menuBarStatusLine(MenuBarStatus status, const QString& label,
                             const std::optional<StatusLineWork>& work, bool instance) {
    static const char* const names[] = {"stopped", "running", "pending", "needsReconciling",
                                        "signInRequired"};
    const QString name = QString::fromLatin1(names[int(status)]);
    const QString word = presentation(status).statusWord;
    QJsonObject line{{QStringLiteral("status"), name},
                     {QStringLiteral("word"), word},
                     {QStringLiteral("label"), label},
                     {QStringLiteral("class"), name},
                     {QStringLiteral("instance"), instance}};
    QString tooltip = menuBarAccessibilityLabel(status);
    if (work) {
        line.insert(QStringLiteral("project"), work->project);
        line.insert(QStringLiteral("task"), work->task);
        line.insert(QStringLiteral("client"), work->client);
        tooltip += QStringLiteral("\n") + work->project + QStringLiteral(" \u00B7 ") + work->task;
    }
    // Bars draw `text` and `tooltip` as Pango markup: a name like "<b>x</b>" stays what it says.
    line.insert(QStringLiteral("text"), (label.isEmpty() ? word : label).toHtmlEscaped());
    line.insert(QStringLiteral("tooltip"), tooltip.toHtmlEscaped());
    return QJsonDocument(line).toJson(QJsonDocument::Compact);
}

MenuBarTimerLabel::MenuBarTimerLabel(AppStore& store, Preferences& preferences,
                                     std::unique_ptr<WakeUpTimer> wakeUp, QObject* parent)
    : QObject(parent), m_store(store), m_preferences(preferences),
      m_wakeUp(wakeUp ? std::move(wakeUp) : std::make_unique<BootClockWakeUpTimer>()) {
    // Everything the status and the text are made of, and nothing else.
    for (const auto changed : {&AppStore::tokenChanged, &AppStore::phaseChanged, &AppStore::isMutatingChanged,
                               &AppStore::todayChanged, &AppStore::pendingStopChanged,
                               &AppStore::lastConfirmedAtChanged, &AppStore::serverClockChanged}) {
        connect(&m_store, changed, this, &MenuBarTimerLabel::update);
    }
    connect(&m_store.network(), &Reachability::isOnlineChanged, this, &MenuBarTimerLabel::update);
    connect(&m_preferences, &Preferences::menuBarDisplayModeChanged, this, &MenuBarTimerLabel::update);
    // Without a store change the status still turns stale once the last confirmation is too old.
    connect(m_wakeUp.get(), &WakeUpTimer::rang, this, &MenuBarTimerLabel::update);
    // Derives the first status and text and arms the first wake-up, since no signal may come for a
    // while.
    update();
}

MenuBarTimerLabel::MenuBarTimerLabel(AppStore& store, QObject* parent)
    : MenuBarTimerLabel(store, Preferences::shared(), {}, parent) {}

MenuBarTimerLabel::~MenuBarTimerLabel() = default;

QString MenuBarTimerLabel::symbolName() const {
    return presentation(m_status).symbolName;
}

QString MenuBarTimerLabel::accessibilityLabel() const {
    return menuBarAccessibilityLabel(m_status);
}

void MenuBarTimerLabel::update() {
    const QDateTime now = m_store.now();
    const MenuBarStatus status = m_store.menuBarStatus(now);
    QString text = menuBarLabelText(m_preferences.menuBarDisplayMode(), status, m_store.elapsedTimeText());
    // Armed before the early return: a new confirmation moves the deadline even when status and
    // text stay the same, and skipping it would leave the old deadline set.
    armWakeUp(now);
    if (status == m_status && text == m_text) {
        return;
    }
    // Both fields are stored before the signal, so a listener reading the properties gets the new
    // pair.
    m_status = status;
    m_text = std::move(text);
    emit presentationChanged();
}

void MenuBarTimerLabel::armWakeUp(const QDateTime& now) {
    const std::optional<QDateTime> staleAt = m_store.confirmationGoesStaleAt();
    if (!staleAt || now > *staleAt) {
        m_wakeUp->disarm(); // nothing left to turn stale
        return;
    }
    // One millisecond past the deadline, the first instant the confirmation reads stale (at the deadline
    // itself it is still fresh). A wake-up that comes early finds the status unchanged and arms again.
    const qint64 longest = WakeUpTimer::kLongestDelay.count();
    // The limit is lowered by one before the extra millisecond is added, so the sum never exceeds
    // the longest delay. A deadline 5000 ms away arms 5001, one that is exactly now arms 1, and
    // one beyond the limit arms the limit itself, after which the update arms again for the rest.
    const qint64 untilStale = std::min(now.msecsTo(*staleAt), longest - 1) + 1;
    m_wakeUp->arm(std::chrono::milliseconds(untilStale));
}

} // namespace quenvarel
