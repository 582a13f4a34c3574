#pragma once

// Runs a coroutine to completion from a test, spinning the event loop meanwhile.

#include <QCoroTask>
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

} // namespace quenvarel::testing
