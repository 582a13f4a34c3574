#include "runtime/network_monitor.h"

#include "runtime/network_path.h"
#include "runtime/route_netlink.h"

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

NetworkMonitor::NetworkMonitor(QObject* parent)
    : Reachability(parent), m_openRoutingSocket(&openRouteDumpSocket) {
    if (!followNetworkManager()) {
        followRoutingTables();
    }
}

NetworkMonitor::NetworkMonitor(NetworkPathSource source, QObject* parent)
    : Reachability(parent), m_openRoutingSocket(&openRouteDumpSocket) {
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

NetworkMonitor::NetworkMonitor(OpenRoutingSocket openRoutingSocket, QObject* parent)
    : Reachability(parent), m_openRoutingSocket(std::move(openRoutingSocket)) {
    followRoutingTables();
}

NetworkMonitor::~NetworkMonitor() {
    QObject::disconnect(m_networkManagerUpdates);
    endReading();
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
    connect(&m_readingNotifier, &QSocketNotifier::activated, this, &NetworkMonitor::continueReading);
    m_source = NetworkPathSource::routeNetlink;
    readRoutingTables(1);
    return true;
}

void NetworkMonitor::routingTablesChanged() {
    // One reading for the whole batch of notifications that waits. A reading still under way may have
    // missed the change: the new one takes its place.
    m_routeChanges->discardPending();
    readRoutingTables(1);
}

void NetworkMonitor::readRoutingTables(int attempt) {
    endReading();
    auto reading = std::make_unique<NetworkPathReading>(m_openRoutingSocket());
    // A reading that cannot start keeps the last state; the next change reads again.
    if (!reading->start()) {
        return;
    }
    // The answer is taken from the event loop as it arrives; until then the state stays as it is.
    m_reading = std::move(reading);
    m_readingAttempt = attempt;
    m_readingNotifier.setSocket(m_reading->fileDescriptor());
    m_readingNotifier.setEnabled(true);
}

void NetworkMonitor::continueReading() {
    // A dump cut by a change is read again; that change is also announced, so a later reading follows.
    constexpr int kAttempts = 3;
    if (!m_reading) {
        return;
    }
    switch (m_reading->receive()) {
    case NetlinkBatch::incomplete:
        return;
    case NetlinkBatch::complete: {
        const bool online = hasUsablePath(m_reading->facts());
        endReading();
        setOnline(online);
        return;
    }
    case NetlinkBatch::interrupted:
        if (m_readingAttempt < kAttempts) {
            readRoutingTables(m_readingAttempt + 1);
        } else {
            endReading();
        }
        return;
    case NetlinkBatch::failed:
        endReading(); // keeps the last state; the next change reads again
        return;
    }
}

void NetworkMonitor::endReading() {
    m_readingNotifier.setEnabled(false); // before the socket closes
    m_reading.reset();
}

} // namespace quenvarel
