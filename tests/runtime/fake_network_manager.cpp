// Stands in for NetworkManager on whatever bus DBUS_SYSTEM_BUS_ADDRESS names: owns its bus name,
// publishes the State property and, for each line "state N" read from stdin, changes it and announces
// the change the way NetworkManager does. Prints "ready" once it owns the name; ends at end of input.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

namespace {

// The same string serves as the bus name main takes and as the interface name in the
// PropertiesChanged signal, so one constant covers both.
const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kPath = QStringLiteral("/org/freedesktop/NetworkManager");

class FakeNetworkManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager")
    Q_PROPERTY(uint State READ state)

public:
    explicit FakeNetworkManager(uint state) : m_state(state) {}

    uint state() const { return m_state; }

    // Qt exports the property but does not send PropertiesChanged by itself, so the signal is
    // built by hand here. The value is stored first, so a client that reads State back on the
    // signal gets the new one.
    void setState(uint state) {
        m_state = state;
        auto changed = QDBusMessage::createSignal(kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                  "PropertiesChanged");
        // The signal's three arguments in order: the interface, the changed properties with their
        // values, and the names of properties changed without a value, here none.
        changed << kService << QVariantMap{{QStringLiteral("State"), QVariant::fromValue(state)}}
                << QStringList{};
        QDBusConnection::systemBus().send(changed);
        emit StateChanged(state);
    }

signals:
    void StateChanged(uint state);

private:
    uint m_state;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    FakeNetworkManager networkManager(argc > 1 ? QString::fromLocal8Bit(argv[1]).toUInt() : 70);
    auto bus = QDBusConnection::systemBus();
    // The object is registered before the name is taken, so whoever sees the name appear can
    // already read State.
    if (!bus.registerObject(kPath, &networkManager,
                            QDBusConnection::ExportAllProperties | QDBusConnection::ExportAllSignals) ||
        !bus.registerService(kService)) {
        std::fprintf(stderr, "cannot take NetworkManager's place on the bus\n");
        return 1;
    }
    std::printf("ready\n");
    // Output to a pipe is buffered in blocks, so without the flush a waiting parent would not see
    // the line.
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char chunk[256];
        const auto length = ::read(STDIN_FILENO, chunk, sizeof(chunk));
        // Zero is end of input and a negative length is a failed read; both end the program.
        if (length <= 0) {
            app.quit();
            return;
        }
        pending.append(chunk, length);
        // A read can end in the middle of a line or bring several. With "state 2" and then
        // "0\nsta" read, the state becomes 20 and "sta" waits for the next read.
        for (auto end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const auto words = pending.left(end).simplified().split(' ');
            pending.remove(0, end + 1);
            if (words.size() == 2 && words[0] == "state") {
                networkManager.setState(words[1].toUInt());
            }
        }
    });
    return app.exec();
}

#include "fake_network_manager.moc"
