// A change the server carried out but never answered: the connection closed before a byte of the answer.
// The store cannot know it happened, so the change is sent once and reported as what offline means.

#include "store_test_support.h"

using namespace quenvarel;
using namespace quenvarel::testing;

namespace {

// Runs four kinds of change through one parameterized test in which the server handles the request
// and then closes the connection. Each case names its request and the store call that causes it,
// and says whether the result is a queued stop or the offline alert.
const QString kOfflineText = QString::fromUtf8("You’re offline. This action needs a connection.");

struct SentOnceCase {
    const char* what;
    const char* method;
    QString path;
    // A plain function pointer is enough, because the lambdas in the table capture nothing.
    void (*change)(AppStore& store);
    bool becomesPendingStop; // otherwise the offline alert

    friend void PrintTo(const SentOnceCase& c, std::ostream* out) { *out << c.what; }
};

class SentOnceTest : public StoreTest, public ::testing::WithParamInterface<SentOnceCase> {};

} // namespace

TEST_P(SentOnceTest, IsSentOnceAndReportedAsOffline) {
    const SentOnceCase& c = GetParam();
    AppStore& store = launchedStore();
    server().injectFault(Fault::closedAfterHandling(c.method, c.path));
    // Drops the launch's requests, so the log holds only what the change sends.
    server().clearRequests();

    c.change(store);

    // An automatic second attempt would make this 2 and could apply the change twice.
    EXPECT_EQ(requestsTo(c.method, c.path).size(), 1);
    if (c.becomesPendingStop) {
        ASSERT_TRUE(store.pendingStop());
        EXPECT_EQ(store.pendingStop()->status, PendingStopStatus::pending);
    } else {
        // A missing alert becomes an empty text, so the comparison fails cleanly instead of
        // reading an absent value.
        EXPECT_EQ(store.alertMessage().value_or(QString()).toStdString(), kOfflineText.toStdString());
        EXPECT_FALSE(store.pendingStop());
    }
    EXPECT_FALSE(store.isMutating());
}

INSTANTIATE_TEST_SUITE_P(
    EveryChange, SentOnceTest,
    ::testing::Values(
        SentOnceCase{"note", "PATCH", timerPath("acme", "note"),
                     [](AppStore& store) { runTask(store.updateTimerNote(QStringLiteral("Sent once"))); },
                     false},
        SentOnceCase{"entry correction", "PATCH", QStringLiteral("api/macos/v1/teams/acme/time-entries/7001"),
                     [](AppStore& store) {
                         // The entry is looked up in the launched store's day; its id must match
                         // the 7001 in the path above, or the fault would not apply.
                         runTask(store.correctEntry(entryWithId(store, 7001), 600, QString(), false));
                     },
                     false},
        SentOnceCase{"start", "POST", timerPath("acme"),
                     [](AppStore& store) { runTask(store.startTimer(store.today()->recent.first())); },
                     false},
        SentOnceCase{"stop", "POST", timerPath("acme", "stop"),
                     [](AppStore& store) { runTask(store.stopTimer()); }, true}));
