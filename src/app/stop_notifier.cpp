#include "app/stop_notifier.h"

#include "runtime/preferences.h"
#include "store/app_store.h"

#include <QCoroDBus>
#include <QDBusConnection>
#include <QDBusMessage>

namespace quenvarel {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");

} // namespace

StopNotifier::StopNotifier(AppStore& store, std::function<bool()> anyWindowShows, QObject* parent)
    : QObject(parent), m_store(store), m_anyWindowShows(std::move(anyWindowShows)) {
    connect(&m_store, &AppStore::pendingStopChanged, this, &StopNotifier::pendingStopChanged);
    // Only the notification server's own signals: the bus delivers those of the name's owner alone.
    QDBusConnection::sessionBus().connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                                          SLOT(actionInvoked(uint, QString)));
    rememberStoppedWork();
}

std::optional<QString> StopNotifier::stoppedWork() const {
    const std::optional<PendingStop>& stop = m_store.pendingStop();
    return stop && stop->payload.operationId == m_stopOperation ? m_stoppedWork : std::nullopt;
}

void StopNotifier::rememberStoppedWork() {
    const std::optional<PendingStop>& stop = m_store.pendingStop();
    if (!stop || stop->payload.operationId == m_stopOperation) {
        return;
    }
    // A stop is queued, or read back at launch, while the day still shows the timer it stops; the day
    // checked against the stop's own team and version, so a timer changed meanwhile is never taken for it.
    m_stopOperation = stop->payload.operationId;
    m_stoppedWork.reset();
    const std::optional<TodayData>& today = m_store.today();
    if (today && today->runningTimer && today->runningTimer->teamSlug == stop->teamSlug &&
        today->runningTimer->stateVersion == stop->payload.expectedStateVersion) {
        m_stoppedWork =
            today->runningTimer->projectName + QStringLiteral(" \u00B7 ") + today->runningTimer->taskName;
    }
}

std::optional<StopNotifier::Texts> StopNotifier::textsFor(const std::optional<PendingStop>& stop,
                                                          const std::optional<QString>& work,
                                                          bool privacyMode) {
    if (!stop || stop->status == PendingStopStatus::pending) {
        return std::nullopt;
    }
    Texts texts;
    texts.summary = stop->status == PendingStopStatus::conflict
                        ? QStringLiteral("Timer changed somewhere else")
                        : QStringLiteral("Stop couldn\u2019t be confirmed");
    QStringList lines;
    if (!privacyMode) {
        if (work) {
            lines.append(*work);
        }
        if (stop->message) {
            lines.append(*stop->message);
        }
    }
    lines.append(QStringLiteral("Open Quenvarel to review the stop."));
    texts.body = lines.join(u'\n');
    return texts;
}

void StopNotifier::pendingStopChanged() {
    rememberStoppedWork();
    const std::optional<PendingStop>& stop = m_store.pendingStop();
    if (!stop || stop->status == PendingStopStatus::pending) {
        return;
    }
    const QString outcome = stop->payload.operationId.toString() + QString::number(int(stop->status));
    if (outcome == m_notified) {
        return;
    }
    m_notified = outcome;
    // Someone looking at a window sees the banner already.
    if (m_anyWindowShows && m_anyWindowShows()) {
        return;
    }
    if (auto texts = textsFor(stop, stoppedWork(), Preferences::shared().screenSharingPrivacy())) {
        // The task runs on by itself; it checks that the notifier is still there after each wait.
        [[maybe_unused]] auto task = notify(this, std::move(*texts));
    }
}

// The texts are taken by value because the coroutine outlives its caller's frame, and the weak
// pointer must be tested again after each co_await.
QCoro::Task<> StopNotifier::notify(QPointer<StopNotifier> notifier, Texts texts) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QDBusMessage capabilities = co_await bus.asyncCall(
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities")));
    if (!notifier || capabilities.type() != QDBusMessage::ReplyMessage ||
        capabilities.arguments().isEmpty()) {
        co_return; // no notification server on this desktop
    }
    const QStringList offered = capabilities.arguments().constFirst().toStringList();
    QStringList actions;
    if (offered.contains(QStringLiteral("actions"))) {
        // The list alternates action keys and their labels; the key is what ActionInvoked sends
        // back.
        actions = {kDefaultAction, QStringLiteral("Open Quenvarel")};
    }
    // Names and reasons come from the server: where the body is read as markup, they stay plain text.
    if (offered.contains(QStringLiteral("body-markup"))) {
        texts.body = texts.body.toHtmlEscaped();
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("quenvarel")},
                            {QStringLiteral("urgency"), QVariant::fromValue(uchar(1))}};
    // An id of 0 asks for a new notification, any other replaces the one with that id; -1 leaves
    // the expiry to the server.
    call << QStringLiteral("Quenvarel") << notifier->m_notificationId << QStringLiteral("quenvarel")
         << texts.summary << texts.body << actions << hints << -1;
    const QDBusMessage id = co_await bus.asyncCall(call);
    if (notifier && id.type() == QDBusMessage::ReplyMessage && !id.arguments().isEmpty()) {
        notifier->m_notificationId = id.arguments().constFirst().toUInt();
    }
}

void StopNotifier::actionInvoked(uint id, const QString& action) {
    // The signal also arrives for other applications' notifications, so the id must match; 0 means
    // none of ours has been confirmed yet.
    if (id == m_notificationId && m_notificationId != 0 && action == kDefaultAction) {
        emit openRequested();
    }
}

} // namespace quenvarel
