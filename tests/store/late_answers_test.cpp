// Answers that arrive after the world they were asked for has gone: a sign-out, a switch to another
// team, or a sign-out followed by a new sign-in. They change nothing, except where a stale answer still
// means something: a 401 for the token still in use signs out, and a change made on the account's timer
// is still reported. Also: the bound on re-bootstraps after a refused team, the mutation flag while a
// change is in flight, and a store taken down while its requests are still out.

#include "store/app_runtime_coordinator.h"
#include "store_test_support.h"

#include <QTest>
#include <algorithm>

using namespace quenvarel;
using namespace quenvarel::testing;

namespace {

// Long enough for any intervention below to finish before the answer comes.
constexpr int kLateMs = 1500;

Fault late(Fault fault) {
    fault.delayMs = kLateMs;
    return fault;
}

Fault lateGet(QString path) {
    Fault fault = Fault::delayed(std::move(path), kLateMs);
    fault.method = QStringLiteral("GET");
    return fault;
}

QString entryPath(qint64 id) {
    return QStringLiteral("api/macos/v1/teams/acme/time-entries/%1").arg(id);
}

QCoro::Task<> ignoringResult(QCoro::Task<bool> task) {
    co_await std::move(task);
}

template <class T>
QByteArray encoded(const std::optional<T>& value) {
    return value ? json::encode(*value) : QByteArray("absent");
}

QByteArray encoded(const std::optional<TeamSummary>& team) {
    return team ? QStringLiteral("%1 %2 %3").arg(team->id).arg(team->slug, team->name).toUtf8() : "absent";
}

QByteArray fileBytes(const EncryptedFileStore& files) {
    QFile file(files.filePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("absent");
}

// Everything a late answer could touch, in a form that compares.
struct StoreState {
    Phase phase;
    QByteArray session, team, today, pendingStop;
    std::optional<QString> alert, token;
    QByteArray keychainToken, todayFile, pendingStopFile;

    static StoreState of(AppStore& store) {
        const auto stored = readKeychainData(QStringLiteral("access-token"));
        return {store.phase(),
                encoded(store.session()),
                encoded(store.selectedTeam()),
                encoded(store.today()),
                encoded(store.pendingStop()),
                store.alertMessage(),
                store.token(),
                stored && stored->has_value() ? **stored : QByteArray("absent"),
                fileBytes(store.cache()),
                fileBytes(store.pendingStore())};
    }
    bool operator==(const StoreState&) const = default;
};

enum class Meanwhile { signOut, teamSwitch, signOutThenSignIn };

// What the late answer does when the user switched teams meanwhile; after a sign-out it never does
// anything.
enum class AfterSwitch {
    nothing,
    signsOut,    // a 401 for the token still in use
    alerts,      // a failed change of the account's timer, which no team switch makes stale
    queuesStop,  // a stop whose answer was lost is kept for the account
    keepsChoice, // a session answer keeps the team the user chose
};

struct LateAnswer {
    const char* what;
    Fault fault;
    // Starts the request that will be answered late.
    std::function<QCoro::Task<>(AppStore&)> start;
    AfterSwitch afterSwitch = AfterSwitch::nothing;
    // Revoke every membership before starting (a session without teams).
    bool withoutTeams = false;

    friend void PrintTo(const LateAnswer& c, std::ostream* out) { *out << c.what; }
};

QCoro::Task<> refreshReportingErrors(AppStore& store) {
    return store.refreshToday(std::nullopt, {.reportsErrors = true, .replaysPendingStop = true});
}

WorkChoice firstRecent(const AppStore& store) {
    return store.today()->recent.isEmpty() ? store.today()->pinned.first() : store.today()->recent.first();
}

const LateAnswer kLateAnswers[] = {
    {"today success", lateGet(todayPath("acme")), refreshReportingErrors},
    {"today 500", late(Fault::statusAnswer(todayPath("acme"), 500)), refreshReportingErrors},
    {"today 409", late(Fault::statusAnswer(todayPath("acme"), 409)), refreshReportingErrors},
    {"today unreadable", late(Fault::garbled(todayPath("acme"))), refreshReportingErrors},
    {"session with teams", lateGet(kSessionPath), [](AppStore& store) { return store.bootstrap(); },
     AfterSwitch::keepsChoice},
    {"session without teams", lateGet(kSessionPath), [](AppStore& store) { return store.bootstrap(); },
     AfterSwitch::nothing, true},
    {"stop dropped", late(Fault::dropped(timerPath("acme", "stop"))),
     [](AppStore& store) { return store.stopTimer(); }, AfterSwitch::queuesStop},
    {"note 500", late(Fault::statusAnswer(timerPath("acme", "note"), 500)),
     [](AppStore& store) { return ignoringResult(store.updateTimerNote(QStringLiteral("Late"))); },
     AfterSwitch::alerts},
    {"correction 422", late(Fault::statusAnswer(entryPath(7001), 422)),
     [](AppStore& store) {
         const TimeEntrySummary entry = entryWithId(store, 7001);
         return ignoringResult(store.correctEntry(entry, 1800, QStringLiteral("Late"), true));
     }},
    {"start 401", late(Fault::statusAnswer(timerPath("acme"), 401)),
     [](AppStore& store) { return store.startTimer(firstRecent(store)); }, AfterSwitch::signsOut},
};

class LateAnswerTest : public StoreTest,
                       public ::testing::WithParamInterface<std::tuple<LateAnswer, Meanwhile>> {
protected:
    void act(Meanwhile meanwhile) {
        switch (meanwhile) {
        case Meanwhile::signOut:
            runTask(store().signOut());
            break;
        case Meanwhile::teamSwitch:
            runTask(store().selectTeam(teamNamed(store(), QStringLiteral("harbor"))));
            break;
        case Meanwhile::signOutThenSignIn:
            runTask(store().signOut());
            storeSignedInToken(); // what a sign-in keeps, then the same steps as a start
            runTask(store().launch());
            break;
        }
    }
};

std::string caseName(const ::testing::TestParamInfo<std::tuple<LateAnswer, Meanwhile>>& info) {
    static const char* const meanwhile[] = {"afterSignOut", "afterTeamSwitch", "afterSignOutAndSignIn"};
    std::string name = std::get<0>(info.param).what;
    std::replace(name.begin(), name.end(), ' ', '_');
    return name + '_' + meanwhile[static_cast<int>(std::get<1>(info.param))];
}

} // namespace

TEST_P(LateAnswerTest, ChangesNothingOnceItsWorldHasGone) {
    const auto& [c, meanwhile] = GetParam();
    AppStore& store = launchedStore();
    ASSERT_EQ(store.phase(), Phase::ready);
    if (c.withoutTeams) {
        for (const char* slug : {"acme", "harbor", "café-ops"}) {
            server().revokeMembership(QString::fromUtf8(slug));
        }
    }

    server().injectFault(c.fault);
    QCoro::Task<> inFlight = c.start(store);
    act(meanwhile);
    ASSERT_FALSE(inFlight.isReady()) << "the answer came before the world changed";
    const StoreState before = StoreState::of(store);

    runTask(std::move(inFlight));
    const StoreState after = StoreState::of(store);
    EXPECT_FALSE(store.isMutating());

    const AfterSwitch outcome = meanwhile == Meanwhile::teamSwitch ? c.afterSwitch : AfterSwitch::nothing;
    switch (outcome) {
    case AfterSwitch::nothing:
        EXPECT_TRUE(after == before);
        EXPECT_EQ(after.phase, before.phase);
        EXPECT_EQ(after.team, before.team);
        EXPECT_EQ(after.today, before.today);
        EXPECT_EQ(after.pendingStop, before.pendingStop);
        EXPECT_EQ(after.alert, before.alert);
        EXPECT_EQ(after.token, before.token);
        EXPECT_EQ(after.todayFile, before.todayFile);
        EXPECT_EQ(after.pendingStopFile, before.pendingStopFile);
        break;
    case AfterSwitch::signsOut:
        EXPECT_EQ(store.phase(), Phase::signedOut);
        EXPECT_FALSE(store.token());
        EXPECT_EQ(after.keychainToken, "absent");
        break;
    case AfterSwitch::alerts:
        EXPECT_TRUE(store.alertMessage());
        EXPECT_EQ(after.team, before.team);
        EXPECT_EQ(after.today, before.today);
        break;
    case AfterSwitch::queuesStop:
        ASSERT_TRUE(store.pendingStop());
        EXPECT_EQ(store.pendingStop()->teamSlug, "acme");
        EXPECT_EQ(store.pendingStop()->status, PendingStopStatus::pending);
        EXPECT_EQ(after.team, before.team);
        break;
    case AfterSwitch::keepsChoice:
        EXPECT_EQ(store.selectedTeam()->slug, "harbor");
        EXPECT_EQ(store.phase(), Phase::ready);
        EXPECT_EQ(store.alertMessage(), before.alert);
        break;
    }

    // Nothing of the old account is replayed for the new one by the next refresh.
    if (meanwhile == Meanwhile::signOutThenSignIn) {
        server().clearRequests();
        runTask(store.refreshToday(std::nullopt, {.reportsErrors = false, .replaysPendingStop = true}));
        EXPECT_TRUE(requestsTo("POST", timerPath("acme", "stop")).isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Store, LateAnswerTest,
                         ::testing::Combine(::testing::ValuesIn(kLateAnswers),
                                            ::testing::Values(Meanwhile::signOut, Meanwhile::teamSwitch,
                                                              Meanwhile::signOutThenSignIn)),
                         caseName);

namespace {

struct RefusalChain {
    const char* what;
    QStringList refusing;
    QStringList expectedRequests;
    std::optional<QString> settlesOn;

    friend void PrintTo(const RefusalChain& c, std::ostream* out) { *out << c.what; }
};

class RefusalChainTest : public StoreTest, public ::testing::WithParamInterface<RefusalChain> {};

} // namespace

// A team listed in the session whose day is refused every time costs one session and one day request,
// then the next team is taken; when every team refuses, the store settles without one.
TEST_P(RefusalChainTest, EachRefusingTeamIsTriedOnceAndTheStoreSettles) {
    const RefusalChain& c = GetParam();
    storeSignedInToken();
    AppStore& store = makeStore();
    for (const QString& slug : c.refusing) {
        Fault refused = Fault::statusAnswer(todayPath(slug), 403);
        refused.count = 100;
        server().injectFault(refused);
    }
    runTask(store.launch());

    EXPECT_EQ(requestedPaths(), c.expectedRequests);
    EXPECT_EQ(store.phase(), Phase::ready);
    EXPECT_EQ(store.selectedTeam() ? std::optional<QString>(store.selectedTeam()->slug) : std::nullopt,
              c.settlesOn);
    EXPECT_EQ(store.today().has_value(), c.settlesOn.has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Store, RefusalChainTest,
    ::testing::Values(RefusalChain{"the default team",
                                   {"acme"},
                                   {"GET /api/macos/v1/session", "GET /api/macos/v1/teams/acme/today",
                                    "GET /api/macos/v1/session", "GET /api/macos/v1/teams/harbor/today"},
                                   QStringLiteral("harbor")},
                      RefusalChain{"every team",
                                   {"acme", "harbor", "café-ops"},
                                   {"GET /api/macos/v1/session", "GET /api/macos/v1/teams/acme/today",
                                    "GET /api/macos/v1/session", "GET /api/macos/v1/teams/harbor/today",
                                    "GET /api/macos/v1/session",
                                    "GET /api/macos/v1/teams/caf%C3%A9-ops/today",
                                    "GET /api/macos/v1/session"},
                                   std::nullopt}),
    [](const auto& info) { return std::string(info.index == 0 ? "defaultTeam" : "everyTeam"); });

namespace {

struct Mutation {
    const char* what;
    QString path;
    std::function<QCoro::Task<>(AppStore&)> start;

    friend void PrintTo(const Mutation& c, std::ostream* out) { *out << c.what; }
};

class MutationInFlightTest : public StoreTest, public ::testing::WithParamInterface<Mutation> {};

} // namespace

TEST_P(MutationInFlightTest, IsMarkedWhileTheRequestIsOut) {
    const Mutation& c = GetParam();
    AppStore& store = launchedStore();
    server().injectFault(Fault::delayed(c.path, 300));

    QCoro::Task<> inFlight = c.start(store);
    EXPECT_TRUE(store.isMutating());
    ASSERT_TRUE(spinUntil(
        [&] { return !requestsTo("POST", c.path).isEmpty() || !requestsTo("PATCH", c.path).isEmpty(); }));
    EXPECT_TRUE(store.isMutating());
    runTask(std::move(inFlight));
    EXPECT_FALSE(store.isMutating());
}

INSTANTIATE_TEST_SUITE_P(
    Store, MutationInFlightTest,
    ::testing::Values(Mutation{"start", timerPath("acme"),
                               [](AppStore& store) { return store.startTimer(firstRecent(store)); }},
                      Mutation{"stop", timerPath("acme", "stop"),
                               [](AppStore& store) { return store.stopTimer(); }},
                      Mutation{"note", timerPath("acme", "note"),
                               [](AppStore& store) {
                                   return ignoringResult(store.updateTimerNote(QStringLiteral("Busy")));
                               }}),
    [](const auto& info) { return std::string(info.param.what); });

using ShutdownTest = StoreTest;

// The store and the loop go while a refresh, a stop, a sign-out's revocation and a keyring read are
// still out; their answers come later and must find nothing to resume into (ASan watches).
TEST_F(ShutdownTest, RequestsStillOutWhenTheStoreGoesResumeNothing) {
    AppStore& store = launchedStore();
    auto coordinator = std::make_unique<AppRuntimeCoordinator>();
    coordinator->start(store);
    server().injectFault(Fault::delayed(todayPath("acme"), 500));
    server().injectFault(Fault::delayed(timerPath("acme", "stop"), 500));
    Fault slowRevocation = Fault::delayed(kSessionPath, 500);
    slowRevocation.method = QStringLiteral("DELETE");
    server().injectFault(slowRevocation);

    auto refresh = store.refreshToday(std::nullopt, {.reportsErrors = true, .replaysPendingStop = true});
    auto stop = store.stopTimer();
    auto signOut = store.signOut();
    ASSERT_TRUE(spinUntil([&] {
        return !requestsTo("POST", timerPath("acme", "stop")).isEmpty() &&
               !requestsTo("DELETE", kSessionPath).isEmpty();
    }));

    AppStore& relaunched = makeStore(); // the old store goes here
    auto launch = relaunched.launch();  // a keyring read now out
    coordinator.reset();
    resetStore();

    QTest::qWait(1000); // every answer arrives meanwhile
    EXPECT_TRUE(refresh.isReady());
    EXPECT_TRUE(stop.isReady());
    EXPECT_TRUE(signOut.isReady());
    EXPECT_TRUE(launch.isReady());
}
