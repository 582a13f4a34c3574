// The work picker over a today snapshot of about 10 MB (2,000 projects × 25 tasks), drawn the way the
// product draws by default (the software scene graph), offscreen:
//   - WorkPickerFirstFrame: from asking for the picker to the first frame that shows it;
//   - WorkPickerGroupToggleFrame: from a press on a project group to the frame that shows it opened or
//     closed;
//   - AllWorkScrollWorstFrame: every project group opened (about 52,000 rows), the list scrolled a
//     wheel notch or a fast flick a frame; the time reported is the slowest frame of the pass, the
//     median and 99th-percentile frames and the number of frames are counters.
// A frame is timed from the change that needs it to the end of its swap.
//
// Needs a Secret Service for the cache key:
//   scripts/with-test-session build/bench/bench/work_picker_bench

#include "security/secret_items.h"
#include "snapshot_generator.h"
#include "snapshot_server.h"
#include "store/app_runtime_coordinator.h"
#include "store/app_store.h"
#include "ui/qml/main_window.h"
#include "ui/qml/sheet_host.h"
#include "ui/root_view_model.h"
#include "ui/timer_menu_model.h"
#include "ui/today_view_model.h"
#include "ui/work_picker_model.h"

#include <QCoroSignal>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

using namespace quenvarel;
using quenvarel::bench::SnapshotServer;

namespace {

// Holds the synchronization loop at its first wait: no refresh lands in the middle of a measurement.
class HeldWaiter : public QObject, public LoopWaiter {
    Q_OBJECT

public:
    QCoro::Task<> wait(std::chrono::milliseconds) override { co_await qCoro(this, &HeldWaiter::released); }
    void release() { emit released(); }

signals:
    void released();
};

// Runs an event loop (so deferred deletions happen, as in the application) until `done()` holds.
bool spinUntil(const std::function<bool()>& done, int timeoutMs = 60'000) {
    if (done()) {
        return true;
    }
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    poll.start(5);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// The main window over a store signed in to a team whose day is the 10 MB snapshot.
class PickerWorld {
public:
    PickerWorld() : m_server(bench::todaySnapshotJson(2000)) {}

    ~PickerWorld() {
        m_engine.reset();
        m_sheets.reset();
        m_today.reset();
        m_menu.reset();
        m_root.reset();
        m_store.reset();
        if (m_waiter) {
            m_waiter->release();
        }
        m_coordinator.reset();
    }

    // Empty when the world is up, else what went wrong.
    QString start() {
        if (storeKeychainData("benchmark-token", QStringLiteral("access-token"))) {
            return QStringLiteral("no Secret Service: run under scripts/with-test-session");
        }
        m_store = std::make_unique<AppStore>(m_server.baseUrl());
        auto waiter = std::make_unique<HeldWaiter>();
        m_waiter = waiter.get();
        m_coordinator = std::make_unique<AppRuntimeCoordinator>(std::move(waiter));
        m_root = std::make_unique<RootViewModel>(*m_store, *m_coordinator);
        m_menu = std::make_unique<TimerMenuModel>(*m_store);
        m_today = std::make_unique<TodayViewModel>(*m_store);
        m_sheets = std::make_unique<SheetHost>(*m_store);
        m_engine = std::make_unique<QQmlApplicationEngine>();
        m_window = loadMainWindow(*m_engine, {*m_root, *m_menu, *m_today, *m_sheets});
        if (!m_window) {
            return QStringLiteral("the main window did not load");
        }
        m_window->show(); // showing the window starts the loop, which launches the store
        if (!spinUntil([&] { return m_store->phase() == Phase::ready && m_store->today(); })) {
            return QStringLiteral("the store did not get ready");
        }
        m_sheet = m_window->findChild<QObject*>(QStringLiteral("workPickerSheet"));
        m_list = m_window->findChild<QQuickItem*>(QStringLiteral("workPickerList"));
        if (!m_sheet || !m_list) {
            return QStringLiteral("the picker is not in the window");
        }
        return {};
    }

    AppStore& store() { return *m_store; }
    WorkPickerModel& picker() { return *static_cast<WorkPickerModel*>(m_sheets->pickerModel()); }
    QQuickItem& list() { return *m_list; }
    bool pickerShows() const { return m_sheet->property("visible").toBool(); }

    // Makes `change`, then waits for the end of the frame swap that draws it, once `drawn()` holds;
    // the seconds in between.
    double timeFrame(const std::function<void()>& change, const std::function<bool()>& drawn) {
        QEventLoop loop;
        bool swapped = false;
        QObject::connect(m_window, &QQuickWindow::frameSwapped, &loop, [&] {
            if (drawn()) {
                swapped = true;
                loop.quit();
            }
        });
        QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
        QElapsedTimer timer;
        timer.start();
        change();
        m_window->update();
        loop.exec();
        return swapped ? double(timer.nsecsElapsed()) / 1e9 : -1;
    }

private:
    SnapshotServer m_server;
    std::unique_ptr<AppStore> m_store;
    HeldWaiter* m_waiter = nullptr;
    std::unique_ptr<AppRuntimeCoordinator> m_coordinator;
    std::unique_ptr<RootViewModel> m_root;
    std::unique_ptr<TimerMenuModel> m_menu;
    std::unique_ptr<TodayViewModel> m_today;
    std::unique_ptr<SheetHost> m_sheets;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow* m_window = nullptr;
    QObject* m_sheet = nullptr;
    QQuickItem* m_list = nullptr;
};

// Made by the first benchmark that needs it, and taken down before the application object goes.
std::unique_ptr<PickerWorld> g_world;
QString g_worldFailure;

PickerWorld* world(benchmark::State& state) {
    if (!g_world) {
        g_world = std::make_unique<PickerWorld>();
        g_worldFailure = g_world->start();
    }
    if (!g_worldFailure.isEmpty()) {
        state.SkipWithError(g_worldFailure.toStdString().c_str());
        return nullptr;
    }
    return g_world.get();
}

void BM_WorkPickerFirstFrame(benchmark::State& state) {
    PickerWorld* picker = world(state);
    if (!picker) {
        return;
    }
    for (auto _ : state) {
        const double seconds =
            picker->timeFrame([&] { picker->store().setPresentedSheet(SheetDestination::workPicker()); },
                              [&] { return picker->pickerShows(); });
        if (seconds < 0) {
            state.SkipWithError("the picker did not show");
            return;
        }
        state.SetIterationTime(seconds);
        picker->timeFrame([&] { picker->picker().close(); }, [&] { return !picker->pickerShows(); });
    }
}
BENCHMARK(BM_WorkPickerFirstFrame)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// Opens every project group of the all-work list, from the last so the rows still to visit keep their
// numbers, and draws the result.
void openEveryGroup(PickerWorld& picker) {
    QAbstractListModel& rows = *picker.picker().rows();
    for (int row = rows.rowCount() - 1; row >= 0; --row) {
        const QModelIndex index = rows.index(row);
        if (rows.data(index, WorkPickerRows::KindRole).toString() == u"project" &&
            !rows.data(index, WorkPickerRows::ExpandedRole).toBool()) {
            picker.picker().toggleGroup(row);
        }
    }
    picker.timeFrame([] {}, [] { return true; });
}

void showPicker(PickerWorld& picker) {
    picker.timeFrame([&] { picker.store().setPresentedSheet(SheetDestination::workPicker()); },
                     [&] { return picker.pickerShows(); });
}

// A press on a project group: its 25 tasks open (or close again) in the next frame.
void BM_WorkPickerGroupToggleFrame(benchmark::State& state) {
    PickerWorld* picker = world(state);
    if (!picker) {
        return;
    }
    showPicker(*picker);
    QAbstractListModel& rows = *picker->picker().rows();
    int group = -1;
    for (int row = 0; row < rows.rowCount() && group < 0; ++row) {
        if (rows.data(rows.index(row), WorkPickerRows::KindRole).toString() == u"project") {
            group = row;
        }
    }
    // The group at the top of the list, where the press is.
    QMetaObject::invokeMethod(&picker->list(), "positionViewAtIndex", Q_ARG(int, group),
                              Q_ARG(int, 1 /* ListView.Beginning */));
    picker->timeFrame([] {}, [] { return true; });
    for (auto _ : state) {
        state.SetIterationTime(
            picker->timeFrame([&] { picker->picker().toggleGroup(group); }, [] { return true; }));
    }
    picker->timeFrame([&] { picker->picker().close(); }, [&] { return !picker->pickerShows(); });
}
BENCHMARK(BM_WorkPickerGroupToggleFrame)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

// Every group open (about 52,000 rows), the list scrolled from the top `state.range(0)` pixels a frame
// (120: a wheel notch; 480: a fast flick) for 3,000 frames or to the end.
void BM_AllWorkScrollWorstFrame(benchmark::State& state) {
    PickerWorld* picker = world(state);
    if (!picker) {
        return;
    }
    showPicker(*picker);
    openEveryGroup(*picker);
    QQuickItem& list = picker->list();
    const double step = double(state.range(0));
    std::vector<double> frames;
    for (auto _ : state) {
        frames.clear();
        picker->timeFrame([&] { list.setProperty("contentY", 0); }, [] { return true; });
        while (!list.property("atYEnd").toBool() && frames.size() < 3000) {
            const double next = list.property("contentY").toDouble() + step;
            const double seconds =
                picker->timeFrame([&] { list.setProperty("contentY", next); }, [] { return true; });
            if (seconds < 0) {
                state.SkipWithError("a frame never came");
                return;
            }
            frames.push_back(seconds);
        }
        std::sort(frames.begin(), frames.end());
        state.SetIterationTime(frames.back());
    }
    state.counters["rows"] = double(picker->picker().rows()->rowCount());
    state.counters["frames"] = double(frames.size());
    state.counters["median_frame_ms"] = frames.empty() ? 0 : frames[frames.size() / 2] * 1e3;
    state.counters["p99_frame_ms"] = frames.empty() ? 0 : frames[frames.size() * 99 / 100] * 1e3;
    picker->timeFrame([&] { picker->picker().close(); }, [&] { return !picker->pickerShows(); });
}
BENCHMARK(BM_AllWorkScrollWorstFrame)
    ->Arg(120)
    ->Arg(480)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The product's default drawing, without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) {
        qputenv("QT_QUICK_BACKEND", "software");
    }
    // A window's update request otherwise waits 5 ms before it draws: the frames timed are the work.
    if (qEnvironmentVariableIsEmpty("QT_QPA_UPDATE_IDLE_TIME")) {
        qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    }
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    g_world.reset();
    benchmark::Shutdown();
    return 0;
}

#include "work_picker_bench.moc"
