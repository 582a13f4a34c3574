#pragma once

// A stand-in for logind on a private system bus (tests/runtime/with-private-system-bus): a client of
// the bus on a connection of its own that can take logind's name and announce sleeps and wakes.

#include <QDBusConnection>
#include <QDBusMessage>

namespace quenvarel::testing {

inline const QString kLogindService = QStringLiteral("org.freedesktop.login1");
inline const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
inline const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");
inline const QString kMarkerPath = QStringLiteral("/org/quenvarel/Test");
inline const QString kMarkerInterface = QStringLiteral("org.quenvarel.Test");

// A client of the system bus on a connection of its own: logind once it owns logind's name, any other
// program otherwise.
class BusClient {
public:
    explicit BusClient(QString name)
        : m_name(std::move(name)), m_bus(QDBusConnection::connectToBus(QDBusConnection::SystemBus, m_name)) {}
    ~BusClient() { QDBusConnection::disconnectFromBus(m_name); }

    bool takeLogindsName() { return m_bus.registerService(kLogindService); }
    bool releaseLogindsName() { return m_bus.unregisterService(kLogindService); }

    // PrepareForSleep as logind sends it (at `path`), then a marker: the bus keeps one sender's messages
    // in order, so once the marker is in, the announcement has been dealt with.
    void prepareForSleep(bool sleeping, const QString& path = kLogindPath) {
        QDBusMessage announcement =
            QDBusMessage::createSignal(path, kLogindManager, QStringLiteral("PrepareForSleep"));
        announcement << sleeping;
        m_bus.send(announcement);
        m_bus.send(QDBusMessage::createSignal(kMarkerPath, kMarkerInterface, QStringLiteral("Marker")));
    }

private:
    QString m_name;
    QDBusConnection m_bus;
};

} // namespace quenvarel::testing
