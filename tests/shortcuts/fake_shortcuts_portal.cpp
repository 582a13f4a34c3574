// Stands in for the desktop portal on the session bus with its GlobalShortcuts interface: CreateSession,
// ListShortcuts, BindShortcuts (binding every shortcut asked, as asked), a session's Close, each answered
// through a request's Response the way the portal answers; and Activated on command. Arguments make it
// another portal:
//   --without-shortcuts          a portal without that interface (GNOME 43's);
//   --binds-from-create-session  KDE Plasma 5.27's: it binds the shortcuts given in CreateSession's
//                                "shortcuts" option, and BindShortcuts binds nothing more (it answers the
//                                session's list, and opens System Settings on the real desktop);
//   --fail <Method>:<how>        a portal whose backend fails at that method: "error" (the call answered
//                                with an error), "response" (Response 2, the portal's answer when its
//                                backend failed or crashed), "cancel" (Response 1, the user declined),
//                                "silent" (a request, never answered: a backend that hangs), "unanswered"
//                                (no reply to the call at all).
//
// Prints "ready" once it owns its name, then a line per thing asked: "session <path>" (a session opened),
// "given <session> <id> <preferred trigger>" (a shortcut in CreateSession's option), "list <session>",
// "bind <session> <id> <preferred trigger>", "close <session>". Input lines: "activate <session> <id>"
// emits Activated (timestamp 1234, activation token "token-from-portal"); "hold" keeps every Response
// back, as a dialog left open does, until "release". Ends at the end of its input.

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <map>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// One element of the shortcut arrays, marshalled as the D-Bus structure (sa{sv}). The same type
// reads what BindShortcuts asks and writes the bound list sent back.
struct Shortcut {
    QString id;
    QVariantMap properties;
};

// Field order here fixes the structure on the wire and must match the reading operator below: id
// first, then the property map.
QDBusArgument& operator<<(QDBusArgument& argument, const Shortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Shortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

// Flushes after each line because stdout is normally a pipe here and would be block-buffered.
// Without the flush a reader waiting for "ready" would see nothing until the buffer filled or the
// process ended.
void print(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

} // namespace

// The macro specialises a Qt template and has to stand at global scope, so the unnamed namespace
// is closed around it and reopened.
Q_DECLARE_METATYPE(Shortcut)

namespace {

// How a backend that fails answers one method.
enum class Failure { none, error, response, cancel, silent, unanswered };

Failure failureNamed(const QString& name) {
    static const std::map<QString, Failure> names{{QStringLiteral("error"), Failure::error},
                                                  {QStringLiteral("response"), Failure::response},
                                                  {QStringLiteral("cancel"), Failure::cancel},
                                                  {QStringLiteral("silent"), Failure::silent},
                                                  {QStringLiteral("unanswered"), Failure::unanswered}};
    const auto found = names.find(name);
    return found == names.end() ? Failure::none : found->second;
}

class Portal : public QDBusVirtualObject {
public:
    struct Behaviour {
        bool offersShortcuts = true;
        bool bindsFromCreateSession = false;
        std::map<QString, Failure> failures; // by method name
    };

    explicit Portal(Behaviour behaviour) : m_behaviour(std::move(behaviour)) {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        QDBusConnection bus(connection);
        const QString member = message.member();
        const QList<QVariant> arguments = message.arguments();
        if (message.interface() == u"org.freedesktop.DBus.Properties" && member == u"Get") {
            if (m_behaviour.offersShortcuts && arguments.value(0).toString() == kShortcuts &&
                arguments.value(1).toString() == u"version") {
                bus.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
            } else {
                bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                                  QStringLiteral("No such interface or property")));
            }
            return true;
        }
        if (message.interface() == u"org.freedesktop.portal.Session" && member == u"Close") {
            print(QStringLiteral("close ") + message.path());
            m_sessions.erase(message.path());
            bus.send(message.createReply());
            return true;
        }
        if (message.interface() != kShortcuts || !m_behaviour.offersShortcuts) {
            return false;
        }
        const Failure failure =
            m_behaviour.failures.count(member) ? m_behaviour.failures.at(member) : Failure::none;
        if (failure == Failure::unanswered) {
            return true;
        }
        if (failure == Failure::error) {
            bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.Failed"),
                                              QStringLiteral("The backend failed")));
            return true;
        }
        if (member == u"CreateSession") {
            createSession(message, bus, failure);
        } else if (member == u"ListShortcuts") {
            const QString session = arguments.value(0).value<QDBusObjectPath>().path();
            print(QStringLiteral("list ") + session);
            answer(message, bus, failure,
                   {{QStringLiteral("shortcuts"), QVariant::fromValue(m_sessions[session])}});
        } else if (member == u"BindShortcuts") {
            bindShortcuts(message, bus, failure);
        } else {
            return false;
        }
        return true;
    }

    // Keeps every Response back until `release`.
    void hold() { m_holding = true; }
    void release() {
        m_holding = false;
        for (const auto& send : std::exchange(m_held, {})) {
            send();
        }
    }

private:
    void createSession(const QDBusMessage& message, QDBusConnection bus, Failure failure) {
        const auto options = qdbus_cast<QVariantMap>(message.arguments().value(0));
        const QString session = pathFor(message, QStringLiteral("session"),
                                        options.value(QStringLiteral("session_handle_token")).toString());
        const auto given = qdbus_cast<QList<Shortcut>>(options.value(QStringLiteral("shortcuts")));
        if (failure == Failure::none || failure == Failure::silent) {
            print(QStringLiteral("session ") + session);
            for (const Shortcut& shortcut : given) {
                print(QStringLiteral("given %1 %2 %3").arg(session, shortcut.id, triggerOf(shortcut)));
            }
            m_sessions[session] = m_behaviour.bindsFromCreateSession ? bound(given) : QList<Shortcut>{};
        }
        answer(message, bus, failure, {{QStringLiteral("session_handle"), session}});
    }

    void bindShortcuts(const QDBusMessage& message, QDBusConnection bus, Failure failure) {
        const QString session = message.arguments().value(0).value<QDBusObjectPath>().path();
        const auto asked = qdbus_cast<QList<Shortcut>>(message.arguments().value(1));
        for (const Shortcut& shortcut : asked) {
            print(QStringLiteral("bind %1 %2 %3").arg(session, shortcut.id, triggerOf(shortcut)));
        }
        if (!m_behaviour.bindsFromCreateSession) {
            m_sessions[session] = bound(asked);
        }
        answer(message, bus, failure,
               {{QStringLiteral("shortcuts"), QVariant::fromValue(m_sessions[session])}});
    }

    static QString triggerOf(const Shortcut& shortcut) {
        return shortcut.properties.value(QStringLiteral("preferred_trigger")).toString();
    }

    // The shortcuts as the portal lists them once bound.
    static QList<Shortcut> bound(const QList<Shortcut>& asked) {
        QList<Shortcut> bound;
        for (const Shortcut& shortcut : asked) {
            bound.append(
                {shortcut.id,
                 {{QStringLiteral("description"), shortcut.properties.value(QStringLiteral("description"))},
                  {QStringLiteral("trigger_description"), triggerOf(shortcut)}}});
        }
        return bound;
    }

    // The portal's own naming: the caller's unique name without ':' and with '_' for '.'.
    static QString pathFor(const QDBusMessage& message, const QString& kind, const QString& token) {
        // A caller ":1.42" with kind "session" and token "abc" gives "1.42", then "1_42", and so
        // /org/freedesktop/portal/desktop/session/1_42/abc. Object path elements allow only
        // letters, digits and underscores, so the token must keep to those too.
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        return kPath + QLatin1Char('/') + kind + QLatin1Char('/') + sender + QLatin1Char('/') + token;
    }

    // Replies with the request's path, then answers through the request's Response, as the portal does.
    void answer(const QDBusMessage& call, QDBusConnection bus, Failure failure, const QVariantMap& results) {
        const auto options = qdbus_cast<QVariantMap>(call.arguments().constLast());
        const QString request = pathFor(call, QStringLiteral("request"),
                                        options.value(QStringLiteral("handle_token")).toString());
        bus.send(call.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        if (failure == Failure::silent) {
            return;
        }
        const uint response = failure == Failure::response ? 2 : failure == Failure::cancel ? 1 : 0;
        const QString caller = call.service();
        auto send = [bus, request, caller, response,
                     results = response == 0 ? results : QVariantMap()]() mutable {
            auto signal = QDBusMessage::createTargetedSignal(caller, request,
                                                             QStringLiteral("org.freedesktop.portal.Request"),
                                                             QStringLiteral("Response"));
            signal << response << results;
            bus.send(signal);
        };
        if (m_holding) {
            m_held.push_back(std::move(send));
        } else {
            QTimer::singleShot(0, std::move(send));
        }
    }

    Behaviour m_behaviour;
    // Each open session's bound shortcuts.
    std::map<QString, QList<Shortcut>> m_sessions;
    bool m_holding = false;
    std::vector<std::function<void()>> m_held;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    qDBusRegisterMetaType<Shortcut>();
    qDBusRegisterMetaType<QList<Shortcut>>();
    const QStringList arguments = app.arguments();
    Portal::Behaviour behaviour;
    behaviour.offersShortcuts = !arguments.contains(QStringLiteral("--without-shortcuts"));
    behaviour.bindsFromCreateSession = arguments.contains(QStringLiteral("--binds-from-create-session"));
    for (qsizetype i = arguments.indexOf(QStringLiteral("--fail")); i >= 0 && i + 1 < arguments.size();
         i = arguments.indexOf(QStringLiteral("--fail"), i + 1)) {
        const QStringList failure = arguments[i + 1].split(QLatin1Char(':'));
        if (failureNamed(failure.value(1)) == Failure::none) {
            std::fprintf(stderr, "no such failure: %s\n", qPrintable(arguments[i + 1]));
            return 2;
        }
        behaviour.failures[failure.value(0)] = failureNamed(failure.value(1));
    }
    Portal portal(std::move(behaviour));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerVirtualObject(kPath, &portal, QDBusConnection::SubPath) ||
        !bus.registerService(kService)) {
        std::fprintf(stderr, "cannot take the portal's place on the bus\n");
        return 1;
    }
    print(QStringLiteral("ready"));

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char chunk[256];
        const auto length = ::read(STDIN_FILENO, chunk, sizeof(chunk));
        if (length <= 0) {
            app.quit();
            return;
        }
        pending.append(chunk, length);
        for (auto end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const auto words = QString::fromUtf8(pending.left(end)).simplified().split(QLatin1Char(' '));
            pending.remove(0, end + 1);
            if (words == QStringList{QStringLiteral("hold")}) {
                portal.hold();
            } else if (words == QStringList{QStringLiteral("release")}) {
                portal.release();
            } else if (words.size() == 3 && words[0] == u"activate") {
                auto activated = QDBusMessage::createSignal(kPath, kShortcuts, QStringLiteral("Activated"));
                activated << QVariant::fromValue(QDBusObjectPath(words[1])) << words[2] << qulonglong(1234)
                          << QVariantMap{
                                 {QStringLiteral("activation_token"), QStringLiteral("token-from-portal")}};
                bus.send(activated);
            }
        }
    });
    return app.exec();
}
