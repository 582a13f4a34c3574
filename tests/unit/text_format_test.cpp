/*
 * Checks two text helpers against tables of inputs: one trims a text and reports a blank one as no
 * value, the other writes a number of seconds as a clock reading.
 */
#include "records/text_format.h"

#include <gtest/gtest.h>

using namespace quenvarel;

TEST(NonBlankTrimmed, TrimsBothEndsAndKeepsInnerBreaks) {
    struct Case {
        QString text;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"", std::nullopt},
        {" \t\n\r ", std::nullopt},
        {QString::fromUtf8("\u00a0\u2028\u3000"), std::nullopt}, // Unicode spaces and line separators
        {"  note  ", QString("note")},
        {"\nfirst\n\nsecond \n", QString("first\n\nsecond")},
        {"a", QString("a")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nonBlankTrimmed(c.text), c.expected) << c.text.toStdString();
    }
}

// Hours are not folded into days, so 90000 seconds reads 25:00:00, and they widen past two digits
// when needed. Negative input reads as zero.
TEST(ClockText, HoursMinutesSecondsWithoutWrapping) {
    struct Case {
        qint64 seconds;
        const char* expected;
    };
    const Case cases[] = {
        {0, "00:00:00"},     {-5, "00:00:00"},    {59, "00:00:59"},      {3661, "01:01:01"},
        {86399, "23:59:59"}, {90000, "25:00:00"}, {360000, "100:00:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clockText(c.seconds), c.expected) << c.seconds;
    }
}
