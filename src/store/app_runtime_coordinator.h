#pragma once

// Keeps the client in step with the server: one loop for the whole process that launches the store
// once and then refreshes the selected team's day while the store is ready, waiting as long as the
// server asks between fetches.

#include "records/today_records.h"
#include "runtime/boot_clock_wait.h"

#include <QObject>
#include <QPointer>
#include <chrono>
#include <memory>
#include <optional>

namespace quenvarel {

class AppStore;

class AppRuntimeCoordinator : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)

public:
    // `waiter` times the pauses between cycles; by default they run on the boot clock.
    explicit AppRuntimeCoordinator(std::unique_ptr<LoopWaiter> waiter = std::make_unique<BootClockWaiter>(),
                                   QObject* parent = nullptr);
    ~AppRuntimeCoordinator() override;

    // Starts the loop over `store` on the first call; later calls do nothing. Returns at once.
    void start(AppStore& store);
    bool isRunning() const { return m_isRunning; }

    // The pause after a cycle: 5 s without a day, otherwise the server's interval within 1…60 s.
    static std::chrono::milliseconds waitAfterCycle(const std::optional<TodayData>& today);

signals:
    void isRunningChanged();

private:
    // Holds the coordinator and the store weakly: the loop ends when either is gone.
    static QCoro::Task<> synchronizationLoop(QPointer<AppRuntimeCoordinator> coordinator,
                                             QPointer<AppStore> store);

    std::unique_ptr<LoopWaiter> m_waiter;
    std::optional<QCoro::Task<>> m_synchronizationTask;
    bool m_isRunning = false;
};

} // namespace quenvarel
