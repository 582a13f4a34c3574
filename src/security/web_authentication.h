#pragma once

// Browser sign-in: the OAuth authorization-code flow with PKCE (S256). The service opens the server's
// sign-in page in the user's browser and waits for the one redirect to quenvarel://auth/callback, which
// the desktop hands to this process (packaging/quenvarel.desktop, the single-instance socket). It checks
// the callback's state and exchanges the code with the verifier for an access token.
//
// The verifier and the state exist only inside one `authenticate` call: never stored, never logged. The
// verifier leaves the client only in the exchange body; the page sees its SHA-256 challenge.

#include "api/api_error.h"
#include "records/expected.h"
#include "records/json_codec.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QNetworkAccessManager;

namespace quenvarel {

inline const QString kSignInRedirectURI = QStringLiteral("quenvarel://auth/callback");
inline const QString kSignInCallbackScheme = QStringLiteral("quenvarel");
inline constexpr qsizetype kCodeVerifierLength = 64;
inline constexpr qsizetype kSignInStateLength = 32;

// `length` characters of the base64url alphabet (A–Z, a–z, 0–9, "-", "_") from as many bytes of the
// system's secure random generator.
QString randomURLSafeString(qsizetype length);

// The S256 code challenge of a verifier: base64url of the SHA-256 digest of its UTF-8 bytes, without "=".
QString codeChallenge(const QString& verifier);

// The server's authorization page (base URL + "macos/authorize") with its six query items in order:
// redirect_uri, state, code_challenge, code_challenge_method, device_id (lower case), device_label.
// Absent when the base URL cannot carry it (not https, nor http to a loopback host).
std::optional<QUrl> authorizationURL(const QUrl& baseURL, const QString& state, const QString& challenge,
                                     const QUuid& deviceID, const QString& deviceLabel);

// The authorization code a callback carries, provided the first `state` item equals `expectedState`
// exactly; absent otherwise, or when it has no code.
std::optional<QString> authorizationCode(const QUrl& callback, const QString& expectedState);

// The body of the code exchange.
struct AuthorizationCodeExchange {
    QString code;
    QString codeVerifier;
    QString redirectUri;
    QString deviceId; // lower case, as in the authorization request
    QString deviceLabel;

    bool operator==(const AuthorizationCodeExchange&) const = default;
};
QUENVAREL_JSON_RECORD(AuthorizationCodeExchange, code, codeVerifier, redirectUri, deviceId, deviceLabel)

// The sign-in service's own failure: the wait for the browser ended without a callback, because the user
// cancelled or because a newer sign-in took over.
class SignInSessionError {
public:
    enum class Kind { cancelled, superseded };

    static SignInSessionError cancelled() { return SignInSessionError(Kind::cancelled); }
    static SignInSessionError superseded() { return SignInSessionError(Kind::superseded); }

    Kind kind() const { return m_kind; }
    // "Sign-in was cancelled." for both.
    QString description() const;

    bool operator==(const SignInSessionError&) const = default;

private:
    explicit SignInSessionError(Kind kind) : m_kind(kind) {}

    Kind m_kind;
};

// Why a browser sign-in failed: an API error (a bad callback, the exchange) or the service's own error.
class WebAuthenticationError {
public:
    WebAuthenticationError(APIError error) : m_error(std::move(error)) {}
    WebAuthenticationError(SignInSessionError error) : m_error(error) {}

    const APIError* apiError() const { return std::get_if<APIError>(&m_error); }
    const SignInSessionError* sessionError() const { return std::get_if<SignInSessionError>(&m_error); }
    // The text shown to the user.
    QString description() const;

    bool operator==(const WebAuthenticationError&) const = default;

private:
    std::variant<APIError, SignInSessionError> m_error;
};

class WebAuthenticationService : public QObject {
    Q_OBJECT

public:
    // Opens a page in the user's browser; false when it could not. A failure that comes later (the
    // desktop's handler ending without a browser, DesktopBrowser::openFailed) fails the sign-in too.
    using OpenURL = std::function<bool(const QUrl&)>;

    // `httpSession` carries the exchange; the shared one when null.
    explicit WebAuthenticationService(OpenURL openURL, QNetworkAccessManager* httpSession = nullptr,
                                      QObject* parent = nullptr);
    ~WebAuthenticationService() override;

    // Opens the authorization page, waits for its callback, checks it and exchanges the code; the access
    // token, or why not. A sign-in still waiting ends as superseded.
    QCoro::Task<Expected<QString, WebAuthenticationError>> authenticate(QUrl baseURL, QUuid deviceID,
                                                                        QString deviceLabel);

    // A URL the desktop handed to this process. The first quenvarel: URL that arrives while a sign-in
    // waits is its callback (true); any other is ignored (false). The waiting sign-in goes on from the
    // event loop.
    bool receiveCallback(const QUrl& url);

    // Ends the waiting sign-in, if any, with SignInSessionError::cancelled.
    void cancel();

    // Opens the waiting sign-in's page in the browser again (the user closed it): the same URL, with the
    // same state and challenge, so its callback still completes that sign-in; no second one starts.
    // Nothing when none waits. A browser that cannot open it fails the sign-in, as on the first opening.
    void openPageAgain();

    // Whether a sign-in waits for its callback.
    bool isWaiting() const { return m_waiting != nullptr; }

signals:
    void waitingChanged();

private:
    using CallbackOutcome = Expected<QUrl, WebAuthenticationError>;
    struct CallbackWait;
    class CallbackAwaiter;

    // Gives the waiting sign-in its outcome and stops waiting; nothing when none waits.
    void finishWaiting(CallbackOutcome outcome);
    // The desktop's browser could not open `page`: the sign-in that opened it fails.
    void browserFailed(const QUrl& page);

    OpenURL m_openURL;
    QNetworkAccessManager* m_httpSession;
    std::shared_ptr<CallbackWait> m_waiting;
};

} // namespace quenvarel

QUENVAREL_JSON_CODEC_DECLARE(quenvarel::AuthorizationCodeExchange)
