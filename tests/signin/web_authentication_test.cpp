// The browser sign-in service against the demo server: which callbacks it takes, what it checks before
// sending the code anywhere, and how a wait ends without one.

#include "api/account_records.h"
#include "sign_in_test_support.h"

#include <QSignalSpy>
#include <QUrlQuery>

using namespace quenvarel;
using namespace quenvarel::testing;

namespace {

// Runs the sign-in service on its own, without the application object, against the demo server.
// Calling authenticate opens a page through the test browser, whose onOpen decides what comes
// back: an approved callback, an altered one, a cancel or nothing. The service then either
// exchanges the code for a token or ends with an error, and the tests read both the result and the
// server's list of exchange requests. That list is what shows whether a code left the process.
// Every wait depends on the event loop, which runs inside runTask and spinUntil.
const QUuid kDevice = QUuid::fromString(u"{0D9488AA-1B2C-4D3E-8F40-5A6B7C8D9E0F}");

// Adds a service of its own to the shared fixture; makeApp is never called here, so the service
// under test is the only one using the browser.
class WebAuthenticationTest : public SignInTest {
protected:
    void SetUp() override {
        SignInTest::SetUp();
        // The seam keeps a pointer to the browser, which is a member of the base class and so
        // outlives the service.
        m_service = std::make_unique<WebAuthenticationService>(browser().seam());
        m_guard = std::make_unique<WaitingSignInGuard>(*m_service);
    }
    void TearDown() override {
        // The guard's timer handler holds a reference to the service, so the guard goes first.
        m_guard.reset();
        m_service.reset();
        SignInTest::TearDown();
    }

    WebAuthenticationService& service() { return *m_service; }

    // Returns only when the sign-in has ended, by token or by error. onOpen must be set
    // beforehand, as it is called from the event loop that runs in here.
    Expected<QString, WebAuthenticationError> authenticate() {
        return runTask(service().authenticate(server().baseUrl(), kDevice, QStringLiteral("Test Laptop")));
    }

private:
    std::unique_ptr<WebAuthenticationService> m_service;
    std::unique_ptr<WaitingSignInGuard> m_guard;
};

// The approved callback with its query rewritten: {state} and {code} are the real ones, {otherState} the
// state with its last character changed.
QUrl rewrittenCallback(const QUrl& approved, QString query) {
    const QUrlQuery items(approved);
    // Taken in encoded form, because the text goes straight back into a query that is parsed
    // strictly.
    const QString state = items.queryItemValue(QStringLiteral("state"), QUrl::FullyEncoded);
    QString otherState = state;
    // A final "x" or "B" becomes "A", and a final "A" becomes "B", so the result always differs
    // from the real state yet keeps its length. The state must not be empty, as back() needs a
    // character.
    otherState.back() = otherState.back() == u'A' ? u'B' : u'A';
    // The braces are part of what is searched for, so replacing {state} leaves {otherState} alone.
    query.replace(QStringLiteral("{state}"), state)
        .replace(QStringLiteral("{otherState}"), otherState)
        .replace(QStringLiteral("{code}"), items.queryItemValue(QStringLiteral("code"), QUrl::FullyEncoded));
    QUrl callback = approved;
    // A null string removes the query altogether, where an empty one would leave a bare "?" at the
    // end.
    callback.setQuery(query.isEmpty() ? QString() : query, QUrl::StrictMode);
    return callback;
}

TEST_F(WebAuthenticationTest, OnlyTheFirstCallbackCountsAndOnlyWithTheStateThatWasSent) {
    struct Case {
        const char* what;
        // More than one entry tests which callback wins; with a single entry the question is only
        // whether it is accepted.
        QStringList deliveredQueries; // in order, back to back
        bool signsIn;
    };
    const Case cases[] = {
        {"the state that was sent", {"code={code}&state={state}"}, true},
        {"a state one character off", {"code={code}&state={otherState}"}, false},
        {"the state twice, the sent one first, and extra items",
         {"state={state}&x=1&code={code}&state={otherState}"},
         true},
        {"the state twice, the sent one second", {"state={otherState}&code={code}&state={state}"}, false},
        {"the state without a code", {"state={state}"}, false},
        {"the state with an empty code", {"state={state}&code="}, false},
        {"no query at all", {""}, false},
        {"a forged callback first, the real one after",
         {"code={code}&state={otherState}", "code={code}&state={state}"},
         false},
        {"the real callback first, a forged one after",
         {"code={code}&state={state}", "code=forged&state={otherState}"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server().clearRequests();
        QString approvedCode;
        // The lambda holds references to locals of this iteration. authenticate below finishes
        // before they go, and the next iteration puts a new lambda in place.
        browser().onOpen = [&](const QUrl& page) {
            const QUrl approved = approvedCallback(page);
            // Fully decoded, to be compared with the value from the JSON body, which has no
            // percent-encoding.
            approvedCode = QUrlQuery(approved).queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
            // The callbacks follow each other without a return to the event loop from this lambda,
            // so a second one comes as early as it can.
            for (const QString& query : c.deliveredQueries) {
                service().receiveCallback(rewrittenCallback(approved, query));
            }
        };
        const auto result = authenticate();

        EXPECT_FALSE(service().isWaiting());
        if (c.signsIn) {
            ASSERT_TRUE(result) << result.error().description().toStdString();
            const auto sent = exchanges();
            ASSERT_EQ(sent.size(), 1);
            EXPECT_EQ(sent.first().jsonBody().value("code").toString(), approvedCode);
        } else {
            ASSERT_FALSE(result);
            // A missing or empty code ends in the same error as a wrong state.
            ASSERT_TRUE(result.error().apiError());
            EXPECT_EQ(result.error().apiError()->kind(), APIError::Kind::authenticationFailed);
            EXPECT_TRUE(exchanges().isEmpty()) << "the code went out with a callback that proved nothing";
        }
    }
}

TEST_F(WebAuthenticationTest, TheTokenFromTheExchangeWorks) {
    browser().onOpen = [this](const QUrl& page) { service().receiveCallback(approvedCallback(page)); };
    const auto token = authenticate();
    ASSERT_TRUE(token);
    // A fresh client that knows nothing but the token, so the session can only come from the token
    // itself.
    const auto session = runTask(APIClient(server().baseUrl(), *token).request<SessionData>(kSessionPath));
    ASSERT_TRUE(session);
    EXPECT_EQ(session->user.name, "Ada Demo");
}

TEST_F(WebAuthenticationTest, CancellingEndsTheWaitWithTheServicesOwnError) {
    browser().onOpen = [this](const QUrl&) { service().cancel(); };
    const auto result = authenticate();

    ASSERT_FALSE(result);
    ASSERT_TRUE(result.error().sessionError());
    EXPECT_EQ(result.error().sessionError()->kind(), SignInSessionError::Kind::cancelled);
    EXPECT_EQ(result.error().description(), "Sign-in was cancelled.");
    EXPECT_FALSE(service().isWaiting());
    // The page was opened, but nothing else reached the server.
    EXPECT_EQ(browser().opened.size(), 1);
    EXPECT_TRUE(server().requests().isEmpty());
}

TEST_F(WebAuthenticationTest, ASecondSignInEndsTheFirstAndGetsTheCallback) {
    QUrl firstPage;
    // Only notes the page. Its approval is held back until the second sign-in waits.
    browser().onOpen = [&](const QUrl& page) { firstPage = page; };
    auto first = service().authenticate(server().baseUrl(), kDevice, QStringLiteral("Test Laptop"));
    ASSERT_TRUE(spinUntil([&] { return !firstPage.isEmpty(); }));
    ASSERT_TRUE(service().isWaiting());

    // The first page is approved only now, while the second sign-in waits: its state is not the second's.
    browser().onOpen = [&](const QUrl& page) {
        // The outdated callback goes first on purpose. It uses up the second sign-in's single
        // chance, so the matching callback on the next line comes too late.
        service().receiveCallback(approvedCallback(firstPage));
        service().receiveCallback(approvedCallback(page));
    };
    auto second = service().authenticate(server().baseUrl(), kDevice, QStringLiteral("Test Laptop"));

    const auto firstResult = runTask(std::move(first));
    ASSERT_FALSE(firstResult);
    ASSERT_TRUE(firstResult.error().sessionError());
    EXPECT_EQ(firstResult.error().sessionError()->kind(), SignInSessionError::Kind::superseded);
    EXPECT_EQ(firstResult.error().description(), "Sign-in was cancelled.");

    // The first callback to arrive was taken by the sign-in that waited, and refused for its state.
    const auto secondResult = runTask(std::move(second));
    ASSERT_FALSE(secondResult);
    ASSERT_TRUE(secondResult.error().apiError());
    EXPECT_EQ(secondResult.error().apiError()->kind(), APIError::Kind::authenticationFailed);
    // Neither code was exchanged, although the second callback carried the right state.
    EXPECT_TRUE(exchanges().isEmpty());
}

TEST_F(WebAuthenticationTest, CallbacksWhileNoSignInWaitsAreIgnored) {
    // Early: had it been taken, the sign-in below would have failed for want of a code.
    service().receiveCallback(QUrl(QStringLiteral("quenvarel://auth/callback?state=early")));
    EXPECT_FALSE(service().isWaiting());

    QUrl approved;
    browser().onOpen = [&](const QUrl& page) {
        approved = approvedCallback(page);
        // Only quenvarel: URLs are callbacks; this one leaves the sign-in waiting.
        service().receiveCallback(QUrl(QStringLiteral("https://example.com/callback?") + approved.query()));
        // Checked between the two calls: without it, a service that took the https URL would only
        // show up later as a failed sign-in.
        EXPECT_TRUE(service().isWaiting());
        service().receiveCallback(approved);
    };
    ASSERT_TRUE(authenticate());
    ASSERT_EQ(exchanges().size(), 1);

    // Late: the same callback again finds nobody waiting and sends nothing.
    service().receiveCallback(approved);
    QCoreApplication::processEvents();
    EXPECT_EQ(exchanges().size(), 1);
}

TEST_F(WebAuthenticationTest, WithoutABrowserOrAUsableBaseURLItFailsAsAnInvalidResponse) {
    // The seam now reports that no browser started, but it still notes the URL, so one opened page
    // is expected below.
    browser().opens = false;
    auto result = authenticate();
    ASSERT_FALSE(result);
    ASSERT_TRUE(result.error().apiError());
    EXPECT_EQ(result.error().apiError()->kind(), APIError::Kind::invalidResponse);
    EXPECT_FALSE(service().isWaiting());
    EXPECT_EQ(browser().opened.size(), 1);

    browser().opens = true;
    result =
        runTask(service().authenticate(QUrl(QStringLiteral("http://example.com/")), kDevice, "Test Laptop"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().apiError()->kind(), APIError::Kind::invalidResponse);
    // Still the one page from the first half: the second attempt ended before the browser was
    // asked.
    EXPECT_EQ(browser().opened.size(), 1) << "a page on a plain-http remote host was opened";
}

TEST_F(WebAuthenticationTest, AFailedExchangeReportsTheServersAnswer) {
    // Only the exchange gets the fault. The authorization page still answers normally, so the
    // sign-in gets as far as sending its code.
    server().injectFault(Fault::statusAnswer(
        kExchangePath, 503, R"({"error":{"message":"Sign-in is paused."}})", "application/json"));
    browser().onOpen = [this](const QUrl& page) { service().receiveCallback(approvedCallback(page)); };
    const auto result = authenticate();
    ASSERT_FALSE(result);
    ASSERT_TRUE(result.error().apiError());
    EXPECT_EQ(result.error().apiError()->kind(), APIError::Kind::server);
    // The text is the message from the JSON body, so the server's wording reaches the user.
    EXPECT_EQ(result.error().description(), "Sign-in is paused.");
}

// The user closed the sign-in page and asks for it again: the browser gets the very same page (its state
// and challenge), no second sign-in starts, and the callback of that page completes the one that waits,
// with one exchange. A browser that cannot open it fails the sign-in as on the first opening.
TEST_F(WebAuthenticationTest, OpeningThePageAgainHandsTheBrowserTheSamePageWhoseCallbackCompletesTheSignIn) {
    service().openPageAgain(); // nothing waits: nothing opens
    EXPECT_TRUE(browser().opened.isEmpty());

    const struct {
        const char* what;
        bool browserOpensAgain;
        bool signsIn;
    } cases[] = {
        {"the browser opens the page again", true, true},
        {"no browser can be started the second time", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server().clearRequests();
        browser().opened.clear();
        browser().opens = true;
        QSignalSpy waits(&service(), &WebAuthenticationService::waitingChanged);
        browser().onOpen = [&](const QUrl& page) {
            if (browser().opened.size() == 1) {
                browser().opens = c.browserOpensAgain;
                service().openPageAgain();
            } else {
                service().receiveCallback(approvedCallback(page));
            }
        };
        const auto result = authenticate();

        ASSERT_EQ(browser().opened.size(), 2);
        EXPECT_EQ(browser().opened[1], browser().opened[0]);
        EXPECT_EQ(waits.size(), 2) << "a second sign-in started";
        EXPECT_FALSE(service().isWaiting());
        if (c.signsIn) {
            ASSERT_TRUE(result) << result.error().description().toStdString();
            EXPECT_EQ(exchanges().size(), 1);
        } else {
            ASSERT_FALSE(result);
            ASSERT_TRUE(result.error().apiError());
            EXPECT_EQ(result.error().apiError()->kind(), APIError::Kind::invalidResponse);
            EXPECT_TRUE(exchanges().isEmpty());
        }
    }
}

} // namespace
