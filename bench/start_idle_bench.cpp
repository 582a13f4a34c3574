// Start and idle cost of the client beside a bare Qt Quick app (bare_quick_app), run alternately in one
// process tree on a real X server (Xvfb without a window manager) with xfce4-panel as the status-item
// host, against a loopback server that serves a signed-in day of about 1 MB.
//
// Start: exec → the child's first top-level window mapped (MapNotify seen through SubstructureNotify on
// the root window, the window told by its _NET_WM_PID), exec → the status item's bus name owned and
// exec → the watcher's registration of it, exec → the day served. The client starts with a fresh state
// (no cache, no cache key: a first start), with the cache that start left on disk (a warm start), and
// warm from the autostart entry (no window while the panel shows the item).
// Idle: PSS after a while signed in, then the context switches of every thread over a window of time,
// lined up with the server's answers: a burst of switches with no fetch beside it is a wake-up between
// fetches.
//
// Run it through bench/run-start-idle (bench/in-bench-desktop), which gives it its own network namespace
// (the client's server is compiled in as http://127.0.0.1:47615/), session bus with a keyring, and Xvfb.

#include "desktop_bench.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <map>
#include <optional>

namespace quenvarel::bench {
namespace {

using namespace std::chrono_literals;

// ---- the bench ----

enum class Kind { bare, clientCold, clientWarm, clientAutostart };

// Has no default label, so a compiler that checks switches over enums can point out a Kind added
// without a name here. Used for the start tables and the early-end message; the idle table has
// wording of its own in idleName().
QString kindName(Kind kind) {
    switch (kind) {
    case Kind::bare:
        return QStringLiteral("bare Qt Quick app");
    case Kind::clientCold:
        return QStringLiteral("client, first start");
    case Kind::clientWarm:
        return QStringLiteral("client, cache on disk");
    case Kind::clientAutostart:
        return QStringLiteral("client --autostart, cache on disk");
    }
    // Reached only by a value outside the enumerators; the function still needs a return after the
    // switch.
    return {};
}

// Milliseconds from the child's start to each event. A field stays empty when the event was not
// seen before startOnce() stopped waiting, so an absent event is kept apart from a time of 0.
struct StartResult {
    std::optional<double> mapped, itemNamed, itemRegistered, todayServed;
};

// The count runs from the thread's start, so only the difference between two readings says
// anything about a stretch of time.
struct ThreadCounts {
    QString name;
    qint64 switches = 0;
};

// Every thread's voluntary + nonvoluntary context switches now, by thread id.
std::map<int, ThreadCounts> threadSwitches(pid_t pid) {
    std::map<int, ThreadCounts> threads;
    // Each thread of the process has a directory here named after its id. If the process is gone
    // the listing is empty, and so is the returned map.
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(tid + QStringLiteral("/status")));
        // A thread may end between the listing and this open; it is then left out of the reading.
        if (!status.open(QIODevice::ReadOnly)) {
            continue;
        }
        ThreadCounts counts;
        // The two counters add up: 12 voluntary and 3 nonvoluntary switches give 15. "voluntary…"
        // does not also match the "nonvoluntary…" line, because the test is on the start of the
        // line.
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Name:")) {
                counts.name = QString::fromUtf8(line.mid(5).trimmed());
            } else if (line.startsWith("voluntary_ctxt_switches:") ||
                       line.startsWith("nonvoluntary_ctxt_switches:")) {
                counts.switches += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
            }
        }
        threads[tid.toInt()] = counts;
    }
    return threads;
}

// Runs the two measurements over one desktop, one server and one observer. Children run one at a
// time: each is stopped before the next is spawned, which lets the server's answers be attributed
// to the child then running.
class Bench {
public:
    Bench(QString barePath, QString clientPath, QString workDirectory)
        : m_desktop(std::move(barePath), std::move(clientPath), std::move(workDirectory)) {}

    // To be called before either measurement; main() gives up when it returns false.
    bool prepare() { return m_desktop.prepare(); }

    // Does `runs` rounds of four starts each and prints the tables once at the end. Within a round
    // the starts share one state directory, which is what turns the second and third client start
    // into warm ones.
    void measureStart(int runs) {
        std::map<Kind, std::vector<StartResult>> results;
        for (int run = 0; run < runs; ++run) {
            // The bare app first in even runs and last in odd ones, so a drift of the machine hits both.
            const QString state = m_desktop.freshStateDirectory(QStringLiteral("start-%1").arg(run));
            // The order of these three matters: the cold start writes the cache that the warm and
            // the autostart ones then read. The bare app may go before or after them, but not take
            // their places: run 0 is bare, cold, warm, autostart and run 1 is cold, warm,
            // autostart, bare.
            std::vector<Kind> order{Kind::clientCold, Kind::clientWarm, Kind::clientAutostart};
            if (run % 2 == 0) {
                order.insert(order.begin(), Kind::bare);
            } else {
                order.push_back(Kind::bare);
            }
            for (const Kind kind : order) {
                // Only the cold start drops the keys. Dropping them before the later two would
                // take away the key that belongs to the cache they are meant to start from.
                if (kind == Kind::clientCold) {
                    BenchDesktop::forgetClientKeys();
                }
                results[kind].push_back(startOnce(kind, state));
                sleepFor(300ms);
            }
            say(QStringLiteral("start run %1/%2 done (load %3)").arg(run + 1).arg(runs).arg(loadAverage()));
        }
        printStartTable(results, runs);
    }

    // Each round starts every kind once, lets it settle, reads its memory, then watches its
    // switches and CPU time for `window`. It blocks for about rounds × 3 × (settle + window): with
    // 1, 30 s and 60 s, about four and a half minutes.
    void measureIdle(int rounds, std::chrono::seconds settle, std::chrono::seconds window) {
        // The Series take one value per completed round and are shown as medians; the two maps add
        // up over the rounds and are shown as totals.
        struct IdleResult {
            Series pss, pssAnon, pssFile, rss, uss, threads, wakeBursts, strayBursts, switches, cpu;
            std::map<QString, qint64> switchesByThread, strayByThread;
        };
        // Holding a reference to one entry while others are added is fine, since inserting into a
        // std::map does not move its elements.
        std::map<Kind, IdleResult> results;
        const std::vector<Kind> kinds{Kind::bare, Kind::clientAutostart, Kind::clientCold};
        for (int round = 0; round < rounds; ++round) {
            for (const Kind kind : kinds) {
                IdleResult& result = results[kind];
                // Keys are dropped and the directory is new for each measurement, so the autostart
                // client begins without a cache here, unlike in measureStart(). The directory name
                // carries round and kind: the autostart client in round 0 gets "idle-0-3".
                BenchDesktop::forgetClientKeys();
                const QString state =
                    m_desktop.freshStateDirectory(QStringLiteral("idle-%1-%2").arg(round).arg(int(kind)));
                Child child = spawnChild(commandFor(kind), BenchDesktop::environmentFor(state), logFor(kind));
                m_observer.follow(child.pid);
                // Doubles as the settling time: a child that stays up makes this wait the full
                // `settle`, and one that exits ends it at once.
                waitFor([&] { return exited(child); }, settle);
                // A child that failed to start or has ended adds nothing to any Series, so a kind
                // can have fewer values than there are rounds.
                if (child.pid <= 0 || !processExists(child.pid)) {
                    say(QStringLiteral("%1 ended early; see %2").arg(kindName(kind), logFor(kind)));
                    child.pid = -1;
                    continue;
                }
                auto memory = memoryRollup(child.pid);
                // The readings are in KiB, so 1024 brings them to MiB: 51200 becomes 50.
                const auto mebibytes = [&memory](const char* line) { return double(memory[line]) / 1024; };
                result.pss.add(mebibytes("Pss"));
                result.pssAnon.add(mebibytes("Pss_Anon"));
                result.pssFile.add(mebibytes("Pss_File"));
                result.rss.add(mebibytes("Rss"));
                // Unique memory is the sum of the private pages, clean and dirty, as no single
                // field is read for it.
                result.uss.add(mebibytes("Private_Clean") + mebibytes("Private_Dirty"));
                const auto windowShown = m_observer.marks().mapped.has_value();
                // Read together with the other memory figures, ahead of the window, so that this
                // work does not fall between the two CPU readings.
                const QString byMapping = largest(pssByMapping(child.pid), 14);

                // The two CPU readings enclose only the sampling, which leaves the cost of
                // starting and settling out of the difference.
                const double cpuBefore = cpuMilliseconds(child.pid);
                const auto activity = sampleSwitches(child.pid, window);
                const double cpuUsed = cpuMilliseconds(child.pid) - cpuBefore;
                // The server's list covers every child since the bench began; analyse() picks out
                // the answers that belong to this window.
                const auto served = m_desktop.server().todayServedAt();
                const Analysis analysis = analyse(activity, served);
                stopChild(child);

                result.threads.add(double(activity.threadCount));
                result.switches.add(double(analysis.total));
                result.cpu.add(cpuUsed);
                result.wakeBursts.add(double(analysis.bursts));
                // Stray bursts are a subset of all bursts, so the line printed below gets those
                // with a fetch by subtraction: 12 bursts of which 2 are stray leave 10.
                result.strayBursts.add(double(analysis.stray.size()));
                for (const auto& [name, count] : analysis.byThread) {
                    result.switchesByThread[name] += count;
                }
                for (const Burst& burst : analysis.stray) {
                    for (const auto& [name, count] : burst.byThread) {
                        result.strayByThread[name] += count;
                    }
                }
                say(QStringLiteral(
                        "idle %1, round %2: PSS %3 MiB, window %4, %5 bursts (%6 with a fetch), %7 "
                        "switches, fetches at %8 (load %9)")
                        .arg(idleName(kind))
                        .arg(round + 1)
                        .arg(mebibytes("Pss"), 0, 'f', 1)
                        .arg(windowShown ? QStringLiteral("shown") : QStringLiteral("none"))
                        .arg(analysis.bursts)
                        .arg(analysis.bursts - qsizetype(analysis.stray.size()))
                        .arg(analysis.total)
                        .arg(analysis.fetchOffsets)
                        .arg(loadAverage()));
                say(QStringLiteral("    PSS by mapping (MiB): %1").arg(byMapping));
                say(QStringLiteral("    threads: %1").arg(activity.threadNames.join(QStringLiteral(", "))));
                for (const Burst& burst : analysis.stray) {
                    QStringList threads;
                    for (const auto& [name, count] : burst.byThread) {
                        threads.append(QStringLiteral("%1 %2").arg(name).arg(count));
                    }
                    say(QStringLiteral("    wake-up between fetches at %1 s: %2")
                            .arg(burst.fromSeconds, 0, 'f', 1)
                            .arg(threads.join(QStringLiteral(", "))));
                }
                sleepFor(500ms);
            }
        }

        // The bare app's median is the divisor for each client row, so it is taken once all the
        // rounds are in.
        const auto barePss = results[Kind::bare].pss.median();
        say(QString());
        say(QStringLiteral("Idle, %1 s after start then %2 s watched, %3 round(s); MiB, median (min–max)")
                .arg(settle.count())
                .arg(window.count())
                .arg(rounds));
        say(QStringLiteral(
            "| app | PSS | PSS anon | PSS file | RSS | USS | threads | PSS / bare | target 1.3× |"));
        say(QStringLiteral("| --- | --- | --- | --- | --- | --- | --- | --- | --- |"));
        for (const Kind kind : kinds) {
            const IdleResult& r = results[kind];
            // Without a positive bare median there is nothing to divide by, and the ratio is set
            // to 0.
            const double ratio = barePss > 0 ? r.pss.median() / barePss : 0;
            // Passing the texts to arg() together fills the placeholders in one pass, so a percent
            // sign inside one cell cannot be taken for the place of another.
            say(QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 | %8 | %9 |")
                    .arg(idleName(kind), cell(r.pss, rounds), cell(r.pssAnon, rounds),
                         cell(r.pssFile, rounds), cell(r.rss, rounds), cell(r.uss, rounds),
                         cell(r.threads, rounds),
                         kind == Kind::bare ? QStringLiteral("1.00") : QString::number(ratio, 'f', 2),
                         kind == Kind::bare ? QStringLiteral("—") : verdict(ratio, 1.3)));
        }
        say(QString());
        say(QStringLiteral(
                "Wake-ups over %1 s (a burst: switches in consecutive 100 ms samples; a stray burst has no "
                "fetch within 0.5 s of it)")
                .arg(window.count()));
        say(QStringLiteral("| app | switches | bursts | stray bursts | CPU ms | switches by thread, all "
                           "rounds | stray by thread, all rounds |"));
        say(QStringLiteral("| --- | --- | --- | --- | --- | --- | --- |"));
        for (const Kind kind : kinds) {
            const IdleResult& r = results[kind];
            say(QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 |")
                    .arg(idleName(kind), cell(r.switches, rounds), cell(r.wakeBursts, rounds),
                         cell(r.strayBursts, rounds), cell(r.cpu, rounds), describe(r.switchesByThread),
                         describe(r.strayByThread)));
        }
    }

private:
    // Raw result of watching one child. A sample's position in the vector is its time: sample n
    // covers the stretch from n × 0.1 s to (n + 1) × 0.1 s after startedAt.
    struct Activity {
        // Per 100 ms sample: the switches of each thread name in it.
        std::vector<std::map<QString, qint64>> samples;
        Clock::time_point startedAt;
        // Counts the different thread ids seen during the window, including threads that came or
        // went in it, and so can exceed the number alive at any one moment.
        qsizetype threadCount = 0;
        QStringList threadNames;
    };
    // A run of consecutive non-empty samples, with its limits in seconds after
    // Activity::startedAt.
    struct Burst {
        double fromSeconds = 0;
        double toSeconds = 0;
        std::map<QString, qint64> byThread;
    };
    // `total` and `byThread` cover the switches of all bursts, with or without a fetch; only
    // `stray` is limited to those without one.
    struct Analysis {
        qint64 total = 0;
        qsizetype bursts = 0;
        std::vector<Burst> stray;
        std::map<QString, qint64> byThread;
        QString fetchOffsets;
    };

    // analyse() turns sample positions into seconds with a literal 0.1, and the table heading
    // speaks of 100 ms samples, so a change here has to be made in both places too.
    static constexpr auto kSample = 100ms;

    // The default stands for both clients started without --autostart; of these, measureIdle()
    // uses only clientCold.
    static QString idleName(Kind kind) {
        switch (kind) {
        case Kind::bare:
            return QStringLiteral("bare Qt Quick app, window shown");
        case Kind::clientAutostart:
            return QStringLiteral("client --autostart, no window");
        default:
            return QStringLiteral("client, main window shown");
        }
    }

    // Busiest thread first: a map of {a: 3, b: 10} gives "b 10, a 3". Names with equal counts come
    // in no guaranteed order. An empty map gives a dash, so the table cell is not blank.
    static QString describe(const std::map<QString, qint64>& byThread) {
        std::vector<std::pair<QString, qint64>> sorted(byThread.begin(), byThread.end());
        std::sort(sorted.begin(), sorted.end(),
                  [](const auto& a, const auto& b) { return a.second > b.second; });
        QStringList parts;
        for (const auto& [name, count] : sorted) {
            parts.append(QStringLiteral("%1 %2").arg(name).arg(count));
        }
        return parts.isEmpty() ? QStringLiteral("—") : parts.join(QStringLiteral(", "));
    }

    // Takes a first reading, then one every kSample until the window is over, and keeps the
    // differences. A window of 60 s gives 600 samples. It blocks the caller, but waits through
    // waitFor().
    Activity sampleSwitches(pid_t pid, std::chrono::seconds window) {
        Activity activity;
        activity.startedAt = Clock::now();
        auto before = threadSwitches(pid);
        // Seeded from the first reading and added to at each later one, so threads that end during
        // the window stay in the count and the list of names.
        std::map<int, QString> names;
        for (const auto& [tid, counts] : before) {
            names[tid] = counts.name;
        }
        auto next = activity.startedAt;
        while (next - activity.startedAt < window) {
            // The deadline moves on by a fixed step from startedAt and not from the current time,
            // so lateness in one sample does not add up over the window and positions keep
            // matching seconds.
            next += kSample;
            // The cast to whole milliseconds cuts off the fraction, so 1 ms is added to keep the
            // timeout from running out before the deadline: 99.6 ms left becomes 100, not 99.
            waitFor([next] { return Clock::now() >= next; },
                    std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now() + 1ms));
            auto now = threadSwitches(pid);
            std::map<QString, qint64> sample;
            for (const auto& [tid, counts] : now) {
                const auto old = before.find(tid);
                // A thread missing from the previous reading is new, so its whole count belongs to
                // this sample. One that went from 40 to 43 adds 3.
                const qint64 delta = counts.switches - (old == before.end() ? 0 : old->second.switches);
                if (delta > 0) {
                    // Added and not assigned, since several threads can have the same name and are
                    // then reported as one.
                    sample[counts.name] += delta;
                }
                // Overwrites the earlier name, so a thread that renames itself is listed under its
                // latest one.
                names[tid] = counts.name;
            }
            // Quiet samples are stored as empty maps: they keep the positions aligned with time,
            // and they are what separates one burst from the next.
            activity.samples.push_back(std::move(sample));
            before = std::move(now);
        }
        activity.threadCount = qsizetype(names.size());
        for (const auto& [tid, name] : names) {
            activity.threadNames.append(name);
        }
        return activity;
    }

    // Joins neighbouring non-empty samples into bursts and sets aside those with no answer of the
    // server near them. It works only on what it is given, with times in seconds relative to
    // activity.startedAt.
    static Analysis analyse(const Activity& activity, const std::vector<Clock::time_point>& served) {
        Analysis analysis;
        std::vector<double> fetches;
        QStringList offsets;
        for (const auto at : served) {
            const double seconds = millisecondsBetween(activity.startedAt, at) / 1000;
            // Keeps the answers from 1 s before the window to 1 s after it, for 600 samples those
            // from -1 to 61. The margin is wider than the 0.5 s allowed around a burst, so a fetch
            // just outside the window can still account for a burst at its edge.
            if (seconds >= -1 && seconds <= double(activity.samples.size()) * 0.1 + 1) {
                fetches.push_back(seconds);
                offsets.append(QString::number(seconds, 'f', 1) + QStringLiteral(" s"));
            }
        }
        analysis.fetchOffsets =
            offsets.isEmpty() ? QStringLiteral("none") : offsets.join(QStringLiteral(", "));
        std::optional<Burst> open;
        // Ends the current burst, if there is one, and files it as stray when no fetch is near.
        // With nothing open it does nothing, so it can be called for every quiet sample in a row.
        const auto close = [&] {
            if (!open) {
                return;
            }
            ++analysis.bursts;
            // The half second applies on both sides: a burst from 1.2 to 1.5 s is matched by a
            // fetch anywhere from 0.7 to 2.0 s.
            const bool besideFetch = std::any_of(fetches.begin(), fetches.end(), [&](double fetch) {
                return fetch >= open->fromSeconds - 0.5 && fetch <= open->toSeconds + 0.5;
            });
            if (!besideFetch) {
                analysis.stray.push_back(*open);
            }
            open.reset();
        };
        for (size_t index = 0; index < activity.samples.size(); ++index) {
            const auto& sample = activity.samples[index];
            if (sample.empty()) {
                close();
                continue;
            }
            // End of this sample in seconds; position 12 covers 1.2 to 1.3. If positions 12 to 14
            // are non-empty, the burst starts at 1.2 and its end moves on to 1.5.
            const double end = double(index + 1) * 0.1;
            if (!open) {
                open = Burst{end - 0.1, end, {}};
            }
            open->toSeconds = end;
            for (const auto& [name, count] : sample) {
                open->byThread[name] += count;
                analysis.byThread[name] += count;
                analysis.total += count;
            }
        }
        // A burst that lasts into the final sample has no quiet one after it to end it, and would
        // be missing from the counts without this call.
        close();
        return analysis;
    }

    // The cold and the warm start run the same command; what sets them apart is the state
    // directory and whether the keys were dropped before.
    QStringList commandFor(Kind kind) const {
        switch (kind) {
        case Kind::bare:
            return {m_desktop.barePath()};
        case Kind::clientAutostart:
            return {m_desktop.clientPath(), QStringLiteral("--autostart")};
        default:
            return {m_desktop.clientPath()};
        }
    }

    QString logFor(Kind kind) const {
        return kind == Kind::bare ? m_desktop.bareLog() : m_desktop.clientLog();
    }

    // Starts one child, waits until it has done what its kind is expected to do, and stops it
    // again. The caller prepares the state: an empty directory and no keys for a cold start, the
    // directory a cold start has filled for the others.
    StartResult startOnce(Kind kind, const QString& state) {
        const bool client = kind != Kind::bare;
        const bool window = kind != Kind::clientAutostart;
        // The server's list only grows, so its length before the spawn is also the position of the
        // first answer given after it. With 7 answers so far, the child's first one is at [7].
        const size_t servedBefore = m_desktop.server().todayServedAt().size();
        Child child = spawnChild(commandFor(kind), BenchDesktop::environmentFor(state), logFor(kind));
        m_observer.follow(child.pid);
        const auto& marks = m_observer.marks();
        const auto served = [&] { return m_desktop.server().todayServedAt().size() > servedBefore; };
        waitFor(
            [&] {
                // The bare app is done once its window is mapped. A client must also have its item
                // registered and have fetched the day, and with --autostart no window is waited
                // for, as it would use up the whole 15 s.
                const bool started =
                    (!window || marks.mapped) && (!client || (marks.itemRegistered && served()));
                // A child that exits early ends the wait; whatever was noted until then is still
                // reported.
                return started || exited(child);
            },
            15s);
        StartResult result;
        // Turns a noted moment into milliseconds after the child's start and passes an absent one
        // on as absent.
        const auto since = [&](const std::optional<Clock::time_point>& at) -> std::optional<double> {
            return at ? std::optional(millisecondsBetween(child.startedAt, *at)) : std::nullopt;
        };
        result.mapped = since(marks.mapped);
        result.itemNamed = since(marks.itemNamed);
        result.itemRegistered = since(marks.itemRegistered);
        // Asked again, because the wait can also have ended by timeout or exit, and then there may
        // be no entry at that position.
        if (served()) {
            result.todayServed =
                millisecondsBetween(child.startedAt, m_desktop.server().todayServedAt()[servedBefore]);
        }
        if (kind == Kind::clientCold) {
            // The warm start after it needs the cache this one writes once the day is in.
            const QString cache = BenchDesktop::cachePath(state);
            // The day being served does not yet mean it is on disk. The file's existence does not
            // show that writing has finished either, hence the short pause before the child is
            // stopped.
            waitFor([&] { return QFile::exists(cache); }, 5s);
            sleepFor(200ms);
        }
        stopChild(child);
        return result;
    }

    // Prints the medians of each start event, then sets the two windowed client starts against the
    // bare app. The kinds come in a fixed order here, whatever order they ran in.
    void printStartTable(const std::map<Kind, std::vector<StartResult>>& results, int runs) {
        // The member pointer picks which of the four times to collect, so one lambda serves every
        // column. A kind without results gives an empty Series.
        const auto series = [&](Kind kind, std::optional<double> StartResult::*field) {
            Series s;
            const auto found = results.find(kind);
            if (found != results.end()) {
                for (const StartResult& result : found->second) {
                    s.add(result.*field);
                }
            }
            return s;
        };
        say(QString());
        say(QStringLiteral("Start, %1 runs each, interleaved; ms from exec, median (min–max)").arg(runs));
        say(QStringLiteral("| app | window mapped | item on the bus | item registered | day served |"));
        say(QStringLiteral("| --- | --- | --- | --- | --- |"));
        for (const Kind kind : {Kind::bare, Kind::clientCold, Kind::clientWarm, Kind::clientAutostart}) {
            say(QStringLiteral("| %1 | %2 | %3 | %4 | %5 |")
                    .arg(kindName(kind), cell(series(kind, &StartResult::mapped), runs),
                         cell(series(kind, &StartResult::itemNamed), runs),
                         cell(series(kind, &StartResult::itemRegistered), runs),
                         cell(series(kind, &StartResult::todayServed), runs)));
        }
        const double bare = series(Kind::bare, &StartResult::mapped).median();
        say(QString());
        say(QStringLiteral("| exec → window mapped | bare | client | client / bare | target 1.5× |"));
        say(QStringLiteral("| --- | --- | --- | --- | --- |"));
        // The autostart client is left out because it is started without a window, so it has no
        // mapping time to compare.
        for (const Kind kind : {Kind::clientCold, Kind::clientWarm}) {
            const double client = series(kind, &StartResult::mapped).median();
            const double ratio = bare > 0 ? client / bare : 0;
            say(QStringLiteral("| %1 | %2 | %3 | %4 | %5 |")
                    .arg(kindName(kind))
                    .arg(bare, 0, 'f', 1)
                    .arg(client, 0, 'f', 1)
                    .arg(ratio, 0, 'f', 2)
                    .arg(verdict(ratio, 1.5)));
        }
    }

    // Has to stay declared before m_observer: members are initialised in order of declaration, and
    // the reference is taken from this object.
    BenchDesktop m_desktop;
    DesktopObserver& m_observer = m_desktop.observer();
};

} // namespace
} // namespace quenvarel::bench

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Start and idle cost of the client beside a bare Qt Quick app"));
    parser.addHelpOption();
    const QCommandLineOption bare(QStringLiteral("bare"), QStringLiteral("The bare Qt Quick app."),
                                  QStringLiteral("path"));
    const QCommandLineOption client(QStringLiteral("client"), QStringLiteral("The quenvarel executable."),
                                    QStringLiteral("path"));
    const QCommandLineOption runs(QStringLiteral("runs"), QStringLiteral("Start runs of each app (10)."),
                                  QStringLiteral("n"), QStringLiteral("10"));
    const QCommandLineOption idleRounds(QStringLiteral("idle-rounds"),
                                        QStringLiteral("Idle measurements of each app (1; 0 skips them)."),
                                        QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption settle(QStringLiteral("settle"),
                                    QStringLiteral("Seconds before PSS is read (30)."), QStringLiteral("s"),
                                    QStringLiteral("30"));
    const QCommandLineOption window(QStringLiteral("window"),
                                    QStringLiteral("Seconds of context switches watched (60)."),
                                    QStringLiteral("s"), QStringLiteral("60"));
    parser.addOptions({bare, client, runs, idleRounds, settle, window});
    // Handles --help and unknown options itself by ending the process, so the lines after it see
    // only arguments that parsed.
    parser.process(application);
    if (!parser.isSet(bare) || !parser.isSet(client)) {
        // Does not return: it prints the help and exits with code 2, so both paths are set from
        // here on.
        parser.showHelp(2);
    }

    // Declared before the bench and therefore destroyed after it; the directory is removed only
    // once the bench no longer uses it.
    QTemporaryDir work;
    quenvarel::bench::Bench bench(parser.value(bare), parser.value(client), work.path());
    if (!bench.prepare()) {
        return 1;
    }
    quenvarel::bench::say(QStringLiteral("load before: %1").arg(quenvarel::bench::loadAverage()));
    // A value that is not a number converts to 0, so it skips the measurement just as an explicit
    // 0 does. The same goes for the idle rounds below.
    if (parser.value(runs).toInt() > 0) {
        bench.measureStart(parser.value(runs).toInt());
    }
    if (parser.value(idleRounds).toInt() > 0) {
        bench.measureIdle(parser.value(idleRounds).toInt(),
                          std::chrono::seconds(parser.value(settle).toInt()),
                          std::chrono::seconds(parser.value(window).toInt()));
    }
    quenvarel::bench::say(QStringLiteral("load after: %1").arg(quenvarel::bench::loadAverage()));
    return 0;
}
