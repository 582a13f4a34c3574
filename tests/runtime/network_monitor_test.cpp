// The network monitor against the real kernel: which source it follows here, its socket's lifetime, and
// (inside tests/runtime/in-veth-namespaces) the routing tables of a namespace changing under it.

#include "runtime/network_monitor.h"
#include "runtime_test_support.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QEventLoop>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTimer>
#include <gtest/gtest.h>

using namespace quenvarel;
using namespace quenvarel::testing;

namespace {

bool networkManagerRuns() {
    const auto bus = QDBusConnection::systemBus();
    return bus.isConnected() &&
           bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.NetworkManager"));
}

QString ipCommand() {
    const QString fromScript = qEnvironmentVariable("QUENVAREL_IP");
    if (!fromScript.isEmpty()) {
        return fromScript;
    }
    return QStandardPaths::findExecutable(QStringLiteral("ip"), {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
}

struct CommandResult {
    int exitCode = -1;
    QString output;
};

CommandResult runIp(const QStringList& arguments) {
    QProcess ip;
    ip.setProcessChannelMode(QProcess::MergedChannels);
    ip.start(ipCommand(), arguments);
    if (!ip.waitForFinished(int(kWatchdog.count())) || ip.exitStatus() != QProcess::NormalExit) {
        return {};
    }
    return {ip.exitCode(), QString::fromLocal8Bit(ip.readAll())};
}

// A default route whose link has carrier, as `ip` reports it.
bool hasDefaultRouteWithCarrier() {
    for (const auto& family : {QStringLiteral("-4"), QStringLiteral("-6")}) {
        const auto routes = runIp({family, "route", "show", "default"});
        if (routes.exitCode == 0 && routes.output.contains(u"default") &&
            !routes.output.contains(u"linkdown")) {
            return true;
        }
    }
    return false;
}

// Spins the event loop until the monitor reports `online`, or the watchdog fires.
bool becomes(const Reachability& reachability, bool online) {
    if (reachability.isOnline() != online) {
        QEventLoop loop;
        QObject::connect(&reachability, &Reachability::isOnlineChanged, &loop, [&](bool isOnline) {
            if (isOnline == online) {
                loop.quit();
            }
        });
        QTimer::singleShot(kWatchdog, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return reachability.isOnline() == online;
}

} // namespace

TEST(NetworkMonitor, FollowsTheRoutingTablesWhereNetworkManagerDoesNotRun) {
    if (networkManagerRuns()) {
        GTEST_SKIP() << "NetworkManager runs on this machine, so the monitor follows it instead";
    }
    NetworkMonitor monitor;
    EXPECT_EQ(monitor.source(), NetworkPathSource::routeNetlink);
    if (!hasDefaultRouteWithCarrier()) {
        GTEST_SKIP() << "this machine has no default route to be online by";
    }
    EXPECT_TRUE(monitor.isOnline());
}

TEST(NetworkMonitor, ClosesItsRoutingSocketWhenDestroyed) {
    const auto openBefore = openFileDescriptorCount();
    {
        NetworkMonitor monitor(NetworkPathSource::routeNetlink);
        ASSERT_EQ(monitor.source(), NetworkPathSource::routeNetlink);
        EXPECT_EQ(openFileDescriptorCount(), openBefore + 1);
    }
    EXPECT_EQ(openFileDescriptorCount(), openBefore);
}

// Runs only inside tests/runtime/in-veth-namespaces (its own ctest entry): this process sits in one
// namespace of a pair joined by a veth link, which is up and addressed but has no default route yet.
TEST(NetworkMonitorInVethNamespaces, FollowsCarrierAndDefaultRoutesAsTheyChange) {
    const QString link = qEnvironmentVariable("QUENVAREL_VETH_LINK");
    const QString gateway = qEnvironmentVariable("QUENVAREL_VETH_GATEWAY");
    const QString peerNamespace = qEnvironmentVariable("QUENVAREL_VETH_PEER_NAMESPACE");
    const QString peerLink = qEnvironmentVariable("QUENVAREL_VETH_PEER_LINK");
    if (link.isEmpty() || gateway.isEmpty() || peerNamespace.isEmpty() || peerLink.isEmpty()) {
        GTEST_SKIP() << "needs the namespaces of tests/runtime/in-veth-namespaces";
    }

    NetworkMonitor monitor(NetworkPathSource::routeNetlink);
    EXPECT_FALSE(monitor.isOnline()) << "read at construction: the link has carrier but no default route";
    QSignalSpy changes(&monitor, &Reachability::isOnlineChanged);

    // Each step flips the state once; the monitor hears of it from the kernel, unprompted.
    const struct {
        const char* name;
        QList<QStringList> commands;
        bool online;
    } steps[] = {
        {"IPv4 default route added", {{"route", "add", "default", "via", gateway}}, true},
        {"peer set down: carrier lost, the route stays",
         {{"-n", peerNamespace, "link", "set", peerLink, "down"}},
         false},
        {"peer up again: carrier back", {{"-n", peerNamespace, "link", "set", peerLink, "up"}}, true},
        {"IPv4 default route removed", {{"route", "del", "default"}}, false},
        {"IPv6 default route only", {{"-6", "route", "add", "default", "dev", link}}, true},
        {"link set down, taking its routes", {{"link", "set", link, "down"}}, false},
        {"link up with a new default route",
         {{"link", "set", link, "up"}, {"route", "add", "default", "via", gateway}},
         true},
    };
    for (const auto& step : steps) {
        for (const auto& command : step.commands) {
            const auto result = runIp(command);
            ASSERT_EQ(result.exitCode, 0) << step.name << ": ip " << command.join(u' ').toStdString() << "\n"
                                          << result.output.toStdString();
        }
        EXPECT_TRUE(becomes(monitor, step.online)) << step.name;
    }
    EXPECT_EQ(changes.count(), std::size(steps)) << "a notification for each change, none for equal readings";
}

// Runs only inside tests/runtime/with-private-system-bus (its own ctest entry), where a fake
// NetworkManager can take the bus name the real one owns.
TEST(NetworkMonitorWithNetworkManager, FollowsNetworkManagerWhereItRuns) {
    if (qEnvironmentVariableIsEmpty("QUENVAREL_PRIVATE_SYSTEM_BUS")) {
        GTEST_SKIP() << "needs the private system bus of tests/runtime/with-private-system-bus";
    }
    {
        NetworkMonitor monitor;
        EXPECT_EQ(monitor.source(), NetworkPathSource::routeNetlink) << "a system bus without NetworkManager";
    }

    // NetworkManager's states: 20 disconnected, 50 local only, 60 site, 70 global, 0 unknown.
    QProcess networkManager;
    networkManager.start(QStringLiteral(QUENVAREL_FAKE_NETWORK_MANAGER_PATH), {QStringLiteral("20")});
    ASSERT_TRUE(networkManager.waitForReadyRead(int(kWatchdog.count())))
        << networkManager.readAllStandardError().toStdString();
    ASSERT_EQ(networkManager.readLine().trimmed(), "ready");

    NetworkMonitor monitor;
    ASSERT_EQ(monitor.source(), NetworkPathSource::networkManager);
    EXPECT_FALSE(monitor.isOnline()) << "NetworkManager's state read at construction";
    QSignalSpy changes(&monitor, &Reachability::isOnlineChanged);

    const struct {
        unsigned state;
        bool online;
    } steps[] = {{70, true}, {50, false}, {60, true}, {20, false}, {0, true}};
    for (const auto& step : steps) {
        networkManager.write(QByteArray("state ") + QByteArray::number(step.state) + '\n');
        EXPECT_TRUE(becomes(monitor, step.online)) << "state " << step.state;
    }
    EXPECT_EQ(changes.count(), std::size(steps));

    networkManager.closeWriteChannel();
    EXPECT_TRUE(networkManager.waitForFinished(int(kWatchdog.count())));
}
