// The row a run types, read from the list fill's places while the file keeps its size and time, and
// read the ordinary way (giving the row or the error the ordinary read gives) once it does not or the
// places no longer fit it.

#include "BigWorkbook.h"
#include "app/WorkbookReads.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace quenlo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kRows = 3000;

class RowLookup : public ::testing::Test {
protected:
    void SetUp() override {
        file = fs::temp_directory_path() / ("quenlo-lookup-" + std::to_string(getpid()) + ".xlsx");
        path = QString::fromStdString(file.string());
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove(file, ignored);
    }

    // Writes the workbook, fills the list and learns the strings' places, as the window does.
    void Fill(const BigWorkbookShape& shape) {
        WriteBigWorkbook(file, shape);
        const std::atomic<bool> stop{false};
        auto entries = ReadEntries(path, "ID", stop);
        ASSERT_TRUE(std::holds_alternative<EntryFill>(entries));
        fill = std::get<EntryFill>(std::move(entries));
        ASSERT_NE(fill.places, nullptr);
        auto learned = ReadStringPlaces(path, *fill.places->stamp, stop);
        ASSERT_TRUE(std::holds_alternative<std::shared_ptr<const StringPlaces>>(learned));
        strings = std::get<std::shared_ptr<const StringPlaces>>(learned);
        ASSERT_NE(strings, nullptr);
    }

    RowRequest LastEntry() const {
        const std::size_t row = fill.entries.Count() - 1;
        return {path, "ID", fill.entries.At(row), 1, TypedColumns("ID", "ID"), fill.places, row, strings};
    }

    // The last entry's row, read with the places and the ordinary way.
    std::pair<ReadResult<QStringList>, ReadResult<QStringList>> LookUpLast() const {
        const RowRequest fast = LastEntry();
        RowRequest slow = fast;
        slow.places.reset();
        slow.strings.reset();
        return {ReadRow(fast), ReadRow(slow)};
    }

    // Rewrites the file with other Descriptions of the same length; with stored parts, the same size.
    void Rewrite(BigWorkbookShape shape, std::optional<fs::file_time_type> time) {
        shape.mark = "Xhanged ";
        WriteBigWorkbook(file, shape);
        if (time) {
            fs::last_write_time(file, *time);
        }
    }

    fs::path file;
    QString path;
    EntryFill fill;
    std::shared_ptr<const StringPlaces> strings;
};

// The same cells, or the same message.
void ExpectSame(const ReadResult<QStringList>& fast, const ReadResult<QStringList>& slow) {
    ASSERT_EQ(fast.index(), slow.index());
    if (const auto* failure = std::get_if<ReadFailure>(&slow)) {
        EXPECT_EQ(std::get<ReadFailure>(fast).message, failure->message);
    } else {
        EXPECT_EQ(std::get<QStringList>(fast), std::get<QStringList>(slow));
    }
}

QString Description(const ReadResult<QStringList>& row) {
    const auto* cells = std::get_if<QStringList>(&row);
    return cells != nullptr && cells->size() > 3 ? cells->at(3) : QString("no row");
}

TEST_F(RowLookup, AnUnchangedFileGivesTheRowFromThePlaces) {
    for (const bool stored : {false, true}) {
        Fill({kRows, stored, false, "Changed "});
        EXPECT_TRUE(RowTextsFromPlaces(LastEntry()).has_value());
        const auto [fast, slow] = LookUpLast();
        EXPECT_TRUE(Description(fast).startsWith("Changed Row 3000 — ")) << Description(fast).toStdString();
        ExpectSame(fast, slow);
    }
}

// What the stamp sees (size, time), and a change it cannot see but the parts' directory entries show.
TEST_F(RowLookup, ARewrittenFileIsReadAgainAndGivesItsNewRow) {
    struct Case {
        const char* what;
        bool stored;
        bool keepTime;
    };
    for (const Case& rewrite : {Case{"another size", false, false}, Case{"same size, another time", true, false},
                                Case{"same size and time, other checksums", true, true}}) {
        SCOPED_TRACE(rewrite.what);
        Fill({kRows, rewrite.stored, false, "Changed "});
        const fs::file_time_type before = fs::last_write_time(file);
        const std::uintmax_t size = fs::file_size(file);
        Rewrite({kRows, rewrite.stored, false, ""}, rewrite.keepTime ? before : before + 2s);
        EXPECT_EQ(fs::file_size(file) == size, rewrite.stored);
        EXPECT_FALSE(RowTextsFromPlaces(LastEntry()).has_value());
        const auto [fast, slow] = LookUpLast();
        EXPECT_TRUE(Description(fast).startsWith("Xhanged Row 3000 — ")) << Description(fast).toStdString();
        ExpectSame(fast, slow);
    }
}

void Corrupt(const fs::path& file, std::uint64_t at) {
    std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
    bytes.seekg(static_cast<std::streamoff>(at));
    const char was = static_cast<char>(bytes.get());
    bytes.seekp(static_cast<std::streamoff>(at));
    bytes.put(static_cast<char>(was ^ 0x5A));
}

// Damage in the last row's stretch of the sheet, with the file's time set back: the look-up from the
// places meets it and the ordinary read reports it.
TEST_F(RowLookup, DamageMetOnTheWayFromThePlacesGivesTheOrdinaryReadsError) {
    Fill({kRows, false, false, ""});
    const fs::file_time_type before = fs::last_write_time(file);
    const std::uint64_t packed = fill.places->sheet.raw.packedSize;
    Corrupt(file, PackedDataOffset(file, "xl/worksheets/data.xml") + packed - packed / 50);
    fs::last_write_time(file, before);
    EXPECT_FALSE(RowTextsFromPlaces(LastEntry()).has_value());
    const auto [fast, slow] = LookUpLast();
    ASSERT_TRUE(std::holds_alternative<ReadFailure>(slow));
    ExpectSame(fast, slow);
}

} // namespace
} // namespace quenlo
