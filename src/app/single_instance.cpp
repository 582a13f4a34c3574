#include "app/single_instance.h"

#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace quenvarel {
namespace {

using namespace std::chrono_literals;

// How long either side waits for the other to finish a request.
constexpr auto kExchangeTimeout = 5s;
// A request is one short line; anything longer is not ours.
constexpr qsizetype kMaximumRequestBytes = 16 * 1024;

const QByteArray kShowRequest = "show";
const QByteArray kSignInRequest = "sign-in";
const QByteArray kOpenRequestPrefix = "open ";
const QByteArray kStartOrSwitchRequest = "start-or-switch";
const QByteArray kStopRequest = "stop";
const QByteArray kNoRequest = "none";
const QByteArray kStatusRequest = "status";
const QByteArray kFollowStatusRequest = "status follow";
const QByteArray kConfirmation = "ok\n";
const QString kURLScheme = QStringLiteral("quenvarel");
// Fields a request may carry after its words, percent-encoded so that they hold no space or line break.
const QByteArray kTokenField = "token=";
const QByteArray kStartupIdField = "startup-id=";

// Closes its descriptor on every return path. A negative value means none, so the -1 of a failed
// connection can be stored; copying is off because two owners would close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int descriptor) : m_descriptor(descriptor) {}
    ~Descriptor() {
        if (m_descriptor >= 0) {
            ::close(m_descriptor);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_descriptor; }

private:
    int m_descriptor;
};

// The kernel supplies the peer's user id, so the peer cannot state it itself. A failed lookup
// counts as another user. Both sides ask: the client after connecting, the server on accepting.
bool peerIsThisUser(int socketDescriptor) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    return ::getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
           credentials.uid == ::geteuid();
}

QByteArray requestWords(const HandOverRequest& request) {
    switch (request.kind) {
    case HandOverRequest::Kind::showMainWindow:
        return kShowRequest;
    case HandOverRequest::Kind::signIn:
        return kSignInRequest;
    case HandOverRequest::Kind::openURL:
        // Fully encoded: no spaces, no line breaks.
        return kOpenRequestPrefix + request.url.toEncoded();
    case HandOverRequest::Kind::shortcutAction:
        return request.action == ShortcutAction::stop ? kStopRequest : kStartOrSwitchRequest;
    case HandOverRequest::Kind::none:
        return kNoRequest;
    }
    Q_UNREACHABLE();
    return {};
}

QByteArray requestLine(const HandOverRequest& request, bool withActivation) {
    QByteArray line = requestWords(request);
    if (withActivation && !request.activation.token.isEmpty()) {
        line += ' ' + kTokenField + request.activation.token.toUtf8().toPercentEncoding();
    }
    if (withActivation && !request.activation.startupId.isEmpty()) {
        line += ' ' + kStartupIdField + request.activation.startupId.toUtf8().toPercentEncoding();
    }
    return line + '\n';
}

// Takes the activation fields off the end of a request line; false when one of them is not one.
bool takeActivation(QByteArray& line, LaunchActivation& activation) {
    while (true) {
        const qsizetype space = line.lastIndexOf(' ');
        const QByteArray field = line.mid(space + 1);
        if (space < 0 || !(field.startsWith(kTokenField) || field.startsWith(kStartupIdField))) {
            return true;
        }
        const bool token = field.startsWith(kTokenField);
        const QString value = QString::fromUtf8(
            QByteArray::fromPercentEncoding(field.mid(token ? kTokenField.size() : kStartupIdField.size())));
        if (value.isEmpty() || value.contains(u'\n')) {
            return false;
        }
        (token ? activation.token : activation.startupId) = value;
        line.truncate(space);
    }
}

// A single send may take only part: if 12 of 20 bytes go out, the next round sends 8 from offset
// 12.
bool sendAll(int descriptor, const QByteArray& bytes) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a vanished peer into an error return; otherwise SIGPIPE would end the
        // process.
        const ssize_t written =
            ::send(descriptor, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        sent += written;
    }
    return true;
}

// The answer up to and including its line break, or what came before the deadline or the end.
QByteArray receiveLine(int descriptor) {
    // One deadline covers the whole line, so a peer that sends a byte now and then cannot stretch
    // the wait: after 3 seconds of reading, the next poll gets 2000 ms.
    const auto deadline = std::chrono::steady_clock::now() + kExchangeTimeout;
    QByteArray answer;
    while (!answer.endsWith('\n') && answer.size() <= kMaximumRequestBytes) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Checked before poll, because a negative timeout there means waiting without end.
        if (left <= 0ms) {
            break;
        }
        pollfd readable{descriptor, POLLIN, 0};
        const int ready = ::poll(&readable, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break;
        }
        char buffer[256];
        const ssize_t received = ::recv(descriptor, buffer, sizeof buffer, 0);
        if (received < 0 && errno == EINTR) {
            continue;
        }
        // Zero means the peer has closed its end; what has arrived so far is still returned.
        if (received <= 0) {
            break;
        }
        answer.append(buffer, received);
    }
    // May be incomplete; callers recognise a full line by its trailing break.
    return answer;
}

// A connection to the instance at `socketPath` that runs as this user; -1 with `result` set otherwise.
int connectToInstance(const QString& socketPath, HandOverResult* result) {
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    *result = HandOverResult::failed;
    // Leaves room for the terminating null that the zeroed address provides: with Linux's 108-byte
    // sun_path, 107 bytes fit and 108 are refused.
    if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path) {
        return -1;
    }
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    // Close-on-exec keeps programs started later from inheriting the connection and holding it
    // open.
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        return -1;
    }
    // Errors other than the two below stay failed, so the caller reports them and does not start a
    // second instance.
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // No socket, or one nobody listens on any more (left by an instance that died).
        if (errno == ENOENT || errno == ECONNREFUSED) {
            *result = HandOverResult::noInstance;
        }
        ::close(descriptor);
        return -1;
    }
    if (!peerIsThisUser(descriptor)) {
        ::close(descriptor);
        return -1;
    }
    // The caller now owns the descriptor and has to close it.
    return descriptor;
}

} // namespace

// Checks the directory before anything in it is used, since the socket and its lock file both live
// there. Each refusal returns a message that the caller prints.
Expected<QString, QString> handOverSocketPath() {
    QString directory = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (directory.isEmpty()) {
        // Qt's stand-in is a directory of this user's own under /tmp, checked below like any other.
        directory = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    }
    if (directory.isEmpty()) {
        return Unexpected{QStringLiteral("no runtime directory (XDG_RUNTIME_DIR) is set")};
    }
    struct stat status {};
    // lstat does not follow a link, so a symbolic link is refused even when it leads to a
    // directory.
    if (::lstat(QFile::encodeName(directory).constData(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return Unexpected{QStringLiteral("the runtime directory %1 is not a directory").arg(directory)};
    }
    if (status.st_uid != ::geteuid()) {
        return Unexpected{QStringLiteral("the runtime directory %1 belongs to another user").arg(directory)};
    }
    // The mask picks the group and other bits: 0700 leaves 0 and passes, 0750 leaves 050 and is
    // refused.
    if ((status.st_mode & 077) != 0) {
        return Unexpected{QStringLiteral("the runtime directory %1 is open to other users").arg(directory)};
    }
    return directory + QStringLiteral("/quenvarel.socket");
}

namespace {

HandOverResult sendRequest(const QString& socketPath, const QByteArray& line) {
    HandOverResult result = HandOverResult::failed;
    const Descriptor connection(connectToInstance(socketPath, &result));
    if (connection.get() < 0) {
        return result;
    }
    if (line.size() > kMaximumRequestBytes || !sendAll(connection.get(), line)) {
        return HandOverResult::failed;
    }
    return receiveLine(connection.get()) == kConfirmation ? HandOverResult::delivered
                                                          : HandOverResult::failed;
}

} // namespace

HandOverResult handOver(const QString& socketPath, const HandOverRequest& request) {
    const HandOverResult result = sendRequest(socketPath, requestLine(request, true));
    if (result == HandOverResult::failed && !request.activation.isEmpty()) {
        return sendRequest(socketPath, requestLine(request, false));
    }
    return result;
}

HandOverResult readStatus(const QString& socketPath, bool follow,
                          const std::function<void(const QByteArray&)>& print) {
    HandOverResult result = HandOverResult::failed;
    const Descriptor connection(connectToInstance(socketPath, &result));
    if (connection.get() < 0) {
        return result;
    }
    if (!sendAll(connection.get(), (follow ? kFollowStatusRequest : kStatusRequest) + '\n')) {
        return HandOverResult::failed;
    }
    // The first line is read under the deadline in both modes, so an instance that hangs is
    // noticed even when following.
    const QByteArray first = receiveLine(connection.get());
    if (!first.endsWith('\n')) {
        return HandOverResult::failed;
    }
    print(first);
    if (!follow) {
        return HandOverResult::delivered;
    }
    // Each change arrives as a line; the instance going away ends the stream.
    QByteArray pending;
    char buffer[4096];
    for (;;) {
        // Waits without a deadline, because the status may stay unchanged for hours.
        const ssize_t received = ::recv(connection.get(), buffer, sizeof buffer, 0);
        if (received < 0 && errno == EINTR) {
            continue;
        }
        if (received <= 0) {
            return HandOverResult::delivered;
        }
        pending.append(buffer, received);
        // One read can hold several lines or part of one: "a\nb\nc" prints a and b and keeps c
        // until its break arrives.
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            print(pending.left(end + 1));
            pending.remove(0, end + 1);
        }
        // Full lines are already gone, so this limits only a line still without its break.
        if (pending.size() > kMaximumRequestBytes) {
            return HandOverResult::failed;
        }
    }
}

// The lock, not the socket file, decides who is the instance. When two processes start together
// and both find none, one gets the lock and the other gets null. Null also stands for a failed
// open or listen.
std::unique_ptr<SingleInstanceServer> SingleInstanceServer::claim(const QString& socketPath) {
    const QByteArray lockPath = QFile::encodeName(socketPath + QStringLiteral(".lock"));
    // Close-on-exec matters for the lock: a child that inherited the descriptor would keep it held
    // after this process ended. O_NOFOLLOW refuses a symbolic link in place of the lock file.
    const int lockDescriptor = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockDescriptor < 0) {
        return nullptr;
    }
    // The kernel releases the lock when its holder ends, however it ends.
    if (::flock(lockDescriptor, LOCK_EX | LOCK_NB) != 0) {
        ::close(lockDescriptor);
        return nullptr;
    }
    // The server owns the lock descriptor from here, so the failed listen below releases it
    // through the destructor.
    std::unique_ptr<SingleInstanceServer> server(new SingleInstanceServer(lockDescriptor));

    // With the lock held, a socket file here was left by an instance that died.
    QLocalServer::removeServer(socketPath);
    // Bound in a private temporary directory, made the user's only, then moved into place: never reachable
    // by others, not even for an instant.
    server->m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->m_server.listen(socketPath)) {
        return nullptr;
    }
    return server;
}

SingleInstanceServer::SingleInstanceServer(int lockDescriptor) : m_lockDescriptor(lockDescriptor) {
    // Connected before claim starts listening, so no connection arrives unnoticed.
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstanceServer::acceptConnections);
}

SingleInstanceServer::~SingleInstanceServer() {
    for (QLocalSocket* follower : std::exchange(m_followers, {}).keys()) {
        disconnect(follower, nullptr, this, nullptr);
    }
    m_server.close();
    ::close(m_lockDescriptor);
}

void SingleInstanceServer::setStatusLine(const QByteArray& line) {
    if (line == m_statusLine) {
        return;
    }
    m_statusLine = line;
    for (QLocalSocket* follower : m_followers.keys()) {
        sendStatusLine(follower);
    }
}

void SingleInstanceServer::sendStatusLine(QLocalSocket* follower) {
    // A follower that does not read (a bar stopped or hung) would otherwise have every change queued
    // here without end. A status display needs only the newest state: while a line is on its way, the
    // changes wait, and once it has gone only the newest follows (whole lines, never a cut one).
    const auto sent = m_followers.find(follower);
    if (sent == m_followers.end() || follower->bytesToWrite() > 0 || *sent == m_statusLine) {
        return;
    }
    *sent = m_statusLine;
    follower->write(m_statusLine + '\n');
}

void SingleInstanceServer::acceptConnections() {
    while (QLocalSocket* connection = m_server.nextPendingConnection()) {
        connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
        if (!peerIsThisUser(int(connection->socketDescriptor()))) {
            connection->abort();
            connection->deleteLater();
            continue;
        }
        // A peer that never finishes its request is dropped.
        auto* deadline = new QTimer(connection);
        // The name lets readRequest find this timer and delete it for a follower, which must
        // outlast the deadline.
        deadline->setObjectName(QStringLiteral("requestDeadline"));
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, connection, &QLocalSocket::abort);
        deadline->start(kExchangeTimeout);
        connect(connection, &QLocalSocket::readyRead, this, [this, connection] { readRequest(connection); });
        // The request may have arrived before readyRead was connected, and no further signal would
        // come for it.
        readRequest(connection);
    }
}

void SingleInstanceServer::readRequest(QLocalSocket* connection) {
    if (!connection->canReadLine()) {
        if (connection->bytesAvailable() > kMaximumRequestBytes) {
            connection->abort();
        }
        return;
    }
    disconnect(connection, &QLocalSocket::readyRead, this, nullptr);
    QByteArray line = connection->readLine();
    if (line.size() > kMaximumRequestBytes) {
        connection->abort();
        return;
    }
    line.chop(1); // the line break
    LaunchActivation activation;
    if (!takeActivation(line, activation)) {
        connection->abort();
        return;
    }

    if (line == kShowRequest) {
        emit showMainWindowRequested(activation);
    } else if (line == kSignInRequest) {
        emit signInRequested();
    } else if (line == kStartOrSwitchRequest) {
        emit shortcutActionRequested(ShortcutAction::startOrSwitch, activation);
    } else if (line == kStopRequest) {
        emit shortcutActionRequested(ShortcutAction::stop, activation);
    } else if (line == kNoRequest) {
        // Confirmed below, and nothing else.
    } else if (line == kStatusRequest) {
        connection->write(m_statusLine + '\n');
        connection->disconnectFromServer();
        return;
    } else if (line == kFollowStatusRequest) {
        // Stays connected, however long: each change is written to it until either side goes.
        delete connection->findChild<QTimer*>(QStringLiteral("requestDeadline"));
        connection->write(m_statusLine + '\n');
        m_followers.insert(connection, m_statusLine);
        connect(connection, &QLocalSocket::bytesWritten, this,
                [this, connection] { sendStatusLine(connection); });
        connect(connection, &QObject::destroyed, this,
                [this, connection] { m_followers.remove(connection); });
        return;
    } else if (line.startsWith(kOpenRequestPrefix)) {
        const QUrl url = QUrl::fromEncoded(line.mid(kOpenRequestPrefix.size()), QUrl::StrictMode);
        if (url.isValid() && url.scheme() == kURLScheme) {
            emit urlReceived(url, activation);
        }
    } else {
        connection->abort();
        return;
    }
    connection->write(kConfirmation);
    connection->disconnectFromServer();
}

} // namespace quenvarel
