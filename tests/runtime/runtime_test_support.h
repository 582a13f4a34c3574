#pragma once

// Event-loop helpers for the runtime tests. Each spins the event loop until what it waits for happens;
// the watchdog only keeps a broken build from hanging the suite.

#include <QCoroTask>
#include <QDir>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <memory>

namespace quenvarel::testing {

inline constexpr std::chrono::milliseconds kWatchdog = std::chrono::seconds(5);

// The number of file descriptors this process holds open.
inline qsizetype openFileDescriptorCount() {
    return QDir(QStringLiteral("/proc/self/fd"))
        .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
        .size();
}

namespace detail {
struct TaskCompletion {
    bool finished = false;
    QPointer<QEventLoop> loop;
};

// Takes what it uses by value: it may outlive the test's stack when the watchdog gives up on it.
inline QCoro::Task<> recordCompletion(QCoro::Task<> task, std::shared_ptr<TaskCompletion> completion) {
    co_await std::move(task);
    completion->finished = true;
    if (completion->loop) {
        completion->loop->quit();
    }
}
} // namespace detail

// Whether `task` finishes before the watchdog fires.
inline bool finishesBeforeWatchdog(QCoro::Task<> task) {
    auto completion = std::make_shared<detail::TaskCompletion>();
    QEventLoop loop;
    completion->loop = &loop;
    auto recorder = detail::recordCompletion(std::move(task), completion);
    if (!completion->finished) {
        QTimer::singleShot(kWatchdog, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return completion->finished;
}

} // namespace quenvarel::testing
