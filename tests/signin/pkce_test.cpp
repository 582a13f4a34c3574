// The PKCE pieces of the browser sign-in: random text, the S256 challenge and the authorization URL.

#include "security/web_authentication.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace quenvarel;

namespace {

// Checks the three building blocks of the sign-in as plain function calls, with no server and no
// event loop. The challenge is held against a published vector, random text against its length,
// alphabet and spread, and the authorization URL against the exact items it must carry and the
// bases it must refuse. The last test looks at the error type that wraps either a session error or
// an API error. The tests share no state but the pattern below and can run in any order.
const QRegularExpression kBase64URLText(QStringLiteral("^[A-Za-z0-9_-]*$"));

TEST(Pkce, ChallengeIsTheRfc7636S256TestVector) {
    EXPECT_EQ(codeChallenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
              QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
}

TEST(Pkce, RandomTextHasExactlyTheLengthAskedForInTheBase64URLAlphabet) {
    // 64 and 32 are the verifier and the state; the others catch a cut in the wrong place.
    for (const qsizetype length : {64, 32, 1, 2, 3, 43, 86}) {
        SCOPED_TRACE(length);
        QSet<QString> seen;
        for (int draw = 0; draw < 20; ++draw) {
            const QString text = randomURLSafeString(length);
            EXPECT_EQ(text.size(), length);
            EXPECT_TRUE(kBase64URLText.match(text).hasMatch()) << text.toStdString();
            seen.insert(text);
        }
        // Short texts repeat by chance: with 64 characters, 20 draws of length 1 easily collide.
        // At 32 characters a text has 32 × 6 = 192 bits, so a repeat within 20 draws means the
        // source is not random.
        if (length >= 32) {
            EXPECT_EQ(seen.size(), 20) << "repeated random text";
        }
    }
    // Over many draws every character of the alphabet turns up, "-" and "_" included.
    QSet<QChar> characters;
    for (int draw = 0; draw < 200; ++draw) {
        for (const QChar c : randomURLSafeString(64)) {
            characters.insert(c);
        }
    }
    // 200 draws of 64 characters are 12,800 in all, about 200 for each of the 64 characters, so a
    // missing one is no accident.
    EXPECT_EQ(characters.size(), 64);
}

TEST(Pkce, AuthorizationURLCarriesTheSixItemsInOrderUnderTheBaseURL) {
    const QUuid device = QUuid::fromString(u"{5F0C3A8E-2B1D-4C7A-9E6F-0A1B2C3D4E5F}");
    // Each special character would do its own damage if left unescaped: "&" ends the item, "%"
    // starts an escape, and the curly apostrophe takes several UTF-8 bytes.
    const QString label = QStringLiteral("Ada’s <Laptop> & Co. 100% +1 =");
    const QString challenge = codeChallenge(QStringLiteral("verifier"));
    const auto url = authorizationURL(QUrl(QStringLiteral("https://example.com/tracker/")),
                                      QStringLiteral("state-_0"), challenge, device, label);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->host(), "example.com");
    EXPECT_EQ(url->path(), "/tracker/macos/authorize");

    // Split by hand: each name and value must survive as one query component.
    const QStringList items = url->query(QUrl::FullyEncoded).split(u'&');
    QStringList names;
    QStringList values;
    for (const QString& item : items) {
        // Cuts at the first "=" only. Percent-decoding leaves a "+" alone, so a space written as
        // "+" would show up as a wrong label.
        const qsizetype equals = item.indexOf(u'=');
        names.append(item.left(equals));
        values.append(QUrl::fromPercentEncoding(item.mid(equals + 1).toUtf8()));
    }
    EXPECT_EQ(names, (QStringList{"redirect_uri", "state", "code_challenge", "code_challenge_method",
                                  "device_id", "device_label"}));
    // The device was given in upper case with braces; on the wire it is lower case without them.
    EXPECT_EQ(values, (QStringList{"quenvarel://auth/callback", "state-_0", challenge, "S256",
                                   "5f0c3a8e-2b1d-4c7a-9e6f-0a1b2c3d4e5f", label}));
    // A "+" left bare would read as a space on the server.
    EXPECT_FALSE(items.last().contains(u'+'));
}

TEST(Pkce, AuthorizationURLIsOnlyFormedForHttpsOrLoopback) {
    const QUuid device = QUuid::createUuid();
    const struct {
        const char* base;
        bool formed;
    } cases[] = {
        {"https://app.example.com/", true},
        {"http://127.0.0.1:8765/", true},
        {"http://example.com/", false},
        {"ftp://example.com/", false},
        {"not a url", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        EXPECT_EQ(authorizationURL(QUrl(QString::fromLatin1(c.base)), "state", "challenge", device, "Linux")
                      .has_value(),
                  c.formed);
    }
}

TEST(Pkce, SignInErrorsDescribeThemselves) {
    const WebAuthenticationError cancelled = SignInSessionError::cancelled();
    const WebAuthenticationError superseded = SignInSessionError::superseded();
    EXPECT_EQ(cancelled.description(), "Sign-in was cancelled.");
    // Both kinds read the same to the user, so code that must tell them apart has to look at the
    // kind, not the text.
    EXPECT_EQ(superseded.description(), "Sign-in was cancelled.");
    EXPECT_FALSE(cancelled.apiError());

    const WebAuthenticationError refused = APIError::authenticationFailed();
    ASSERT_TRUE(refused.apiError());
    EXPECT_FALSE(refused.sessionError());
    EXPECT_EQ(refused.description(), APIError::authenticationFailed().description());
}

} // namespace
