#include "runtime/network_monitor.h"

#include "runtime/network_path.h"
#include "runtime/route_netlink.h"

#include <QSocketNotifier>

namespace quenvarel {
namespace {

// Qt's other Linux backend (glib) loads without NetworkManager but never reports a change.
constexpr QStringView kNetworkManagerBackend = u"networkmanager";

} // namespace

bool isUsablePath(QNetworkInformation::Reachability reachability) {
    switch (reachability) {
    case QNetworkInformation::Reachability::Unknown:
    case QNetworkInformation::Reachability::Site:
    case QNetworkInformation::Reachability::Online:
        return true;
    case QNetworkInformation::Reachability::Disconnected:
    case QNetworkInformation::Reachability::Local:
        return false;
    }
    return true;
}

NetworkMonitor::NetworkMonitor(QObject* parent) : Reachability(parent) {
    if (!followNetworkManager()) {
        followRoutingTables();
    }
}

NetworkMonitor::NetworkMonitor(NetworkPathSource source, QObject* parent) : Reachability(parent) {
    switch (source) {
    case NetworkPathSource::networkManager:
        followNetworkManager();
        break;
    case NetworkPathSource::routeNetlink:
        followRoutingTables();
        break;
    case NetworkPathSource::none:
        break;
    }
}

NetworkMonitor::~NetworkMonitor() {
    QObject::disconnect(m_networkManagerUpdates);
    m_routeChangeNotifier.reset(); // before its socket closes
    m_routeChanges.reset();
}

bool NetworkMonitor::followNetworkManager() {
    // The backend loads only while NetworkManager owns its name on the system bus. Loading is
    // process-wide: a monitor made later shares the same backend.
    if (!QNetworkInformation::loadBackendByName(kNetworkManagerBackend)) {
        return false;
    }
    const QNetworkInformation* information = QNetworkInformation::instance();
    if (!information ||
        information->backendName().compare(kNetworkManagerBackend, Qt::CaseInsensitive) != 0) {
        return false;
    }
    m_source = NetworkPathSource::networkManager;
    // With `this` as context an update from another thread is queued to this object's thread.
    m_networkManagerUpdates = connect(
        information, &QNetworkInformation::reachabilityChanged, this,
        [this](QNetworkInformation::Reachability reachability) { setOnline(isUsablePath(reachability)); });
    setOnline(isUsablePath(information->reachability()));
    return true;
}

bool NetworkMonitor::followRoutingTables() {
    // Subscribe before the first reading, so a change in between is announced rather than missed.
    auto subscription = std::make_unique<RouteChangeSubscription>();
    if (!subscription->isOpen()) {
        return false;
    }
    m_routeChanges = std::move(subscription);
    m_routeChangeNotifier =
        std::make_unique<QSocketNotifier>(m_routeChanges->fileDescriptor(), QSocketNotifier::Read);
    connect(m_routeChangeNotifier.get(), &QSocketNotifier::activated, this,
            &NetworkMonitor::routingTablesChanged);
    m_source = NetworkPathSource::routeNetlink;
    readRoutingTables();
    return true;
}

void NetworkMonitor::routingTablesChanged() {
    // One reading for the whole batch of notifications that waits.
    m_routeChanges->discardPending();
    readRoutingTables();
}

void NetworkMonitor::readRoutingTables() {
    // A failed reading keeps the last state; the next change reads again.
    if (const auto facts = readNetworkPathFacts()) {
        setOnline(hasUsablePath(*facts));
    }
}

} // namespace quenvarel
