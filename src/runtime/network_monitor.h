#pragma once

#include "runtime/reachability.h"

#include <QNetworkInformation>
#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace quenvarel {

class NetworkPathReading;
class RouteChangeSubscription;

enum class NetworkPathSource {
    none,           // nothing to follow: the monitor stays online
    networkManager, // NetworkManager's connectivity, through QNetworkInformation
    routeNetlink,   // the kernel's links and routes of this network namespace
};

// Whether the machine has a usable network path, followed for the life of the object. Construct it on
// the main thread; updates are applied there, from the event loop. Starts online and stays so until the
// first reading of the path arrives; the routing tables are read without ever waiting for the kernel.
class NetworkMonitor final : public Reachability {
    Q_OBJECT

public:
    // Opens the socket one reading of the routing tables asks over; -1 when it cannot.
    using OpenRoutingSocket = std::function<int()>;

    // NetworkManager where it runs; otherwise the kernel's routing tables.
    explicit NetworkMonitor(QObject* parent = nullptr);
    // Follows `source` only. The system bus is not tied to a network namespace, so a monitor of a
    // namespace of its own names the routing tables.
    explicit NetworkMonitor(NetworkPathSource source, QObject* parent = nullptr);
    // Follows the routing tables, asking each reading over a socket from `openRoutingSocket` rather than
    // the kernel's own: a test answers in the kernel's place. Changes are still the kernel's.
    explicit NetworkMonitor(OpenRoutingSocket openRoutingSocket, QObject* parent = nullptr);
    // Stops following: no update reaches this object afterwards.
    ~NetworkMonitor() override;

    NetworkPathSource source() const { return m_source; }

private:
    bool followNetworkManager();
    bool followRoutingTables();
    void routingTablesChanged();
    // `attempt` counts the readings in a row cut short by a change while the kernel answered.
    void readRoutingTables(int attempt);
    void continueReading();
    void endReading();

    NetworkPathSource m_source = NetworkPathSource::none;
    QMetaObject::Connection m_networkManagerUpdates;
    std::unique_ptr<RouteChangeSubscription> m_routeChanges;
    std::unique_ptr<QSocketNotifier> m_routeChangeNotifier;
    OpenRoutingSocket m_openRoutingSocket;
    std::unique_ptr<NetworkPathReading> m_reading;
    QSocketNotifier m_readingNotifier{QSocketNotifier::Read};
    int m_readingAttempt = 0;
};

// NetworkManager's reachability as a usable path: site or global connectivity. Unknown counts as usable,
// as the client assumes it is online until told otherwise.
bool isUsablePath(QNetworkInformation::Reachability reachability);

} // namespace quenvarel
