#pragma once

#include "runtime/reachability.h"

#include <QNetworkInformation>
#include <memory>

class QSocketNotifier;

namespace quenvarel {

class RouteChangeSubscription;

enum class NetworkPathSource {
    none,           // nothing to follow: the monitor stays online
    networkManager, // NetworkManager's connectivity, through QNetworkInformation
    routeNetlink,   // the kernel's links and routes of this network namespace
};

// Whether the machine has a usable network path, followed for the life of the object. Construct it on
// the main thread; updates are applied there. Starts online and reads the current path at once.
class NetworkMonitor final : public Reachability {
    Q_OBJECT

public:
    // NetworkManager where it runs; otherwise the kernel's routing tables.
    explicit NetworkMonitor(QObject* parent = nullptr);
    // Follows `source` only. The system bus is not tied to a network namespace, so a monitor of a
    // namespace of its own names the routing tables.
    explicit NetworkMonitor(NetworkPathSource source, QObject* parent = nullptr);
    // Stops following: no update reaches this object afterwards.
    ~NetworkMonitor() override;

    NetworkPathSource source() const { return m_source; }

private:
    bool followNetworkManager();
    bool followRoutingTables();
    void readRoutingTables();
    void routingTablesChanged();

    NetworkPathSource m_source = NetworkPathSource::none;
    QMetaObject::Connection m_networkManagerUpdates;
    std::unique_ptr<RouteChangeSubscription> m_routeChanges;
    std::unique_ptr<QSocketNotifier> m_routeChangeNotifier;
};

// NetworkManager's reachability as a usable path: site or global connectivity. Unknown counts as usable,
// as the client assumes it is online until told otherwise.
bool isUsablePath(QNetworkInformation::Reachability reachability);

} // namespace quenvarel
