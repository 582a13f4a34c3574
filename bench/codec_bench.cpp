// Decoding, encoding and re-decoding a today snapshot, beside simdjson's bare parse of the same bytes
// (the floor: validation and tape only, no records built).
//
//   codec_bench --benchmark_counters_tabular=true
//
// Sizes: "projects" × 25 tasks plus entries and work lists; 2,000 projects make about 10 MB.

#include "api/envelopes.h"
#include "records/today_records.h"

#include <benchmark/benchmark.h>
#include <simdjson.h>

using namespace quenvarel;

namespace {

WorkChoice choice(const TeamSummary& team, qint64 n, bool pinned) {
    return WorkChoice{QStringLiteral("team:%1:project:%2:task:%3").arg(team.id).arg(n).arg(n * 100),
                      pinned ? std::optional<qint64>(n) : std::nullopt,
                      team.id,
                      team.name,
                      team.slug,
                      n,
                      QStringLiteral("Project %1 — client work").arg(n),
                      QStringLiteral("P%1").arg(n),
                      QStringLiteral("Client %1").arg(n % 40),
                      n * 100,
                      QStringLiteral("Task %1").arg(n * 100),
                      n % 2 == 0,
                      pinned ? std::optional<QString>(QStringLiteral("Pinned note %1").arg(n))
                             : std::nullopt};
}

QByteArray snapshotJson(int projects) {
    const TeamSummary team{3, "Acme Studio", "acme", QString("Europe/Berlin")};
    TodayData today;
    today.selectedTeam = team;
    today.teams = {team, TeamSummary{4, "Northwind", "northwind", std::nullopt}};
    today.today = "2026-12-16";
    today.runningTimer = RunningTimer{501,
                                      "team:3:project:17:task:250",
                                      3,
                                      "Acme Studio",
                                      "acme",
                                      "Europe/Berlin",
                                      17,
                                      "Website Relaunch",
                                      QString("WEB"),
                                      "Acme Corp",
                                      250,
                                      "Design",
                                      QString("Hero section"),
                                      true,
                                      "2026-12-16T09:30:00.250Z",
                                      std::nullopt,
                                      120,
                                      1380,
                                      42,
                                      false};
    for (int i = 0; i < projects / 10 + 5; ++i) {
        today.entries.append(TimeEntrySummary{
            9000 + i, 3, 17, "Website Relaunch", QString("WEB"), "Acme Corp", 251, "Development",
            "2026-12-16", QString("2026-12-16T07:00:00.000Z"), QString("2026-12-16T08:30:00.000Z"), 5400,
            QString("Standup, then ticket %1").arg(i), true, "draft", false,
            QString("2026-12-16T08:30:01.000Z"), 3, i % 3 != 0});
    }
    today.dailyTotalSeconds = 6300;
    QList<AvailableProject> available;
    available.reserve(projects);
    for (int p = 0; p < projects; ++p) {
        AvailableProject project{1000 + p,
                                 QStringLiteral("Project %1 — client work").arg(p),
                                 p % 3 ? std::optional<QString>(QStringLiteral("P-%1").arg(p)) : std::nullopt,
                                 QStringLiteral("Client %1").arg(p % 40),
                                 p % 5 != 0,
                                 {}};
        for (int t = 0; t < 25; ++t) {
            project.tasks.append(AvailableTask{
                100000 + p * 25 + t, QStringLiteral("Task %1 of project %2").arg(t).arg(p),
                t % 4 ? std::optional<QString>(QStringLiteral("T%1").arg(t)) : std::nullopt, t % 2 == 0});
        }
        available.append(std::move(project));
    }
    today.availableProjects = std::move(available);
    for (int i = 0; i < 20; ++i) {
        today.pinned.append(choice(team, i, true));
        today.recent.append(choice(team, i + 20, false));
        today.search.append(choice(team, i + 40, false));
    }
    today.serverTime = "2026-12-16T09:53:00.125Z";
    today.synchronizationIntervalSeconds = 15;
    today.links = DestinationLinks{QUrl("https://app.quenvarel.com/time/advanced"),
                                   QUrl("https://app.quenvarel.com/account")};
    return "{\"data\":" + json::encode(today) + "}";
}

const QByteArray& snapshot(int projects) {
    static std::map<int, QByteArray> cache;
    auto& json = cache[projects];
    if (json.isEmpty()) {
        json = snapshotJson(projects);
    }
    return json;
}

void setBytes(benchmark::State& state, const QByteArray& json) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * json.size());
    state.counters["MB"] = double(json.size()) / 1e6;
}

void BM_SimdjsonParseFloor(benchmark::State& state) {
    const QByteArray& json = snapshot(int(state.range(0)));
    const simdjson::padded_string padded(json.constData(), size_t(json.size()));
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(padded).get(root) != simdjson::SUCCESS) {
            state.SkipWithError("parse failed");
        }
        benchmark::DoNotOptimize(root);
    }
    setBytes(state, json);
}

void BM_DecodeSnapshot(benchmark::State& state) {
    const QByteArray& json = snapshot(int(state.range(0)));
    for (auto _ : state) {
        auto decoded = json::decode<DataEnvelope<TodayData>>(json);
        if (!decoded) {
            state.SkipWithError("decode failed");
        }
        benchmark::DoNotOptimize(decoded);
        state.PauseTiming(); // freeing the records is not part of decoding them
        decoded.reset();
        state.ResumeTiming();
    }
    setBytes(state, json);
}

void BM_EncodeSnapshot(benchmark::State& state) {
    const QByteArray& json = snapshot(int(state.range(0)));
    const TodayData today = json::decode<DataEnvelope<TodayData>>(json)->data;
    for (auto _ : state) {
        QByteArray encoded = json::encode(today);
        benchmark::DoNotOptimize(encoded);
    }
    setBytes(state, json);
}

// The cache path: what was received is encoded for the file and decoded again at the next launch.
void BM_DecodeEncodeRedecode(benchmark::State& state) {
    const QByteArray& json = snapshot(int(state.range(0)));
    for (auto _ : state) {
        auto today = json::decode<DataEnvelope<TodayData>>(json);
        auto again = json::decode<TodayData>(json::encode(today->data));
        benchmark::DoNotOptimize(again);
    }
    setBytes(state, json);
}

// 200 projects make about 1 MB, 2,000 about 10 MB.
BENCHMARK(BM_SimdjsonParseFloor)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeSnapshot)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeSnapshot)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeEncodeRedecode)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
