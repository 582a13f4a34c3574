/*
 * Carries a browser sign-in from fresh random values to an access token inside one coroutine,
 * `authenticate`. It opens the page, suspends on a shared wait record, then checks the callback
 * and trades the code for a token. At most one record is current, and a callback, a cancel, a
 * browser failure or a newer sign-in ends it through `finishWaiting`. That function stores the
 * outcome first and queues the resumption on the event loop. Service and coroutine share the
 * record, so the coroutine can still read its outcome once the service has let go.
 */
#include "security/web_authentication.h"

#include "api/account_records.h"
#include "api/api_client.h"
#include "records/json_decoder.h"
#include "records/json_encoder.h"
#include "runtime/desktop_browser.h"

#include <QMetaObject>
#include <QUrlQuery>
#include <openssl/rand.h>
#include <openssl/sha.h>

QUENVAREL_JSON_CODEC_INSTANTIATE(quenvarel::AuthorizationCodeExchange)

namespace quenvarel {
namespace {

const QString kAuthorizationPagePath = QStringLiteral("macos/authorize");
const QString kCodeExchangePath = QStringLiteral("api/macos/v1/authorization-codes/exchange");

// Without padding the text length follows from the byte count alone: the 32 bytes of a SHA-256
// digest give 43 characters, where plain Base64 would add one "=".
QString base64URL(const QByteArray& bytes) {
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Used for both the authorization URL and the exchange body, so the server sees the same spelling
// of the device in each.
QString lowerCaseUuidText(const QUuid& uuid) {
    return uuid.toString(QUuid::WithoutBraces).toLower();
}

// The first match wins and later duplicates are ignored. A name present with no value gives an
// empty string, which is not the same as absent, so callers test for both.
std::optional<QString> firstQueryValue(const QList<std::pair<QString, QString>>& items, QStringView name) {
    for (const auto& [itemName, value] : items) {
        if (itemName == name) {
            return value;
        }
    }
    return std::nullopt;
}

} // namespace

// Base64 turns 3 bytes into 4 characters, so `length` bytes always give enough text to cut: 64
// bytes encode to 86 characters and 64 are kept. Each kept character carries 6 random bits. A
// length of 0 gives an empty string without asking the generator.
QString randomURLSafeString(qsizetype length) {
    QByteArray bytes(length, Qt::Uninitialized);
    if (length > 0 &&
        RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(length)) != 1) {
        return {}; // never a weaker source: the caller sees the wrong length and refuses
    }
    return base64URL(bytes).left(length);
}

// Hashes the characters of the verifier, not the random bytes behind them, because the server
// repeats the hash over the text it receives in the exchange.
QString codeChallenge(const QString& verifier) {
    const QByteArray text = verifier.toUtf8();
    QByteArray digest(SHA256_DIGEST_LENGTH, Qt::Uninitialized);
    SHA256(reinterpret_cast<const unsigned char*>(text.constData()), static_cast<size_t>(text.size()),
           reinterpret_cast<unsigned char*>(digest.data()));
    return base64URL(digest);
}

std::optional<QUrl> authorizationURL(const QUrl& baseURL, const QString& state, const QString& challenge,
                                     const QUuid& deviceID, const QString& deviceLabel) {
    // `state` comes back in the callback and ties it to this request; the challenge ties the later
    // exchange to the holder of the verifier. "S256" must stay in step with the hash used in
    // `codeChallenge`.
    const QList<QueryItem> items{
        {QStringLiteral("redirect_uri"), kSignInRedirectURI},
        {QStringLiteral("state"), state},
        {QStringLiteral("code_challenge"), challenge},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
        {QStringLiteral("device_id"), lowerCaseUuidText(deviceID)},
        {QStringLiteral("device_label"), deviceLabel},
    };
    return APIClient(baseURL, std::nullopt).url(kAuthorizationPagePath, items);
}

std::optional<QString> authorizationCode(const QUrl& callback, const QString& expectedState) {
    if (!callback.isValid() || !callback.hasQuery()) {
        return std::nullopt;
    }
    const auto items = QUrlQuery(callback).queryItems(QUrl::FullyDecoded);
    const auto state = firstQueryValue(items, u"state");
    // An empty expected state is refused by itself; otherwise a callback with `state=` would
    // compare equal to it.
    if (!state || expectedState.isEmpty() || *state != expectedState) {
        return std::nullopt;
    }
    auto code = firstQueryValue(items, u"code");
    // A redirect with the right state but no code, such as one reporting that access was denied,
    // ends here.
    if (!code || code->isEmpty()) {
        return std::nullopt;
    }
    return code;
}

QString SignInSessionError::description() const {
    return QStringLiteral("Sign-in was cancelled.");
}

// Both alternatives offer `description()`; a type added to the variant must offer it too.
QString WebAuthenticationError::description() const {
    return std::visit([](const auto& error) { return error.description(); }, m_error);
}

// The one waiting sign-in: the page it opened, its outcome once known, and the suspended coroutine to
// resume with it.
struct WebAuthenticationService::CallbackWait {
    QUrl page;
    // Empty until `finishWaiting` sets it; the awaiter reads it only after that.
    std::optional<CallbackOutcome> outcome;
    // Null until the coroutine really suspends. The outcome can come earlier, for instance while
    // the page is still being opened.
    std::coroutine_handle<> suspended;
};

// Lets the coroutine wait on the record. If the outcome is already there, `await_ready` skips the
// suspension; otherwise the handle is stored for `finishWaiting` to resume. The outcome is moved
// out, so a record can be awaited only once.
class WebAuthenticationService::CallbackAwaiter {
public:
    explicit CallbackAwaiter(std::shared_ptr<CallbackWait> wait) : m_wait(std::move(wait)) {}

    bool await_ready() const noexcept { return m_wait->outcome.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) noexcept { m_wait->suspended = handle; }
    CallbackOutcome await_resume() { return std::move(*m_wait->outcome); }

private:
    std::shared_ptr<CallbackWait> m_wait;
};

WebAuthenticationService::WebAuthenticationService(OpenURL openURL, QNetworkAccessManager* httpSession,
                                                   QObject* parent)
    : QObject(parent), m_openURL(std::move(openURL)), m_httpSession(httpSession) {
    connect(&DesktopBrowser::instance(), &DesktopBrowser::openFailed, this,
            &WebAuthenticationService::browserFailed);
}

// A sign-in still waiting is never resumed: its resumption is bound to this object.
WebAuthenticationService::~WebAuthenticationService() = default;

QCoro::Task<Expected<QString, WebAuthenticationError>>
WebAuthenticationService::authenticate(QUrl baseURL, QUuid deviceID, QString deviceLabel) {
    const QString verifier = randomURLSafeString(kCodeVerifierLength);
    const QString state = randomURLSafeString(kSignInStateLength);
    // A string of the wrong length means the random generator failed, and then no page is opened.
    // This exit, like the one for an unusable base URL, comes before `finishWaiting`, so an
    // earlier sign-in goes on waiting.
    const auto url = verifier.size() == kCodeVerifierLength && state.size() == kSignInStateLength
                         ? authorizationURL(baseURL, state, codeChallenge(verifier), deviceID, deviceLabel)
                         : std::nullopt;
    if (!url) {
        co_return Unexpected{WebAuthenticationError(APIError::invalidResponse())};
    }

    finishWaiting(Unexpected{WebAuthenticationError(SignInSessionError::superseded())});
    const auto wait = std::make_shared<CallbackWait>();
    wait->page = *url;
    // The record is in place before the browser is called, so an outcome delivered during that
    // call finds it.
    m_waiting = wait;
    emit waitingChanged();
    if (!m_openURL(*url)) {
        // Handlers of `waitingChanged` or the opener itself may have ended this wait or begun
        // another; only our own record is cleared.
        if (m_waiting == wait) {
            m_waiting.reset();
            emit waitingChanged();
        }
        co_return Unexpected{WebAuthenticationError(APIError::invalidResponse())};
    }

    // Nothing of `this` is used after the wait.
    QNetworkAccessManager* const httpSession = m_httpSession;
    const CallbackOutcome callback = co_await CallbackAwaiter(wait);
    if (!callback) {
        co_return Unexpected{callback.error()};
    }
    const auto code = authorizationCode(*callback, state);
    if (!code) {
        co_return Unexpected{WebAuthenticationError(APIError::authenticationFailed())};
    }

    const AuthorizationCodeExchange exchange{*code, verifier, kSignInRedirectURI, lowerCaseUuidText(deviceID),
                                             deviceLabel};
    // No bearer token: the code and the verifier are the proof.
    auto token = co_await APIClient(baseURL, std::nullopt, httpSession)
                     .request<TokenData>(kCodeExchangePath, "POST", {}, json::encode(exchange));
    if (!token) {
        co_return Unexpected{WebAuthenticationError(token.error())};
    }
    co_return std::move(token->accessToken);
}

// True means only that the URL was taken as the callback. Its state and code are checked later,
// when `authenticate` resumes.
bool WebAuthenticationService::receiveCallback(const QUrl& url) {
    if (url.scheme() != kSignInCallbackScheme || !m_waiting) {
        return false;
    }
    finishWaiting(url);
    return true;
}

// Reaches only the wait for the browser. Once a callback has been taken nothing waits any more, so
// a running code exchange is not stopped.
void WebAuthenticationService::cancel() {
    finishWaiting(Unexpected{WebAuthenticationError(SignInSessionError::cancelled())});
}

void WebAuthenticationService::openPageAgain() {
    if (!m_waiting) {
        return;
    }
    // A copy, since opening the page may end the wait and free the record that holds the URL.
    const QUrl page = m_waiting->page;
    if (!m_openURL(page)) {
        browserFailed(page);
    }
}

// Each page URL contains its own random state, so comparing whole URLs is enough to tell sign-ins
// apart.
void WebAuthenticationService::browserFailed(const QUrl& page) {
    // A page of an earlier sign-in, or any other page, leaves the waiting one alone.
    if (m_waiting && m_waiting->page == page) {
        finishWaiting(Unexpected{WebAuthenticationError(APIError::invalidResponse())});
    }
}

void WebAuthenticationService::finishWaiting(CallbackOutcome outcome) {
    if (!m_waiting) {
        return;
    }
    // The member is emptied before anything else happens, so a second outcome finds no wait and
    // does nothing, and handlers of `waitingChanged` already see `isWaiting()` as false.
    const std::shared_ptr<CallbackWait> wait = std::move(m_waiting);
    m_waiting.reset();
    wait->outcome = std::move(outcome);
    // Without a handle the coroutine has not suspended yet; it will find the outcome in
    // `await_ready` and go straight on.
    if (wait->suspended) {
        // From the event loop, never inside whoever delivered the outcome.
        QMetaObject::invokeMethod(
            this, [suspended = wait->suspended] { suspended.resume(); }, Qt::QueuedConnection);
    }
    emit waitingChanged();
}

} // namespace quenvarel
