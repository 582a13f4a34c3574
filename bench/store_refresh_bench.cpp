// One refresh cycle of the store (fetch over loopback, decode, apply, and the encrypted cache save when
// the day changed) for snapshots of about 100 KB, 1 MB and 10 MB, with the same day at every fetch
// (changed 0: nothing is written) and with a day that changes at every fetch (changed 1: each cycle
// saves). The time reported is the CPU time of the main thread, the thread that draws the windows: what
// a cycle costs the user interface. The wall time per cycle is a counter beside it.
//
// Needs a Secret Service for the cache key:
//   scripts/with-test-session build/bench/bench/store_refresh_bench

#include "security/secret_items.h"
#include "snapshot_generator.h"
#include "snapshot_server.h"
#include "store/app_store.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <ctime>

using namespace quenvarel;
using quenvarel::bench::SnapshotServer;

namespace {

double mainThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

template <class T>
QCoro::Task<> completion(QCoro::Task<T> task) {
    co_await std::move(task);
}

void BM_RefreshCycle(benchmark::State& state) {
    const QByteArray& today = bench::todaySnapshotJson(int(state.range(0)));
    const bool changes = state.range(1) != 0;
    // The other day differs in its total alone.
    QByteArray otherDay = today;
    otherDay.replace("\"daily_total_seconds\":6300", "\"daily_total_seconds\":6301");
    if (changes && otherDay == today) {
        state.SkipWithError("the snapshot has no daily total to change");
        return;
    }
    SnapshotServer server(today, 0, changes ? otherDay : QByteArray());
    if (storeKeychainData("benchmark-token", QStringLiteral("access-token"))) {
        state.SkipWithError("no Secret Service: run under scripts/with-test-session");
        return;
    }
    AppStore store(server.baseUrl());
    QCoro::waitFor(store.launch());
    if (store.phase() != Phase::ready || !store.today()) {
        state.SkipWithError("the store did not get ready");
        return;
    }

    double wallSeconds = 0;
    for (auto _ : state) {
        QElapsedTimer wall;
        wall.start();
        const double before = mainThreadCpuSeconds();
        QCoro::waitFor(completion(
            store.refreshToday(std::nullopt, {.reportsErrors = false, .replaysPendingStop = false})));
        state.SetIterationTime(mainThreadCpuSeconds() - before);
        wallSeconds += double(wall.nsecsElapsed()) / 1e9;
    }
    state.counters["MB"] = double(today.size()) / 1e6;
    state.counters["wall_ms"] = benchmark::Counter(wallSeconds * 1e3 / double(state.iterations()));
    QCoro::waitFor(store.resetToSignedOut());
}

// 20 projects make about 100 KB, 200 about 1 MB, 2,000 about 10 MB.
BENCHMARK(BM_RefreshCycle)
    ->ArgNames({"projects", "changed"})
    ->ArgsProduct({{20, 200, 2000}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
