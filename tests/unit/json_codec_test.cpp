// The today snapshot through the shared codec: strict decoding, stable round trips, compact output.

#include "api/envelopes.h"
#include "records/today_records.h"
#include "support/fixtures.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cstring>
#include <gtest/gtest.h>
#include <new>
#include <simdjson.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace quenvarel;
using quenvarel::testing::fixture;

namespace {

// Takes the snapshot out of its envelope; a failure at any depth comes back as nullopt.
std::optional<TodayData> decodeSnapshot(const QByteArray& envelopeJson) {
    auto envelope = json::decode<DataEnvelope<TodayData>>(envelopeJson);
    return envelope ? std::optional<TodayData>(std::move(envelope->data)) : std::nullopt;
}

// The fixture with one piece of text replaced; the replaced text must occur exactly once.
QByteArray snapshotWith(const QByteArray& from, const QByteArray& to) {
    QByteArray text = fixture("today_snapshot.json");
    // Guards the tests built on this: after an edit to the fixture the text might be gone and
    // nothing replaced, or be there twice and change two places. It is an EXPECT because ASSERT
    // cannot be used in a function that returns a value.
    EXPECT_EQ(text.count(from), 1) << from.constData();
    return text.replace(from, to);
}

} // namespace

TEST(TodaySnapshotCodec, DecodesTheFixtureExactly) {
    const auto today = decodeSnapshot(fixture("today_snapshot.json"));
    ASSERT_TRUE(today);
    EXPECT_EQ(today->selectedTeam, (TeamSummary{3, "Acme Studio", "acme", QString("Europe/Berlin")}));
    ASSERT_EQ(today->teams.size(), 2);
    // This is 2^53 + 1. Read by way of a double it would come out as 9007199254740992.
    EXPECT_EQ(today->teams[1].id, 9007199254740993LL); // beyond 2^53, exact
    EXPECT_EQ(today->teams[1].timezone, std::nullopt);

    ASSERT_TRUE(today->runningTimer);
    // The escaped quotes and line break of the document arrive as plain characters.
    EXPECT_EQ(today->runningTimer->notes, QString("Hero \"section\"\nsecond line"));
    EXPECT_EQ(today->runningTimer->pausedAt, std::nullopt);
    EXPECT_EQ(today->runningTimer->stateVersion, 42);

    ASSERT_EQ(today->entries.size(), 2);
    EXPECT_EQ(today->entries[0].projectCode, std::nullopt);
    EXPECT_EQ(today->entries[1].startedAt, std::nullopt);
    EXPECT_FALSE(today->entries[1].canEdit);

    ASSERT_TRUE(today->availableProjects);
    EXPECT_EQ(today->availableProjects->size(), 2);
    EXPECT_TRUE(today->availableProjects->at(1).tasks.isEmpty());
    // A pinned choice carries the id of its pin; a recent one has none.
    EXPECT_EQ(today->pinned.at(0).pinId, 7);
    EXPECT_EQ(today->recent.at(0).pinId, std::nullopt);
    EXPECT_TRUE(today->search.isEmpty());
    EXPECT_EQ(today->links.account, QUrl("https://app.quenvarel.com/account"));
    EXPECT_EQ(today->synchronizationIntervalSeconds, 15);
}

TEST(TodaySnapshotCodec, EncodingIsCompactStableAndLeavesAbsentOptionalsOut) {
    const auto first = decodeSnapshot(fixture("today_snapshot.json"));
    ASSERT_TRUE(first);
    const QByteArray encoded = json::encode(*first);
    // encode() wrote the bare snapshot, so it is read back as TodayData and not through an
    // envelope.
    const auto second = json::decode<TodayData>(encoded);
    ASSERT_TRUE(second);
    EXPECT_EQ(json::encode(*second), encoded);

    // Every field survives the round trip (the record has no == of its own).
    EXPECT_EQ(second->selectedTeam, first->selectedTeam);
    EXPECT_EQ(second->teams, first->teams);
    EXPECT_EQ(second->today, first->today);
    EXPECT_EQ(second->runningTimer, first->runningTimer);
    EXPECT_EQ(second->entries, first->entries);
    EXPECT_EQ(second->dailyTotalSeconds, first->dailyTotalSeconds);
    EXPECT_EQ(second->availableProjects, first->availableProjects);
    EXPECT_EQ(second->pinned, first->pinned);
    EXPECT_EQ(second->recent, first->recent);
    EXPECT_EQ(second->search, first->search);
    EXPECT_EQ(second->serverTime, first->serverTime);
    EXPECT_EQ(second->synchronizationIntervalSeconds, first->synchronizationIntervalSeconds);
    EXPECT_EQ(second->links, first->links);
    // There are 13 comparisons above, one for each described field. Adding a field to the record
    // stops the build here until it is compared too.
    static_assert(std::tuple_size_v<std::remove_cvref_t<decltype(json::fieldsOf<TodayData>)>> == 13,
                  "a new field of the snapshot needs its comparison here");

    // Optionals without a value are left out and not written as null. The running timer has no
    // pausedAt, so its key would turn up here if that changed.
    EXPECT_FALSE(encoded.contains("null"));
    EXPECT_FALSE(encoded.contains("paused_at"));
    // Looks at raw bytes, so a fixture text holding a colon and a space would fail this as well.
    // The line break in the timer's notes passes because it is written as an escape.
    EXPECT_FALSE(encoded.contains(": ") || encoded.contains('\n'));
    EXPECT_TRUE(encoded.contains("\"id\":9007199254740993"));
    // An independent reader agrees that it is one JSON object with snake_case keys.
    const QJsonObject object = QJsonDocument::fromJson(encoded).object();
    EXPECT_TRUE(object.contains("daily_total_seconds"));
    EXPECT_TRUE(object["running_timer"].toObject().contains("total_pause_duration_seconds"));
}

TEST(TodaySnapshotCodec, OptionalListMayBeMissingNullOrEmpty) {
    const QByteArray projects =
        fixture("today_snapshot.json").mid(fixture("today_snapshot.json").indexOf("\"available_projects\""));
    // Runs from the key up to the next key, "pinned", and so includes the comma. Taking it out
    // leaves valid JSON, as long as the fixture keeps these two keys next to each other.
    const QByteArray wholeValue = projects.left(projects.indexOf("\"pinned\""));

    const auto missing = decodeSnapshot(snapshotWith(wholeValue, ""));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->availableProjects, std::nullopt);

    // The replacement brings its own comma, since the original one is cut away with the value.
    const auto null = decodeSnapshot(snapshotWith(wholeValue, "\"available_projects\": null, "));
    ASSERT_TRUE(null);
    EXPECT_EQ(null->availableProjects, std::nullopt);

    const auto empty = decodeSnapshot(snapshotWith(wholeValue, "\"available_projects\": [], "));
    ASSERT_TRUE(empty);
    // An empty list is a value of its own and must not be confused with a missing one.
    ASSERT_TRUE(empty->availableProjects);
    EXPECT_TRUE(empty->availableProjects->isEmpty());
}

// One way to damage the fixture: `from` is swapped for `to`, so `from` has to be spelled exactly
// as in the fixture and occur there once.
struct BrokenSnapshot {
    const char* what;
    const char* from;
    const char* to;

    // Makes GoogleTest show the description as the parameter's value instead of its bytes.
    friend void PrintTo(const BrokenSnapshot& c, std::ostream* out) { *out << c.what; }
};

class BrokenSnapshotTest : public ::testing::TestWithParam<BrokenSnapshot> {};

// One bad value anywhere, even inside a list element or an optional, leaves no snapshot at all
// instead of a partly filled one.
TEST_P(BrokenSnapshotTest, FailsAsAWhole) {
    const BrokenSnapshot& c = GetParam();
    EXPECT_FALSE(decodeSnapshot(snapshotWith(c.from, c.to))) << c.what;
}

// Cases that drop a key take its comma along, so the missing key is what fails and not the syntax.
// 9223372036854775808 is 2^63, one more than a signed 64-bit integer holds. 42.0 and 4.2e1 equal
// 42 in value but are refused for how they are written. The project_code case runs on into the
// next line, so the fixture's line break and indentation belong to the match.
INSTANTIATE_TEST_SUITE_P(
    Codec, BrokenSnapshotTest,
    ::testing::Values(
        BrokenSnapshot{"missing top-level key", "\"synchronization_interval_seconds\": 15,", ""},
        BrokenSnapshot{"missing key in the running timer", "\"state_version\": 42,", ""},
        BrokenSnapshot{"missing key in a list element", "\"can_edit\": false,", ""},
        BrokenSnapshot{"missing key of a nested team", "\"slug\": \"northwind\"", "\"x\": 1"},
        BrokenSnapshot{"text where an integer belongs", "\"daily_total_seconds\": 6300",
                       "\"daily_total_seconds\": \"6300\""},
        BrokenSnapshot{"fraction where an integer belongs", "\"state_version\": 42",
                       "\"state_version\": 42.5"},
        BrokenSnapshot{"integer written as a decimal", "\"state_version\": 42", "\"state_version\": 42.0"},
        BrokenSnapshot{"integer written with an exponent", "\"state_version\": 42",
                       "\"state_version\": 4.2e1"},
        BrokenSnapshot{"integer beyond 64 bits", "\"id\": 501", "\"id\": 9223372036854775808"},
        BrokenSnapshot{"boolean where an integer belongs", "\"id\": 501", "\"id\": true"},
        BrokenSnapshot{"integer where a boolean belongs", "\"is_paused\": false", "\"is_paused\": 0"},
        BrokenSnapshot{"integer where text belongs", "\"today\": \"2026-12-16\"", "\"today\": 20261216"},
        BrokenSnapshot{"null for a required key", "\"today\": \"2026-12-16\"", "\"today\": null"},
        BrokenSnapshot{"object where a list belongs", "\"search\": []", "\"search\": {}"},
        BrokenSnapshot{"wrong type inside an optional", "\"project_code\": \"WEB\",\n      \"client_name\"",
                       "\"project_code\": 7,\n      \"client_name\""},
        BrokenSnapshot{"relative URL", "\"https://app.quenvarel.com/account\"", "\"/account\""},
        BrokenSnapshot{"text that is not a URL", "\"https://app.quenvarel.com/account\"",
                       "\"https://exa mple.com\""},
        BrokenSnapshot{"data that is not an object", "\"data\": {", "\"data\": [{"},
        BrokenSnapshot{"trailing content after the document", "\"synchronization_interval_seconds\": 15,",
                       "\"synchronization_interval_seconds\": 15 15,"}));

TEST(TodaySnapshotCodec, NonDocumentsFail) {
    const QByteArray whole = fixture("today_snapshot.json");
    // The half document shows that a good beginning is not enough, and the added "{}" that reading
    // does not simply stop after the first complete document.
    for (const QByteArray& text : {QByteArray(), QByteArray("   "), whole.left(whole.size() / 2),
                                   QByteArray("<html>Bad Gateway</html>"), whole + "{}"}) {
        EXPECT_FALSE(decodeSnapshot(text)) << text.left(40).constData();
    }
}

TEST(TodaySnapshotCodec, DecodesInPlaceAndFromACopyAlike) {
    // With spare capacity the parser reads the array in place; without it, from a padded copy.
    QByteArray tight = fixture("today_snapshot.json");
    // Gives up spare capacity, so there is no room behind the text for a parser that reads ahead.
    tight.squeeze();
    QByteArray roomy = tight;
    // reserve() gives this array a buffer of its own with over 4096 bytes to spare; until then it
    // shared the one of `tight`.
    roomy.reserve(tight.size() + 4096);
    // Raw data reports no capacity: it must be copied too. Here it ends where an unreadable page begins.
    const long page = sysconf(_SC_PAGESIZE);
    // Rounds up to whole pages: with 4096-byte pages, 5000 bytes need (5000 + 4095) / 4096 = 2.
    // One more page is mapped behind them as the guard.
    const std::size_t dataPages = (std::size_t(tight.size()) + page - 1) / page;
    const std::size_t mapped = (dataPages + 1) * page;
    void* pages = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    char* guard = static_cast<char*>(pages) + dataPages * page;
    // Reading a single byte of this page crashes the test, so a read past the end cannot go
    // unnoticed.
    ASSERT_EQ(mprotect(guard, page, PROT_NONE), 0);
    // Placed so that the last byte of the text is the last readable byte before the guard page.
    std::memcpy(guard - tight.size(), tight.constData(), std::size_t(tight.size()));
    // fromRawData() does not copy, so the pages have to stay mapped until the decoding below is
    // done.
    const QByteArray raw = QByteArray::fromRawData(guard - tight.size(), tight.size());
    const auto fromCopy = decodeSnapshot(tight);
    const auto inPlace = decodeSnapshot(roomy);
    const auto fromRaw = decodeSnapshot(raw);
    ASSERT_TRUE(fromCopy && inPlace && fromRaw);
    // The snapshot has no == of its own, so equal encodings stand in for equal records.
    EXPECT_EQ(json::encode(*fromCopy), json::encode(*inPlace));
    EXPECT_EQ(json::encode(*fromCopy), json::encode(*fromRaw));
    munmap(pages, mapped);
}

TEST(TodaySnapshotCodec, ABufferTrimmedAtItsFrontDecodesWithoutReadingPastItsAllocation) {
    // Trimming the front of an array only moves the start of its data: capacity() still counts the
    // room in front, which is no room at all for a parser that reads past the end.
    const QByteArray document = R"({"error":{"message":"Boom"}})"; // ends in a string, read in wide loads
    // 256 blanks in front of the document; removing them below leaves the room at the front.
    QByteArray received = QByteArray(256, ' ') + document;
    const qsizetype capacity = received.capacity();
    received.remove(0, 256);
    // These two conditions set the scene: the capacity did not shrink, so capacity minus size
    // looks like enough padding although that room lies before the data. If remove() moved the
    // bytes instead, the test would no longer cover this layout.
    ASSERT_EQ(received.capacity(), capacity);
    ASSERT_GT(received.capacity() - received.size(), qsizetype(simdjson::SIMDJSON_PADDING));
    const auto fromReceived = json::decode<ErrorEnvelope>(received);
    ASSERT_TRUE(fromReceived);
    EXPECT_EQ(fromReceived->error.message, "Boom");

    // The same layout with nothing readable after the data: the array's allocation (Qt's header, then
    // the trimmed room, then the document) ends where an unreadable page begins.
    using Data = QTypedArrayData<char>;
    // The document has 28 bytes, and 28 % 8 = 4, so 4 more bytes of room make trimmed 260 and the
    // allocation 288, a multiple of 8. Counted back from the page-aligned guard, the data start is
    // then aligned too. The outer % 8 turns a filler of 8 into 0.
    const qsizetype trimmed = 256 + (8 - document.size() % 8) % 8; // the data start stays aligned
    const qsizetype allocated = trimmed + document.size();
    const long page = sysconf(_SC_PAGESIZE);
    // Room for the header is counted as well, since it lies in front of the data in the same
    // pages.
    const std::size_t dataPages = (sizeof(QArrayData) + std::size_t(allocated) + page - 1) / page;
    const std::size_t mapped = (dataPages + 1) * page;
    void* pages = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    char* guard = static_cast<char*>(pages) + dataPages * page;
    ASSERT_EQ(mprotect(guard, page, PROT_NONE), 0);
    char* dataStart = guard - allocated;
    // The header is built directly before the data, where Qt looks for it. The check against Qt's
    // own dataStart() below fails if this layout ever stops matching.
    auto* header = ::new (static_cast<void*>(dataStart - sizeof(QArrayData))) Data;
    // The array below takes the header over without raising the count, and its destructor lowers
    // it from 2 to 1. It does not reach 0, the point at which Qt would free the memory.
    header->ref_.storeRelaxed(2); // never freed by Qt: the pages are the test's
    header->flags = {};
    header->alloc = allocated;
    ASSERT_EQ(Data::dataStart(header, alignof(Data::AlignmentDummy)), dataStart);
    std::memcpy(dataStart + trimmed, document.constData(), std::size_t(document.size()));
    {
        // Lives in a block of its own because its destructor writes to the header, which has to
        // happen before the pages are unmapped.
        const QByteArray atTheEdge(QByteArrayData(header, dataStart + trimmed, document.size()));
        // Reported spare room is 288 - 28 = 260 bytes, all of it in front of the document and none
        // behind.
        ASSERT_EQ(atTheEdge.capacity() - atTheEdge.size(), trimmed);
        const auto decoded = json::decode<ErrorEnvelope>(atTheEdge);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->error.message, "Boom");
    }
    munmap(pages, mapped);
}

// One combination of the two flags and the flag the resulting choice should carry.
struct WorkChoiceCase {
    const char* what;
    bool projectBillable;
    bool taskBillableByDefault;
    bool expectedBillable;

    friend void PrintTo(const WorkChoiceCase& c, std::ostream* out) { *out << c.what; }
};

class WorkChoicesTest : public ::testing::TestWithParam<WorkChoiceCase> {};

// The task's flag is just a default: in a project that does not bill, the choice is not billable
// either.
TEST_P(WorkChoicesTest, BillableOnlyWhenProjectAndTaskBothAre) {
    const WorkChoiceCase& c = GetParam();
    AvailableProject project{17,
                             "Website",
                             QString("WEB"),
                             "Acme Corp",
                             c.projectBillable,
                             {AvailableTask{250, "Design", std::nullopt, c.taskBillableByDefault}}};
    const auto choices = project.workChoices(TeamSummary{3, "Acme Studio", "acme", std::nullopt});
    ASSERT_EQ(choices.size(), 1);
    EXPECT_EQ(choices[0].billable, c.expectedBillable) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Records, WorkChoicesTest,
                         ::testing::Values(WorkChoiceCase{"both", true, true, true},
                                           WorkChoiceCase{"project not billable", false, true, false},
                                           WorkChoiceCase{"task not billable", true, false, false},
                                           WorkChoiceCase{"neither", false, false, false}));

TEST(WorkChoices, OnePerTaskInOrderWithTheTeamAndNoPinOrNote) {
    const AvailableProject project{
        17,
        "Website",
        QString("WEB"),
        "Acme Corp",
        true,
        {AvailableTask{250, "Design", QString("D"), true}, AvailableTask{251, "Build", std::nullopt, false}}};
    const auto choices = project.workChoices(TeamSummary{3, "Acme Studio", "acme", std::nullopt});
    // The identity is put together from the ids of team, project and task, so names play no part
    // in it. The two empty optionals at the top level are the pin and the note; the task's own
    // code "D" appears nowhere in the choice.
    const WorkChoice expectedFirst{"team:3:project:17:task:250",
                                   std::nullopt,
                                   3,
                                   "Acme Studio",
                                   "acme",
                                   17,
                                   "Website",
                                   QString("WEB"),
                                   "Acme Corp",
                                   250,
                                   "Design",
                                   true,
                                   std::nullopt};
    ASSERT_EQ(choices.size(), 2);
    EXPECT_EQ(choices[0], expectedFirst);
    EXPECT_EQ(choices[1].identity, "team:3:project:17:task:251");

    AvailableProject empty = project;
    // A project without tasks offers nothing to start, so the list is empty; there is no choice
    // for the project alone.
    empty.tasks.clear();
    EXPECT_TRUE(empty.workChoices(TeamSummary{3, "Acme Studio", "acme", std::nullopt}).isEmpty());
}
