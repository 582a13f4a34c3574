#pragma once

// One quenvarel process per user. The first one listens on a local socket in the user's runtime
// directory; a later `quenvarel [url]` (the desktop runs `quenvarel <url>` for a quenvarel: link) hands
// its request to it and exits. The directory must be the user's own and closed to others, the socket is
// made reachable by the user only, and each side checks that the other runs as the same user: a sign-in
// callback carries a one-time code, and a shortcut action acts on the user's timer.

#include "app/window_activation.h"
#include "records/expected.h"
#include "runtime/shortcut_choice.h"

#include <QHash>
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class QLocalSocket;

namespace quenvarel {

// What a later process asks of the running one, with what its launcher gave it to bring a window forward.
struct HandOverRequest {
    enum class Kind {
        showMainWindow,
        openURL,        // a quenvarel: URL, such as a sign-in callback
        signIn,         // until the windows offer it
        shortcutAction, // what a global shortcut does, asked from the command line
        none,           // only that an instance runs: a second start at login
    };

    Kind kind = Kind::showMainWindow;
    QUrl url;
    ShortcutAction action = ShortcutAction::startOrSwitch;
    LaunchActivation activation;

    static HandOverRequest showMainWindow() { return {}; }
    static HandOverRequest openURL(QUrl url) {
        HandOverRequest request = of(Kind::openURL);
        request.url = std::move(url);
        return request;
    }
    static HandOverRequest signIn() { return of(Kind::signIn); }
    static HandOverRequest shortcutAction(ShortcutAction action) {
        HandOverRequest request = of(Kind::shortcutAction);
        request.action = action;
        return request;
    }
    static HandOverRequest none() { return of(Kind::none); }

private:
    static HandOverRequest of(Kind kind) {
        HandOverRequest request;
        request.kind = kind;
        return request;
    }
};

// "$XDG_RUNTIME_DIR/quenvarel.socket", or why the runtime directory is refused: it must be a directory (not
// a link) owned by this user with no access for anyone else.
Expected<QString, QString> handOverSocketPath();

enum class HandOverResult {
    delivered,  // the running instance confirmed it
    noInstance, // nobody listens: this process is the first
    failed,     // somebody listens but the request did not go through
};

// Hands the request to the instance listening at `socketPath` and waits (a few seconds at most) for its
// confirmation. Plain sockets: usable before any application object exists. An instance of an older
// version, which refuses a request carrying an activation, is asked again without it.
HandOverResult handOver(const QString& socketPath, const HandOverRequest& request);

// Asks the instance at `socketPath` for its status line (one line of JSON) and hands it to `print`; with
// `follow`, goes on handing over each new line until the instance goes away. noInstance when none runs.
HandOverResult readStatus(const QString& socketPath, bool follow,
                          const std::function<void(const QByteArray&)>& print);

class SingleInstanceServer : public QObject {
    Q_OBJECT

public:
    // Becomes the one instance for `socketPath`: takes the lock beside it, replaces a socket left by an
    // instance that died and listens. Null when another process holds the lock or listening fails.
    static std::unique_ptr<SingleInstanceServer> claim(const QString& socketPath);
    // Stops listening (the socket file goes) and releases the lock.
    ~SingleInstanceServer() override;

    QString socketPath() const { return m_server.fullServerName(); }

    // The line a status request is answered with (one line of JSON, without its line break). Followers
    // hear of each change; one that has not taken the last line it was sent yet is sent only the newest
    // once it has (a stalled reader costs one line here, and reads the current state when it reads again).
    void setStatusLine(const QByteArray& line);

signals:
    // Each confirmed request, on the main thread, with what the later process's launcher gave it to bring
    // a window forward. Only quenvarel: URLs are passed on.
    void urlReceived(const QUrl& url, const quenvarel::LaunchActivation& activation);
    void showMainWindowRequested(const quenvarel::LaunchActivation& activation);
    void signInRequested();
    void shortcutActionRequested(quenvarel::ShortcutAction action,
                                 const quenvarel::LaunchActivation& activation);

private:
    explicit SingleInstanceServer(int lockDescriptor);

    void acceptConnections();
    void readRequest(QLocalSocket* connection);
    // Sends `follower` the current line, unless it is still taking an earlier one or already has it.
    void sendStatusLine(QLocalSocket* follower);

    int m_lockDescriptor;
    // The connections are its children, and it is ours.
    QLocalServer m_server{this};
    QByteArray m_statusLine;
    // Each follower, with the last line written to it.
    QHash<QLocalSocket*, QByteArray> m_followers;
};

} // namespace quenvarel
