#include "store/app_runtime_coordinator.h"

#include "store/app_store.h"
#include "store/search_text.h"

#include <algorithm>

namespace quenvarel {

using namespace std::chrono_literals;

AppRuntimeCoordinator::AppRuntimeCoordinator(std::unique_ptr<LoopWaiter> waiter, QObject* parent)
    : QObject(parent), m_waiter(std::move(waiter)) {}

AppRuntimeCoordinator::~AppRuntimeCoordinator() = default;

void AppRuntimeCoordinator::start(AppStore& store) {
    if (m_synchronizationTask) {
        return;
    }
    m_isRunning = true;
    emit isRunningChanged();
    m_synchronizationTask.emplace(synchronizationLoop(this, &store));
}

std::chrono::milliseconds AppRuntimeCoordinator::waitAfterCycle(const std::optional<TodayData>& today) {
    if (!today) {
        return 5s;
    }
    return std::chrono::seconds(std::clamp<qint64>(today->synchronizationIntervalSeconds, 1, 60));
}

QCoro::Task<> AppRuntimeCoordinator::synchronizationLoop(QPointer<AppRuntimeCoordinator> coordinator,
                                                         QPointer<AppStore> store) {
    if (!store) {
        co_return;
    }
    if (store->phase() == Phase::launching) {
        co_await store->launch();
    }
    while (coordinator && store) {
        if (store->phase() == Phase::ready) {
            co_await store->refreshToday(searchQueryToSend(store->searchQuery()),
                                         {.reportsErrors = false, .replaysPendingStop = true});
            if (!coordinator || !store) {
                co_return;
            }
        }
        // The interval is read after the fetch, so a new one applies to the very next wait.
        co_await coordinator->m_waiter->wait(waitAfterCycle(store->today()));
        if (!coordinator || !store) {
            co_return;
        }
        // A server error left no day to show: the progress screen would stay until the network or the
        // machine's sleep changed. After each wait the day is asked for again instead, quietly, as the
        // loop asks while ready (the failure that stalled it has been said once).
        if (store->phase() == Phase::loading && store->isStalledWithoutDay()) {
            co_await store->refreshToday(std::nullopt, {.reportsErrors = false, .replaysPendingStop = true});
        }
    }
}

} // namespace quenvarel
