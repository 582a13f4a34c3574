#pragma once

// Runs a coroutine to completion from a test, spinning the event loop meanwhile.

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <functional>
#include <optional>

namespace quenvarel::testing {

namespace detail {
// QCoro::waitFor needs a default-constructible result; an optional always is.
template <class T>
QCoro::Task<std::optional<T>> optionalResult(QCoro::Task<T> task) {
    co_return co_await std::move(task);
}
} // namespace detail

template <class T>
T runTask(QCoro::Task<T> task) {
    return *QCoro::waitFor(detail::optionalResult(std::move(task)));
}

inline void runTask(QCoro::Task<> task) {
    QCoro::waitFor(std::move(task));
}

// Spins the event loop until `done` holds; false when it still does not after `watchdog` milliseconds
// (a guard against hanging, not a measure of speed).
inline bool spinUntil(const std::function<bool()>& done, int watchdog = 20'000) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > watchdog) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        // What deleteLater() left, as the application's event loop would delete it; processEvents() alone
        // never does outside a running loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

} // namespace quenvarel::testing
