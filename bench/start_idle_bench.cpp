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
// Run it through bench/run-start-idle, which gives it its own network namespace (the client's server is
// compiled in as http://127.0.0.1:47615/), session bus with a keyring, and Xvfb.

#include "security/secret_items.h"
#include "snapshot_generator.h"
#include "snapshot_server.h"
#include "store/endpoints.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <map>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

extern char** environ;

namespace quenvarel::bench {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kServerPort = 47615;
// About 1 MB of day; the server asks for a fetch every 30 s.
constexpr int kSnapshotProjects = 235;
// With the default window of 60 s about two fetches fall into each idle measurement, which leaves
// quiet stretches between them to look for stray wake-ups.
constexpr int kSyncIntervalSeconds = 30;
// Serves both as the bus name that prepare() waits for and as the interface whose registration
// signal the Observer subscribes to.
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

// Keeps fractions of a millisecond, and is negative when `to` lies before `from`; analyse() relies
// on that for answers given before its window.
double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

void say(const QString& line) {
    std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
    // Flushed per line, so progress shows at once even when stdout is a pipe or a file.
    std::fflush(stdout);
}

QString loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    // Keeps the first three fields, the averages over 1, 5 and 15 minutes: "0.52 0.40 0.31 1/234
    // 5678" becomes "0.52 0.40 0.31".
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(u' ', 0, 2)
                                          : QStringLiteral("?");
}

// Turns the event loop until `done` holds or `timeout` passes; tells which. Events wake it at once; a
// slow poll covers conditions no event announces (the server's answers, a child's exit).
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    // `done` is called many times and once more for the result, so it has to bear repeated calls.
    // With exited(), which is true only once, the returned value says nothing, and the callers
    // that use it ignore the result.
    const auto deadline = Clock::now() + timeout;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || Clock::now() >= deadline) {
            loop.quit();
        }
    });
    // The deadline is looked at only on these ticks, so a wait can run some 20 ms over its
    // timeout.
    poll.start(20);
    // A condition that already holds returns without entering the loop.
    if (!done()) {
        loop.exec();
    }
    return done();
}

void sleepFor(std::chrono::milliseconds duration) {
    // Waits by turning the event loop instead of blocking, so X and bus events are still handled,
    // and stamped, while time passes.
    waitFor([] { return false; }, duration);
}

// What the X server and the session bus tell about the one child followed at a time.
class Observer : public QObject {
    Q_OBJECT

public:
    // Each mark keeps the first sighting since follow() and stays empty if the event never came.
    struct Marks {
        std::optional<Clock::time_point> mapped;
        std::optional<Clock::time_point> itemNamed;
        std::optional<Clock::time_point> itemRegistered;
    };

    // Leaves m_ready false when the display, the atom or the bus is not there; prepare() then
    // stops the run. It subscribes before any child or the panel is started, so their first
    // signals are not missed.
    Observer() {
        m_x = xcb_connect(nullptr, nullptr);
        // xcb_connect returns a connection object even when it fails, so the error has to be asked
        // for, and the destructor can disconnect in either case.
        if (xcb_connection_has_error(m_x)) {
            return;
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_x)).data;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        // The root window reports the mapping of its direct children only. With no window manager
        // to reparent them, these are the applications' own top-level windows.
        xcb_change_window_attributes(m_x, screen->root, XCB_CW_EVENT_MASK, &mask);
        const char name[] = "_NET_WM_PID";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(m_x, xcb_intern_atom(m_x, 0, sizeof name - 1, name), nullptr);
        if (atom) {
            m_pidAtom = atom->atom;
            free(atom);
        }
        xcb_flush(m_x);
        m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_x), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &Observer::readX);

        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                    QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), this,
                    SLOT(nameOwnerChanged(QString, QString, QString)));
        // The empty service name accepts the signal from whichever connection acts as the watcher,
        // which has not been started at this point. The SLOT strings are resolved at run time, so
        // a renamed slot or changed parameter compiles but no longer connects.
        bus.connect(QString(), QStringLiteral("/StatusNotifierWatcher"), kWatcherService,
                    QStringLiteral("StatusNotifierItemRegistered"), this, SLOT(itemRegistered(QString)));
        m_ready = m_pidAtom != XCB_ATOM_NONE && bus.isConnected();
    }
    ~Observer() override {
        // The notifier goes first because disconnecting closes the descriptor it watches.
        delete m_notifier;
        xcb_disconnect(m_x);
    }

    bool isReady() const { return m_ready; }
    // Called right after the spawn. No event loop turns between the two, so anything the child has
    // caused by then still waits in the sockets and is judged against the new pid, after the old
    // marks are gone.
    void follow(pid_t pid) {
        m_pid = pid;
        m_marks = {};
        m_itemOwner.clear();
    }
    const Marks& marks() const { return m_marks; }

private slots:
    void nameOwnerChanged(const QString& name, const QString&, const QString& newOwner) {
        const auto now = Clock::now();
        // An empty new owner means that the name was given up, which must not count as its
        // appearance. The owner is kept because itemRegistered() may be told that unique name
        // instead.
        if (!m_marks.itemNamed && !newOwner.isEmpty() && name.startsWith(itemPrefix())) {
            m_marks.itemNamed = now;
            m_itemOwner = newOwner;
        }
    }
    // Hosts name the item by its bus name or its connection's unique name, with or without the path.
    void itemRegistered(const QString& item) {
        const auto now = Clock::now();
        // The check for an empty owner is needed: startsWith() is true for an empty string, so
        // before the name was seen any item at all would match.
        if (!m_marks.itemRegistered &&
            (item.contains(itemPrefix()) || (!m_itemOwner.isEmpty() && item.startsWith(m_itemOwner)))) {
            m_marks.itemRegistered = now;
        }
    }

private:
    // The closing hyphen ends the pid, so following process 123 does not pick up an item of
    // process 1234.
    QString itemPrefix() const { return QStringLiteral("org.kde.StatusNotifierItem-%1-").arg(m_pid); }

    void readX() {
        // Read before the property query below, whose round trip to the X server would otherwise
        // be added to the start time.
        const auto now = Clock::now();
        // Drains the queue completely. Events that arrive while windowPid() waits for its reply
        // are put in xcb's own queue, where the socket notifier would not announce them again.
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_x)) {
            // The top bit of the type marks events sent by another client; masking it leaves the
            // plain event number.
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY && !m_marks.mapped) {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                // A window of another process is passed over and the search goes on, so `mapped`
                // is the first window that carries the followed pid.
                if (windowPid(map->window) == m_pid) {
                    m_marks.mapped = now;
                }
            }
            free(event);
        }
    }

    // Asks for one 32-bit unit of the property. A window without it, or one already destroyed,
    // gives -1.
    pid_t windowPid(xcb_window_t window) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_x, xcb_get_property(m_x, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        pid_t pid = -1;
        if (reply && xcb_get_property_value_length(reply) == 4) {
            pid = pid_t(*static_cast<const uint32_t*>(xcb_get_property_value(reply)));
        }
        free(reply);
        return pid;
    }

    xcb_connection_t* m_x = nullptr;
    xcb_atom_t m_pidAtom = XCB_ATOM_NONE;
    QSocketNotifier* m_notifier = nullptr;
    bool m_ready = false;
    pid_t m_pid = -1;
    QString m_itemOwner;
    Marks m_marks;
};

// A child started straight with posix_spawn, so nothing of ours sits between the clock and the exec.
struct Child {
    // -1 stands for no child: the spawn failed, or stopChild() has finished with it.
    pid_t pid = -1;
    Clock::time_point startedAt;
};

Child spawnChild(const QStringList& command, const QProcessEnvironment& environment, const QString& logPath) {
    // The byte arrays own the text that the pointer lists refer to, so they must live until
    // posix_spawn returns. The pointers are collected in a second pass, when the arrays no longer
    // grow, and the null at the end closes the list as exec requires.
    std::vector<QByteArray> argumentBytes;
    for (const QString& argument : command) {
        argumentBytes.push_back(QFile::encodeName(argument));
    }
    std::vector<char*> arguments;
    for (QByteArray& bytes : argumentBytes) {
        arguments.push_back(bytes.data());
    }
    arguments.push_back(nullptr);
    std::vector<QByteArray> environmentBytes;
    for (const QString& entry : environment.toStringList()) {
        environmentBytes.push_back(entry.toLocal8Bit());
    }
    std::vector<char*> environmentPointers;
    for (QByteArray& bytes : environmentBytes) {
        environmentPointers.push_back(bytes.data());
    }
    environmentPointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const QByteArray log = QFile::encodeName(logPath);
    // Opened for appending, so successive starts that share a log add to it. Output goes to
    // descriptor 1 first and is then duplicated to 2; the actions run in the order they were
    // added, so the two must not be swapped.
    posix_spawn_file_actions_addopen(&actions, 1, log.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    Child child;
    // Read after all the lists are built, so their preparation is not counted as start time.
    child.startedAt = Clock::now();
    // The first argument has to be a path, since posix_spawn does not search PATH. On failure the
    // pid's content is not specified, hence the explicit -1.
    if (posix_spawn(&child.pid, arguments[0], &actions, nullptr, arguments.data(),
                    environmentPointers.data()) != 0) {
        child.pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

// Asks the child to end as a desktop would, and makes sure it has.
void stopChild(Child& child) {
    // Needed before kill(): a pid of -1 would signal every process we may signal, and 0 our own
    // process group.
    if (child.pid <= 0) {
        return;
    }
    kill(child.pid, SIGTERM);
    const auto deadline = Clock::now() + 5s;
    // waitpid gives 0 while the child runs, its pid once it has ended and -1 if exited() has
    // reaped it already, so both of the latter end the loop.
    while (waitpid(child.pid, nullptr, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            // After five seconds of SIGTERM without effect the child is killed; the blocking wait
            // then reaps it, so none is left running into the next measurement.
            kill(child.pid, SIGKILL);
            waitpid(child.pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    child.pid = -1;
}

bool exited(const Child& child) {
    // Reaps the child as it reports it, so this is true once; a later call gets -1 from waitpid
    // and says false. The reaping also lets processExists() notice the end, since an unreaped
    // process still has its pid.
    return child.pid > 0 && waitpid(child.pid, nullptr, WNOHANG) == child.pid;
}

int runTool(const QString& program, const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    process.start(program, arguments);
    process.write(input);
    // A tool that reads its input to the end, as secret-tool does when storing, would wait for
    // more until the channel is closed.
    process.closeWriteChannel();
    process.waitForFinished(30'000);
    // A tool that crashed gives -1, which no exit code can be, so callers comparing with 0 see a
    // failure.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

int secretTool(const QStringList& command, const QString& account, const QByteArray& input = {}) {
    // The attribute pairs come after the command and its options, so one function serves both
    // "store" and "clear". The secret itself travels through stdin and does not appear among the
    // arguments.
    return runTool(QStringLiteral("secret-tool"),
                   command + QStringList{QStringLiteral("service"), QString::fromLatin1(kSecretItemService),
                                         QStringLiteral("account"), account},
                   input);
}

// ---- statistics and the table ----

struct Series {
    std::vector<double> values;
    // A missing measurement is dropped, not counted as 0. It would pull the median down otherwise,
    // and cell() needs the smaller count to show that runs are missing.
    void add(std::optional<double> value) {
        if (value) {
            values.push_back(*value);
        }
    }
    // Sorts a copy. An even count takes the mean of the middle two: 10, 20, 30, 40 gives 25. An
    // empty series gives 0, which the ratio code reads as not measured.
    double median() const {
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        const size_t n = sorted.size();
        return n == 0 ? 0 : n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }
    double min() const { return values.empty() ? 0 : *std::min_element(values.begin(), values.end()); }
    double max() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
};

// Eight results out of ten expected runs print as "412.3 (398.0–450.1) [8/10]"; the bracket is
// left out when all runs delivered a value.
QString cell(const Series& series, int expected) {
    if (series.values.empty()) {
        return QStringLiteral("—");
    }
    QString text = QStringLiteral("%1 (%2–%3)")
                       .arg(series.median(), 0, 'f', 1)
                       .arg(series.min(), 0, 'f', 1)
                       .arg(series.max(), 0, 'f', 1);
    if (int(series.values.size()) < expected) {
        text += QStringLiteral(" [%1/%2]").arg(series.values.size()).arg(expected);
    }
    return text;
}

// A ratio of 0 means a side was never measured.
QString verdict(double ratio, double target) {
    if (ratio <= 0) {
        return QStringLiteral("—");
    }
    // The target itself still counts as met.
    return ratio <= target ? QStringLiteral("met") : QStringLiteral("MISSED");
}

// ---- the bench ----

enum class Kind { bare, clientCold, clientWarm, clientAutostart };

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
    return {};
}

struct StartResult {
    // Milliseconds since the spawn; empty when the event was not seen before the wait ended.
    std::optional<double> mapped, itemNamed, itemRegistered, todayServed;
};

struct ThreadCounts {
    QString name;
    qint64 switches = 0;
};

// Every thread's voluntary + nonvoluntary context switches now, by thread id.
std::map<int, ThreadCounts> threadSwitches(pid_t pid) {
    std::map<int, ThreadCounts> threads;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(tid + QStringLiteral("/status")));
        // A thread can end between the listing and this open; it is left out.
        if (!status.open(QIODevice::ReadOnly)) {
            continue;
        }
        ThreadCounts counts;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Name:")) {
                counts.name = QString::fromUtf8(line.mid(5).trimmed());
            } else if (line.startsWith("voluntary_ctxt_switches:") ||
                       line.startsWith("nonvoluntary_ctxt_switches:")) {
                // Both counters add into one number, so a thread that gave up the CPU 40 times and
                // was preempted twice has 42.
                counts.switches += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
            }
        }
        threads[tid.toInt()] = counts;
    }
    return threads;
}

// User + system CPU time the process has used, in milliseconds.
double cpuMilliseconds(pid_t pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    // The fields after the command name, which sits in parentheses and may hold spaces.
    const QByteArray stat = file.readAll();
    // Searching for the last parenthesis copes with names that hold one themselves. The list then
    // starts at the third field of the line, the state, so indexes 11 and 12 are fields 14 and 15:
    // user and system time.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) {
        return 0;
    }
    // The kernel counts in clock ticks: 25 ticks at 100 per second are 250 ms. Differences smaller
    // than one tick cannot be seen.
    return double(fields[11].toLongLong() + fields[12].toLongLong()) * 1000 / double(sysconf(_SC_CLK_TCK));
}

// The lines of /proc/PID/smaps_rollup, in KiB.
std::map<QByteArray, qint64> memoryRollup(pid_t pid) {
    std::map<QByteArray, qint64> values;
    QFile file(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return values;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype colon = line.indexOf(':');
        // The address line at the top of the file does not end in " kB" and is skipped by this.
        // From "Pss:    1234 kB" the name "Pss" and the number 1234 remain.
        if (colon > 0 && line.endsWith(" kB")) {
            values[line.left(colon)] = line.mid(colon + 1).chopped(3).trimmed().toLongLong();
        }
    }
    return values;
}

// PSS in KiB by what is mapped: a file by its name, else the kernel's label ([heap], [stack]) or [anon].
std::map<QString, qint64> pssByMapping(pid_t pid) {
    std::map<QString, qint64> byName;
    QFile file(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return byName;
    }
    // Holds the name of the mapping whose header was read last; the lines that follow it belong to
    // that mapping.
    QString current;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.isEmpty()) {
            continue;
        }
        // The colon is part of the match, so Pss_Anon and similar lines are not added a second
        // time.
        if (line.startsWith("Pss:")) {
            byName[current] += line.mid(4).chopped(3).trimmed().toLongLong();
        } else if (!line.contains(':') || QByteArray("0123456789abcdef").contains(line.at(0))) {
            // A mapping's header: "start-end perms offset dev inode [path]".
            const QList<QByteArray> fields = line.simplified().split(' ');
            // Counter lines start with a capital letter and headers with a lowercase hex digit,
            // which is what led here; the dash confirms an address range. An anonymous mapping has
            // five fields and no path.
            if (fields.size() >= 5 && fields[0].contains('-')) {
                const QString path = fields.size() >= 6 ? QString::fromUtf8(fields[5]) : QString();
                const QList<QByteArray> range = fields[0].split('-');
                const quint64 start = range[0].toULongLong(nullptr, 16);
                const quint64 size = range[1].toULongLong(nullptr, 16) - start;
                if (!path.isEmpty()) {
                    current = path.section(u'/', -1);
                } else if (start % (64 << 20) == 0) {
                    // glibc gives each thread that allocates a heap of its own, 64 MiB aligned.
                    current = QStringLiteral("[thread malloc arenas]");
                } else if (size == (8 << 20)) {
                    current = QStringLiteral("[thread stacks]");
                } else {
                    current = QStringLiteral("[anon]");
                }
            }
        }
    }
    return byName;
}

QString largest(const std::map<QString, qint64>& byName, int count) {
    // Copied into a vector because the map is ordered by name. Sizes come in KiB and are printed
    // in MiB, at most `count` of them.
    std::vector<std::pair<QString, qint64>> sorted(byName.begin(), byName.end());
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    QStringList parts;
    for (int index = 0; index < count && index < int(sorted.size()); ++index) {
        parts.append(
            QStringLiteral("%1 %2").arg(sorted[index].first).arg(sorted[index].second / 1024.0, 0, 'f', 1));
    }
    return parts.join(QStringLiteral(", "));
}

// Runs the measurements one child at a time against one server, one panel and one Observer that
// all runs share. prepare() must have succeeded before either measure method is called, since both
// use the server it creates.
class Bench {
public:
    Bench(QString barePath, QString clientPath, QString workDirectory)
        : m_bare(std::move(barePath)), m_client(std::move(clientPath)), m_work(std::move(workDirectory)) {}

    // The order matters to the clients: the server, the stored token and the status-item host all
    // have to be there before the first one starts. Each failure prints its reason and returns
    // false.
    bool prepare() {
        if (!m_observer.isReady()) {
            say(QStringLiteral("no X display or session bus to watch (run through bench/run-start-idle)"));
            return false;
        }
        m_server = std::make_unique<SnapshotServer>(
            todaySnapshotJson(kSnapshotProjects, kSyncIntervalSeconds), kServerPort);
        if (!m_server->listening()) {
            say(QStringLiteral("cannot listen on 127.0.0.1:%1").arg(kServerPort));
            return false;
        }
        say(QStringLiteral("day served: %1 KB, fetch every %2 s")
                .arg(todaySnapshotJson(kSnapshotProjects, kSyncIntervalSeconds).size() / 1024)
                .arg(kSyncIntervalSeconds));
        // Stored once for the whole bench. forgetClientKeys() clears other accounts only, so even
        // a first start finds the token and is signed in.
        if (secretTool({QStringLiteral("store"), QStringLiteral("--label=Quenvarel access token")},
                       kAccessTokenAccount, "bench-token") != 0) {
            say(QStringLiteral("cannot store the token with secret-tool (no unlocked keyring?)"));
            return false;
        }
        m_panel.setProgram(QStringLiteral("xfce4-panel"));
        // Without this option the panel would wait for a window manager, and none runs here.
        m_panel.setArguments({QStringLiteral("--disable-wm-check")});
        m_panel.setStandardOutputFile(m_work + QStringLiteral("/panel.log"));
        // Stdout has truncated the file already; appending keeps stderr from truncating it again.
        m_panel.setStandardErrorFile(m_work + QStringLiteral("/panel.log"), QIODevice::Append);
        m_panel.start();
        const auto watcherUp = [] {
            return QDBusConnection::sessionBus().interface()->isServiceRegistered(kWatcherService).value();
        };
        // Polled because the panel takes the name some time after its process has started.
        if (!waitFor(watcherUp, 20s)) {
            say(QStringLiteral("xfce4-panel offers no %1").arg(kWatcherService));
            return false;
        }
        sleepFor(1s); // the panel's own start settles
        return true;
    }

    ~Bench() {
        if (m_panel.state() != QProcess::NotRunning) {
            // Asks the panel to end by itself first; a QProcess destroyed while still running
            // kills its process.
            m_panel.terminate();
            m_panel.waitForFinished(5000);
        }
    }

    void measureStart(int runs) {
        std::map<Kind, std::vector<StartResult>> results;
        for (int run = 0; run < runs; ++run) {
            // The bare app first in even runs and last in odd ones, so a drift of the machine hits both.
            const QString state = freshStateDirectory(QStringLiteral("start-%1").arg(run));
            // The three client starts share one state directory, and their order is fixed: the
            // cold one writes the cache that the warm and the autostart one then find. Only the
            // bare app may change its place.
            std::vector<Kind> order{Kind::clientCold, Kind::clientWarm, Kind::clientAutostart};
            if (run % 2 == 0) {
                order.insert(order.begin(), Kind::bare);
            } else {
                order.push_back(Kind::bare);
            }
            for (const Kind kind : order) {
                // Only the cold start begins without keys. Clearing them again before the other
                // two would part them from the cache the cold start left.
                if (kind == Kind::clientCold) {
                    forgetClientKeys();
                }
                results[kind].push_back(startOnce(kind, state));
                // Lets the machine calm down after one child before the next is timed.
                sleepFor(300ms);
            }
            say(QStringLiteral("start run %1/%2 done (load %3)").arg(run + 1).arg(runs).arg(loadAverage()));
        }
        printStartTable(results, runs);
    }

    void measureIdle(int rounds, std::chrono::seconds settle, std::chrono::seconds window) {
        struct IdleResult {
            // A Series holds one value per round for the medians, whereas the two maps below add
            // up the switches of all rounds by thread name.
            Series pss, pssAnon, pssFile, rss, uss, threads, wakeBursts, strayBursts, switches, cpu;
            std::map<QString, qint64> switchesByThread, strayByThread;
        };
        std::map<Kind, IdleResult> results;
        const std::vector<Kind> kinds{Kind::bare, Kind::clientAutostart, Kind::clientCold};
        for (int round = 0; round < rounds; ++round) {
            for (const Kind kind : kinds) {
                IdleResult& result = results[kind];
                // Every idle run starts without keys and in an empty directory, including the
                // autostart one, so no round depends on what an earlier one left behind.
                forgetClientKeys();
                const QString state =
                    freshStateDirectory(QStringLiteral("idle-%1-%2").arg(round).arg(int(kind)));
                Child child = spawnChild(commandFor(kind), environmentFor(state), logFor(kind));
                m_observer.follow(child.pid);
                // Waits out the settling time but returns early if the child ends, which also
                // reaps it so that the next check can tell.
                waitFor([&] { return exited(child); }, settle);
                if (child.pid <= 0 || !processExists(child.pid)) {
                    say(QStringLiteral("%1 ended early; see %2").arg(kindName(kind), logFor(kind)));
                    child.pid = -1;
                    continue;
                }
                // Not const, because the lookup by operator[] inserts: a line the kernel does not
                // report then reads as 0.
                auto memory = memoryRollup(child.pid);
                const auto mebibytes = [&memory](const char* line) { return double(memory[line]) / 1024; };
                result.pss.add(mebibytes("Pss"));
                result.pssAnon.add(mebibytes("Pss_Anon"));
                result.pssFile.add(mebibytes("Pss_File"));
                result.rss.add(mebibytes("Rss"));
                // USS is the memory no other process shares, so clean and dirty private pages are
                // added.
                result.uss.add(mebibytes("Private_Clean") + mebibytes("Private_Dirty"));
                const auto windowShown = m_observer.marks().mapped.has_value();
                // Read before the CPU time and switches are sampled, so that the walk over all
                // mappings stays outside the watched window.
                const QString byMapping = largest(pssByMapping(child.pid), 14);

                const double cpuBefore = cpuMilliseconds(child.pid);
                const auto activity = sampleSwitches(child.pid, window);
                const double cpuUsed = cpuMilliseconds(child.pid) - cpuBefore;
                // Copied after the window has closed, so it holds the answers given while the
                // child was watched.
                const auto served = m_server->todayServedAt();
                const Analysis analysis = analyse(activity, served);
                // Stopped before the results are printed; what follows works on the copies taken
                // above.
                stopChild(child);

                result.threads.add(double(activity.threadCount));
                result.switches.add(double(analysis.total));
                result.cpu.add(cpuUsed);
                result.wakeBursts.add(double(analysis.bursts));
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
            // A ratio of 0 marks a bare app that was never measured, and verdict() turns it into a
            // dash.
            const double ratio = barePss > 0 ? r.pss.median() / barePss : 0;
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
            // Passing all strings to one arg() call replaces the markers in a single pass, so a
            // percent sign in a thread's name is not taken for a marker.
            say(QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 |")
                    .arg(idleName(kind), cell(r.switches, rounds), cell(r.wakeBursts, rounds),
                         cell(r.strayBursts, rounds), cell(r.cpu, rounds), describe(r.switchesByThread),
                         describe(r.strayByThread)));
        }
    }

private:
    // Sample i covers the time from i × 0.1 s to (i + 1) × 0.1 s after startedAt. threadCount
    // includes threads that ended during the window, because it counts every thread id seen.
    struct Activity {
        // Per 100 ms sample: the switches of each thread name in it.
        std::vector<std::map<QString, qint64>> samples;
        Clock::time_point startedAt;
        qsizetype threadCount = 0;
        QStringList threadNames;
    };
    // Both times are seconds from the start of the window, the same scale that analyse() puts the
    // fetches on.
    struct Burst {
        double fromSeconds = 0;
        double toSeconds = 0;
        std::map<QString, qint64> byThread;
    };
    // `stray` holds the subset of the bursts with no fetch near them, so bursts minus its size is
    // the number beside a fetch.
    struct Analysis {
        qint64 total = 0;
        qsizetype bursts = 0;
        std::vector<Burst> stray;
        std::map<QString, qint64> byThread;
        QString fetchOffsets;
    };

    // analyse() uses the same length as a literal 0.1 s, so a change here has to be made there as
    // well.
    static constexpr auto kSample = 100ms;

    // Signal 0 delivers nothing and only checks the pid. A child that ended but was not reaped
    // still passes, so exited() has to have looked first.
    static bool processExists(pid_t pid) { return kill(pid, 0) == 0; }

    // Names differ from kindName() because the kinds stand for something else here: in the idle
    // runs the cold client is the one with its window open.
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

    static QString describe(const std::map<QString, qint64>& byThread) {
        // Sorted by count, so the busiest thread comes first: counts of 12 for a and 40 for b give
        // "b 40, a 12".
        std::vector<std::pair<QString, qint64>> sorted(byThread.begin(), byThread.end());
        std::sort(sorted.begin(), sorted.end(),
                  [](const auto& a, const auto& b) { return a.second > b.second; });
        QStringList parts;
        for (const auto& [name, count] : sorted) {
            parts.append(QStringLiteral("%1 %2").arg(name).arg(count));
        }
        return parts.isEmpty() ? QStringLiteral("—") : parts.join(QStringLiteral(", "));
    }

    Activity sampleSwitches(pid_t pid, std::chrono::seconds window) {
        Activity activity;
        activity.startedAt = Clock::now();
        auto before = threadSwitches(pid);
        std::map<int, QString> names;
        for (const auto& [tid, counts] : before) {
            names[tid] = counts.name;
        }
        auto next = activity.startedAt;
        while (next - activity.startedAt < window) {
            // Steps along a fixed grid from the start instead of from the current time, so a late
            // sample is followed by a shorter wait and delays do not add up. A window of 60 s
            // gives 600 samples.
            next += kSample;
            waitFor([next] { return Clock::now() >= next; },
                    std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now() + 1ms));
            auto now = threadSwitches(pid);
            std::map<QString, qint64> sample;
            for (const auto& [tid, counts] : now) {
                const auto old = before.find(tid);
                // A thread that was not there at the last sample is counted from 0, so all it did
                // since its birth goes into this one. For a known thread 120 then 123 gives 3.
                const qint64 delta = counts.switches - (old == before.end() ? 0 : old->second.switches);
                if (delta > 0) {
                    // Threads of the same name are added together. Names without a switch are not
                    // entered, so an empty map means a quiet sample, which is how analyse() finds
                    // the end of a burst.
                    sample[counts.name] += delta;
                }
                names[tid] = counts.name;
            }
            activity.samples.push_back(std::move(sample));
            before = std::move(now);
        }
        activity.threadCount = qsizetype(names.size());
        for (const auto& [tid, name] : names) {
            activity.threadNames.append(name);
        }
        return activity;
    }

    static Analysis analyse(const Activity& activity, const std::vector<Clock::time_point>& served) {
        Analysis analysis;
        std::vector<double> fetches;
        QStringList offsets;
        for (const auto at : served) {
            const double seconds = millisecondsBetween(activity.startedAt, at) / 1000;
            // The server's list spans the whole bench, so answers to earlier children are dropped
            // here. The margin of 1 s on each side is wider than the 0.5 s allowed below, so a
            // burst at the edge still finds its fetch: 60 s of samples keep -1 to 61.
            if (seconds >= -1 && seconds <= double(activity.samples.size()) * 0.1 + 1) {
                fetches.push_back(seconds);
                offsets.append(QString::number(seconds, 'f', 1) + QStringLiteral(" s"));
            }
        }
        analysis.fetchOffsets =
            offsets.isEmpty() ? QStringLiteral("none") : offsets.join(QStringLiteral(", "));
        std::optional<Burst> open;
        // Ends the open burst, if there is one, counts it and decides whether it is stray. Calling
        // it with none open does nothing, so each quiet sample may call it.
        const auto close = [&] {
            if (!open) {
                return;
            }
            ++analysis.bursts;
            const bool besideFetch = std::any_of(fetches.begin(), fetches.end(), [&](double fetch) {
                // A burst from 12.3 to 12.6 s accepts a fetch between 11.8 and 13.1 s; one at 13.2
                // s leaves it stray.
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
            // The sample with index 4 ends at 0.5 s, and a burst that begins with it starts at 0.4
            // s.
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
        // A burst still open at the last sample has no quiet one after it to end it, so it is
        // closed here.
        close();
        return analysis;
    }

    QString freshStateDirectory(const QString& name) {
        const QString path = m_work + QStringLiteral("/state/") + name;
        // Removes what an earlier use of the name may have left; the two directories that
        // environmentFor() points to are then made new.
        QDir(path).removeRecursively();
        QDir().mkpath(path + QStringLiteral("/config"));
        QDir().mkpath(path + QStringLiteral("/data"));
        return path;
    }

    // A first start finds no cache key either, as on a new account.
    static void forgetClientKeys() {
        for (const char* account : {"cache-key", "pending-stop-key"}) {
            // The result is ignored, since finding nothing to clear is an ordinary case.
            secretTool({QStringLiteral("clear")}, QString::fromLatin1(account));
        }
    }

    QProcessEnvironment environmentFor(const QString& state) const {
        // Starts from our own environment, so the child keeps the display and session bus that the
        // Observer watches; only its configuration and data are redirected.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), state + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), state + QStringLiteral("/data"));
        return environment;
    }

    QStringList commandFor(Kind kind) const {
        switch (kind) {
        case Kind::bare:
            return {m_bare};
        case Kind::clientAutostart:
            return {m_client, QStringLiteral("--autostart")};
        // Cold and warm starts run the same command. What sets them apart is the state directory
        // and the keys they find.
        default:
            return {m_client};
        }
    }

    QString logFor(Kind kind) const {
        return m_work + (kind == Kind::bare ? QStringLiteral("/bare.log") : QStringLiteral("/client.log"));
    }

    StartResult startOnce(Kind kind, const QString& state) {
        const bool client = kind != Kind::bare;
        const bool window = kind != Kind::clientAutostart;
        // Taken before the spawn: with 7 answers given so far, the element at index 7 will be this
        // child's first. This holds because the previous child was stopped and reaped before.
        const size_t servedBefore = m_server->todayServedAt().size();
        Child child = spawnChild(commandFor(kind), environmentFor(state), logFor(kind));
        m_observer.follow(child.pid);
        const auto& marks = m_observer.marks();
        const auto served = [&] { return m_server->todayServedAt().size() > servedBefore; };
        waitFor(
            [&] {
                // The bare app is ready when its window is mapped, the autostart client when its
                // item is registered and the day served, and the other clients when all of that
                // has happened. A child that ends early stops the wait; whatever is missing after
                // 15 s stays empty.
                const bool started =
                    (!window || marks.mapped) && (!client || (marks.itemRegistered && served()));
                return started || exited(child);
            },
            15s);
        StartResult result;
        const auto since = [&](const std::optional<Clock::time_point>& at) -> std::optional<double> {
            return at ? std::optional(millisecondsBetween(child.startedAt, *at)) : std::nullopt;
        };
        result.mapped = since(marks.mapped);
        result.itemNamed = since(marks.itemNamed);
        result.itemRegistered = since(marks.itemRegistered);
        if (served()) {
            result.todayServed =
                millisecondsBetween(child.startedAt, m_server->todayServedAt()[servedBefore]);
        }
        if (kind == Kind::clientCold) {
            // The warm start after it needs the cache this one writes once the day is in.
            const QString cache = state + QStringLiteral("/data/Quenvarel/today.cache");
            waitFor([&] { return QFile::exists(cache); }, 5s);
            // The file's existence is all the wait can see, so a short pause follows before the
            // client is asked to end.
            sleepFor(200ms);
        }
        stopChild(child);
        return result;
    }

    void printStartTable(const std::map<Kind, std::vector<StartResult>>& results, int runs) {
        // The pointer to member picks which of the four times is collected, so one lambda serves
        // every column. Empty times are dropped by add() and show up as a reduced count in the
        // cell.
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
        for (const Kind kind : {Kind::clientCold, Kind::clientWarm}) {
            const double client = series(kind, &StartResult::mapped).median();
            // Medians are compared, not single runs: 200 ms for the bare app and 280 ms for the
            // client give 1.40, which meets 1.5. Without a bare result the ratio is 0 and the
            // verdict a dash.
            const double ratio = bare > 0 ? client / bare : 0;
            say(QStringLiteral("| %1 | %2 | %3 | %4 | %5 |")
                    .arg(kindName(kind))
                    .arg(bare, 0, 'f', 1)
                    .arg(client, 0, 'f', 1)
                    .arg(ratio, 0, 'f', 2)
                    .arg(verdict(ratio, 1.5)));
        }
    }

    QString m_bare;
    QString m_client;
    QString m_work;
    Observer m_observer;
    std::unique_ptr<SnapshotServer> m_server;
    QProcess m_panel;
};

} // namespace
} // namespace quenvarel::bench

int main(int argc, char** argv) {
    // Has to exist before the Bench, whose Observer sets up a socket notifier and bus connections
    // as it is constructed.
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
    parser.process(application);
    if (!parser.isSet(bare) || !parser.isSet(client)) {
        // Prints the help and exits with status 2, so the code below can rely on both paths being
        // given.
        parser.showHelp(2);
    }

    // Declared before the Bench and so destroyed after it: the panel has been stopped by the time
    // the directory with its log and the state directories is removed.
    QTemporaryDir work;
    quenvarel::bench::Bench bench(parser.value(bare), parser.value(client), work.path());
    if (!bench.prepare()) {
        return 1;
    }
    quenvarel::bench::say(QStringLiteral("load before: %1").arg(quenvarel::bench::loadAverage()));
    // Text that is not a number converts to 0 and so skips the phase, just as an explicit 0 does.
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

#include "start_idle_bench.moc"
