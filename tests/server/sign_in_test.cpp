// Browser sign-in as the server sees it: the authorization page, and the code exchange with its
// PKCE check.

#include "server_test_fixture.h"

#include <QCryptographicHash>
#include <QTcpSocket>

namespace quenvarel::testing {
namespace {

constexpr auto redirectUri = "quenvarel://auth/callback";
// Written in lower case on purpose: the exchange sends the same UUID in upper case, and the server
// has to treat both as one device.
const QString deviceId = QStringLiteral("5f0c3a8e-2b1d-4c7a-9e6f-0a1b2c3d4e5f");
const QString verifier = QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk0123456789abcdefghijk");

// The S256 transform of PKCE: SHA-256 gives 32 bytes, which base64url turns into 43 characters
// once the trailing "=" is dropped.
QString challengeFor(const QString& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The state holds spaces and an ampersand, and the label an apostrophe and angle brackets, so an
// encoding or escaping slip shows up in the redirect or on the page.
QUrlQuery authorizationQuery(const QString& state = QStringLiteral("state with spaces & symbols")) {
    return QUrlQuery{{"redirect_uri", redirectUri},
                     {"state", state},
                     {"code_challenge", challengeFor(verifier)},
                     {"code_challenge_method", "S256"},
                     {"device_id", deviceId},
                     {"device_label", "Ada's <Laptop>"}};
}

// The query has to be fully encoded here because HttpClient sends its target as written, and
// rawRequest copies it straight into the request line.
std::string pathWithQuery(const QUrlQuery& query) {
    return "macos/authorize?" + query.toString(QUrl::FullyEncoded).toStdString();
}

// httplib's client percent-decodes header values, which would hide how the redirect encodes the
// state; this reads the status and the Location header as they are on the wire.
Reply rawRequest(const QUrl& baseUrl, const std::string& method, const std::string& path,
                 const std::string& formBody = {}) {
    QTcpSocket socket;
    socket.connectToHost(baseUrl.host(), static_cast<quint16>(baseUrl.port()));
    EXPECT_TRUE(socket.waitForConnected(10000));
    // "Connection: close" makes the server hang up after its answer, and that hang-up is what ends
    // the read loop below.
    std::string request = method + " " + baseUrl.path().toStdString() + path +
                          " HTTP/1.1\r\nHost: " + baseUrl.authority().toStdString() +
                          "\r\nConnection: close\r\n";
    if (!formBody.empty())
        request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                   std::to_string(formBody.size()) + "\r\n";
    request += "\r\n" + formBody;
    socket.write(request.data(), static_cast<qint64>(request.size()));
    QByteArray answer;
    // Reads until the server disconnects or stays silent for ten seconds. Bytes that arrived
    // together with the disconnect are still buffered when the loop ends, so one more readAll()
    // follows.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000))
        answer += socket.readAll();
    answer += socket.readAll();

    Reply reply;
    const qsizetype headerEnd = answer.indexOf("\r\n\r\n");
    const QList<QByteArray> lines = answer.left(headerEnd).split('\n');
    if (lines.isEmpty())
        return reply;
    // The second word of the status line is the code: "HTTP/1.1 302 Found" gives 302. If there is
    // no second word, value(1) is empty and the status becomes 0.
    reply.status = lines.first().split(' ').value(1).toInt();
    for (const QByteArray& line : lines.mid(1)) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            reply.headers.emplace(line.left(colon).toStdString(),
                                  line.mid(colon + 1).trimmed().toStdString());
    }
    reply.body = answer.mid(headerEnd + 4).toStdString();
    return reply;
}

// Strict parsing yields an invalid URL if the server left a raw space in the redirect, and a
// missing Location gives an empty one; the checks on scheme, host and path then fail in both
// cases.
QUrlQuery callbackQuery(const Reply& reply) {
    const QUrl location(QString::fromStdString(reply.header("Location")), QUrl::StrictMode);
    EXPECT_EQ(location.scheme(), "quenvarel");
    EXPECT_EQ(location.host(), "auth");
    EXPECT_EQ(location.path(), "/callback");
    return QUrlQuery(location);
}

class SignInTest : public ServerContractTest {
public:
    // Runs the browser half of the sign-in and returns the code in plain form, ready for a JSON
    // body. It relies on the shared server approving without asking.
    QString authorize() {
        const Reply reply = rawRequest(server().baseUrl(), "GET", pathWithQuery(authorizationQuery()));
        EXPECT_EQ(reply.status, 302) << reply;
        return callbackQuery(reply).queryItemValue("code", QUrl::FullyDecoded);
    }

    // Sent with an empty token, since the client has none before the exchange succeeds.
    Reply exchange(const QJsonObject& body) {
        return http().send("POST", "api/macos/v1/authorization-codes/exchange", body, QString());
    }

    static QJsonObject exchangeBody(const QString& code) {
        return {{"code", code},
                {"code_verifier", verifier},
                {"redirect_uri", redirectUri},
                {"device_id", deviceId.toUpper()}, // the client's UUID text may differ in case
                {"device_label", "Ada's Laptop"}};
    }
};

TEST_F(SignInTest, AutoApprovedCodeExchangesForAWorkingToken) {
    // Uses rawRequest directly and not authorize(), because the test also needs the state from the
    // callback.
    const Reply redirect = rawRequest(server().baseUrl(), "GET", pathWithQuery(authorizationQuery()));
    ASSERT_EQ(redirect.status, 302) << redirect;
    const QUrlQuery callback = callbackQuery(redirect);
    EXPECT_EQ(callback.queryItemValue("state", QUrl::FullyDecoded), "state with spaces & symbols");

    const Reply exchanged = exchange(exchangeBody(callback.queryItemValue("code", QUrl::FullyDecoded)));
    ASSERT_EQ(exchanged.status, 200) << exchanged;
    const QJsonObject token = exchanged.data();
    EXPECT_EQ(token.value("token_type").toString(), "Bearer");
    EXPECT_TRUE(token.value("expires_at").isString());

    // The session request is the real proof that the token works; the fields checked above show
    // just its form.
    const Reply session =
        http().send("GET", "api/macos/v1/session", std::nullopt, token.value("access_token").toString());
    EXPECT_EQ(session.status, 200) << session;
}

TEST_F(SignInTest, ExchangeRefusesEveryBrokenProofWithA400) {
    struct Case {
        const char* name;
        // The test itself is passed along because some cases spoil the server's state and leave
        // the body as it is: one spends the code beforehand, another moves the clock.
        std::function<void(QJsonObject&, SignInTest&)> spoil;
        const char* field;
    };
    // Each case breaks one thing and names the key expected in the error details. The expiry case
    // advances the clock by 10 * 60 + 1 = 601 seconds, one second past ten minutes.
    const std::vector<Case> cases = {
        {"wrong verifier", [](QJsonObject& body, SignInTest&) { body["code_verifier"] = QString(64, 'a'); },
         "code_verifier"},
        {"challenge used as verifier",
         [](QJsonObject& body, SignInTest&) { body["code_verifier"] = challengeFor(verifier); },
         "code_verifier"},
        {"unknown code", [](QJsonObject& body, SignInTest&) { body["code"] = "not-a-code"; }, "code"},
        {"other redirect",
         [](QJsonObject& body, SignInTest&) { body["redirect_uri"] = "quenvarel://elsewhere"; },
         "redirect_uri"},
        {"other device",
         [](QJsonObject& body, SignInTest&) { body["device_id"] = "00000000-0000-4000-8000-000000000000"; },
         "device_id"},
        {"reused code",
         [](QJsonObject& body, SignInTest& test) { ASSERT_EQ(test.exchange(body).status, 200); }, "code"},
        {"expired code", [](QJsonObject&, SignInTest&) { server().advanceClock(10 * 60 + 1); }, "code"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Undoes the clock change or spent code of the previous case. The code is then issued
        // before spoil() runs, because reuse and expiry need a code that already exists.
        server().reset();
        QJsonObject body = exchangeBody(authorize());
        testCase.spoil(body, *this);
        const Reply refused = exchange(body);
        EXPECT_EQ(refused.status, 400) << refused;
        EXPECT_FALSE(refused.message().isEmpty()) << refused;
        EXPECT_TRUE(refused.details().contains(testCase.field)) << refused;
        EXPECT_FALSE(refused.data().contains("access_token"));
    }
}

// The second attempt carries the right verifier and still fails, so a wrong guess uses up the code
// and a client has to start the sign-in again.
TEST_F(SignInTest, AFailedExchangeSpendsTheCode) {
    QJsonObject body = exchangeBody(authorize());
    const QJsonObject good = body;
    body["code_verifier"] = QString(64, 'b');
    ASSERT_EQ(exchange(body).status, 400);
    EXPECT_EQ(exchange(good).status, 400);
}

TEST_F(SignInTest, AuthorizationPageRefusesMalformedRequests) {
    struct Case {
        const char* name;
        const char* key;
        std::optional<QString> value; // absent: leave the item out
    };
    // The padded challenge keeps the full length: 42 characters plus "=" make 43, so a length
    // check alone would accept it.
    const std::vector<Case> cases = {
        {"other redirect", "redirect_uri", QStringLiteral("https://example.com/callback")},
        {"no state", "state", std::nullopt},
        {"plain method", "code_challenge_method", QStringLiteral("plain")},
        {"short challenge", "code_challenge", QStringLiteral("abc")},
        {"challenge with padding", "code_challenge", challengeFor(verifier).left(42) + "="},
        {"device id not a UUID", "device_id", QStringLiteral("my-laptop")},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QUrlQuery query = authorizationQuery();
        // The original item is removed first, so the query never carries the key twice; a case
        // without a value leaves it out altogether.
        query.removeAllQueryItems(testCase.key);
        if (testCase.value)
            query.addQueryItem(testCase.key, *testCase.value);
        const Reply refused = http().send("GET", pathWithQuery(query));
        EXPECT_EQ(refused.status, 400) << refused;
        EXPECT_NE(refused.body.find(testCase.key), std::string::npos) << refused;
        // A refusal has to stay on the page: the error names the faulty key in the body and does
        // not redirect, whatever redirect_uri was sent.
        EXPECT_TRUE(refused.header("Location").empty());
    }
}

// A plain TEST with a server of its own, because automatic approval is an option given at
// construction and the shared server has it on.
TEST(SignInPageTest, WithoutAutoApproveThePageAsksAndTheAllowButtonRedirects) {
    DemoServerOptions options;
    options.autoApprove = false;
    DemoServer manual(options);
    HttpClient http(manual.baseUrl());

    const Reply page = http.send("GET", pathWithQuery(authorizationQuery()));
    ASSERT_EQ(page.status, 200) << page;
    EXPECT_NE(page.body.find("Ada&#39;s &lt;Laptop&gt;"), std::string::npos) << "device label shown, escaped";
    EXPECT_NE(page.body.find("Allow"), std::string::npos);
    EXPECT_NE(page.body.find("method=\"post\""), std::string::npos);

    // The form repeats the whole authorization query and adds the decision, so the POST is
    // complete without the earlier GET.
    QUrlQuery form = authorizationQuery();
    form.addQueryItem("decision", "allow");
    const Reply allowed = rawRequest(manual.baseUrl(), "POST", "macos/authorize",
                                     form.toString(QUrl::FullyEncoded).toStdString());
    ASSERT_EQ(allowed.status, 302) << allowed;
    const QUrlQuery callback = callbackQuery(allowed);
    EXPECT_EQ(callback.queryItemValue("state", QUrl::FullyDecoded), "state with spaces & symbols");
    EXPECT_FALSE(callback.queryItemValue("code").isEmpty());
}

} // namespace
} // namespace quenvarel::testing
