// Injected faults and the request log: the tools integration tests use to put the client in front
// of a misbehaving server and to see exactly what it sent.

#include "server_test_fixture.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpSocket>

namespace quenvarel::testing {
namespace {

// Drives a test server into misbehaving and checks what the client side gets back, what the server
// did with the request and what it logged. Most tests inject a fault, send a request that matches
// it, then read the timer or session through a normal request. A fault is consumed by the requests
// it matches, so the order of injections and requests is part of each test. Where a test ends with
// a 200 from the session path, that proves nothing is left pending to spoil a later request.
constexpr auto sessionPath = "api/macos/v1/session";
constexpr auto notePath = "api/macos/v1/teams/acme/timer/note";

using FaultsTest = ServerContractTest;

// Everything the server sends back on a connection of its own until it closes, byte for byte.
QByteArray rawExchange(const QUrl& baseUrl, const QString& token, const std::string& method,
                       const std::string& path, const std::string& jsonBody) {
    // A plain socket shows whether any byte arrived at all, which an HTTP client's error result
    // would not tell.
    QTcpSocket socket;
    // The base URL must name its port: QUrl::port() gives -1 without one, and the cast would turn
    // that into 65535.
    socket.connectToHost(baseUrl.host(), static_cast<quint16>(baseUrl.port()));
    EXPECT_TRUE(socket.waitForConnected(10000));
    // The path is appended straight to the base URL's path, so the slash between them has to come
    // from the base URL. Content-Length counts the bytes of the UTF-8 body, not its characters.
    const std::string request =
        method + " " + baseUrl.path().toStdString() + path +
        " HTTP/1.1\r\nHost: " + baseUrl.authority().toStdString() + "\r\nAuthorization: Bearer " +
        token.toStdString() +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(jsonBody.size()) +
        "\r\nConnection: close\r\n\r\n" + jsonBody;
    socket.write(request.data(), static_cast<qint64>(request.size()));
    QByteArray answer;
    // The wait fails both on a timeout and when the peer closes, so either ends the loop. The read
    // after it collects bytes that came in together with the close.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000))
        answer += socket.readAll();
    answer += socket.readAll();
    // Tells the two endings apart: after a mere timeout the socket is still connected, and an
    // empty answer would prove nothing.
    EXPECT_NE(socket.state(), QAbstractSocket::ConnectedState) << "the server closed the connection";
    return answer;
}

TEST_F(FaultsTest, AStatusFaultAnswersTheGivenBodyForTheNextMatchingRequestsOnly) {
    Fault fault = Fault::statusAnswer(sessionPath, 500, "<html>down</html>", "text/html");
    fault.count = 2;
    server().injectFault(fault);

    // Sent while the fault is pending, so it also shows that a request to another path uses up
    // none of the count of 2: both session requests below still get the 500.
    const Reply today = get("api/macos/v1/teams/acme/today");
    EXPECT_EQ(today.status, 200) << "other paths are not affected";
    for (int i = 0; i < 2; ++i) {
        const Reply faulted = get(sessionPath);
        EXPECT_EQ(faulted.status, 500);
        EXPECT_EQ(faulted.body, "<html>down</html>");
        EXPECT_EQ(faulted.header("Content-Type"), "text/html");
    }
    EXPECT_EQ(get(sessionPath).status, 200) << "the fault is used up";
}

TEST_F(FaultsTest, FaultsMatchOnMethodAndPathPrefix) {
    Fault fault = Fault::statusAnswer({}, 503, R"({"error":{"message":"Maintenance"}})");
    // Given in lower case although the request goes out as PATCH, so the match must not depend on
    // case.
    fault.method = "patch";
    fault.pathPrefix = "api/macos/v1/teams/";
    server().injectFault(fault);

    // This path does begin with the prefix, so the method alone keeps the fault away.
    EXPECT_EQ(get("api/macos/v1/teams/acme/today").status, 200) << "a GET does not match";
    const Reply faulted =
        patch("api/macos/v1/teams/acme/timer/note", {{"expected_state_version", 1}, {"notes", "unused"}});
    EXPECT_EQ(faulted.status, 503);
    EXPECT_EQ(faulted.message(), "Maintenance");
    EXPECT_EQ(runningTimer().value("notes").toString(), "Checkout flow") << "the faulted request did nothing";
}

TEST_F(FaultsTest, AReplacingFaultTakesThePlaceOfAllPendingOnes) {
    Fault outage = Fault::statusAnswer({}, 503, R"({"error":{"message":"Maintenance"}})");
    // With 100 answers to give, the outage cannot run out by itself during the test; the 200 below
    // can only come from the replacement.
    outage.count = 100;
    server().injectFault(outage);
    const ControlReply replaced = server().control(
        "POST", "faults", {{"path", QString::fromLatin1(sessionPath)}, {"status", 500}, {"replace", true}});
    ASSERT_EQ(replaced.status, 200);
    EXPECT_EQ(replaced.body.value("pending_faults").toInt(), 1);

    EXPECT_EQ(get("api/macos/v1/teams/acme/today").status, 200) << "the outage is over";
    EXPECT_EQ(get(sessionPath).status, 500);
}

TEST_F(FaultsTest, ADroppedConnectionGivesNoCompleteAnswerAndGarbageIsNotJson) {
    server().injectFault(Fault::dropped(sessionPath));
    const Reply dropped = get(sessionPath);
    EXPECT_EQ(dropped.status, 0) << dropped;
    EXPECT_NE(dropped.error, httplib::Error::Success);

    server().injectFault(Fault::garbled(sessionPath));
    const Reply garbage = get(sessionPath);
    // The status line is intact and only the body is broken, so a client that checks the status
    // alone would miss it.
    EXPECT_EQ(garbage.status, 200);
    QJsonParseError error;
    QJsonDocument::fromJson(QByteArray::fromStdString(garbage.body), &error);
    EXPECT_NE(error.error, QJsonParseError::NoError) << garbage;

    EXPECT_EQ(get(sessionPath).status, 200);
}

TEST_F(FaultsTest, ADelayHoldsTheAnswerThenAnswersNormallyOrWithTheStatus) {
    server().injectFault(Fault::delayed(sessionPath, 300));
    QElapsedTimer elapsed;
    // Started before the request is sent, so the measured time covers the whole delay. Only a
    // lower bound is checked, as a slow machine may add any amount.
    elapsed.start();
    const Reply delayed = get(sessionPath);
    EXPECT_GE(elapsed.elapsed(), 300) << "a delay can only end late, never early";
    EXPECT_EQ(delayed.status, 200);
    EXPECT_EQ(delayed.data().value("user").toObject().value("id").toInteger(), 1);

    Fault delayedError = Fault::delayed(sessionPath, 50);
    delayedError.status = 504;
    server().injectFault(delayedError);
    EXPECT_EQ(get(sessionPath).status, 504);
}

TEST_F(FaultsTest, AStopCarriedOutButLostOnTheWayIsConfirmedWhenReplayed) {
    const QJsonObject timer = runningTimer();
    Fault lost = Fault::dropped("api/macos/v1/teams/acme/timer/stop");
    lost.handleFirst = true;
    server().injectFault(lost);

    // Built before the first attempt, because afterwards no running timer is left to take the
    // state version from. The replay sends this same object, as a client retrying a lost answer
    // would.
    const QJsonObject stop =
        stopBody(today().value("server_time").toString(), timer.value("state_version").toInteger());
    EXPECT_EQ(post("api/macos/v1/teams/acme/timer/stop", stop).status, 0) << "the answer never arrived";
    EXPECT_TRUE(today().value("running_timer").isNull()) << "but the stop happened";

    const Reply replayed = post("api/macos/v1/teams/acme/timer/stop", stop);
    EXPECT_EQ(replayed.status, 200) << replayed;
    EXPECT_TRUE(replayed.data().contains("stopped_entry_id"));
}

TEST_F(FaultsTest, ACloseSendsNotAByteAndCarriesTheRequestOutOnlyWhenAsked) {
    for (const bool handleFirst : {false, true}) {
        Fault closed = Fault::closedAfterHandling("PATCH", notePath);
        // Set explicitly in both passes, so the result does not rest on what the factory function
        // chose.
        closed.handleFirst = handleFirst;
        server().injectFault(closed);
        // A different text per pass keeps one pass from succeeding on the note of the other.
        const QString note = handleFirst ? "Carried out" : "Not carried out";
        // The version is read afresh in each pass, so that a stale one is not the reason for a
        // note staying unchanged.
        const QJsonObject body{{"expected_state_version", runningTimer().value("state_version").toInteger()},
                               {"notes", note}};
        const QByteArray answer =
            rawExchange(server().baseUrl(), token_, "PATCH", notePath,
                        QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString());
        EXPECT_TRUE(answer.isEmpty()) << answer.constData();
        // Compares two booleans: without handling first the note must differ from the text sent,
        // with it the note must equal it.
        EXPECT_EQ(runningTimer().value("notes").toString() == note, handleFirst);
    }
    EXPECT_EQ(get(sessionPath).status, 200) << "the fault is used up";
}

TEST_F(FaultsTest, ARedirectPointsElsewhereWithoutCarryingTheRequestOut) {
    server().injectFault(Fault::redirected(sessionPath, QUrl("http://127.0.0.1:9/elsewhere")));
    const Reply found = get(sessionPath);
    EXPECT_EQ(found.status, 302) << found;
    EXPECT_EQ(found.header("Location"), "http://127.0.0.1:9/elsewhere");

    server().injectFault(Fault::redirected(notePath, QUrl("http://127.0.0.1:9/note"), 307));
    const Reply kept = patch(notePath, {{"expected_state_version", 7}, {"notes", "Redirected"}});
    EXPECT_EQ(kept.status, 307) << kept;
    EXPECT_EQ(kept.header("Location"), "http://127.0.0.1:9/note");
    EXPECT_EQ(runningTimer().value("notes").toString(), "Checkout flow");
}

TEST_F(FaultsTest, ATrickledAnswerArrivesWholeInPiecesOverTime) {
    // Taken before the fault is injected, as the reference for the body that must arrive whole.
    const Reply normal = get(sessionPath);
    server().injectFault(Fault::trickled(sessionPath, 40));
    QElapsedTimer elapsed;
    elapsed.start();
    const Reply trickled = get(sessionPath);
    // Ten pauses of 40 ms make at least 400 ms.
    EXPECT_GE(elapsed.elapsed(), 10 * 40) << "ten pauses can only end late, never early";
    EXPECT_EQ(trickled.status, 200);
    EXPECT_EQ(trickled.body, normal.body);

    // Trickling combines with a status answer, whereas the list of invalid faults below has it
    // refused together with a close.
    Fault trickledError = Fault::statusAnswer(sessionPath, 503, R"({"error":{"message":"Busy"}})");
    trickledError.trickleMs = 10;
    server().injectFault(trickledError);
    const Reply busy = get(sessionPath);
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(busy.message(), "Busy");
}

TEST_F(FaultsTest, InvalidFaultsAreRefused) {
    // Covers an empty fault, a value out of range, an unknown key and settings that exclude each
    // other, such as a path with a path prefix.
    const std::vector<QJsonObject> invalid = {
        {},
        {{"status", 700}},
        {{"status", 500}, {"drop", true}},
        {{"drop", true}, {"body", "x"}},
        {{"path", "a"}, {"path_prefix", "b"}, {"garbage", true}},
        {{"garbage", true}, {"count", 0}},
        {{"delay_ms", 10}, {"handle_first", true}},
        {{"status", 500}, {"colour", "red"}},
        {{"close", true}, {"drop", true}},
        {{"redirect", "http://127.0.0.1:9/"}, {"status", 500}},
        {{"redirect", "http://127.0.0.1:9/"}, {"garbage", true}},
        {{"trickle_ms", 10}, {"close", true}},
        {{"trickle_ms", 0}},
    };
    for (const auto& body : invalid) {
        const ControlReply reply = server().control("POST", "faults", body);
        EXPECT_EQ(reply.status, 422) << reply.raw.toStdString();
    }
    // Entries that name no path would have caught this request too.
    EXPECT_EQ(get(sessionPath).status, 200) << "none of them was registered";
}

TEST_F(FaultsTest, TheRequestLogRecordsWhatArrivedInOrderAndSkipsControlCalls) {
    // The checks below address entries by index, so the log has to start empty.
    server().clearRequests();
    server().issueToken();
    // The status is kept rather than assumed: the test compares it with the logged answer,
    // whatever the server decided.
    const int searched = get("api/macos/v1/teams/caf%C3%A9-ops/today?query=caf%C3%A9%20bar&x=1").status;
    const int noted = patch("api/macos/v1/teams/acme/timer/note", {{"expected_state_version", 7}}).status;
    server().injectFault(Fault::statusAnswer(sessionPath, 500));
    get(sessionPath);
    server().injectFault(Fault::dropped(sessionPath));
    get(sessionPath);

    const QList<RecordedRequest> log = server().requests();
    // The four are the search, the note and the two faulted session requests; issuing the token
    // and injecting the faults leave no entry.
    ASSERT_EQ(log.size(), 4) << "control calls are not logged; faulted requests are";
    // What each was answered, so a failed run's log says what the client was told, and when it came.
    EXPECT_EQ(log[0].answer, QString::number(searched));
    EXPECT_EQ(log[1].answer, QString::number(noted));
    EXPECT_EQ(log[2].answer, "500");
    EXPECT_EQ(log[3].answer, "dropped");
    const QRegularExpression clock(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"));
    EXPECT_TRUE(clock.match(log[0].receivedAt).hasMatch()) << log[0].receivedAt.toStdString();
    const RecordedRequest& search = log[0];
    EXPECT_EQ(search.method, "GET");
    EXPECT_EQ(search.path, "/api/macos/v1/teams/caf%C3%A9-ops/today") << "raw, still encoded";
    EXPECT_EQ(search.query, "query=caf%C3%A9%20bar&x=1");
    EXPECT_EQ(search.header("Authorization"), "Bearer " + token_);
    EXPECT_TRUE(search.headers.contains("accept")) << "names are lower case";
    EXPECT_FALSE(search.headers.contains("remote_addr")) << "only what the client sent";
    EXPECT_TRUE(search.body.isEmpty());

    const RecordedRequest& note = log[1];
    EXPECT_EQ(note.method, "PATCH");
    EXPECT_FALSE(note.target.contains('?'));
    EXPECT_EQ(note.header("content-type"), "application/json");
    // The extra parentheses are needed because the preprocessor would split the macro's arguments
    // at the comma inside the braces.
    EXPECT_EQ(note.jsonBody(), (QJsonObject{{"expected_state_version", 7}}));
    EXPECT_EQ(log[2].path, "/api/macos/v1/session");

    server().clearRequests();
    EXPECT_TRUE(server().requests().isEmpty());
    get(sessionPath);
    // The request just before puts an entry in the log again; without it the reset would have
    // nothing to empty.
    server().reset();
    EXPECT_TRUE(server().requests().isEmpty()) << "a reset empties the log";
}

} // namespace
} // namespace quenvarel::testing
