// The computer's name as the store sends it with a sign-in, asked of a stand-in for hostnamed on a private
// system bus (these tests run inside tests/runtime/with-private-system-bus, by their own ctest entry):
// the pretty host name where one is set, else the host name, else "Linux".

#include "fake_reachability.h"
#include "run_task.h"
#include "store/app_store.h"

#include <QDBusConnection>
#include <QSysInfo>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <sched.h>
#include <unistd.h>

using namespace quenvarel;
using namespace quenvarel::testing;

namespace {

const QString kHostnamedService = QStringLiteral("org.freedesktop.hostname1");
const QString kHostnamedPath = QStringLiteral("/org/freedesktop/hostname1");
const QString kHostnamedConnection = QStringLiteral("fake-hostnamed");

// hostnamed's PrettyHostname, published over a connection of its own, so the store's question crosses
// the bus like any other.
class FakeHostnamed : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.hostname1")
    Q_PROPERTY(QString PrettyHostname READ prettyHostname)

public:
    explicit FakeHostnamed(QString prettyHostname)
        : m_prettyHostname(std::move(prettyHostname)),
          m_bus(QDBusConnection::connectToBus(QDBusConnection::SystemBus, kHostnamedConnection)) {}
    ~FakeHostnamed() override {
        m_bus.unregisterService(kHostnamedService);
        m_bus.unregisterObject(kHostnamedPath);
        QDBusConnection::disconnectFromBus(kHostnamedConnection);
    }

    bool start() {
        return m_bus.registerObject(kHostnamedPath, this, QDBusConnection::ExportAllProperties) &&
               m_bus.registerService(kHostnamedService);
    }

    QString prettyHostname() const { return m_prettyHostname; }

private:
    QString m_prettyHostname;
    QDBusConnection m_bus;
};

class DeviceLabel : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QUENVAREL_PRIVATE_SYSTEM_BUS")) {
            GTEST_SKIP() << "needs the private system bus of tests/runtime/with-private-system-bus";
        }
        StoreEnvironment environment;
        environment.network = std::make_unique<FakeReachability>();
        m_store =
            std::make_unique<AppStore>(QUrl(QStringLiteral("https://example.com/")), std::move(environment));
    }

    QString deviceLabel() { return runTask(m_store->deviceLabel()); }

private:
    std::unique_ptr<AppStore> m_store;
};

TEST_F(DeviceLabel, IsThePrettyHostNameWhereOneIsSetElseTheHostName) {
    const QString hostName = QSysInfo::machineHostName();
    ASSERT_FALSE(hostName.trimmed().isEmpty()) << "this machine has no host name to fall back on";

    const struct {
        const char* what;
        std::optional<QString> prettyHostname; // absent: no hostnamed on the bus
        QString label;
    } cases[] = {
        {"a pretty host name", QStringLiteral("Ada’s Laptop"), QStringLiteral("Ada’s Laptop")},
        {"a pretty host name in white space", QStringLiteral(" Ada’s Laptop\n"),
         QStringLiteral("Ada’s Laptop")},
        {"an empty pretty host name", QString(), hostName},
        {"a blank pretty host name", QStringLiteral(" \t\n"), hostName},
        {"no hostnamed on the bus", std::nullopt, hostName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<FakeHostnamed> hostnamed;
        if (c.prettyHostname) {
            hostnamed.emplace(*c.prettyHostname);
            ASSERT_TRUE(hostnamed->start()) << "cannot take hostnamed's place on the bus";
        }
        EXPECT_EQ(deviceLabel(), c.label);
    }
}

TEST_F(DeviceLabel, IsLinuxOnAMachineWithoutAName) {
    // The host name is emptied in a UTS namespace of this thread's own, which it leaves afterwards.
    const int ownNamespace = ::open("/proc/thread-self/ns/uts", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(ownNamespace, 0);
    if (::unshare(CLONE_NEWUTS) != 0) {
        ::close(ownNamespace);
        GTEST_SKIP() << "cannot make a UTS namespace here (needs CAP_SYS_ADMIN)";
    }
    const bool emptied = ::sethostname("", 0) == 0;
    const QString label = emptied ? deviceLabel() : QString();
    const bool returned = ::setns(ownNamespace, CLONE_NEWUTS) == 0;
    ::close(ownNamespace);
    ASSERT_TRUE(returned) << "this thread stays in the namespace without a host name";
    ASSERT_TRUE(emptied);
    EXPECT_EQ(label, "Linux");
}

} // namespace

#include "device_label_test.moc"
