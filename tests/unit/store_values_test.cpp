// Small values of the store: search text rules and sheet identities.

#include "store/app_store.h"
#include "store/search_text.h"

#include <gtest/gtest.h>

using namespace quenvarel;

// Trimming comes before counting, and the count is of what a reader sees as characters, not code
// units. The woman, joiner and laptop sequence is five UTF-16 units yet counts as one; a further
// laptop makes two. Inner spaces are kept.
TEST(SearchQueryToSend, TrimmedAndAtLeastTwoUserPerceivedCharacters) {
    struct Case {
        QString text;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"", std::nullopt},
        {"a", std::nullopt},
        {"  a \n", std::nullopt},
        {"  ab  ", QString("ab")},
        {QString::fromUtf8("e\u0301"), std::nullopt},                    // one letter with a combining accent
        {QString::fromUtf8("\U0001F469\u200D\U0001F4BB"), std::nullopt}, // one emoji sequence
        {QString::fromUtf8("\U0001F469\u200D\U0001F4BB\U0001F4BB"),
         QString::fromUtf8("\U0001F469\u200D\U0001F4BB\U0001F4BB")},
        {" de sign ", QString("de sign")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(searchQueryToSend(c.text), c.expected) << c.text.toStdString();
    }
}

// The entry id is part of the edit identity, so edit sheets for different entries differ, while
// the other two sheets have fixed names.
TEST(SheetDestination, IdentityNamesTheSheet) {
    TimeEntrySummary entry;
    entry.id = 42;
    EXPECT_EQ(SheetDestination::edit(entry).identity(), "edit-42");
    EXPECT_EQ(SheetDestination::workPicker().identity(), "work-picker");
    EXPECT_EQ(SheetDestination::note().identity(), "note");
}
