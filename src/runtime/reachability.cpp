/*
 * Keeps the online flag and announces only real changes.
 */
#include "runtime/reachability.h"

#include <QThread>

namespace quenvarel {

Reachability::Reachability(QObject* parent) : QObject(parent) {}

Reachability::~Reachability() = default;

void Reachability::setOnline(bool online) {
    Q_ASSERT(QThread::currentThread() == thread());
    if (online == m_isOnline) {
        return;
    }
    // Stored before the signal, so slots calling isOnline() see the new value.
    m_isOnline = online;
    emit isOnlineChanged(online);
}

} // namespace quenvarel
