// The plain rules of the workflow: typed columns, the occurrence of an entry, the ">>" step, and the
// compact entry texts.
#include "app/WorkflowRules.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace quenlo {
namespace {

// The comparison is exact: "Id", "id" and "ID " with a trailing space leave the range at column 0.
// Five cells are typed, so a range starting at 1 needs six columns.
TEST(TypedColumns, OnlyIdInCapitalsInTheKeyOrFirstColumnSkipsTheFirstColumn) {
    struct Case {
        const char* key;
        const char* first;
        int expectedFirst;
    };
    const Case cases[] = {
        {"ID", "Name", 1}, {"Name", "ID", 1}, {"ID", "ID", 1},    {"Name", "Town", 0},
        {"Id", "id", 0},   {"id", "Id", 0},   {"ID ", "Name", 0}, {"", "", 0},
    };
    for (const Case& c : cases) {
        const ColumnRange range = TypedColumns(QString::fromUtf8(c.key), QString::fromUtf8(c.first));
        EXPECT_EQ(range.first, c.expectedFirst) << c.key << " / " << c.first;
        EXPECT_EQ(range.ColumnsNeeded(), c.expectedFirst + 5);
    }
}

EntryTexts Entries(std::initializer_list<const char*> texts) {
    EntryTexts entries;
    for (const char* text : texts) {
        entries.Append(std::string_view(text));
    }
    return entries;
}

TEST(OccurrenceOf, CountsTheSameTextUpToTheSelectedPosition) {
    // Position 4 is the third "7" and gives 3, position 5 the second empty text and gives 2. "70"
    // merely begins with "7", so it counts as its own first occurrence.
    const EntryTexts entries = Entries({"7", "8", "7", "", "7", "", "70"});
    const std::size_t expected[] = {1, 1, 2, 1, 3, 2, 1};
    for (std::size_t i = 0; i < entries.Count(); ++i) {
        EXPECT_EQ(OccurrenceOf(entries, i), expected[i]) << i;
    }
}

TEST(NextEntry, StepsToTheNextPositionUntilTheLast) {
    // A current position of -1 means that nothing is selected, so the step leads to 0 unless the
    // list is empty. From position 2 of 3 there is no next one.
    EXPECT_EQ(NextEntry(-1, 0), std::nullopt);
    EXPECT_EQ(NextEntry(-1, 3), 0);
    EXPECT_EQ(NextEntry(0, 3), 1);
    EXPECT_EQ(NextEntry(1, 3), 2);
    EXPECT_EQ(NextEntry(2, 3), std::nullopt);
    EXPECT_EQ(NextEntry(0, 1), std::nullopt);
    EXPECT_EQ(NextEntry(1'048'573, 1'048'575), 1'048'574);
}

TEST(EntryTexts, KeepsEveryTextExactlyIncludingEmptyAndWideOnes) {
    EntryTexts entries;
    // The two empty texts must keep their own positions, and 300 characters are more than a
    // one-byte length could count.
    const QStringList texts = {"", "Zoë 😀", "a\tb", "", QString(300, u'x')};
    for (const QString& text : texts) {
        entries.Append(text);
    }
    ASSERT_EQ(entries.Count(), std::size_t(texts.size()));
    for (qsizetype i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(entries.At(std::size_t(i)), texts[i]) << i;
    }
}

} // namespace
} // namespace quenlo
