/*
 * Runs the client and its yardstick apps as children on a throwaway desktop, and turns what the X
 * server, the session bus and /proc report into times and memory figures. BenchDesktop::prepare
 * comes first; then a driver spawns a child, passes its pid to the observer's follow, and waits
 * with waitFor until a mark or window change shows up. The observer reads its sockets only while
 * the event loop turns, so waits that should see events go through waitFor or sleepFor. Marks and
 * Child::startedAt share one steady clock and can be subtracted. Figures collect in Series, where
 * an unmeasured value is left out rather than counted as zero.
 */
#include "desktop_bench.h"

#include "security/secret_items.h"
#include "snapshot_generator.h"
#include "store/endpoints.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quenvarel::bench {

using namespace std::chrono_literals;

namespace {

// Both the bus name that prepare waits for and the interface name of the signal the observer
// subscribes to.
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

} // namespace

// The floating-point period keeps fractions: 1,234,567 ns gives 1.234567.
double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Flushed line by line, since stdout into a pipe or file is buffered in blocks and progress would
// show up late.
void say(const QString& line) {
    std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

QString loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(u' ', 0, 2)
                                          : QStringLiteral("?");
}

// The condition is asked once up front, even with a zero timeout, and then on each 20 ms tick, so
// the return can lag behind the event. Times are therefore taken from the observer's stamps, not
// from when this returns. On the last tick the condition is asked before the deadline is looked
// at, so a late yes still counts.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // Asked until it says yes, never after: a check may consume what it saw (a child reaped).
    bool finished = false;
    const auto check = [&] { return finished = finished || done(); };
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (check() || Clock::now() >= deadline) {
            loop.quit();
        }
    });
    poll.start(20);
    // A condition that already holds returns without turning the loop; events waiting on the
    // sockets stay unread until the next wait.
    if (!check()) {
        loop.exec();
    }
    return finished;
}

// Turns the event loop instead of blocking the thread, so X and bus events arriving meanwhile are
// stamped on time.
void sleepFor(std::chrono::milliseconds duration) {
    waitFor([] { return false; }, duration);
}

// ---- the observer ----

DesktopObserver::DesktopObserver() {
    // The null name means the display in DISPLAY. xcb_connect returns an object even on failure,
    // which is why the error is asked for separately and the destructor disconnects in either
    // case. After the early return m_ready stays false, and prepare reports it.
    m_x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(m_x)) {
        return;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_x)).data;
    // On the root window this mask reports maps and unmaps of its direct children. The client's
    // top-level windows are such children as long as no window manager puts them into frames of
    // its own.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_x, screen->root, XCB_CW_EVENT_MASK, &mask);
    m_pidAtom = atom("_NET_WM_PID");
    m_protocolsAtom = atom("WM_PROTOCOLS");
    m_deleteWindowAtom = atom("WM_DELETE_WINDOW");
    xcb_flush(m_x);
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_x), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &DesktopObserver::readX);

    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), this,
                SLOT(nameOwnerChanged(QString, QString, QString)));
    // The empty service name accepts the signal from any sender, with path and interface narrowing
    // it. The panel that brings the watcher is started only later, in prepare.
    bus.connect(QString(), QStringLiteral("/StatusNotifierWatcher"), kWatcherService,
                QStringLiteral("StatusNotifierItemRegistered"), this, SLOT(itemRegistered(QString)));
    m_ready = m_pidAtom != XCB_ATOM_NONE && m_deleteWindowAtom != XCB_ATOM_NONE && bus.isConnected();
}

DesktopObserver::~DesktopObserver() {
    // Has to go before the disconnect closes the descriptor it watches; left to QObject's child
    // cleanup, it would go after.
    delete m_notifier;
    xcb_disconnect(m_x);
}

// Waits for the server's reply. The 0 asks the server to create a missing atom, so XCB_ATOM_NONE
// means that no reply came. The reply is the caller's to free.
xcb_atom_t DesktopObserver::atom(const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(m_x, xcb_intern_atom(m_x, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

// Call it right after spawnChild, before anything turns the event loop: what the child has done by
// then is still queued and will be matched against the new pid.
void DesktopObserver::follow(pid_t pid) {
    m_pid = pid;
    m_marks = {};
    m_itemOwner.clear();
    m_windowChanges.clear();
}

// Changes are kept in the order they were read, so the first match is the earliest. With maps at
// 100 and 900 ms, a `since` of 500 ms gives the second, which keeps windows of earlier opens out
// of a later measurement.
std::optional<DesktopObserver::WindowChange> DesktopObserver::mappedSince(Clock::time_point since) const {
    const auto found =
        std::find_if(m_windowChanges.begin(), m_windowChanges.end(),
                     [since](const WindowChange& change) { return change.mapped && change.at >= since; });
    return found == m_windowChanges.end() ? std::nullopt : std::optional(*found);
}

// The latest change decides, so a window mapped, unmapped and mapped again counts as mapped, and
// one never seen as unmapped.
bool DesktopObserver::isMapped(xcb_window_t window) const {
    const auto last = std::find_if(m_windowChanges.rbegin(), m_windowChanges.rend(),
                                   [window](const WindowChange& change) { return change.window == window; });
    return last != m_windowChanges.rend() && last->mapped;
}

void DesktopObserver::askToClose(xcb_window_t window) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = m_protocolsAtom;
    event.data.data32[0] = m_deleteWindowAtom;
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the event to the client that created the
    // window. It is only a request: the caller has to wait until isMapped turns false.
    xcb_send_event(m_x, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(m_x);
}

void DesktopObserver::nameOwnerChanged(const QString& name, const QString&, const QString& newOwner) {
    const auto now = Clock::now();
    // An empty new owner means the name was given up. Only the first name taken counts; its owner,
    // a unique name such as ":1.42", is kept so that itemRegistered can recognise the item by it.
    if (!m_marks.itemNamed && !newOwner.isEmpty() && name.startsWith(itemPrefix())) {
        m_marks.itemNamed = now;
        m_marks.itemService = name;
        m_itemOwner = newOwner;
    }
}

// Hosts name the item by its bus name or its connection's unique name, with or without the path.
void DesktopObserver::itemRegistered(const QString& item) {
    const auto now = Clock::now();
    // The owner must be checked for emptiness, because every string starts with an empty one and
    // any item would match before the name is known.
    if (!m_marks.itemRegistered &&
        (item.contains(itemPrefix()) || (!m_itemOwner.isEmpty() && item.startsWith(m_itemOwner)))) {
        m_marks.itemRegistered = now;
    }
}

// The closing dash keeps pid 432 from matching an item of pid 4321.
QString DesktopObserver::itemPrefix() const {
    return QStringLiteral("org.kde.StatusNotifierItem-%1-").arg(m_pid);
}

void DesktopObserver::readX() {
    // Read before the loop, so the round trips in windowPid do not add to the times; events read
    // in one go share the stamp.
    const auto now = Clock::now();
    // Polls until nothing is left: windowPid waits for a reply in here, and events that arrive
    // with it land in xcb's queue, where the socket no longer announces them. Each event is freed
    // by the reader.
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_x)) {
        // The top bit only marks events sent by another client with SendEvent.
        const int type = event->response_type & 0x7f;
        if (type == XCB_MAP_NOTIFY) {
            const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
            if (windowPid(map->window) == m_pid) {
                if (!m_marks.mapped) {
                    m_marks.mapped = now;
                }
                m_windowChanges.push_back({now, map->window, true});
            }
        } else if (type == XCB_UNMAP_NOTIFY) {
            // A window being destroyed has lost its properties: it is known by having been mapped.
            const auto* unmap = reinterpret_cast<xcb_unmap_notify_event_t*>(event);
            // This also drops unmaps of other processes' windows, which never entered the list.
            if (isMapped(unmap->window)) {
                m_windowChanges.push_back({now, unmap->window, false});
            }
        }
        free(event);
    }
}

// Gives -1 when the window is gone or carries no pid. The length of 1 in the request counts 32-bit
// units, hence the 4 bytes expected back.
pid_t DesktopObserver::windowPid(xcb_window_t window) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        m_x, xcb_get_property(m_x, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    pid_t pid = -1;
    if (reply && xcb_get_property_value_length(reply) == 4) {
        pid = pid_t(*static_cast<const uint32_t*>(xcb_get_property_value(reply)));
    }
    free(reply);
    return pid;
}

// ---- children ----

Child spawnChild(const QStringList& command, const QProcessEnvironment& environment, const QString& logPath) {
    // These arrays own the bytes that the pointer lists refer to, and must live until posix_spawn
    // has returned. The command's first entry must be a path, as posix_spawn does not search PATH.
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

    // The actions run in the child in the order added: output has to be opened on 1 before 2 is
    // made a copy of it. Appending lets successive children share one log.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const QByteArray log = QFile::encodeName(logPath);
    posix_spawn_file_actions_addopen(&actions, 1, log.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    Child child;
    // Read after all strings are prepared, so that work is not counted as start time.
    child.startedAt = Clock::now();
    // Failure comes back as the return value. With pid -1, stopChild does nothing and exited stays
    // false.
    if (posix_spawn(&child.pid, arguments[0], &actions, nullptr, arguments.data(),
                    environmentPointers.data()) != 0) {
        child.pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

void stopChild(Child& child) {
    if (child.pid <= 0) {
        return;
    }
    kill(child.pid, SIGTERM);
    const auto deadline = Clock::now() + 5s;
    // Zero means still running. The pid, or -1 for a child that exited() has already reaped, ends
    // the loop.
    while (waitpid(child.pid, nullptr, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            kill(child.pid, SIGKILL);
            waitpid(child.pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    child.pid = -1;
}

// True only once: the call that sees the end also reaps the child, and a later one gets -1 from
// waitpid. waitFor relies on remembering that single yes.
bool exited(const Child& child) {
    return child.pid > 0 && waitpid(child.pid, nullptr, WNOHANG) == child.pid;
}

// Signal 0 delivers nothing and only checks the pid. An ended child still counts until it is
// reaped.
bool processExists(pid_t pid) {
    return kill(pid, 0) == 0;
}

int runTool(const QString& program, const QStringList& arguments, const QByteArray& input) {
    QProcess process;
    process.start(program, arguments);
    process.write(input);
    // Gives the tool its end of input; one that reads standard input to the end would otherwise
    // keep waiting.
    process.closeWriteChannel();
    process.waitForFinished(30'000);
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// The attribute pairs that identify the item go last, so `command` holds the verb and its options.
int secretTool(const QStringList& command, const QString& account, const QByteArray& input) {
    return runTool(QStringLiteral("secret-tool"),
                   command + QStringList{QStringLiteral("service"), QString::fromLatin1(kSecretItemService),
                                         QStringLiteral("account"), account},
                   input);
}

// ---- statistics ----

double Series::median() const {
    // Sorts a copy, leaving the values in run order. 3, 1, 2 gives 2; 4, 1, 3, 2 gives (2 + 3) / 2
    // = 2.5; an empty series gives 0, which verdict shows as a dash.
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    return n == 0 ? 0 : n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

double Series::min() const {
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

double Series::max() const {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// Values 11.9, 12.04 and 13.26 with 10 expected give "12.0 (11.9–13.3) [3/10]".
QString cell(const Series& series, int expected, int decimals) {
    if (series.values.empty()) {
        return QStringLiteral("—");
    }
    QString text = QStringLiteral("%1 (%2–%3)")
                       .arg(series.median(), 0, 'f', decimals)
                       .arg(series.min(), 0, 'f', decimals)
                       .arg(series.max(), 0, 'f', decimals);
    if (int(series.values.size()) < expected) {
        text += QStringLiteral(" [%1/%2]").arg(series.values.size()).arg(expected);
    }
    return text;
}

// The target itself is still met. The ratio is compared unrounded, so 1.503 against 1.5 is missed
// though a table shows 1.50.
QString verdict(double ratio, double target) {
    if (ratio <= 0) {
        return QStringLiteral("—");
    }
    return ratio <= target ? QStringLiteral("met") : QStringLiteral("MISSED");
}

// ---- /proc ----

double cpuMilliseconds(pid_t pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    // The fields after the command name, which sits in parentheses and may hold spaces.
    const QByteArray stat = file.readAll();
    // Starts after the last parenthesis, as the name may contain one. Index 0 is then the process
    // state, and 11 and 12 are user and system time in clock ticks: 30 + 12 ticks at 100 per
    // second make 420 ms.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) {
        return 0;
    }
    return double(fields[11].toLongLong() + fields[12].toLongLong()) * 1000 / double(sysconf(_SC_CLK_TCK));
}

std::map<QByteArray, qint64> memoryRollup(pid_t pid) {
    std::map<QByteArray, qint64> values;
    QFile file(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return values;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype colon = line.indexOf(':');
        // "Pss:   1234 kB" gives "Pss" and 1234. The address line at the top has no " kB" ending
        // and is passed over.
        if (colon > 0 && line.endsWith(" kB")) {
            values[line.left(colon)] = line.mid(colon + 1).chopped(3).trimmed().toLongLong();
        }
    }
    return values;
}

// A missing process gives nullopt rather than 0, so Series::add skips it and the median is not
// pulled down.
std::optional<double> pssMebibytes(pid_t pid) {
    const auto memory = memoryRollup(pid);
    const auto pss = memory.find("Pss");
    return pss == memory.end() ? std::nullopt : std::optional(double(pss->second) / 1024);
}

// Reads the file afresh, so its figure belongs to a slightly later moment than a PSS read just
// before.
std::optional<double> anonymousMebibytes(pid_t pid) {
    const auto memory = memoryRollup(pid);
    const auto anonymous = memory.find("Anonymous");
    return anonymous == memory.end() ? std::nullopt : std::optional(double(anonymous->second) / 1024);
}

std::map<QString, qint64> pssByMapping(pid_t pid) {
    std::map<QString, qint64> byName;
    QFile file(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return byName;
    }
    // The name from the latest header; the Pss lines that follow are added to it, so a library's
    // several mappings make one sum.
    QString current;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.isEmpty()) {
            continue;
        }
        // The colon keeps out longer keys such as Pss_Anon. Other attribute lines start with a
        // capital letter, headers with a lowercase hex digit.
        if (line.startsWith("Pss:")) {
            byName[current] += line.mid(4).chopped(3).trimmed().toLongLong();
        } else if (!line.contains(':') || QByteArray("0123456789abcdef").contains(line.at(0))) {
            // A mapping's header: "start-end perms offset dev inode [path]".
            const QList<QByteArray> fields = line.simplified().split(' ');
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
                    // Judged by size alone: 8 MiB is the usual default for a thread's stack on
                    // Linux. The arena test runs first and wins where both fit.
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
    // Copied into a vector because the map is ordered by name and cannot be sorted by size.
    std::vector<std::pair<QString, qint64>> sorted(byName.begin(), byName.end());
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    QStringList parts;
    for (int index = 0; index < count && index < int(sorted.size()); ++index) {
        parts.append(
            QStringLiteral("%1 %2").arg(sorted[index].first).arg(sorted[index].second / 1024.0, 0, 'f', 1));
    }
    return parts.join(QStringLiteral(", "));
}

// ---- the desktop ----

BenchDesktop::BenchDesktop(QString barePath, QString clientPath, QString workDirectory)
    : m_bare(std::move(barePath)), m_client(std::move(clientPath)), m_work(std::move(workDirectory)) {}

BenchDesktop::~BenchDesktop() {
    // Covers a prepare that failed before the panel was started, when there is nothing to stop.
    if (m_panel.state() != QProcess::NotRunning) {
        m_panel.terminate();
        m_panel.waitForFinished(5000);
    }
}

bool BenchDesktop::prepare() {
    if (!m_observer.isReady()) {
        say(QStringLiteral("no X display or session bus to watch (run through bench/in-bench-desktop)"));
        return false;
    }
    const QByteArray& today = todaySnapshotJson(kSnapshotProjects, kSyncIntervalSeconds);
    // The server exists only from here on, so server() may be used only after prepare.
    m_server = std::make_unique<SnapshotServer>(today, kServerPort);
    if (!m_server->listening()) {
        say(QStringLiteral("cannot listen on 127.0.0.1:%1").arg(kServerPort));
        return false;
    }
    say(QStringLiteral("day served: %1 KB, fetch every %2 s")
            .arg(today.size() / 1024)
            .arg(kSyncIntervalSeconds));
    if (secretTool({QStringLiteral("store"), QStringLiteral("--label=Quenvarel access token")},
                   kAccessTokenAccount, "bench-token") != 0) {
        say(QStringLiteral("cannot store the token with secret-tool (no unlocked keyring?)"));
        return false;
    }
    m_panel.setProgram(QStringLiteral("xfce4-panel"));
    // Keeps the panel from waiting for a window manager.
    m_panel.setArguments({QStringLiteral("--disable-wm-check")});
    m_panel.setStandardOutputFile(m_work + QStringLiteral("/panel.log"));
    m_panel.setStandardErrorFile(m_work + QStringLiteral("/panel.log"), QIODevice::Append);
    m_panel.start();
    const auto watcherUp = [] {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(kWatcherService).value();
    };
    // A started process is not enough: the client's item can register only once the watcher's name
    // is on the bus.
    if (!waitFor(watcherUp, 20s)) {
        say(QStringLiteral("xfce4-panel offers no %1").arg(kWatcherService));
        return false;
    }
    sleepFor(1s); // the panel's own start settles
    return true;
}

QString BenchDesktop::bareLog() const {
    return m_work + QStringLiteral("/bare.log");
}

QString BenchDesktop::clientLog() const {
    return m_work + QStringLiteral("/client.log");
}

// Wipes whatever an earlier call left under the same name. To let later starts find the first
// one's cache, ask once and pass the returned path on.
QString BenchDesktop::freshStateDirectory(const QString& name) const {
    const QString path = m_work + QStringLiteral("/state/") + name;
    QDir(path).removeRecursively();
    QDir().mkpath(path + QStringLiteral("/config"));
    QDir().mkpath(path + QStringLiteral("/data"));
    return path;
}

// Leaves the access token alone, so the next start is still signed in.
void BenchDesktop::forgetClientKeys() {
    for (const char* account : {"cache-key", "pending-stop-key"}) {
        secretTool({QStringLiteral("clear")}, QString::fromLatin1(account));
    }
}

// The rest of the session's environment is passed on, so the child finds the same display and bus.
QProcessEnvironment BenchDesktop::environmentFor(const QString& state) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), state + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), state + QStringLiteral("/data"));
    return environment;
}

// Must agree with the data directory set in environmentFor; state "/w/state/run-0" gives
// "/w/state/run-0/data/Quenvarel/today.cache".
QString BenchDesktop::cachePath(const QString& state) {
    return state + QStringLiteral("/data/Quenvarel/today.cache");
}

} // namespace quenvarel::bench
