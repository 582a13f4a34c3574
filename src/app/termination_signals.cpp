/*
 * Carries a signal from its handler into Qt's event loop through a socket pair, because a handler
 * may not call Qt itself.
 */
#include "app/termination_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace quenvarel {
namespace {

int g_signalWriteEnd = -1;

void writeSignalByte(int) {
    const char byte = 1;
    // Only async-signal-safe calls here; a full pipe already holds a quit.
    [[maybe_unused]] const ssize_t written = ::write(g_signalWriteEnd, &byte, 1);
}

} // namespace

void quitOnTerminationSignals() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0) {
        return;
    }
    // Set before the handlers are installed, or an early signal would be written to descriptor -1
    // and lost.
    g_signalWriteEnd = ends[1];
    auto* notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [readEnd = ends[0]] {
        char bytes[16];
        // Empties the socket, since leftover bytes would fire the notifier again; being
        // non-blocking, the read fails once nothing is left.
        while (::read(readEnd, bytes, sizeof bytes) > 0) {
        }
        QCoreApplication::quit();
    });

    struct sigaction action {};
    action.sa_handler = &writeSignalByte;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

} // namespace quenvarel
