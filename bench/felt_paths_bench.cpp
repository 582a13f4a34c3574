// The paths a user of the tray app feels, measured from outside beside a bare Qt Quick app
// (bare_quick_app), in one process tree on a real X server (Xvfb without a window manager) with
// xfce4-panel as the status-item host, against a loopback server that serves a signed-in day of about
// 1 MB. B is the bare app's exec → its window mapped, started between the client's measurements of the
// same run.
//
// Each run, in one state directory:
//   - the bare app: B, and its PSS once its window has settled;
//   - with --controls, the toolkit's floor for a window like the main window (bare_controls_app): exec →
//     its window mapped, and its PSS once settled;
//   - a first start (no cache, no cache key): exec → main window mapped, PSS with it open;
//   - two tray-only instances (`--autostart`, the cache on disk), in turn first and second:
//       exec → the status item registered (announced by xfce4-panel's watcher, which is its host), PSS
//       once settled, before any window;
//       one opens the panel first: Activate(x, y) on the item over D-Bus, as the host calls it on a click
//       → the panel mapped, cold (the first open) and warm (later opens, each after a second click closed
//       it); then a second `quenvarel` (the hand-over) → the main window mapped;
//       the other makes the main window its first surface, through the hand-over;
//       PSS with the main window open, then 30 s (--after-close) after every window was closed: the main
//       window as a window manager closes it for the user (WM_DELETE_WINDOW), the panel by a click;
//       with --reopens N, the main window opened and closed N times more, PSS read after each close.
// Windows are seen mapped through the X server (MapNotify on the root window, told by their _NET_WM_PID);
// PSS is read from /proc/PID/smaps_rollup, and beside it the anonymous memory (the heap and the like:
// what the process itself holds, as against the pages of the libraries and files it maps).
//
// Run it through bench/run-felt-paths (bench/in-bench-desktop), which gives it its own network namespace
// (the client's server is compiled in as http://127.0.0.1:47615/), session bus with a keyring, and Xvfb.

#include "desktop_bench.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

namespace quenvarel::bench {
namespace {

using namespace std::chrono_literals;

// Where the host reports the click: the status item in xfce4-panel's tray, at the top left of the screen.
constexpr int kClickX = 13;
constexpr int kClickY = 13;

struct Options {
    int runs = 10;
    int warmOpens = 3;
    std::chrono::seconds settle{10};
    std::chrono::seconds afterClose{30};
    // The main window opened and closed this many times more by each instance, PSS read after each close.
    int reopens = 0;
};

// What one tray-only instance showed.
struct TrayRun {
    std::optional<double> registered;
    std::optional<double> trayPss;
    std::optional<double> trayAnonymous;
    std::optional<double> panelCold;
    std::vector<double> panelWarm;
    std::optional<double> mainMapped;
    std::optional<double> mainPss;
    std::optional<double> closedPss;
    std::optional<double> closedAnonymous;
    // After each further open and close of the main window.
    std::vector<double> reopenedPss;
};

struct Results {
    Series bare, barePss;
    Series floor, floorPss;
    Series firstStart, firstStartPss;
    Series registered, trayPss;
    Series panelCold, panelWarm;
    // The main window from a tray-only instance: after the panel, and as its first surface.
    Series mainAfterPanel, mainFirstSurface;
    Series mainPssAfterPanel, mainPssFirstSurface;
    Series closedPssAfterPanel, closedPssFirstSurface;
    // Per instance: PSS 30 s after every window closed over its PSS before any window opened.
    Series closedRatioAfterPanel, closedRatioFirstSurface;
    // Anonymous memory: before any window, 30 s after every window closed, and per instance the one over
    // the other.
    Series trayAnonymous, closedAnonymousAfterPanel, closedAnonymousFirstSurface;
    Series anonymousClosedRatioAfterPanel, anonymousClosedRatioFirstSurface;
    // Per instance: PSS after the last further close, and that over PSS after the first close.
    Series reopenedPss, reopenedRatio;
};

class FeltPathsBench {
public:
    FeltPathsBench(QString barePath, QString controlsPath, QString clientPath, QString workDirectory,
                   Options options)
        : m_desktop(std::move(barePath), std::move(clientPath), std::move(workDirectory)),
          m_controlsPath(std::move(controlsPath)), m_options(options) {}

    bool prepare() { return m_desktop.prepare(); }

    void measure() {
        say(QStringLiteral("%1 runs, %2 later panel opens each, PSS %3 s after a window maps or the item "
                           "registers, and %4 s after every window closed")
                .arg(m_options.runs)
                .arg(m_options.warmOpens)
                .arg(m_options.settle.count())
                .arg(m_options.afterClose.count()));
        for (int run = 0; run < m_options.runs; ++run) {
            const QString state = m_desktop.freshStateDirectory(QStringLiteral("run-%1").arg(run));
            m_detailed = run == 0;
            measureBare(true);
            if (!m_controlsPath.isEmpty()) {
                measureFloor();
            }
            measureFirstStart(state);
            // The two instances in turn first and second, so a drift of the machine hits both.
            const bool panelFirstLeads = run % 2 == 0;
            measureBare(false);
            measureTrayInstance(state, panelFirstLeads);
            measureBare(false);
            measureTrayInstance(state, !panelFirstLeads);
            say(QStringLiteral("run %1/%2 done (load %3)")
                    .arg(run + 1)
                    .arg(m_options.runs)
                    .arg(loadAverage()));
        }
        printTables();
    }

private:
    // The ms from `from` to `to`, when `to` came.
    static std::optional<double> since(Clock::time_point from, const std::optional<Clock::time_point>& to) {
        return to ? std::optional(millisecondsBetween(from, *to)) : std::nullopt;
    }

    // PSS of `pid` now; in the first run, what it is made of too.
    std::optional<double> readPss(pid_t pid, const QString& what) {
        const auto pss = pssMebibytes(pid);
        if (m_detailed && pss) {
            say(QStringLiteral("    %1: PSS %2 MiB; by mapping (MiB): %3")
                    .arg(what)
                    .arg(*pss, 0, 'f', 1)
                    .arg(largest(pssByMapping(pid), 10)));
        }
        return pss;
    }

    // Waits `duration`, unless the child ends first (then it says so and tells false).
    bool settle(const Child& child, std::chrono::milliseconds duration, const QString& what) {
        if (waitFor([&] { return exited(child); }, duration)) {
            say(QStringLiteral("%1 ended early; see its log").arg(what));
            return false;
        }
        return true;
    }

    void measureBare(bool withPss) {
        measureYardstick(m_desktop.barePath(), m_results.bare, withPss ? &m_results.barePss : nullptr,
                         QStringLiteral("bare app"));
    }

    // The toolkit's floor for the main window, measured as the bare app is.
    void measureFloor() {
        measureYardstick(m_controlsPath, m_results.floor, &m_results.floorPss, QStringLiteral("Controls floor"));
    }

    // exec → window mapped of a yardstick app, and its PSS once settled where `pss` asks for it.
    void measureYardstick(const QString& path, Series& mapped, Series* pss, const QString& name) {
        DesktopObserver& observer = m_desktop.observer();
        Child child = spawnChild({path}, QProcessEnvironment::systemEnvironment(), m_desktop.bareLog());
        observer.follow(child.pid);
        waitFor([&] { return observer.marks().mapped || exited(child); }, 10s);
        mapped.add(since(child.startedAt, observer.marks().mapped));
        if (pss && observer.marks().mapped && settle(child, m_options.settle, QStringLiteral("the ") + name)) {
            pss->add(readPss(child.pid, name + QStringLiteral(", window shown")));
        }
        stopChild(child);
        sleepFor(300ms);
    }

    // A start with no cache and no cache key, which leaves the cache on disk for the tray-only starts.
    void measureFirstStart(const QString& state) {
        DesktopObserver& observer = m_desktop.observer();
        BenchDesktop::forgetClientKeys();
        Child child =
            spawnChild({m_desktop.clientPath()}, BenchDesktop::environmentFor(state), m_desktop.clientLog());
        observer.follow(child.pid);
        waitFor([&] { return observer.marks().mapped || exited(child); }, 15s);
        m_results.firstStart.add(since(child.startedAt, observer.marks().mapped));
        if (observer.marks().mapped && settle(child, m_options.settle, QStringLiteral("the first start"))) {
            m_results.firstStartPss.add(readPss(child.pid, QStringLiteral("first start, main window open")));
        }
        if (!waitFor([&] { return QFile::exists(BenchDesktop::cachePath(state)); }, 5s)) {
            say(QStringLiteral("the first start wrote no cache: the tray-only starts are first starts too"));
        }
        stopChild(child);
        sleepFor(300ms);
    }

    void measureTrayInstance(const QString& state, bool panelFirst) {
        DesktopObserver& observer = m_desktop.observer();
        const QString name = panelFirst ? QStringLiteral("tray-only, panel first")
                                        : QStringLiteral("tray-only, main window first");
        TrayRun run;
        Child child = spawnChild({m_desktop.clientPath(), QStringLiteral("--autostart")},
                                 BenchDesktop::environmentFor(state), m_desktop.clientLog());
        observer.follow(child.pid);
        waitFor([&] { return observer.marks().itemRegistered || exited(child); }, 15s);
        run.registered = since(child.startedAt, observer.marks().itemRegistered);
        if (!run.registered) {
            say(QStringLiteral("%1: the status item was not registered; see the client's log").arg(name));
        } else if (settle(child, m_options.settle, name)) {
            run.trayPss = readPss(child.pid, name + QStringLiteral(", before any window"));
            run.trayAnonymous = anonymousMebibytes(child.pid);
            measureWindows(child, state, panelFirst, run);
        }
        stopChild(child);
        record(run, panelFirst);
        say(QStringLiteral("  %1: registered %2 ms, panel cold %3 ms, warm %4 ms, main window %5 ms; PSS %6 "
                           "→ %7 → %8 MiB%9")
                .arg(
                    name, number(run.registered), number(run.panelCold), numbers(run.panelWarm),
                    number(run.mainMapped), number(run.trayPss), number(run.mainPss), number(run.closedPss),
                    run.reopenedPss.empty()
                        ? QString()
                        : QStringLiteral(", after each further close %1 MiB").arg(numbers(run.reopenedPss))));
        sleepFor(300ms);
    }

    // The windows of a settled tray-only instance: the panel (when first), the main window through the
    // hand-over, then every window closed.
    void measureWindows(Child& child, const QString& state, bool panelFirst, TrayRun& run) {
        if (panelFirst) {
            const auto cold = openPanel(child);
            if (!cold) {
                return;
            }
            run.panelCold = cold->second;
            closePanel(child, cold->first);
            for (int open = 0; open < m_options.warmOpens; ++open) {
                const auto warm = openPanel(child);
                if (!warm) {
                    return;
                }
                run.panelWarm.push_back(warm->second);
                closePanel(child, warm->first);
            }
        }
        const auto main = openAndCloseMainWindow(child, state, panelFirst);
        if (!main) {
            return;
        }
        run.mainMapped = main->mapped;
        run.mainPss = main->openPss;
        run.closedPss = main->closedPss;
        run.closedAnonymous = main->closedAnonymous;
        for (int reopen = 0; reopen < m_options.reopens && run.closedPss; ++reopen) {
            const auto again = openAndCloseMainWindow(child, state, panelFirst);
            if (!again || !again->closedPss) {
                return;
            }
            run.reopenedPss.push_back(*again->closedPss);
        }
    }

    struct MainWindowVisit {
        double mapped = 0;
        std::optional<double> openPss;
        std::optional<double> closedPss;
        std::optional<double> closedAnonymous;
    };

    // The main window through the hand-over, PSS once it settled, closed as a window manager closes it,
    // and PSS again once every window has been closed for a while.
    std::optional<MainWindowVisit> openAndCloseMainWindow(Child& child, const QString& state,
                                                          bool panelFirst) {
        DesktopObserver& observer = m_desktop.observer();
        const auto main = handOver(child, state);
        if (!main) {
            return std::nullopt;
        }
        MainWindowVisit visit;
        visit.mapped = main->second;
        if (!settle(child, m_options.settle, QStringLiteral("the client"))) {
            return std::nullopt;
        }
        visit.openPss = readPss(child.pid, panelFirst ? QStringLiteral("main window open, panel made first")
                                                      : QStringLiteral("main window open, first surface"));
        observer.askToClose(main->first);
        if (!waitFor([&] { return !observer.isMapped(main->first) || exited(child); }, 5s)) {
            say(QStringLiteral("the main window did not close when asked"));
            return std::nullopt;
        }
        if (settle(child, m_options.afterClose, QStringLiteral("the client"))) {
            visit.closedPss =
                readPss(child.pid,
                        QStringLiteral("%1 s after every window closed").arg(m_options.afterClose.count()));
            visit.closedAnonymous = anonymousMebibytes(child.pid);
        }
        return visit;
    }

    // A click on the status item, as the host passes it on: Activate(x, y). Tells the panel's window and
    // the ms from the call to its map.
    std::optional<std::pair<xcb_window_t, double>> openPanel(const Child& child) {
        DesktopObserver& observer = m_desktop.observer();
        const auto calledAt = Clock::now();
        activate();
        waitFor([&] { return observer.mappedSince(calledAt) || exited(child); }, 10s);
        const auto mapped = observer.mappedSince(calledAt);
        if (!mapped) {
            say(QStringLiteral("Activate opened no window"));
            return std::nullopt;
        }
        return std::pair(mapped->window, millisecondsBetween(calledAt, mapped->at));
    }

    // A second click closes the panel (unless it closed by itself, having lost the focus); the next
    // click comes a second later, as a user's would.
    void closePanel(const Child& child, xcb_window_t panel) {
        DesktopObserver& observer = m_desktop.observer();
        if (observer.isMapped(panel)) {
            activate();
            if (!waitFor([&] { return !observer.isMapped(panel) || exited(child); }, 5s)) {
                say(QStringLiteral("a second click did not close the panel"));
            }
        }
        sleepFor(1s);
    }

    void activate() {
        QDBusMessage call = QDBusMessage::createMethodCall(
            m_desktop.observer().marks().itemService, QStringLiteral("/StatusNotifierItem"),
            QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
        call << kClickX << kClickY;
        QDBusConnection::sessionBus().send(call);
    }

    // A second `quenvarel`, as the desktop starts it from its launcher: tells the instance's main window
    // and the ms from that exec to the window mapped.
    std::optional<std::pair<xcb_window_t, double>> handOver(const Child& instance, const QString& state) {
        DesktopObserver& observer = m_desktop.observer();
        Child second =
            spawnChild({m_desktop.clientPath()}, BenchDesktop::environmentFor(state), m_desktop.clientLog());
        waitFor([&] { return observer.mappedSince(second.startedAt) || exited(instance); }, 15s);
        const auto mapped = observer.mappedSince(second.startedAt);
        // The second process ends once it has handed the request over.
        if (!waitFor([&] { return exited(second); }, 5s)) {
            say(QStringLiteral("the second quenvarel did not end after the hand-over"));
            stopChild(second);
        }
        if (!mapped) {
            say(QStringLiteral("the hand-over mapped no window"));
            return std::nullopt;
        }
        return std::pair(mapped->window, millisecondsBetween(second.startedAt, mapped->at));
    }

    void record(const TrayRun& run, bool panelFirst) {
        m_results.registered.add(run.registered);
        m_results.trayPss.add(run.trayPss);
        m_results.panelCold.add(run.panelCold);
        for (const double warm : run.panelWarm) {
            m_results.panelWarm.add(warm);
        }
        (panelFirst ? m_results.mainAfterPanel : m_results.mainFirstSurface).add(run.mainMapped);
        (panelFirst ? m_results.mainPssAfterPanel : m_results.mainPssFirstSurface).add(run.mainPss);
        (panelFirst ? m_results.closedPssAfterPanel : m_results.closedPssFirstSurface).add(run.closedPss);
        if (run.closedPss && run.trayPss) {
            (panelFirst ? m_results.closedRatioAfterPanel : m_results.closedRatioFirstSurface)
                .add(*run.closedPss / *run.trayPss);
        }
        m_results.trayAnonymous.add(run.trayAnonymous);
        (panelFirst ? m_results.closedAnonymousAfterPanel : m_results.closedAnonymousFirstSurface)
            .add(run.closedAnonymous);
        if (run.closedAnonymous && run.trayAnonymous) {
            (panelFirst ? m_results.anonymousClosedRatioAfterPanel : m_results.anonymousClosedRatioFirstSurface)
                .add(*run.closedAnonymous / *run.trayAnonymous);
        }
        if (run.closedPss && !run.reopenedPss.empty()) {
            m_results.reopenedPss.add(run.reopenedPss.back());
            m_results.reopenedRatio.add(run.reopenedPss.back() / *run.closedPss);
        }
    }

    static QString number(const std::optional<double>& value) {
        return value ? QString::number(*value, 'f', 1) : QStringLiteral("—");
    }
    static QString numbers(const std::vector<double>& values) {
        QStringList parts;
        for (const double value : values) {
            parts.append(QString::number(value, 'f', 1));
        }
        return parts.isEmpty() ? QStringLiteral("—") : parts.join(u'/');
    }
    static QString ratio(double value, double base) {
        return value > 0 && base > 0 ? QString::number(value / base, 'f', 2) : QStringLiteral("—");
    }
    static QString verdictOf(double value, double base, double target) {
        return verdict(value > 0 && base > 0 ? value / base : 0, target);
    }

    void printTables() {
        const Results& r = m_results;
        const int runs = m_options.runs;
        const double b = r.bare.median();
        say(QString());
        say(QStringLiteral(
                "Felt paths, %1 runs, interleaved; ms, median (min–max); × B = median / median of B")
                .arg(runs));
        say(QStringLiteral("| path | ms | × B | goal | |"));
        say(QStringLiteral("| --- | --- | --- | --- | --- |"));
        const auto timeRow = [&](const QString& path, const Series& series, int expected, const QString& goal,
                                 double target) {
            say(QStringLiteral("| %1 | %2 | %3 | %4 | %5 |")
                    .arg(path, cell(series, expected), ratio(series.median(), b), goal,
                         target > 0 ? verdictOf(series.median(), b, target) : QStringLiteral("—")));
        };
        timeRow(QStringLiteral("B: bare app, exec → window mapped"), r.bare, runs * 3, QStringLiteral("—"),
                0);
        if (!m_controlsPath.isEmpty()) {
            timeRow(QStringLiteral("floor: a bare Controls window like the main window, exec → mapped"), r.floor,
                    runs, QStringLiteral("—"), 0);
        }
        timeRow(QStringLiteral("exec → main window mapped, first start"), r.firstStart, runs,
                QStringLiteral("≤ 1.5 × B"), 1.5);
        timeRow(QStringLiteral("tray-only start: exec → status item registered"), r.registered, runs * 2,
                QStringLiteral("—"), 0);
        timeRow(QStringLiteral("the panel, first open: Activate → mapped"), r.panelCold, runs,
                QStringLiteral("≤ 1.0 × B"), 1.0);
        timeRow(QStringLiteral("the panel, later opens: Activate → mapped"), r.panelWarm,
                runs * m_options.warmOpens, QStringLiteral("keep (≈ 0.03 × B)"), 0.05);
        timeRow(QStringLiteral("second quenvarel → main window mapped, panel made first"), r.mainAfterPanel,
                runs, QStringLiteral("≤ 1.0 × B"), 1.0);
        timeRow(QStringLiteral("second quenvarel → main window mapped, as the first surface"),
                r.mainFirstSurface, runs, QStringLiteral("≤ 1.0 × B"), 1.0);

        const double bare = r.barePss.median();
        const double tray = r.trayPss.median();
        say(QString());
        say(QStringLiteral("Memory, PSS in MiB, median (min–max); the ratio is to the median named, or the "
                           "median of each instance's own ratio"));
        say(QStringLiteral("| state | PSS | ratio | goal | |"));
        say(QStringLiteral("| --- | --- | --- | --- | --- |"));
        const auto memoryRow = [&](const QString& state, const Series& series, int expected,
                                   const QString& ratioText, const QString& goal, const QString& met) {
            say(QStringLiteral("| %1 | %2 | %3 | %4 | %5 |")
                    .arg(state, cell(series, expected), ratioText, goal, met));
        };
        const auto overBare = [&](const Series& series) {
            return ratio(series.median(), bare) + QStringLiteral(" × bare");
        };
        memoryRow(QStringLiteral("bare app, window shown"), r.barePss, runs, QStringLiteral("1.00 × bare"),
                  QStringLiteral("—"), QStringLiteral("—"));
        if (!m_controlsPath.isEmpty()) {
            memoryRow(QStringLiteral("floor: a bare Controls window like the main window, shown"), r.floorPss,
                      runs, overBare(r.floorPss), QStringLiteral("—"), QStringLiteral("—"));
        }
        memoryRow(QStringLiteral("tray-only, settled, before any window"), r.trayPss, runs * 2,
                  overBare(r.trayPss), QStringLiteral("≤ 1.3 × bare"), verdictOf(tray, bare, 1.3));
        memoryRow(QStringLiteral("main window open, first start"), r.firstStartPss, runs,
                  overBare(r.firstStartPss), QStringLiteral("≤ 1.5 × bare"),
                  verdictOf(r.firstStartPss.median(), bare, 1.5));
        memoryRow(QStringLiteral("main window open, tray-only instance, panel made first"),
                  r.mainPssAfterPanel, runs, overBare(r.mainPssAfterPanel), QStringLiteral("≤ 1.5 × bare"),
                  verdictOf(r.mainPssAfterPanel.median(), bare, 1.5));
        memoryRow(QStringLiteral("main window open, tray-only instance, as the first surface"),
                  r.mainPssFirstSurface, runs, overBare(r.mainPssFirstSurface),
                  QStringLiteral("≤ 1.5 × bare"), verdictOf(r.mainPssFirstSurface.median(), bare, 1.5));
        const QString after =
            QStringLiteral("%1 s after every window closed").arg(m_options.afterClose.count());
        memoryRow(after + QStringLiteral(" (panel and main window)"), r.closedPssAfterPanel, runs,
                  cell(r.closedRatioAfterPanel, runs, 2) + QStringLiteral(" × before"),
                  QStringLiteral("≤ 1.15 × before any window"),
                  verdict(r.closedRatioAfterPanel.median(), 1.15));
        memoryRow(after + QStringLiteral(" (main window only)"), r.closedPssFirstSurface, runs,
                  cell(r.closedRatioFirstSurface, runs, 2) + QStringLiteral(" × before"),
                  QStringLiteral("≤ 1.15 × before any window"),
                  verdict(r.closedRatioFirstSurface.median(), 1.15));
        // What the process holds itself, without the library pages it has touched.
        memoryRow(QStringLiteral("anonymous only: tray-only, before any window"), r.trayAnonymous, runs * 2,
                  QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("—"));
        memoryRow(QStringLiteral("anonymous only: ") + after + QStringLiteral(" (panel and main window)"),
                  r.closedAnonymousAfterPanel, runs,
                  cell(r.anonymousClosedRatioAfterPanel, runs, 2) + QStringLiteral(" × before"),
                  QStringLiteral("—"), QStringLiteral("—"));
        memoryRow(QStringLiteral("anonymous only: ") + after + QStringLiteral(" (main window only)"),
                  r.closedAnonymousFirstSurface, runs,
                  cell(r.anonymousClosedRatioFirstSurface, runs, 2) + QStringLiteral(" × before"),
                  QStringLiteral("—"), QStringLiteral("—"));
        if (m_options.reopens > 0) {
            memoryRow(
                QStringLiteral("after %1 more opens and closes of the main window").arg(m_options.reopens),
                r.reopenedPss, runs * 2,
                cell(r.reopenedRatio, runs * 2, 2) + QStringLiteral(" × after the first close"),
                QStringLiteral("flat (≈ 1.00 ×)"), QStringLiteral("—"));
        }
    }

    BenchDesktop m_desktop;
    QString m_controlsPath;
    Options m_options;
    Results m_results;
    // The first run says what each PSS is made of.
    bool m_detailed = false;
};

} // namespace
} // namespace quenvarel::bench

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The paths a user of the tray app feels, beside a bare Qt Quick app"));
    parser.addHelpOption();
    const QCommandLineOption bare(QStringLiteral("bare"), QStringLiteral("The bare Qt Quick app."),
                                  QStringLiteral("path"));
    const QCommandLineOption controls(
        QStringLiteral("controls"),
        QStringLiteral("The toolkit's floor for the main window (bare_controls_app), measured beside."),
        QStringLiteral("path"));
    const QCommandLineOption client(QStringLiteral("client"), QStringLiteral("The quenvarel executable."),
                                    QStringLiteral("path"));
    const QCommandLineOption runs(QStringLiteral("runs"), QStringLiteral("Runs (10)."), QStringLiteral("n"),
                                  QStringLiteral("10"));
    const QCommandLineOption warmOpens(QStringLiteral("warm-opens"),
                                       QStringLiteral("Later opens of the panel in each run (3)."),
                                       QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption settle(
        QStringLiteral("settle"),
        QStringLiteral("Seconds from a window mapped or the item registered to PSS read (10)."),
        QStringLiteral("s"), QStringLiteral("10"));
    const QCommandLineOption afterClose(QStringLiteral("after-close"),
                                        QStringLiteral("Seconds from every window closed to PSS read (30)."),
                                        QStringLiteral("s"), QStringLiteral("30"));
    const QCommandLineOption reopens(
        QStringLiteral("reopens"),
        QStringLiteral("Further opens and closes of the main window per instance, "
                       "PSS read after each (0)."),
        QStringLiteral("n"), QStringLiteral("0"));
    parser.addOptions({bare, controls, client, runs, warmOpens, settle, afterClose, reopens});
    parser.process(application);
    if (!parser.isSet(bare) || !parser.isSet(client)) {
        parser.showHelp(2);
    }

    quenvarel::bench::Options options;
    options.runs = std::max(1, parser.value(runs).toInt());
    options.warmOpens = std::max(0, parser.value(warmOpens).toInt());
    options.settle = std::chrono::seconds(parser.value(settle).toInt());
    options.afterClose = std::chrono::seconds(parser.value(afterClose).toInt());
    options.reopens = std::max(0, parser.value(reopens).toInt());
    QTemporaryDir work;
    quenvarel::bench::FeltPathsBench bench(parser.value(bare), parser.value(controls), parser.value(client),
                                           work.path(), options);
    if (!bench.prepare()) {
        return 1;
    }
    quenvarel::bench::say(QStringLiteral("load before: %1").arg(quenvarel::bench::loadAverage()));
    bench.measure();
    quenvarel::bench::say(QStringLiteral("load after: %1").arg(quenvarel::bench::loadAverage()));
    return 0;
}
