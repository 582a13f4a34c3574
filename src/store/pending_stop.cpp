// The stop queued while offline: its expiry, and its replay after a successful refresh.

#include "store/app_store.h"

namespace quenvarel {
namespace {
constexpr qint64 kPendingStopMaximumAgeSeconds = 30 * 24 * 60 * 60;
} // namespace

QCoro::Task<bool> AppStore::replayPendingStop() {
    co_return false;
}

void AppStore::discardStalePendingStop(std::optional<QSet<QString>> validSlugs) {
    if (!m_pendingStop) {
        return;
    }
    const bool orphaned = validSlugs && !validSlugs->contains(m_pendingStop->teamSlug);
    const bool expired = m_pendingStop->queuedAt.addSecs(kPendingStopMaximumAgeSeconds) <= m_now();
    if (orphaned || expired) {
        forgetPendingStop();
    }
}

void AppStore::forgetPendingStop() {
    setPendingStop(std::nullopt);
    // Nobody waits for the file to go; the task runs to its end on its own.
    m_pendingStore.clear();
}

} // namespace quenvarel
