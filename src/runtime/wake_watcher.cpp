#include "runtime/wake_watcher.h"

#include <QDBusConnection>

namespace quenvarel {
namespace {

const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");

} // namespace

WakeWatcher::WakeWatcher(QObject* parent) : QObject(parent) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        return;
    }
    // Only logind's own announcement counts: the bus tells apart the sender that owns its name from any
    // other client sending a signal of the same name.
    m_watching = bus.connect(kLogindService, kLogindPath, kLogindManager, QStringLiteral("PrepareForSleep"),
                             this, SLOT(prepareForSleep(bool)));
}

void WakeWatcher::prepareForSleep(bool sleeping) {
    if (!sleeping) {
        emit woke();
    }
}

} // namespace quenvarel
