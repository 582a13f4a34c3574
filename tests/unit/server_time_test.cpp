// The server's time text, the clock anchored to it and a running timer's elapsed seconds.

#include "records/server_time.h"
#include "records/today_records.h"

#include <gtest/gtest.h>
#include <limits>

using namespace quenvarel;

namespace {

// Parses with Qt itself, so the expected instants do not depend on the parser under test. Unlike
// that parser, it also takes text without a fraction.
QDateTime utc(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs).toUTC();
}

} // namespace

TEST(ServerTimeText, NeedsAFractionAndAZone) {
    struct Case {
        const char* text;
        std::optional<QDateTime> expected;
    };
    // The fraction is a decimal part of a second, so .5 means 500 ms, and digits after the third
    // are dropped. The year limit applies after conversion to UTC: midnight on 0001-01-01 at
    // +06:00 falls on the day before year 1, and the last case lands 59.999 seconds into year
    // 10000.
    const Case cases[] = {
        {"2024-05-06T09:30:00.250Z", utc("2024-05-06T09:30:00.250Z")},
        {"2024-05-06T11:30:00.250+02:00", utc("2024-05-06T09:30:00.250Z")},
        {"2024-05-06T09:30:00.5Z", utc("2024-05-06T09:30:00.500Z")},
        {"2024-05-06T09:30:00.123456Z", utc("2024-05-06T09:30:00.123Z")},
        {"2024-05-06T09:30:00Z", std::nullopt},
        {"2024-05-06T09:30:00.250", std::nullopt},
        {"2024-05-06T09:30:00.Z", std::nullopt},
        {"2024-05-06 09:30:00.250Z", std::nullopt},
        {"2024-05-06T09:30:00.250+0200", std::nullopt},
        {"2024-02-30T09:30:00.250Z", std::nullopt},
        {"", std::nullopt},
        // Only instants the same form can write back: years 0001 to 9999 in UTC.
        {"0001-01-01T06:00:00.250+06:00", utc("0001-01-01T00:00:00.250Z")},
        {"0001-01-01T00:00:00.250+06:00", std::nullopt},
        {"9999-12-31T23:59:59.999-00:01", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseServerTime(QString::fromLatin1(c.text)), c.expected) << c.text;
    }
}

// A whole second still gets .000, which keeps the text readable by the parser above, since that
// one insists on a fraction.
TEST(ServerTimeText, WrittenInUtcWithThreeFractionDigits) {
    EXPECT_EQ(serverTimeText(utc("2024-05-06T09:30:00Z")), "2024-05-06T09:30:00.000Z");
    EXPECT_EQ(serverTimeText(QDateTime::fromString("2024-05-06T11:30:00.25+02:00", Qt::ISODateWithMs)),
              "2024-05-06T09:30:00.250Z");
}

TEST(ServerClock, AdvancesWithTheBootClockAndNeverRunsBehindItsAnchor) {
    const ServerClock clock{utc("2024-05-06T09:30:00.000Z"), 1000.0};
    EXPECT_EQ(clock.at(1000.0), utc("2024-05-06T09:30:00.000Z"));
    EXPECT_EQ(clock.at(1090.5), utc("2024-05-06T09:31:30.500Z"));
    EXPECT_EQ(clock.at(900.0), utc("2024-05-06T09:30:00.000Z"));
}

// While running, the count ends at the given instant: 90.9 seconds less 20 of pauses is 70.9, cut
// to 70. While paused it ends at the pause: 50 less 20 is 30, however late the instant. At the
// extremes, 10 minus the smallest qint64 would overflow, so the result stays at the largest value.
TEST(RunningTimerElapsed, CountsFromTheStartLessPausesNeverBelowZero) {
    struct Case {
        const char* what;
        const char* startedAt;
        std::optional<QString> pausedAt;
        qint64 pauses;
        const char* instant;
        qint64 expected;
    };
    const Case cases[] = {
        {"running", "2024-05-06T10:00:00.000Z", std::nullopt, 20, "2024-05-06T10:01:30.900Z", 70},
        {"paused", "2024-05-06T10:00:00.000Z", QString("2024-05-06T10:00:50.000Z"), 20,
         "2024-05-06T11:00:00.000Z", 30},
        {"instant before the start", "2024-05-06T10:00:00.000Z", std::nullopt, 0, "2024-05-06T09:59:00.000Z",
         0},
        {"pauses longer than the time", "2024-05-06T10:00:00.000Z", std::nullopt, 500,
         "2024-05-06T10:01:00.000Z", 0},
        {"unreadable pause runs on", "2024-05-06T10:00:00.000Z", QString("soon"), 0,
         "2024-05-06T10:00:10.000Z", 10},
        {"unreadable start", "2024-05-06T10:00:00Z", std::nullopt, 0, "2024-05-06T10:00:10.000Z", 1380},
        // The server's pause total at the ends of its range: the count saturates.
        {"pauses of minus forever", "2024-05-06T10:00:00.000Z", std::nullopt,
         std::numeric_limits<qint64>::min(), "2024-05-06T10:00:10.000Z", std::numeric_limits<qint64>::max()},
        {"pauses of forever before the start", "2024-05-06T10:00:00.000Z", std::nullopt,
         std::numeric_limits<qint64>::max(), "2024-05-06T09:00:00.000Z", 0},
    };
    for (const Case& c : cases) {
        RunningTimer timer;
        timer.startedAt = c.startedAt;
        timer.pausedAt = c.pausedAt;
        timer.totalPauseDurationSeconds = c.pauses;
        // Set in every case but expected only where the start cannot be read, here for want of a
        // fraction. The other cases thereby show that a readable start takes precedence over this
        // stored duration.
        timer.effectiveDurationSeconds = 1380;
        EXPECT_EQ(timer.elapsedSeconds(utc(c.instant)), c.expected) << c.what;
    }
}
