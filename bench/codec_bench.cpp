// Decoding, encoding and re-decoding a today snapshot, beside simdjson's bare parse of the same bytes
// (the floor: validation and tape only, no records built).
//
//   codec_bench --benchmark_counters_tabular=true
//
// Sizes: "projects" × 25 tasks plus entries and work lists; 2,000 projects make about 10 MB.

#include "api/envelopes.h"
#include "records/today_records.h"
#include "snapshot_generator.h"

#include <benchmark/benchmark.h>
#include <simdjson.h>

using namespace quenvarel;

namespace {

void setBytes(benchmark::State& state, const QByteArray& json) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * json.size());
    state.counters["MB"] = double(json.size()) / 1e6;
}

void BM_SimdjsonParseFloor(benchmark::State& state) {
    const QByteArray& json = bench::todaySnapshotJson(int(state.range(0)));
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
    const QByteArray& json = bench::todaySnapshotJson(int(state.range(0)));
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
    const QByteArray& json = bench::todaySnapshotJson(int(state.range(0)));
    const TodayData today = json::decode<DataEnvelope<TodayData>>(json)->data;
    for (auto _ : state) {
        QByteArray encoded = json::encode(today);
        benchmark::DoNotOptimize(encoded);
    }
    setBytes(state, json);
}

// The cache path: what was received is encoded for the file and decoded again at the next launch.
void BM_DecodeEncodeRedecode(benchmark::State& state) {
    const QByteArray& json = bench::todaySnapshotJson(int(state.range(0)));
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
