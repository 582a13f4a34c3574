#include "runtime/portal_shortcut_backend.h"

#include <QCoroDBus>
#include <QCoroSignal>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <optional>

namespace quenvarel {

// One entry of the portal's shortcut lists, a(sa{sv}): an id and its properties.
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

// Writes the fields in the order of the D-Bus signature (sa{sv}); Qt calls this for each element
// when it marshals a list of shortcuts.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

// Must read in the order the other operator writes, since D-Bus structures carry no field names.
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

} // namespace quenvarel

// The macro specializes a Qt template, so it has to stand at global scope, which is why the
// namespace is closed and reopened around it. QVariant::fromValue and the D-Bus registration below
// depend on it.
Q_DECLARE_METATYPE(quenvarel::PortalShortcut)

namespace quenvarel {
namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString kSessionInterface = QStringLiteral("org.freedesktop.portal.Session");

// What the portal shows beside each shortcut in its dialog and settings.
QString description(ShortcutAction action) {
    return action == ShortcutAction::stop ? QStringLiteral("Stop the timer")
                                          : QStringLiteral("Start or switch the timer");
}

// Unique in the process: request and session paths are made of the caller's bus name and this.
QString nextToken() {
    // Incremented before use, so the first token is quenvarel1 and no two calls share a request
    // path.
    static quint64 counter = 0;
    return QStringLiteral("quenvarel%1").arg(++counter);
}

struct PortalAnswer {
    uint response = 2; // 0 success, 1 cancelled by the user, 2 anything else
    QVariantMap results;
};

// A portal request object: the portal answers a call through its Response signal, later.
class PortalRequest : public QObject {
    Q_OBJECT

public:
    PortalRequest(QDBusConnection bus, QString path) : m_bus(std::move(bus)), m_path(std::move(path)) {
        // Subscribing in the constructor lets a caller listen before the call is sent, merely by
        // creating the object first.
        m_bus.connect(kPortalService, m_path, kRequestInterface, QStringLiteral("Response"), this,
                      SLOT(respond(uint, QVariantMap)));
    }
    ~PortalRequest() override {
        m_bus.disconnect(kPortalService, m_path, kRequestInterface, QStringLiteral("Response"), this,
                         SLOT(respond(uint, QVariantMap)));
    }

    const QString& path() const { return m_path; }
    const std::optional<PortalAnswer>& answer() const { return m_answer; }

signals:
    void answered();

private slots:
    void respond(uint response, const QVariantMap& results) {
        // The first response wins; a repeated one neither replaces the answer nor signals again.
        // The answer is stored before the signal because the waiting coroutine reads it as soon as
        // it resumes.
        if (!m_answer) {
            m_answer = PortalAnswer{response, results};
            emit answered();
        }
    }

private:
    QDBusConnection m_bus;
    QString m_path;
    std::optional<PortalAnswer> m_answer;
};

// The path the portal gives the request (`kind` "request") or session ("session") that a call names with
// `token`: known before the call, so the answer cannot come before anyone listens for it.
QString portalObjectPath(const QDBusConnection& bus, const QString& kind, const QString& token) {
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return kPortalPath + QLatin1Char('/') + kind + QLatin1Char('/') + sender + QLatin1Char('/') + token;
}

int milliseconds(std::chrono::milliseconds wait) {
    return int(std::min<std::chrono::milliseconds::rep>(wait.count(), std::numeric_limits<int>::max()));
}

// Makes a call of the portal that answers through a request object. Absent when the call itself fails
// (no portal on the bus, no such method, an error of its backend) or the reply or the answer does not
// come within `wait` (a backend that hangs: the portal itself waits for it without end).
QCoro::Task<std::optional<PortalAnswer>> askPortal(QDBusConnection bus, QDBusMessage call, QString token,
                                                   std::chrono::milliseconds wait) {
    auto request =
        std::make_unique<PortalRequest>(bus, portalObjectPath(bus, QStringLiteral("request"), token));
    const QDBusMessage reply = co_await bus.asyncCall(call, milliseconds(wait));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        co_return std::nullopt;
    }
    const QString path = reply.arguments().constFirst().value<QDBusObjectPath>().path();
    if (path != request->path()) {
        // A portal that predates handle tokens names the request itself.
        request = std::make_unique<PortalRequest>(bus, path);
    }
    if (!request->answer()) {
        co_await qCoro(request.get(), &PortalRequest::answered, wait);
    }
    co_return request->answer();
}

QCoro::Task<bool> offersGlobalShortcuts(QDBusConnection bus, std::chrono::milliseconds wait) {
    auto get = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                              QStringLiteral("org.freedesktop.DBus.Properties"),
                                              QStringLiteral("Get"));
    get << kShortcutsInterface << QStringLiteral("version");
    const QDBusMessage reply = co_await bus.asyncCall(get, milliseconds(wait));
    co_return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
        reply.arguments().constFirst().value<QDBusVariant>().variant().toUInt() > 0;
}

void closeSession(const QDBusConnection& bus, const QString& session) {
    // Sent without waiting for a reply, so the destructor can use it too.
    QDBusConnection(bus).send(
        QDBusMessage::createMethodCall(kPortalService, session, kSessionInterface, QStringLiteral("Close")));
}

// The session handle is an object path that portals send as a string.
QString sessionHandle(const QVariantMap& results) {
    // A missing handle yields an invalid variant and so an empty string, which bind() takes as a
    // failed session.
    const QVariant handle = results.value(QStringLiteral("session_handle"));
    if (handle.metaType() == QMetaType::fromType<QDBusObjectPath>()) {
        return handle.value<QDBusObjectPath>().path();
    }
    return handle.toString();
}

bool listsShortcut(const QVariantMap& results, const QString& id) {
    const auto bound = qdbus_cast<QList<PortalShortcut>>(results.value(QStringLiteral("shortcuts")));
    return std::any_of(bound.begin(), bound.end(), [&id](const PortalShortcut& s) { return s.id == id; });
}

// What the portal's answer to BindShortcuts makes of shortcut `id`.
ShortcutRegistrationOutcome boundOutcome(const std::optional<PortalAnswer>& answer, const QString& id) {
    if (!answer || answer->response == 2) {
        return ShortcutRegistrationOutcome::unavailable; // the portal or its backend failed
    }
    return answer->response == 0 && listsShortcut(answer->results, id)
               ? ShortcutRegistrationOutcome::registered
               : ShortcutRegistrationOutcome::alreadyUsed; // declined, by the user or the desktop
}

// Wraps a result known at once in a task, so registerShortcut() can return it without being a
// coroutine itself.
QCoro::Task<ShortcutRegistration> finished(ShortcutRegistration registration) {
    co_return registration;
}

} // namespace

PortalShortcutBackend::PortalShortcutBackend(const QDBusConnection& bus, QObject* parent, PortalWaits waits)
    : ShortcutBackend(parent), m_bus(bus), m_waits(waits) {
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    // Qt 6.4 finds a slot taking an object path only once that type is known by name.
    qRegisterMetaType<QDBusObjectPath>();
    m_bus.connect(kPortalService, kPortalPath, kShortcutsInterface, QStringLiteral("Activated"), this,
                  SLOT(activated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
}

PortalShortcutBackend::~PortalShortcutBackend() {
    // The released list is included because the backend may go before the queued close has run.
    for (const auto* bindings : {&m_bindings, &m_released}) {
        for (const Binding& binding : *bindings) {
            closeSession(m_bus, binding.session);
        }
    }
}

QString PortalShortcutBackend::shortcutId(ShortcutAction action) {
    return action == ShortcutAction::stop ? QStringLiteral("stop") : QStringLiteral("start-or-switch");
}

QString PortalShortcutBackend::preferredTrigger(ShortcutChoice choice) {
    // A choice without a letter gives an empty trigger. The letter is lowered to match the
    // notation, so T becomes CTRL+ALT+LOGO+t.
    const auto key = letter(choice);
    return key ? QStringLiteral("CTRL+ALT+LOGO+") + QChar::fromLatin1(*key).toLower() : QString();
}

QCoro::Task<ShortcutRegistration> PortalShortcutBackend::registerShortcut(ShortcutAction action,
                                                                          ShortcutChoice choice) {
    const auto released = std::find_if(m_released.begin(), m_released.end(), [&](const Binding& b) {
        return b.action == action && b.choice == choice;
    });
    if (released != m_released.end()) {
        m_bindings.push_back(*released);
        m_released.erase(released);
        return finished({ShortcutRegistrationOutcome::registered, m_bindings.back().id});
    }
    if (std::any_of(m_bindings.begin(), m_bindings.end(),
                    [choice](const Binding& b) { return b.choice == choice; })) {
        return finished({ShortcutRegistrationOutcome::alreadyUsed});
    }
    return bind(this, m_bus, m_waits, action, choice);
}

void PortalShortcutBackend::unregisterShortcut(quint64 id) {
    const auto binding =
        std::find_if(m_bindings.begin(), m_bindings.end(), [id](const Binding& b) { return b.id == id; });
    if (binding == m_bindings.end()) {
        return;
    }
    m_released.push_back(*binding);
    m_bindings.erase(binding);
    // Queued rather than called directly, which leaves registerShortcut() the rest of this turn to
    // take the binding back. When several are released in one turn, the first queued call closes
    // them all and the later ones find an empty list.
    QMetaObject::invokeMethod(this, &PortalShortcutBackend::closeReleasedSessions, Qt::QueuedConnection);
}

void PortalShortcutBackend::closeReleasedSessions() {
    // Empties the list before closing anything. A binding taken up again has already left it, so
    // its session stays open.
    for (const Binding& binding : std::exchange(m_released, {})) {
        closeSession(m_bus, binding.session);
    }
}

QCoro::Task<ShortcutRegistration> PortalShortcutBackend::bind(QPointer<PortalShortcutBackend> backend,
                                                              QDBusConnection bus, PortalWaits waits,
                                                              ShortcutAction action, ShortcutChoice choice) {
    const ShortcutRegistration unavailable{ShortcutRegistrationOutcome::unavailable};
    if (!bus.isConnected()) {
        co_return unavailable;
    }
    if (!backend->m_offered) {
        const bool offered = co_await offersGlobalShortcuts(bus, waits.answer);
        if (!backend || !offered) {
            co_return unavailable;
        }
        backend->m_offered = true;
    }

    const QString id = shortcutId(action);
    const QList<PortalShortcut> shortcuts{
        {id,
         {{QStringLiteral("description"), description(action)},
          {QStringLiteral("preferred_trigger"), preferredTrigger(choice)}}}};

    // The shortcut goes in CreateSession's options too: a portal that binds only what it is given there
    // (KDE Plasma 5.27) binds it at once, and one that does not know the option leaves it.
    const QString sessionToken = nextToken();
    auto create = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kShortcutsInterface,
                                                 QStringLiteral("CreateSession"));
    create << QVariantMap{{QStringLiteral("handle_token"), sessionToken},
                          {QStringLiteral("session_handle_token"), sessionToken},
                          {QStringLiteral("shortcuts"), QVariant::fromValue(shortcuts)}};
    const auto created = co_await askPortal(bus, create, sessionToken, waits.answer);
    if (!created) {
        // Unanswered: a session may still be made, and nobody wants it.
        closeSession(bus, portalObjectPath(bus, QStringLiteral("session"), sessionToken));
        co_return unavailable;
    }
    const QString session = created->response == 0 ? sessionHandle(created->results) : QString();
    if (session.isEmpty()) {
        co_return unavailable;
    }

    // Whether the session has the shortcut already, asked without showing anything.
    const QString listToken = nextToken();
    auto list = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kShortcutsInterface,
                                               QStringLiteral("ListShortcuts"));
    list << QVariant::fromValue(QDBusObjectPath(session))
         << QVariantMap{{QStringLiteral("handle_token"), listToken}};
    const auto listed = co_await askPortal(bus, list, listToken, waits.answer);
    ShortcutRegistrationOutcome outcome = ShortcutRegistrationOutcome::unavailable;
    if (listed && listed->response == 0) {
        outcome = ShortcutRegistrationOutcome::registered;
        if (!listsShortcut(listed->results, id)) {
            // Binding may show a dialog (and on KDE Plasma opens System Settings): only where needed.
            const QString bindToken = nextToken();
            auto bindCall = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kShortcutsInterface,
                                                           QStringLiteral("BindShortcuts"));
            bindCall << QVariant::fromValue(QDBusObjectPath(session)) << QVariant::fromValue(shortcuts)
                     << QString() << QVariantMap{{QStringLiteral("handle_token"), bindToken}};
            outcome = boundOutcome(co_await askPortal(bus, bindCall, bindToken, waits.dialog), id);
        }
    }
    if (!backend || outcome != ShortcutRegistrationOutcome::registered) {
        closeSession(bus, session);
        co_return ShortcutRegistration{backend ? outcome : ShortcutRegistrationOutcome::unavailable};
    }
    const quint64 registration = backend->m_nextId++;
    backend->m_bindings.push_back({registration, action, choice, session});
    co_return ShortcutRegistration{ShortcutRegistrationOutcome::registered, registration};
}

void PortalShortcutBackend::activated(const QDBusObjectPath& session, const QString& shortcutId,
                                      qulonglong timestamp, const QVariantMap& options) {
    const auto binding = std::find_if(m_bindings.begin(), m_bindings.end(), [&](const Binding& b) {
        return b.session == session.path() && PortalShortcutBackend::shortcutId(b.action) == shortcutId;
    });
    if (binding == m_bindings.end()) {
        return;
    }
    emit pressed(
        {binding->action, timestamp, options.value(QStringLiteral("activation_token")).toString(), {}});
}

} // namespace quenvarel

#include "portal_shortcut_backend.moc"
