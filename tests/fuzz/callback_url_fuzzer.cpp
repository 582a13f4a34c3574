// A command-line argument as the desktop passes a quenvarel: link, through everything that turns it into
// the sign-in's authorization code: the launch arguments, the hand-over line to a running instance
// (fully encoded, read back strictly) and the callback's query.

#include "app/launch_arguments.h"
#include "fuzz_support.h"
#include "security/web_authentication.h"

using namespace quenvarel;

namespace {

// The state of the sign-in that waits; the seeds carry it.
const QString kState = QStringLiteral("Zm9vYmFyYmF6cXV1eGNvcmdlZ3JhdWx0");

// What the running instance makes of the hand-over line of `url` (single_instance.cpp).
std::optional<QUrl> handedOver(const QUrl& url) {
    const QByteArray encoded = url.toEncoded();
    fuzz::require(!encoded.contains('\n') && !encoded.contains(' '),
                  "a handed-over URL is one word on a line", encoded);
    const QUrl received = QUrl::fromEncoded(encoded, QUrl::StrictMode);
    if (!received.isValid() || received.scheme() != kSignInCallbackScheme) {
        return std::nullopt;
    }
    return received;
}

QString percentEncoded(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString argument = QString::fromUtf8(fuzz::bytesOf(data, size));
    const LaunchArguments parsed = parseLaunchArguments({argument});
    if (!parsed.url) {
        return 0;
    }
    const QUrl& url = *parsed.url;
    fuzz::require(url.isValid() && url.scheme() == kSignInCallbackScheme,
                  "a launch URL is a valid URL of the callback scheme", argument);

    const auto code = authorizationCode(url, kState);
    const auto received = handedOver(url);
    fuzz::require(received.has_value(), "a launch URL survives the hand-over", argument, url.toEncoded());
    fuzz::require(authorizationCode(*received, kState) == code, "the hand-over keeps the authorization code",
                  argument, received->toEncoded());
    if (!code) {
        return 0;
    }

    fuzz::require(!code->isEmpty(), "an authorization code is never empty", argument);
    fuzz::require(!authorizationCode(url, kState + u'x') && !authorizationCode(url, kState.chopped(1)) &&
                      !authorizationCode(url, QString()),
                  "only the exact state lets a code through", argument);
    // The same code in a callback the server itself would write comes out unchanged.
    const QUrl written(kSignInRedirectURI + QStringLiteral("?code=") + percentEncoded(*code) +
                           QStringLiteral("&state=") + percentEncoded(kState),
                       QUrl::StrictMode);
    fuzz::require(authorizationCode(written, kState) == code, "a percent-encoded code reads back the same",
                  argument, written.toEncoded());
    return 0;
}
