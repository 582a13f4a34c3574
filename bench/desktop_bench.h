#pragma once

// What the drivers that measure the client from outside share (start_idle_bench, felt_paths_bench): a
// throwaway desktop (the loopback server of a signed-in day, the keyring's token, xfce4-panel as the
// status-item host on a real X server), children started straight with posix_spawn, an observer of what
// the X server and the session bus tell about the child followed, memory read from /proc, and medians.
//
// The drivers run through bench/in-bench-desktop, which gives them their own network namespace (the
// client's server is compiled in as http://127.0.0.1:47615/), session bus with a keyring, and Xvfb.

#include "snapshot_server.h"

#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <vector>
#include <xcb/xcb.h>

class QSocketNotifier;

namespace quenvarel::bench {

using Clock = std::chrono::steady_clock;

inline constexpr int kServerPort = 47615;
// About 1 MB of day; the server asks for a fetch every 30 s.
inline constexpr int kSnapshotProjects = 235;
inline constexpr int kSyncIntervalSeconds = 30;

double millisecondsBetween(Clock::time_point from, Clock::time_point to);
void say(const QString& line);
// The 1, 5 and 15 minute load averages.
QString loadAverage();

// Turns the event loop until `done` holds or `timeout` passes; tells which. Events wake it at once; a
// slow poll covers conditions no event announces (the server's answers, a child's exit).
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout);
void sleepFor(std::chrono::milliseconds duration);

// What the X server and the session bus tell about the one child followed at a time.
class DesktopObserver : public QObject {
    Q_OBJECT

public:
    struct Marks {
        // The child's first top-level window mapped.
        std::optional<Clock::time_point> mapped;
        // Its status item's bus name owned, and the watcher's announcement of it.
        std::optional<Clock::time_point> itemNamed;
        std::optional<Clock::time_point> itemRegistered;
        QString itemService;
    };
    // A top-level window of the child mapped or unmapped (a destroyed window is unmapped first).
    struct WindowChange {
        Clock::time_point at;
        xcb_window_t window = XCB_WINDOW_NONE;
        bool mapped = false;
    };

    DesktopObserver();
    ~DesktopObserver() override;

    bool isReady() const { return m_ready; }
    void follow(pid_t pid);
    const Marks& marks() const { return m_marks; }
    // The first window of the child mapped at or after `since`.
    std::optional<WindowChange> mappedSince(Clock::time_point since) const;
    bool isMapped(xcb_window_t window) const;
    // Asks `window` to close, as a window manager does when the user closes it (WM_DELETE_WINDOW).
    void askToClose(xcb_window_t window);

private slots:
    void nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);
    void itemRegistered(const QString& item);

private:
    QString itemPrefix() const;
    void readX();
    pid_t windowPid(xcb_window_t window);
    xcb_atom_t atom(const char* name);

    xcb_connection_t* m_x = nullptr;
    xcb_atom_t m_pidAtom = XCB_ATOM_NONE;
    xcb_atom_t m_protocolsAtom = XCB_ATOM_NONE;
    xcb_atom_t m_deleteWindowAtom = XCB_ATOM_NONE;
    QSocketNotifier* m_notifier = nullptr;
    bool m_ready = false;
    pid_t m_pid = -1;
    QString m_itemOwner;
    Marks m_marks;
    std::vector<WindowChange> m_windowChanges;
};

// A child started straight with posix_spawn, so nothing of ours sits between the clock and the exec.
struct Child {
    pid_t pid = -1;
    Clock::time_point startedAt;
};

// Standard input from /dev/null, output and errors appended to `logPath`.
Child spawnChild(const QStringList& command, const QProcessEnvironment& environment, const QString& logPath);
// Asks the child to end as a desktop would, and makes sure it has.
void stopChild(Child& child);
// Whether the child has ended (and then reaps it).
bool exited(const Child& child);
bool processExists(pid_t pid);

int runTool(const QString& program, const QStringList& arguments, const QByteArray& input = {});
// secret-tool on the client's item of `account`.
int secretTool(const QStringList& command, const QString& account, const QByteArray& input = {});

// ---- statistics and tables ----

struct Series {
    std::vector<double> values;
    void add(std::optional<double> value) {
        if (value) {
            values.push_back(*value);
        }
    }
    double median() const;
    double min() const;
    double max() const;
};

// "median (min–max)", with "[n/expected]" when some runs measured nothing.
QString cell(const Series& series, int expected, int decimals = 1);
// "met" or "MISSED"; a ratio of 0 means a side was never measured.
QString verdict(double ratio, double target);

// ---- memory and CPU from /proc ----

// User + system CPU time the process has used, in milliseconds.
double cpuMilliseconds(pid_t pid);
// The lines of /proc/PID/smaps_rollup, in KiB.
std::map<QByteArray, qint64> memoryRollup(pid_t pid);
// PSS in MiB (/proc/PID/smaps_rollup), if the process is there.
std::optional<double> pssMebibytes(pid_t pid);
// The anonymous memory of `pid` (smaps_rollup's Anonymous: the heap, stacks and other private memory).
std::optional<double> anonymousMebibytes(pid_t pid);
// PSS in KiB by what is mapped: a file by its name, else the kernel's label ([heap], [stack]) or [anon].
std::map<QString, qint64> pssByMapping(pid_t pid);
// The `count` largest of `byName`, in MiB.
QString largest(const std::map<QString, qint64>& byName, int count);

// ---- the desktop ----

// The throwaway desktop the client runs on: the loopback server serving a signed-in day, the token in
// the session's keyring, xfce4-panel as the status-item host, and a state directory per client run.
class BenchDesktop {
public:
    BenchDesktop(QString barePath, QString clientPath, QString workDirectory);
    ~BenchDesktop();

    // Starts the server and the panel and stores the token; says what went wrong when it returns false.
    bool prepare();

    const QString& barePath() const { return m_bare; }
    const QString& clientPath() const { return m_client; }
    QString bareLog() const;
    QString clientLog() const;
    DesktopObserver& observer() { return m_observer; }
    SnapshotServer& server() { return *m_server; }

    // An empty XDG config and data directory pair for one client state.
    QString freshStateDirectory(const QString& name) const;
    // A first start finds no cache key either, as on a new account.
    static void forgetClientKeys();
    // The session's environment with the client's state in `state`.
    static QProcessEnvironment environmentFor(const QString& state);
    static QString cachePath(const QString& state);

private:
    QString m_bare;
    QString m_client;
    QString m_work;
    DesktopObserver m_observer;
    std::unique_ptr<SnapshotServer> m_server;
    QProcess m_panel;
};

} // namespace quenvarel::bench
