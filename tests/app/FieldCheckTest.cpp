// The compare-and-settle logic of the field check against a stand-in reader that plays back readings:
// what counts as the field holding the cell, when a changing field is waited for, and what is never read.
#include "app/FieldCheck.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace quenlo {
namespace {

using Kind = FieldVerdict::Kind;
using namespace std::chrono_literals;

// Leaves the id empty, so a test that cares which field was read sets it afterwards or uses
// InField.
FieldReading Text(const QString& text) {
    return {FieldReading::Kind::Text, text, QStringLiteral("Name"), {}};
}
FieldReading InField(const QString& text, const QString& id) {
    return {FieldReading::Kind::Text, text, QStringLiteral("Name"), {}, id};
}
const FieldReading Password{FieldReading::Kind::Password, {}, QStringLiteral("PIN"), {}};
const FieldReading Unreadable{FieldReading::Kind::Unreadable, {}, {}, QStringLiteral("no text here")};

// Plays its readings back in order, then keeps giving the last one.
class PlaybackReader : public FieldReader {
public:
    // Needs at least one reading: ReadFocused subtracts 1 from the unsigned size, which would wrap
    // round for an empty list.
    explicit PlaybackReader(std::vector<FieldReading> readings) : readings(std::move(readings)) {}
    FieldReading ReadFocused(std::chrono::milliseconds) override {
        // With three readings the index runs 0, 1, 2 and then stays at 2, so a check may read as
        // often as it likes and sees a field that has become still.
        const std::size_t at = std::min(reads, readings.size() - 1);
        ++reads;
        return readings[at];
    }
    std::vector<FieldReading> readings;
    std::size_t reads = 0;
};

// Returning true tells the check to go on. AnAbandonedWaitEndsTheCheck passes a callback that
// returns false instead.
bool Sleep(std::chrono::milliseconds time) {
    std::this_thread::sleep_for(time);
    return true;
}

TEST(AddedText, IsWhatLiesBetweenTheOldHeadAndTail) {
    EXPECT_EQ(AddedText("", "John"), "John");
    EXPECT_EQ(AddedText("Mr ", "Mr John"), "John");
    EXPECT_EQ(AddedText("Smith", "JohnSmith"), "John");
    // Here "a" is the old head and "b" the old tail. Both must still be there around the new text
    // for it to count as added.
    EXPECT_EQ(AddedText("ab", "aXYb"), "XY");
    EXPECT_EQ(AddedText("aa", "aaa"), "a");
    // Comparing with a string also proves that unchanged text gives a value, unlike the nullopt
    // below for old text that can't be found.
    EXPECT_EQ(AddedText("abc", "abc"), "");
    EXPECT_EQ(AddedText("abc", "John"), std::nullopt) << "the old text is gone";
    EXPECT_EQ(AddedText("abc", "ab"), std::nullopt);
}

TEST(FieldCheck, SettlesOnWhatTheFieldHolds) {
    struct Case {
        const char* what;
        FieldReading before;
        QString cell;
        std::vector<FieldReading> after;
        Kind kind;
        QString held;
        QString added;
        bool prefilled;
        // The reading before the cell is handed to After directly and isn't counted. 0 means the
        // reader may not be touched at all, and 1000 leaves the count practically open for cases
        // that must be watched.
        std::size_t maxReads; // reads after the cell, at most
    };
    const Case cases[] = {
        {"exact", Text(""), "John", {Text("John")}, Kind::Matches, "John", "John", false, 1},
        {"prefilled", Text("Mr "), "John", {Text("Mr John")}, Kind::Matches, "Mr John", "John", true, 1},
        {"late keys that settle",
         Text(""),
         "John",
         {Text(""), Text("J"), Text("Jo"), Text("Joh"), Text("John")},
         Kind::Matches,
         "John",
         "John",
         false,
         5},
        {"a line break typed as Return", Text(""), "a\r\nb", {Text("a\nb")}, Kind::Matches, "a\nb", "a\nb", false, 1},
        {"truncated", Text(""), "Johnathan", {Text("Johna")}, Kind::Differs, "Johna", "Johna", false, 1000},
        {"upper-cased", Text(""), "John", {Text("J"), Text("JOHN")}, Kind::Differs, "JOHN", "JOHN", false, 1000},
        {"letters dropped", Text(""), "A1b2", {Text("12")}, Kind::Differs, "12", "12", false, 1000},
        {"prefilled, then upper-cased",
         Text("Mr "),
         "John",
         {Text("Mr JOHN")},
         Kind::Differs,
         "Mr JOHN",
         "JOHN",
         true,
         1000},
        {"prefilled text replaced", Text("Mr "), "John", {Text("John")}, Kind::Differs, "John", "John", true, 1000},
        {"unreadable", Text(""), "John", {Unreadable}, Kind::Unreadable, "", "", false, 1},
        {"unreadable before: taken as empty",
         Unreadable,
         "John",
         {Text("John")},
         Kind::Matches,
         "John",
         "John",
         false,
         1},
        {"read before in the field before (its Tab not yet taken): taken as empty",
         InField("Anna", "field1"),
         "Elm Street 1",
         {InField("Elm Street 1", "field2")},
         Kind::Matches,
         "Elm Street 1",
         "Elm Street 1",
         false,
         1},
        {"password", Password, "secret", {Text("secret")}, Kind::Password, "", "", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlaybackReader reader(c.after);
        // A new reader and check for each case keep the read count and the playback position from
        // carrying over.
        FieldCheck check(reader, Sleep, CheckTimes{100ms, 1ms, 30ms, 1000ms, 500ms, 60ms, 0ms});
        const std::optional<FieldVerdict> verdict = check.After(c.before, c.cell);
        // Guards the dereferences below. A failed ASSERT leaves the whole test, so the remaining
        // cases don't run.
        ASSERT_TRUE(verdict);
        EXPECT_EQ(verdict->kind, c.kind);
        EXPECT_EQ(verdict->held, c.held);
        EXPECT_EQ(verdict->added, c.added);
        EXPECT_EQ(verdict->prefilled, c.prefilled);
        EXPECT_LE(reader.reads, c.maxReads);
        // A difference must be confirmed by reading the last text again. "upper-cased" has two
        // readings, so at least three reads are due: "J", "JOHN" and "JOHN" once more.
        if (c.kind == Kind::Differs) {
            EXPECT_GE(reader.reads, c.after.size() + 1) << "a differing field is watched until it is still";
        }
    }
}

// A slow target (Wine's Edit with a long cell) may sit on the start of the cell for longer than a
// field that is done would stay still, then take the rest.
TEST(FieldCheck, AFieldHoldingTheStartOfTheCellIsWaitedForLonger) {
    // Forty equal readings look like a field that is done. Only because "Jo" is how "John" begins
    // must the check go on to the 41st; judging earlier would give Differs.
    std::vector<FieldReading> readings(40, Text("Jo"));
    readings.push_back(Text("John"));
    PlaybackReader reader(readings);
    FieldCheck check(reader, Sleep, CheckTimes{100ms, 1ms, 30ms, 10000ms, 500ms, 5000ms, 0ms});
    const std::optional<FieldVerdict> verdict = check.After(Text(""), "John");
    ASSERT_TRUE(verdict);
    EXPECT_EQ(verdict->kind, Kind::Matches);
}

TEST(FieldCheck, AFieldThatKeepsChangingIsJudgedAtTheLimit) {
    int reads = 0;
    // Gives "1", "2", "3" and so on, never the same text twice, so the field never becomes still
    // and the verdict can only come from the time limit.
    class Counting : public FieldReader {
    public:
        // In the initialiser the outer name is the member and the inner one the parameter. The
        // member is a reference, so the reads are counted in the test's own variable, which has to
        // outlive the reader.
        explicit Counting(int& reads) : reads(reads) {}
        FieldReading ReadFocused(std::chrono::milliseconds) override { return Text(QString::number(++reads)); }
        int& reads;
    } reader(reads);
    FieldCheck check(reader, Sleep, CheckTimes{100ms, 1ms, 1000ms, 50ms});
    const std::optional<FieldVerdict> verdict = check.After(Text(""), "John");
    ASSERT_TRUE(verdict);
    EXPECT_EQ(verdict->kind, Kind::Differs);
}

TEST(FieldCheck, TheFieldBeforeACellIsReadOnceTheFocusHasLeftThePreviousOne) {
    // Builds a text reading that carries a field id, the part by which Before tells the old field
    // from the new one.
    auto at = [](const char* id, const QString& text) {
        FieldReading reading = Text(text);
        reading.id = id;
        return reading;
    };
    // The focus is still in "f1" for two reads. Before has to pass over both and return the third,
    // or "Anna" would be taken for the content of the next field.
    PlaybackReader late({at("f1", "Anna"), at("f1", "Anna"), at("f2", "")});
    FieldCheck check(late, Sleep, CheckTimes{100ms, 1ms, 30ms, 1000ms, 500ms});
    const FieldReading before = check.Before("f1");
    EXPECT_EQ(before.id, "f2");
    EXPECT_EQ(before.text, "");

    // The single reading repeats for ever, so the id never changes and Before can return only by
    // giving up the wait. The last time is cut from 500ms to 20ms to keep that short.
    PlaybackReader kept({at("f1", "Anna")});
    FieldCheck bounded(kept, Sleep, CheckTimes{100ms, 1ms, 30ms, 1000ms, 20ms});
    EXPECT_EQ(bounded.Before("f1").id, "f1") << "a form that keeps the focus is read as it is";
}

TEST(FieldCheck, AnAbandonedWaitEndsTheCheck) {
    // "J" is only the start of "John", so the check has to wait before it can judge. The refused
    // wait then yields no verdict at all, rather than Differs.
    PlaybackReader reader({Text("J")});
    FieldCheck check(
        reader, [](std::chrono::milliseconds) { return false; }, CheckTimes{100ms, 0ms, 30ms, 1000ms});
    EXPECT_FALSE(check.After(Text(""), "John").has_value());
}

} // namespace
} // namespace quenlo
