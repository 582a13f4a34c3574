// The sign-in as a desktop runs it: the app built in-process listens on its single-instance socket, the
// browser approves, and the callback comes back through the real `quenvarel <url>` process, started by
// the test or by xdg-open from the registered .desktop file. Also the page opened through the desktop's
// xdg-open and what its exit means, the socket itself and the life of a real `quenvarel` process.

#include "runtime/desktop_browser.h"
#include "secret_tool.h"
#include "sign_in_test_support.h"

#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace quenvarel;
using namespace quenvarel::testing;

namespace {

// The path is compiled in, so the processes the tests start are the binary from this build and not
// a quenvarel installed on the machine.
const QString kQuenvarel = QStringLiteral(QUENVAREL_APP_PATH);

// Makes the built binary the user's quenvarel: handler, the way scripts/demo does: the packaged .desktop
// file with its Exec pointed at the binary, then xdg-mime.
void registerURLHandler() {
    QFile packaged(QStringLiteral(QUENVAREL_DESKTOP_FILE));
    ASSERT_TRUE(packaged.open(QIODevice::ReadOnly));
    QByteArray entry = packaged.readAll();
    // QByteArray::replace does nothing when the text is absent, so without this check a reworded
    // Exec line would leave the entry starting whatever quenvarel is on PATH.
    ASSERT_TRUE(entry.contains("\nExec=quenvarel %u\n"));
    entry.replace("\nExec=quenvarel %u\n", "\nExec=" + QFile::encodeName(kQuenvarel) + " %u\n");

    // The entry goes where xdg-mime and xdg-open look for the user's own .desktop files.
    // XDG_DATA_HOME has to be set by now: unset, the path would become /applications.
    const QString applications = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications");
    ASSERT_TRUE(QDir().mkpath(applications));
    QFile installed(applications + QStringLiteral("/quenvarel.desktop"));
    ASSERT_TRUE(installed.open(QIODevice::WriteOnly | QIODevice::Truncate));
    installed.write(entry);
    // QFile buffers its writes; closing puts the entry on disk before xdg-mime and xdg-open read
    // it.
    installed.close();

    // execute() blocks until the tool ends and returns a negative number if it can't start or
    // crashes, so a missing xdg-mime fails here too.
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdg-mime"),
                                {"default", "quenvarel.desktop", "x-scheme-handler/quenvarel"}),
              0);
}

enum class Delivery { quenvarelProcess, xdgOpen };

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the enum's namespace.
// Without it a failure would show the parameter as a raw value.
void PrintTo(Delivery delivery, std::ostream* out) {
    *out << (delivery == Delivery::xdgOpen ? "xdg-open" : "quenvarel <url>");
}

// Runs one sign-in once per way of delivery. The delivering process is a member because deliver()
// only starts it and returns: the app that receives the callback lives in this process and needs
// the event loop to go on turning.
class DesktopSignInTest : public SignInTest, public ::testing::WithParamInterface<Delivery> {
protected:
    // How the desktop brings the callback back: `quenvarel <url>`, or xdg-open with a (dummy) display,
    // which finds the registered handler and runs it.
    void deliver(const QUrl& callback) {
        if (GetParam() == Delivery::xdgOpen) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":4242"));
            // xdg-open's own lookup through the .desktop files, whatever desktop the machine runs.
            for (const char* desktop : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                        "GNOME_DESKTOP_SESSION_ID", "BROWSER"}) {
                environment.remove(QString::fromLatin1(desktop));
            }
            m_desktop.setProcessEnvironment(environment);
            // toEncoded() keeps the percent-encoding and yields plain ASCII, so the Latin-1
            // conversion loses nothing and the callback arrives as one unchanged argument.
            m_desktop.start(QStringLiteral("xdg-open"), {QString::fromLatin1(callback.toEncoded())});
        } else {
            m_desktop.start(kQuenvarel, {QString::fromLatin1(callback.toEncoded())});
        }
    }

    QProcess m_desktop;
};

// The whole round trip: signIn() opens the page, the fake browser approves it and starts the
// delivering process, that process writes to the socket claimed here, and the app exchanges the
// code while runTask() waits. The socket has to be claimed and served before signIn(), or the
// delivered process would find no instance to hand its URL to.
TEST_P(DesktopSignInTest, TheCallbackReachesTheRunningAppAndTheTokenLandsInTheKeyring) {
    if (GetParam() == Delivery::xdgOpen) {
        ASSERT_NO_FATAL_FAILURE(registerURLHandler());
    }
    const auto socketPath = handOverSocketPath();
    ASSERT_TRUE(socketPath) << socketPath.error().toStdString();
    auto handOver = SingleInstanceServer::claim(*socketPath);
    ASSERT_TRUE(handOver);
    makeApp();
    app().serveHandOver(std::move(handOver));
    app().start();
    // Start-up goes on after start() returns, so the test waits until the store has settled as
    // signed out before it begins a sign-in.
    ASSERT_TRUE(spinUntil([this] { return store().phase() == Phase::signedOut; }));

    // Set before signIn(), because the page is opened in the course of it.
    browser().onOpen = [this](const QUrl& page) { deliver(approvedCallback(page)); };
    runTask(store().signIn());
    // The sign-in can finish before the delivering process has exited, and an exit code means
    // nothing until then.
    ASSERT_TRUE(spinUntil([this] { return m_desktop.state() == QProcess::NotRunning; }));
    EXPECT_EQ(m_desktop.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_desktop.exitCode(), 0) << m_desktop.readAllStandardError().toStdString();

    EXPECT_EQ(store().phase(), Phase::ready);
    EXPECT_FALSE(store().alertMessage());
    ASSERT_TRUE(store().token());
    const QString token = *store().token();
    // Looks the token up in the keyring itself, so a token that only reached the store's memory
    // fails.
    EXPECT_EQ(secretToolLookup(QStringLiteral("access-token")), token.toUtf8());

    // The exchange carried the verifier behind the page's challenge, and no bearer token.
    ASSERT_EQ(browser().opened.size(), 1);
    const QUrlQuery page(browser().opened.first());
    const auto sent = exchanges();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent.first().header("Authorization").isEmpty());
    QStringList keys = sent.first().jsonBody().keys();
    keys.sort();
    // The complete list of fields: one too many fails just like one missing.
    EXPECT_EQ(keys, (QStringList{"code", "code_verifier", "device_id", "device_label", "redirect_uri"}));
    const QJsonObject body = sent.first().jsonBody();
    const QString verifier = body.value("code_verifier").toString();
    // PKCE allows a verifier of 43 to 128 characters; the app uses 64.
    EXPECT_EQ(verifier.size(), 64);
    // The page carries only the challenge computed from the verifier, and the verifier first
    // appears in the exchange. That ties the two requests together: someone who sees the page's
    // URL can't redeem the code with it.
    EXPECT_EQ(codeChallenge(verifier), page.queryItemValue("code_challenge"));
    EXPECT_FALSE(browser().opened.first().toString().contains(verifier));
    EXPECT_EQ(body.value("redirect_uri").toString(), "quenvarel://auth/callback");
    EXPECT_EQ(body.value("device_id").toString(), store().deviceIdentifier().toString(QUuid::WithoutBraces));
    // FullyDecoded, because the default decoding leaves some percent-encoded characters as they
    // are, while the JSON body holds the label as plain text.
    EXPECT_EQ(body.value("device_label").toString(), page.queryItemValue("device_label", QUrl::FullyDecoded));

    // The session was loaded with the new token.
    const auto sessions = requestsTo(server(), QStringLiteral("GET"), kSessionPath);
    // The session may be requested more than once; the first request is the one that must already
    // carry the new token.
    ASSERT_FALSE(sessions.isEmpty());
    EXPECT_EQ(sessions.first().header("Authorization"), "Bearer " + token);
}

INSTANTIATE_TEST_SUITE_P(Desktop, DesktopSignInTest,
                         ::testing::Values(Delivery::quenvarelProcess, Delivery::xdgOpen),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so the texts from PrintTo, with their hyphen, space and
                             // angle brackets, can't serve here.
                             return info.param == Delivery::xdgOpen ? "ThroughXdgOpen"
                                                                    : "ThroughQuenvarelUrl";
                         });

// The sign-in page opened the way the product opens it, through xdg-open; here a stand-in first on PATH
// that records its process id and arguments, then ends as each case says.
class DesktopBrowserSignInTest : public SignInTest {
protected:
    void SetUp() override {
        SignInTest::SetUp();
        ASSERT_TRUE(m_bin.isValid());
        m_path = qgetenv("PATH");
        // Nothing but the stand-in: the real xdg-open can never answer in its place.
        qputenv("PATH", QFile::encodeName(m_bin.path()));
    }
    // PATH comes back first, so the base fixture's clean-up can find programs again.
    void TearDown() override {
        qputenv("PATH", m_path);
        SignInTest::TearDown();
    }

    // The script writes three lines, its process id ($$), its argument count ($#) and its first
    // argument, and then runs the given ending. It works with the narrowed PATH because /bin/sh is
    // an absolute path and printf and kill are built into the shell. The old record is deleted
    // first, so a wait for the new one can't be satisfied by the previous case.
    void installXdgOpen(const QByteArray& ending) {
        QFile::remove(recordPath());
        QFile script(m_bin.filePath(QStringLiteral("xdg-open")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write("#!/bin/sh\nprintf '%s\\n' \"$$\" \"$#\" \"$1\" > '" + QFile::encodeName(recordPath()) +
                     "'\n" + ending + "\n");
        // Linux refuses to execute a file that is still open for writing, and the text may still
        // sit in QFile's buffer.
        script.close();
        ASSERT_TRUE(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }

    // What the stand-in recorded: its process id, its number of arguments and the first one.
    QList<QByteArray> record() {
        QFile file(recordPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll().split('\n') : QList<QByteArray>{};
    }

private:
    QString recordPath() const { return m_bin.filePath(QStringLiteral("record")); }

    QTemporaryDir m_bin;
    QByteArray m_path;
};

TEST_F(DesktopBrowserSignInTest, AnXdgOpenThatFailsFailsTheSignInAndOneThatSucceedsKeepsItWaiting) {
    WebAuthenticationService service(&openInDesktopBrowser);
    WaitingSignInGuard guard(service);
    const QUuid device = QUuid::createUuid();
    const QString invalidResponse = APIError::invalidResponse().description();

    const struct {
        const char* what;
        QByteArray ending;
        bool fails;
    } cases[] = {
        {"no handler or browser for the page", "exit 3", true},
        {"the handler failed", "exit 4", true},
        {"another failure", "exit 1", true},
        {"killed", "kill -9 $$", true},
        {"a handler took the page", "exit 0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The requests are counted per case at the end of the loop, so those of the case before
        // have to go.
        server().clearRequests();
        ASSERT_NO_FATAL_FAILURE(installXdgOpen(c.ending));
        // The task must get going without being awaited: in the successful case the script's
        // record is expected before anything calls runTask().
        auto signIn = service.authenticate(server().baseUrl(), device, QStringLiteral("Test Laptop"));

        if (c.fails) {
            const auto result = runTask(std::move(signIn));
            ASSERT_FALSE(result);
            ASSERT_TRUE(result.error().apiError()) << result.error().description().toStdString();
            EXPECT_EQ(result.error().apiError()->kind(), APIError::Kind::invalidResponse);
            EXPECT_EQ(result.error().description(), invalidResponse);
            EXPECT_FALSE(service.isWaiting());
        } else {
            // Once xdg-open has ended and been reaped, its exit status has been judged.
            ASSERT_TRUE(spinUntil([&] { return record().size() == 4; }));
            // A process that has ended keeps its /proc entry as a zombie until its parent collects
            // the exit status. Once the entry is gone the app has received the status, so the
            // check below can't pass merely because it came too early.
            const QString process = QStringLiteral("/proc/") + QString::fromLatin1(record().at(0));
            ASSERT_TRUE(spinUntil([&] { return !QFileInfo::exists(process); }));
            EXPECT_TRUE(service.isWaiting()) << "a browser has the page: the wait goes on";
        }

        // The page went out as one argument, whole: its callback completes the sign-in that waits.
        const QList<QByteArray> recorded = record();
        ASSERT_EQ(recorded.size(), 4);
        EXPECT_EQ(recorded.at(1), "1");
        const QUrl page = QUrl::fromEncoded(recorded.at(2), QUrl::StrictMode);
        // A URL cut at an ampersand on its way through the command line would have fewer than six
        // query items.
        EXPECT_EQ(QUrlQuery(page).queryItems().size(), 6) << recorded.at(2).toStdString();
        if (!c.fails) {
            // No socket is involved in this test, so the callback goes straight to the service.
            service.receiveCallback(approvedCallback(page));
            const auto result = runTask(std::move(signIn));
            EXPECT_TRUE(result) << result.error().description().toStdString();
        }
        // A failed opening ends the sign-in before there is a code to exchange; the successful
        // case exchanges its code exactly once.
        EXPECT_EQ(exchanges().size(), c.fails ? 0 : 1);
    }
}

TEST_F(HandOverTest, TheSocketAndItsDirectoryAreTheUsersOnly) {
    auto server = SingleInstanceServer::claim(m_socketPath);
    ASSERT_TRUE(server);

    struct stat socket {};
    // lstat looks at the path itself, so a symbolic link to a socket would fail the next check.
    ASSERT_EQ(::lstat(QFile::encodeName(m_socketPath).constData(), &socket), 0);
    EXPECT_TRUE(S_ISSOCK(socket.st_mode));
    EXPECT_EQ(socket.st_uid, ::geteuid());
    // 077 keeps the group's and others' bits: a mode of 0700 gives 0, while 0755 would give 055
    // and fail.
    EXPECT_EQ(socket.st_mode & 077, 0u) << std::oct << (socket.st_mode & 0777);

    struct stat directory {};
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(m_socketPath).path()).constData(), &directory), 0);
    EXPECT_EQ(directory.st_mode & 0777, 0700u);
}

TEST_F(HandOverTest, ARuntimeDirectoryOthersCouldReachIsRefused) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString own = root.filePath("own");
    const QString open = root.filePath("open");
    const QString link = root.filePath("link");
    ASSERT_TRUE(QDir().mkdir(own) && QDir().mkdir(open));
    // mkdir's result depends on the umask, so both modes are set explicitly.
    ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0700), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0755), 0);
    ASSERT_TRUE(QFile::link(own, link));

    // The link leads to the directory accepted in the first case, so its refusal can only come
    // from its being a link.
    const struct {
        QString directory;
        bool accepted;
    } cases[] = {
        {own, true},
        {open, false},
        {link, false}, // whoever can swap the link could move the socket
        {root.filePath("missing"), false},
    };
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.directory.toStdString());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(c.directory));
        const auto path = handOverSocketPath();
        EXPECT_EQ(path.hasValue(), c.accepted);
        if (path) {
            EXPECT_EQ(*path, c.directory + "/quenvarel.socket");
        }
    }
    // The loop uses only EXPECT checks, which don't leave the test on failure, so the variable is
    // put back even when a case fails.
    qputenv("XDG_RUNTIME_DIR", runtime);
}

TEST_F(HandOverTest, ALaterQuenvarelHandsItsRequestToTheRunningOneAndExits) {
    auto server = SingleInstanceServer::claim(m_socketPath);
    ASSERT_TRUE(server);
    // The refusal holds within one process too, where the first server object is still alive.
    ASSERT_FALSE(SingleInstanceServer::claim(m_socketPath)) << "a second instance claimed the socket";
    QSignalSpy urls(server.get(), &SingleInstanceServer::urlReceived);
    QSignalSpy shows(server.get(), &SingleInstanceServer::showMainWindowRequested);
    QSignalSpy signIns(server.get(), &SingleInstanceServer::signInRequested);

    // The escapes must survive the trip: %2B decoded too early would be a plus sign, which a query
    // parser may read as a space.
    const QString callback = QStringLiteral("quenvarel://auth/callback?code=c%2B1&state=s%20t");
    // The three numbers are how often each signal is expected. A URL of another scheme counts as
    // no URL at all, so that start asks for the main window like one without arguments.
    const struct {
        const char* what;
        QStringList arguments;
        int urls, shows, signIns;
    } cases[] = {
        {"a callback URL", {callback}, 1, 0, 0},
        {"nothing", {}, 0, 1, 0},
        {"a URL of another scheme, which is ignored", {"https://example.com/?code=1"}, 0, 1, 0},
        {"--sign-in", {"--sign-in"}, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        urls.clear();
        shows.clear();
        signIns.clear();
        QProcess later;
        later.start(kQuenvarel, c.arguments);
        // spinUntil keeps this thread's event loop turning, which the server needs to read the
        // request. A blocking wait would leave the later process talking to a server that can't
        // answer.
        ASSERT_TRUE(spinUntil([&] { return later.state() == QProcess::NotRunning; }));
        EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(later.exitCode(), 0) << later.readAllStandardError().toStdString();
        EXPECT_EQ(urls.count(), c.urls);
        EXPECT_EQ(shows.count(), c.shows);
        EXPECT_EQ(signIns.count(), c.signIns);
        if (c.urls == 1) {
            EXPECT_EQ(urls.first().first().toUrl(), QUrl::fromEncoded(callback.toLatin1()));
        }
    }
}

// What the later process's launcher gave it to bring a window forward (a Wayland activation token, an X11
// startup id) travels with its request, whatever characters it holds; a request without one carries none.
TEST_F(HandOverTest, TheLaunchersActivationTravelsWithTheRequest) {
    auto server = SingleInstanceServer::claim(m_socketPath);
    ASSERT_TRUE(server);
    QSignalSpy urls(server.get(), &SingleInstanceServer::urlReceived);
    QSignalSpy shows(server.get(), &SingleInstanceServer::showMainWindowRequested);
    QSignalSpy actions(server.get(), &SingleInstanceServer::shortcutActionRequested);
    // The token holds a slash, spaces, a percent sign and a final equals sign, characters that
    // could be mistaken for separators or escapes on the way.
    const QString token = QStringLiteral("gnome-shell/Quenvarel/4242-0-host_TIME9 with space%=");
    const QString startupId = QStringLiteral("kwin;1234_TIME56789");
    const struct {
        const char* what;
        QStringList arguments;
        QStringList environment;
        LaunchActivation expected;
    } cases[] = {
        {"the main window, both",
         {},
         {"XDG_ACTIVATION_TOKEN=" + token, "DESKTOP_STARTUP_ID=" + startupId},
         {token, startupId}},
        {"start or switch, a token", {"--start-or-switch"}, {"XDG_ACTIVATION_TOKEN=" + token}, {token, {}}},
        {"a callback, a startup id",
         {"quenvarel://auth/callback?code=1&state=2"},
         {"DESKTOP_STARTUP_ID=" + startupId},
         {{}, startupId}},
        {"the main window, none", {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        urls.clear();
        shows.clear();
        actions.clear();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The session running the tests may have set either variable itself; inherited, it would
        // show up in the cases that expect none.
        environment.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
        environment.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
        for (const QString& variable : c.environment) {
            // Only the first equals sign separates name from value. section() from 1 onwards keeps
            // later ones, so the token that itself ends in "=" stays whole.
            environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        }
        QProcess later;
        later.setProcessEnvironment(environment);
        later.start(kQuenvarel, c.arguments);
        ASSERT_TRUE(spinUntil([&] { return later.state() == QProcess::NotRunning; }));
        EXPECT_EQ(later.exitCode(), 0) << later.readAllStandardError().toStdString();
        // One process makes one request, so the first signal that fired holds it. The activation
        // is the last argument of all three signals, which lets one check serve them all.
        const QList<QVariant> received = !urls.isEmpty()      ? urls.first()
                                         : !shows.isEmpty()   ? shows.first()
                                         : !actions.isEmpty() ? actions.first()
                                                              : QList<QVariant>{};
        ASSERT_FALSE(received.isEmpty());
        EXPECT_EQ(received.last().value<LaunchActivation>(), c.expected)
            << received.last().value<LaunchActivation>().token.toStdString();
    }
}

TEST_F(HandOverTest, ASocketLeftByAnInstanceThatDiedIsTakenOver) {
    // A bound socket nobody listens on any more, as a killed instance leaves it.
    const int orphan = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(m_socketPath);
    // The structure was zeroed, which supplies the terminating null. The path has to leave room
    // for it in sun_path, 108 bytes on Linux.
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(orphan, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(orphan);
    // The socket file exists, but nobody listens and the connection is refused. That must count as
    // no instance, or a crash would block later starts.
    EXPECT_EQ(handOver(m_socketPath, HandOverRequest::showMainWindow()), HandOverResult::noInstance);

    auto server = SingleInstanceServer::claim(m_socketPath);
    ASSERT_TRUE(server);
    QSignalSpy shows(server.get(), &SingleInstanceServer::showMainWindowRequested);
    QProcess later;
    later.start(kQuenvarel, {});
    ASSERT_TRUE(spinUntil([&] { return later.state() == QProcess::NotRunning; }));
    EXPECT_EQ(later.exitCode(), 0);
    EXPECT_EQ(shows.count(), 1);

    // Destroying the server removes the socket file and gives up the claim, so the next claim
    // succeeds at once in the same process.
    server.reset();
    EXPECT_FALSE(QFile::exists(m_socketPath));
    EXPECT_TRUE(SingleInstanceServer::claim(m_socketPath)) << "the lock outlived its instance";
}

TEST_F(HandOverTest, AQuenvarelStartedByTheURLHandlerRunsAsTheInstanceUntilTerminated) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Each round starts with no socket file, which the last check of the round before guarantees;
    // a leftover would end the wait below before the new process was up.
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        QProcess first;
        first.setProcessEnvironment(environment);
        // Nothing runs yet: the callback finds no sign-in waiting, and the process stays as the instance.
        first.start(kQuenvarel, {QStringLiteral("quenvarel://auth/callback?code=x&state=y")});
        // Also ends when the process dies early, so the next check fails promptly with its error
        // output instead of after the full wait.
        ASSERT_TRUE(
            spinUntil([&] { return QFile::exists(m_socketPath) || first.state() == QProcess::NotRunning; }));
        ASSERT_EQ(first.state(), QProcess::Running) << first.readAllStandardError().toStdString();

        QProcess later;
        later.start(kQuenvarel, {});
        ASSERT_TRUE(spinUntil([&] { return later.state() == QProcess::NotRunning; }));
        EXPECT_EQ(later.exitCode(), 0) << later.readAllStandardError().toStdString();
        EXPECT_EQ(first.state(), QProcess::Running);

        ::kill(pid_t(first.processId()), signal);
        ASSERT_TRUE(spinUntil([&] { return first.state() == QProcess::NotRunning; }));
        // A signal left to its default action would be reported as a crash and leave the socket
        // file behind.
        EXPECT_EQ(first.exitStatus(), QProcess::NormalExit) << "killed by the signal instead of quitting";
        EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
        EXPECT_FALSE(QFile::exists(m_socketPath));
    }
}

// A `quenvarel --status --follow` that stops reading (a bar stopped or hung) while the status changes
// thousands of times, with long lines: the app keeps at most the line on its way to it, and once it reads
// again it gets whole lines ending with the newest, and follows on from there.
TEST_F(HandOverTest, AFollowerThatStopsReadingCostsOneLineAndGetsTheNewestWhenItReadsAgain) {
    auto server = SingleInstanceServer::claim(m_socketPath);
    ASSERT_TRUE(server);
    server->setStatusLine("first");

    // A bare socket instead of a real follower process, so the test decides exactly when anything
    // is read.
    const int follower = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(follower, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(m_socketPath);
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::connect(follower, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const QByteArray request = "status follow\n";
    ASSERT_EQ(::send(follower, request.constData(), size_t(request.size()), MSG_NOSIGNAL), request.size());
    QByteArray received;
    // Takes what has arrived and returns without blocking: recv gives -1 when nothing is left and
    // 0 when the other side has closed. Blocking would stop the server, which runs on this same
    // thread.
    const auto receive = [&] {
        char buffer[65536];
        for (ssize_t got; (got = ::recv(follower, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) {
            received.append(buffer, got);
        }
    };
    ASSERT_TRUE(spinUntil([&] {
        receive();
        return received.endsWith('\n');
    }));
    EXPECT_EQ(received, "first\n");
    received.clear();
    // The server's end of the connection is a child object of the server; its queue of unsent
    // bytes is what the test measures.
    const QList<QLocalSocket*> connections = server->findChildren<QLocalSocket*>();
    ASSERT_EQ(connections.size(), 1);
    QLocalSocket* connection = connections.first();

    // From here on the follower reads nothing.
    const auto line = [](int change) {
        // The number leads, so a received line can be rebuilt and compared. The filler has 4096,
        // 6144 or 8192 bytes: change 5 gives "5 " and 8192 times "f", since 5 % 3 is 2 and 5 % 26
        // is 5.
        return QByteArray::number(change) + ' ' +
               QByteArray(4096 + change % 3 * 2048, char('a' + change % 26));
    };
    qint64 longestLine = 0;
    qint64 mostUnsent = 0;
    // Some 18 MB in total, far more than the kernel buffers for a local socket by default, so the
    // writes are bound to stall.
    constexpr int kChanges = 3000;
    for (int change = 0; change < kChanges; ++change) {
        server->setStatusLine(line(change));
        // The extra byte is the newline sent after each line.
        longestLine = std::max(longestLine, qint64(line(change).size()) + 1);
        // Gives the server its chance to write; without it the queue would say nothing about a
        // follower that lags.
        QCoreApplication::processEvents();
        mostUnsent = std::max(mostUnsent, connection->bytesToWrite());
    }
    EXPECT_GT(mostUnsent, 0) << "the follower never fell behind";
    // Newer lines must replace the one waiting instead of queueing behind it: with the longest
    // line at 8198 bytes, even two of the shortest wouldn't fit under the limit together.
    EXPECT_LE(mostUnsent, longestLine);

    // Reading again: whole lines, in order, the newest last.
    ASSERT_TRUE(spinUntil([&] {
        receive();
        return received.endsWith(line(kChanges - 1) + '\n');
    }));
    int previous = -1;
    // The last newline is cut off first, or split() would add an empty line at the end.
    for (const QByteArray& text : received.chopped(1).split('\n')) {
        const int change = text.left(text.indexOf(' ')).toInt();
        // A line cut short, or run together with the next, differs from the one rebuilt from its
        // number.
        ASSERT_EQ(text, line(change));
        // Gaps are expected, as skipped lines are never sent: 0, 1, 2, 2999 would pass, while a
        // repeated or older number fails.
        EXPECT_GT(change, previous);
        previous = change;
    }
    received.clear();
    server->setStatusLine("after");
    EXPECT_TRUE(spinUntil([&] {
        receive();
        // Exactly this line and nothing before it: no outdated status may still be on its way.
        return received == "after\n";
    })) << received.left(80).toStdString();
    ::close(follower);
}

} // namespace
