// Stands in for the desktop portal on the session bus with its GlobalShortcuts interface: CreateSession,
// BindShortcuts (binding every shortcut asked, as asked), a session's Close, each answered through a
// request's Response the way the portal answers; and Activated on command. With --without-shortcuts it
// is a portal without that interface.
//
// Prints "ready" once it owns its name, then a line per thing asked: "session <path>",
// "bind <session> <id> <preferred trigger>", "close <session>". Each input line "activate <session> <id>"
// emits Activated (timestamp 1234, activation token "token-from-portal"). Ends at the end of its input.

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
#include <unistd.h>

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

// Answers raw messages by interface and member instead of exporting slots. It keeps no list of
// sessions: a session is just a path worked out from the call, so any path can be bound, closed or
// activated.
class Portal : public QDBusVirtualObject {
public:
    explicit Portal(bool offersShortcuts) : m_offersShortcuts(offersShortcuts) {}

    QString introspect(const QString&) const override { return {}; }

    // Returns true once a message has been answered here, and false to leave it to Qt D-Bus.
    // Without the shortcuts interface, CreateSession and BindShortcuts fall through to that false.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        QDBusConnection bus(connection);
        const QString member = message.member();
        const QList<QVariant> arguments = message.arguments();
        // Reading the interface's version is how a client can tell whether global shortcuts are
        // offered: Get(GlobalShortcuts, version) gives 1, while another property, another
        // interface, or a portal started without shortcuts gives an error.
        if (message.interface() == u"org.freedesktop.DBus.Properties" && member == u"Get") {
            if (m_offersShortcuts && arguments.value(0).toString() == kShortcuts &&
                arguments.value(1).toString() == u"version") {
                // Properties.Get returns a D-Bus variant, so the number is wrapped in
                // QDBusVariant; a bare uint would give the reply the wrong signature.
                bus.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
            } else {
                bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                                  QStringLiteral("No such interface or property")));
            }
            return true;
        }
        if (message.interface() == kShortcuts && m_offersShortcuts && member == u"CreateSession") {
            // Maps arrive still marshalled inside a QDBusArgument, so they need qdbus_cast rather
            // than a plain variant conversion.
            const auto options = qdbus_cast<QVariantMap>(arguments.value(0));
            const QString session = pathFor(message, QStringLiteral("session"),
                                            options.value(QStringLiteral("session_handle_token")).toString());
            // Printed before the answer is sent, so by the time the caller learns of its session
            // the line is already in the pipe. BindShortcuts keeps the same order.
            print(QStringLiteral("session ") + session);
            answer(message, bus, {{QStringLiteral("session_handle"), session}});
            return true;
        }
        if (message.interface() == kShortcuts && m_offersShortcuts && member == u"BindShortcuts") {
            const QString session = arguments.value(0).value<QDBusObjectPath>().path();
            QList<Shortcut> bound;
            for (const Shortcut& shortcut : qdbus_cast<QList<Shortcut>>(arguments.value(1))) {
                const QString trigger =
                    shortcut.properties.value(QStringLiteral("preferred_trigger")).toString();
                // The three-argument form of arg() substitutes in one pass, so a "%1" inside an id
                // or trigger would be left as it is.
                print(QStringLiteral("bind %1 %2 %3").arg(session, shortcut.id, trigger));
                // The trigger comes back unchanged as its own description, so a binding is never
                // refused or altered on this side, even when two shortcuts ask for the same keys.
                bound.append({shortcut.id,
                              {{QStringLiteral("description"),
                                shortcut.properties.value(QStringLiteral("description"))},
                               {QStringLiteral("trigger_description"), trigger}}});
            }
            answer(message, bus, {{QStringLiteral("shortcuts"), QVariant::fromValue(bound)}});
            return true;
        }
        // The session is not an argument but the path the call was made on. Such calls arrive here
        // because the object is registered for its sub-paths as well.
        if (message.interface() == u"org.freedesktop.portal.Session" && member == u"Close") {
            print(QStringLiteral("close ") + message.path());
            bus.send(message.createReply());
            return true;
        }
        return false;
    }

private:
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
    static void answer(const QDBusMessage& call, QDBusConnection bus, const QVariantMap& results) {
        // Both calls that come here carry their options last, whatever precedes them. The argument
        // list must not be empty.
        const auto options = qdbus_cast<QVariantMap>(call.arguments().constLast());
        const QString request = pathFor(call, QStringLiteral("request"),
                                        options.value(QStringLiteral("handle_token")).toString());
        bus.send(call.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        const QString caller = call.service();
        // Runs from the event loop after the method reply has been sent, so the caller hears its
        // request path before the Response on it. Everything is captured by value because this
        // function has returned by then.
        QTimer::singleShot(0, [bus, request, caller, results]() mutable {
            auto response = QDBusMessage::createTargetedSignal(
                caller, request, QStringLiteral("org.freedesktop.portal.Request"),
                QStringLiteral("Response"));
            // Response code 0 means success in the portal's request protocol; the results map
            // follows it.
            response << uint(0) << results;
            bus.send(response);
        });
    }

    bool m_offersShortcuts;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Qt D-Bus can marshal neither the structure nor a list of it until both are registered, so
    // this comes before any call can arrive.
    qDBusRegisterMetaType<Shortcut>();
    qDBusRegisterMetaType<QList<Shortcut>>();
    Portal portal(!app.arguments().contains(QStringLiteral("--without-shortcuts")));
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object goes first and the name second: once the name is owned, clients may call at once
    // and must find something at the path. A name that is already taken ends the program with 1.
    if (!bus.registerVirtualObject(kPath, &portal, QDBusConnection::SubPath) ||
        !bus.registerService(kService)) {
        std::fprintf(stderr, "cannot take the portal's place on the bus\n");
        return 1;
    }
    print(QStringLiteral("ready"));

    // Input is watched from the same event loop that serves the bus; a blocking read loop would
    // leave D-Bus calls unanswered.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char chunk[256];
        const auto length = ::read(STDIN_FILENO, chunk, sizeof(chunk));
        // Zero is the end of input and a negative value a read error; both end the program.
        if (length <= 0) {
            app.quit();
            return;
        }
        pending.append(chunk, length);
        // A read may stop in the middle of a line or hold several. "activate /a st" waits in the
        // buffer until "op\n" completes it, and a last line without a newline is never carried
        // out.
        for (auto end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const auto words = QString::fromUtf8(pending.left(end)).simplified().split(QLatin1Char(' '));
            pending.remove(0, end + 1);
            if (words.size() == 3 && words[0] == u"activate") {
                // Broadcast rather than sent to one caller, and the session is not checked, so a
                // test can also activate a foreign or closed session and see whether the client
                // ignores it.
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
