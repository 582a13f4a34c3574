// quenvarel-demo-server: serves the desktop app's API from memory, for demos and tests.

#include "demo_http_server.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <pthread.h>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>

namespace {

using quenvarel::demo::DemoHttpServer;
using quenvarel::demo::ServerOptions;

// Set by the signal thread once stop() has returned; static so that it outlives main's scopes.
std::atomic<bool> stopped = false;

// Printed to standard output for --help and to standard error before an unknown option is
// reported. The defaults quoted here are plain text, so they must be kept in step with
// ServerOptions by hand.
constexpr std::string_view usage = R"(Usage: quenvarel-demo-server [options]

Serves the Quenvarel desktop app's API from memory with a seeded demo account.
The first line on standard output is the base URL; logs go to standard error.

Options:
  --listen HOST:PORT   address to listen on (default 127.0.0.1:8765; port 0 picks a free port;
                       IPv6 as [::1]:PORT)
  --auto-approve       the authorization page redirects back to the app at once
  --tls-cert FILE      serve HTTPS with this certificate (PEM; needs --tls-key)
  --tls-key FILE       the certificate's private key (PEM)
  --control            enable the control API under _control/ (answered to loopback clients only)
  --base-path /PREFIX  serve everything under this path
  --help               show this text
)";

// Ends the process with status 2 for bad arguments, as distinct from the 1 that main returns when
// the server throws. Callers rely on it not returning.
[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "quenvarel-demo-server: %s\n", message.c_str());
    std::exit(2);
}

// Splits at the last colon so that IPv6 colons stay in the host: "[::1]:8765" gives host "::1"
// after the brackets are dropped, and port 8765. options is written only once everything has
// passed, so a false result leaves it untouched.
bool parseListen(std::string_view text, ServerOptions& options) {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    std::string_view host = text.substr(0, colon);
    const std::string_view port = text.substr(colon + 1);
    if (host.starts_with('[') && host.ends_with(']'))
        host = host.substr(1, host.size() - 2);
    // At most five digits reach stoi, so it can neither overflow nor throw. The largest, 99999, is
    // then refused by the range test. "[]:80" fails here because its host is empty once the
    // brackets are gone.
    if (host.empty() || port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != port.npos)
        return false;
    const int number = std::stoi(std::string(port));
    if (number > 65535)
        return false;
    options.host = std::string(host);
    options.port = number;
    return true;
}

// Reads the arguments from left to right, so a repeated option overrides its earlier value. Bad
// input ends the process through fail, so a returned ServerOptions has passed every check here.
ServerOptions parseArguments(int argc, char** argv) {
    ServerOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // Takes the next argument and advances i, which is captured by reference, so the loop
        // doesn't read the value as an option. Whatever follows is taken, even if it begins with
        // dashes.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                fail(std::string(argument) + " needs a value");
            return argv[++i];
        };
        if (argument == "--help") {
            std::fputs(usage.data(), stdout);
            std::exit(0);
        } else if (argument == "--listen") {
            if (!parseListen(value(), options))
                fail("--listen expects HOST:PORT");
        } else if (argument == "--auto-approve") {
            options.autoApprove = true;
        } else if (argument == "--tls-cert") {
            options.tlsCertFile = value();
        } else if (argument == "--tls-key") {
            options.tlsKeyFile = value();
        } else if (argument == "--control") {
            options.control = true;
        } else if (argument == "--base-path") {
            std::string path = value();
            // Normalises to a leading slash and no trailing one: "demo/" becomes "/demo", and "/"
            // becomes empty, which means no prefix.
            while (path.ends_with('/'))
                path.pop_back();
            if (!path.empty() && !path.starts_with('/'))
                path.insert(0, "/");
            if (path.find_first_of("?#") != std::string::npos)
                fail("--base-path must be a plain path");
            options.basePath = path;
        } else {
            std::fputs(usage.data(), stderr);
            fail("unknown option " + std::string(argument));
        }
    }
    // The comparison is true when exactly one of the two files was given. It has to wait until the
    // loop ends because the options may come in either order.
    if (options.tlsCertFile.empty() != options.tlsKeyFile.empty())
        fail("--tls-cert and --tls-key go together");
    return options;
}

} // namespace

int main(int argc, char** argv) {
    const ServerOptions options = parseArguments(argc, argv);

    // Signals are taken by one thread with sigwait, so they must be blocked before any other thread
    // exists (the server's workers inherit the mask).
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a connection the peer has closed would otherwise raise SIGPIPE, whose default
    // action ends the process. With it ignored, the write reports an error instead.
    std::signal(SIGPIPE, SIG_IGN);

    try {
        DemoHttpServer server(options);
        // Binding comes before printing because the URL must carry the real port when port 0 was
        // asked for.
        const std::string baseUrl = server.bind();
        std::printf("%s\n", baseUrl.c_str());
        // Standard output is fully buffered when it is a pipe, so without the flush a parent
        // process waiting for the URL would see nothing while the server runs.
        std::fflush(stdout);
        std::fprintf(stderr, "quenvarel-demo-server: serving %s%s\n", baseUrl.c_str(),
                     options.control ? " (control API on)" : "");

        // The thread borrows server by reference, which holds because main waits for stopped
        // before leaving the try block. It is detached, so main may return first. Otherwise the
        // thread ends the process after its delay, even if main is still waiting for run() or the
        // destructor.
        std::thread([&server, stopSignals] {
            int received = 0;
            sigwait(&stopSignals, &received);
            server.stop();
            stopped = true;
            stopped.notify_all();
            // An idle kept-alive connection holds its worker for seconds after stop(); the state
            // lives only in memory, so there is nothing to lose by not waiting for it.
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            std::fprintf(stderr, "quenvarel-demo-server: stopped\n");
            std::fflush(stderr);
            // _exit skips static destructors and exit handlers, which could otherwise run while
            // the main thread is still using the server.
            _exit(0);
        }).detach();

        server.run();
        // run() returns once stop() has begun; let it finish before the server is destroyed.
        stopped.wait(false);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "quenvarel-demo-server: %s\n", failure.what());
        return 1;
    }
    std::fprintf(stderr, "quenvarel-demo-server: stopped\n");
    return 0;
}
