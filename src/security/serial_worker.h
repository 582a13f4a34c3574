#pragma once

// Blocking work (secret-store round trips, file I/O, cipher passes) queued on a thread of its own and
// awaited by a main-thread coroutine, which keeps running its event loop meanwhile.

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QRunnable>
#include <QThreadPool>
#include <type_traits>
#include <utility>

namespace quenvarel {

// Runs jobs one at a time, in the order they were queued, on one worker thread (started on demand and
// retired after a while idle). Destruction waits for every queued job.
class SerialWorker {
public:
    SerialWorker() { m_pool.setMaxThreadCount(1); }
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    // Queues `work` (moved to the worker with everything it captured) and returns the future of its
    // result.
    template <class Work, class Result = std::invoke_result_t<Work&>>
    QFuture<Result> run(Work work) {
        auto* job = new Job<Work, Result>(std::move(work));
        QFuture<Result> future = job->future();
        m_pool.start(job); // the pool owns and deletes the job
        return future;
    }

private:
    template <class Work, class Result>
    class Job final : public QRunnable {
    public:
        explicit Job(Work work) : m_work(std::move(work)) {}
        QFuture<Result> future() { return m_promise.future(); }

        void run() override {
            m_promise.start();
            if constexpr (std::is_void_v<Result>) {
                m_work();
            } else {
                m_promise.addResult(m_work());
            }
            m_promise.finish();
        }

    private:
        Work m_work;
        QPromise<Result> m_promise;
    };

    QThreadPool m_pool;
};

// Awaits a worker's result without blocking the awaiting thread; the result is moved out, not copied.
// A coroutine over the future alone: it never depends on the object that queued the job.
template <class Result>
QCoro::Task<Result> awaitResult(QFuture<Result> future) {
    co_await QFuture<void>(future);
    co_return future.takeResult();
}

inline QCoro::Task<> awaitResult(QFuture<void> future) {
    co_await future;
}

} // namespace quenvarel
