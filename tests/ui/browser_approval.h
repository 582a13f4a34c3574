#pragma once

// What an approving user's browser does with the demo server's sign-in page: follows it to the redirect
// and stops there, where the desktop would hand the quenvarel: link to the app. The link is taken as it
// is on the wire, still percent-encoded.

#include "run_task.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

namespace quenvarel::testing {

inline QUrl approvedSignInCallback(const QUrl& page) {
    QNetworkAccessManager browser;
    QNetworkRequest request(page);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    const std::unique_ptr<QNetworkReply> reply(browser.get(request));
    if (!spinUntil([&reply] { return reply->isFinished(); })) {
        ADD_FAILURE() << "the sign-in page did not answer";
        return {};
    }
    const QUrl callback = QUrl::fromEncoded(reply->rawHeader("Location"), QUrl::StrictMode);
    EXPECT_EQ(callback.scheme(), "quenvarel") << "the sign-in page did not redirect to the app";
    return callback;
}

} // namespace quenvarel::testing
