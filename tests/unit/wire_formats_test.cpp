// Whole-second UTC dates and canonical UUID text.

#include "records/wire_formats.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace quenvarel;

// Any offset written with two-digit hours and a colon is converted to UTC, so 07:00 at -02:30 is
// 09:30. Impossible dates and hour 24 are refused, not rolled over. The year limit applies to the
// converted instant: 23:00 on 9999-12-31 at -01:00 is already year 10000.
TEST(WholeSecondDates, ParseOnlyTheInternetFormatWithoutFraction) {
    const QDateTime nineThirty(QDate(2024, 5, 6), QTime(9, 30, 0), Qt::UTC);
    struct Case {
        const char* text;
        std::optional<QDateTime> expected;
    };
    const Case cases[] = {
        {"2024-05-06T09:30:00Z", nineThirty},
        {"2024-05-06T11:30:00+02:00", nineThirty},
        {"2024-05-06T07:00:00-02:30", nineThirty},
        {"2024-05-06T09:30:00.250Z", std::nullopt},
        {"2024-05-06T09:30:00", std::nullopt},
        {"2024-05-06 09:30:00Z", std::nullopt},
        {"2024-13-06T09:30:00Z", std::nullopt},
        {"2024-02-30T09:30:00Z", std::nullopt},
        {"2024-05-06T24:30:00Z", std::nullopt},
        {"2024-05-06T09:30:00+2:00", std::nullopt},
        {"", std::nullopt},
        // An offset that carries the instant out of the years the UTC text can write.
        {"0001-01-01T00:59:59+01:00", std::nullopt},
        {"9999-12-31T23:00:00-01:00", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseWholeSecondDate(QString::fromLatin1(c.text)), c.expected) << c.text;
    }
}

TEST(WholeSecondDates, WrittenInUtcWithoutFraction) {
    // The zone is 7200 seconds, two hours, ahead of UTC, so 11:30 becomes 09:30. The 750 ms are
    // dropped; rounding would have given :01.
    const QDateTime withMilliseconds(QDate(2024, 5, 6), QTime(11, 30, 0, 750), QTimeZone(7200));
    EXPECT_EQ(wholeSecondUtcText(withMilliseconds), "2024-05-06T09:30:00Z");
}

TEST(CanonicalUuid, EitherCaseInWrittenUpperCaseOut) {
    const auto lower = parseCanonicalUuid(u"0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");
    const auto upper = parseCanonicalUuid(u"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
    // Stops the test here if either parse failed, because the lines below dereference both
    // results.
    ASSERT_TRUE(lower && upper);
    EXPECT_EQ(*lower, *upper);
    EXPECT_EQ(upperCaseUuidText(*lower), "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
    EXPECT_FALSE(parseCanonicalUuid(u"{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}"));
    EXPECT_FALSE(parseCanonicalUuid(u"0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f"));
    // The length and digits are right here, so this shows that the separators themselves must be
    // hyphens.
    EXPECT_FALSE(parseCanonicalUuid(u"0a1b2c3d_4e5f_6071_8293_a4b5c6d7e8f9"));
}
