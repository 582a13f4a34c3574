// The network monitor: its readings of the routing tables against a stand-in for the kernel that answers
// when the test says (or never), and against the real kernel: which source it follows here, its sockets'
// lifetime, and (inside tests/runtime/in-veth-namespaces) the routing tables of a namespace changing
// under it.

#include "netlink_datagrams.h"
#include "run_task.h"
#include "runtime/network_monitor.h"
#include "runtime_test_support.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QEventLoop>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTimer>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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

bool isReadable(int fd) {
    pollfd wait{.fd = fd, .events = POLLIN, .revents = 0};
    return ::poll(&wait, 1, 0) > 0;
}

// Answers the monitor's readings in the kernel's place, when the test says so or never. Each reading
// asks over one end of a socket pair that keeps datagram boundaries; the test reads its questions from
// the other end and writes the answers there.
class StandInKernel {
public:
    StandInKernel() = default;
    StandInKernel(const StandInKernel&) = delete;
    StandInKernel& operator=(const StandInKernel&) = delete;
    ~StandInKernel() {
        for (const int fd : m_ends) {
            ::close(fd);
        }
    }

    NetworkMonitor::OpenRoutingSocket opener() {
        return [this] {
            int pair[2];
            if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
                return -1;
            }
            m_ends.append(pair[1]);
            return pair[0];
        };
    }

    // How many readings have opened a socket so far.
    qsizetype readings() const { return m_ends.size(); }

    // The message type of the next question of `reading`, a dump request; absent when the reading closed
    // its socket instead (or never asked: the watchdog of spinUntil).
    std::optional<unsigned> nextQuestion(qsizetype reading) {
        const int fd = m_ends.at(reading);
        if (!spinUntil([fd] { return isReadable(fd); })) {
            return std::nullopt;
        }
        char bytes[256];
        const auto received = ::recv(fd, bytes, sizeof(bytes), MSG_DONTWAIT);
        nlmsghdr header{};
        if (received < static_cast<ssize_t>(sizeof(header))) {
            return std::nullopt;
        }
        std::memcpy(&header, bytes, sizeof(header));
        EXPECT_EQ(header.nlmsg_flags, NLM_F_REQUEST | NLM_F_DUMP);
        return header.nlmsg_type;
    }

    void answer(qsizetype reading, const Datagram& datagram) {
        const auto bytes = datagram.bytes();
        ASSERT_EQ(::send(m_ends.at(reading), bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }

    // The kernel's side goes away in the middle of a reading.
    void hangUp(qsizetype reading) { ::shutdown(m_ends.at(reading), SHUT_WR); }

    // Whether `reading` closes its socket, spinning the event loop until it does.
    bool ends(qsizetype reading) {
        const int fd = m_ends.at(reading);
        char byte;
        return spinUntil([fd] { return isReadable(fd); }) &&
               ::recv(fd, &byte, sizeof(byte), MSG_DONTWAIT | MSG_PEEK) == 0;
    }

private:
    QList<int> m_ends;
};

constexpr unsigned kLoopbackFlags = IFF_LOOPBACK | IFF_UP | IFF_LOWER_UP | IFF_RUNNING;
constexpr unsigned kCarrierFlags = IFF_UP | IFF_LOWER_UP | IFF_RUNNING;

} // namespace

TEST(NetworkMonitorReading, StaysOnlineWhileTheFirstReadingWaitsForTheKernel) {
    StandInKernel kernel;
    // Returns although the kernel has not answered, and may never.
    NetworkMonitor monitor(kernel.opener());
    ASSERT_EQ(monitor.source(), NetworkPathSource::routeNetlink);
    EXPECT_TRUE(monitor.isOnline()) << "online until the first reading";
    QSignalSpy changes(&monitor, &Reachability::isOnlineChanged);
    ASSERT_EQ(kernel.readings(), 1);
    EXPECT_EQ(kernel.nextQuestion(0), RTM_GETLINK);
    QCoreApplication::processEvents();
    EXPECT_TRUE(monitor.isOnline()) << "a question without an answer is no reading";

    // The links in two parts, the event loop turning in between.
    kernel.answer(0, Datagram().link(1, kLoopbackFlags));
    QCoreApplication::processEvents();
    kernel.answer(0, Datagram().link(2, kCarrierFlags).done());
    EXPECT_EQ(kernel.nextQuestion(0), RTM_GETROUTE);
    EXPECT_TRUE(monitor.isOnline());

    kernel.answer(
        0, Datagram().route({.prefixLength = 24, .attributes = attribute(RTA_OIF, bytesOf(2))}).done());
    EXPECT_TRUE(becomes(monitor, false)) << "the first reading: no default route";
    EXPECT_TRUE(kernel.ends(0)) << "a reading closes its socket once answered";
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(kernel.readings(), 1);
}

TEST(NetworkMonitorReading, EndsWithTheTablesOrKeepsTheStateItHad) {
    const Datagram links = Datagram().link(1, kLoopbackFlags).link(2, kCarrierFlags).done();
    const Datagram noDefaultRoute =
        Datagram().route({.prefixLength = 24, .attributes = attribute(RTA_OIF, bytesOf(2))}).done();
    const Datagram cutByAChange = Datagram().message(RTM_NEWLINK, {}, NLM_F_MULTI | NLM_F_DUMP_INTR);
    struct Exchange {
        unsigned question;
        QList<Datagram> answer;
        bool hangUp = false;
    };
    const struct {
        const char* name;
        QList<QList<Exchange>> readings;
        bool online;
    } cases[] = {
        {"a complete dump without a default route",
         {{{RTM_GETLINK, {links}}, {RTM_GETROUTE, {noDefaultRoute}}}},
         false},
        {"an error answer", {{{RTM_GETLINK, {Datagram().error(-EPERM)}}}}, true},
        {"the kernel's side gone in the middle of the links",
         {{{RTM_GETLINK, {Datagram().link(2, kCarrierFlags)}, true}}},
         true},
        {"a dump cut by a change, asked again on a fresh socket",
         {{{RTM_GETLINK, {cutByAChange}}}, {{RTM_GETLINK, {links}}, {RTM_GETROUTE, {noDefaultRoute}}}},
         false},
        {"cut three times in a row: left to the next change",
         {{{RTM_GETLINK, {cutByAChange}}},
          {{RTM_GETLINK, {links}}, {RTM_GETROUTE, {cutByAChange}}},
          {{RTM_GETLINK, {cutByAChange}}}},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandInKernel kernel;
        NetworkMonitor monitor(kernel.opener());
        for (qsizetype reading = 0; reading < c.readings.size(); ++reading) {
            ASSERT_GT(kernel.readings(), reading) << "reading " << reading << " never started";
            for (const Exchange& exchange : c.readings[reading]) {
                ASSERT_EQ(kernel.nextQuestion(reading), exchange.question) << "reading " << reading;
                for (const Datagram& datagram : exchange.answer) {
                    kernel.answer(reading, datagram);
                }
                if (exchange.hangUp) {
                    kernel.hangUp(reading);
                }
            }
            ASSERT_TRUE(kernel.ends(reading)) << "reading " << reading;
        }
        EXPECT_EQ(kernel.readings(), c.readings.size()) << "readings started";
        EXPECT_EQ(monitor.isOnline(), c.online);
    }
}

TEST(NetworkMonitor, FollowsTheRoutingTablesWhereNetworkManagerDoesNotRun) {
    if (networkManagerRuns()) {
        GTEST_SKIP() << "NetworkManager runs on this machine, so the monitor follows it instead";
    }
    NetworkMonitor monitor;
    EXPECT_EQ(monitor.source(), NetworkPathSource::routeNetlink);
    if (!hasDefaultRouteWithCarrier()) {
        GTEST_SKIP() << "this machine has no default route to be online by";
    }
    // The first reading is over once its socket has closed.
    const auto openWhileReading = openFileDescriptorCount();
    ASSERT_TRUE(spinUntil([&] { return openFileDescriptorCount() < openWhileReading; }));
    EXPECT_TRUE(monitor.isOnline());
}

TEST(NetworkMonitor, ClosesItsRoutingSocketsWhenDestroyed) {
    const auto openBefore = openFileDescriptorCount();
    for (const bool readingAnswered : {false, true}) {
        SCOPED_TRACE(readingAnswered ? "after the first reading" : "during the first reading");
        {
            NetworkMonitor monitor(NetworkPathSource::routeNetlink);
            ASSERT_EQ(monitor.source(), NetworkPathSource::routeNetlink);
            EXPECT_EQ(openFileDescriptorCount(), openBefore + 2) << "the change subscription and the reading";
            if (readingAnswered) {
                ASSERT_TRUE(spinUntil([&] { return openFileDescriptorCount() == openBefore + 1; }));
            }
        }
        EXPECT_EQ(openFileDescriptorCount(), openBefore);
    }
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
    EXPECT_TRUE(monitor.isOnline())
        << "online until the first reading, which never happens in the constructor";
    EXPECT_TRUE(becomes(monitor, false)) << "the first reading: the link has carrier but no default route";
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
