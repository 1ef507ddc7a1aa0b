// A look-up from the places a list fill learned gives the cells the full read gives, on workbooks laid
// out like the bench's with parts deflated and stored, texts shared and inline, and several resume points
// and row marks in a part; and a list fill that learns places reads what one that does not would read,
// or fails with the same message.

#include "BigWorkbook.h"
#include "workbook/SheetPlaces.h"
#include "workbook/SheetRecordset.h"
#include "workbook/WorkbookConnection.h"
#include "workbook/WorkbookError.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace quenlo {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSheetPart = "xl/worksheets/data.xml";

struct Listing {
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> rows;
};

Listing ReadListing(const fs::path& file) {
    WorkbookConnection connection;
    connection.Open(file);
    SheetRecordset all;
    all.Open(SheetQuery::AllColumns(), connection);
    Listing listing;
    for (int i = 0; i < all.Fields().Count(); ++i) {
        listing.names.push_back(all.Fields().Item(i).Name());
    }
    for (; !all.Eof(); all.MoveNext()) {
        listing.rows.push_back(all.RowTexts());
    }
    return listing;
}

// Every text of the sheet as read with or without learning places, or the message of the failure.
std::string Outcome(const fs::path& file, bool learnPlaces) {
    try {
        WorkbookConnection connection;
        connection.Open(file);
        SheetQuery query = SheetQuery::AllColumns();
        query.learnPlaces = learnPlaces;
        SheetRecordset all;
        all.Open(query, connection);
        std::string texts;
        for (; !all.Eof(); all.MoveNext()) {
            for (const std::string& text : all.RowTexts()) {
                texts += text + '\t';
            }
            texts += '\n';
        }
        return texts;
    } catch (const WorkbookError& error) {
        return std::string("error: ") + error.what();
    }
}

// The first, middle and last data rows, and those around each row mark, where a look-up starts reading.
std::set<std::size_t> RowsToCheck(const SheetPlaces& places, std::size_t count) {
    std::set<std::size_t> rows = {0, count / 2, count - 1};
    for (const RowMark& mark : places.rows) {
        const std::int64_t dataRow = std::int64_t{mark.row} - places.headerRow - 1;
        for (std::int64_t row = dataRow - 1; row <= dataRow + 1; ++row) {
            if (row >= 0 && row < static_cast<std::int64_t>(count)) {
                rows.insert(static_cast<std::size_t>(row));
            }
        }
    }
    return rows;
}

void ExpectRowsFromPlaces(const fs::path& file, const Listing& listing, const SheetPlaces& places,
                          const StringPlaces* strings, const std::set<std::size_t>& rows) {
    WorkbookConnection connection;
    connection.Open(file);
    for (const std::size_t row : rows) {
        SCOPED_TRACE("data row " + std::to_string(row));
        SheetRecordset one;
        one.Open(places, strings, row, connection);
        ASSERT_EQ(one.RecordCount(), 1u);
        ASSERT_EQ(one.Fields().Count(), static_cast<int>(listing.names.size()));
        for (int i = 0; i < one.Fields().Count(); ++i) {
            EXPECT_EQ(one.Fields().Item(i).Name(), listing.names[static_cast<std::size_t>(i)]);
        }
        EXPECT_EQ(one.RowTexts(), listing.rows[row]);
    }
}

// A file of the test's own, removed at the end.
struct TempFile {
    fs::path path;
    explicit TempFile(const std::string& name)
        : path(fs::temp_directory_path() / ("quenlo-places-" + std::to_string(getpid()) + "-" + name + ".xlsx")) {}
    ~TempFile() {
        std::error_code ignored;
        fs::remove(path, ignored);
    }
};

struct Shape {
    const char* name;
    bool stored;
    bool inlineStrings;
};

class RowPlaces : public ::testing::TestWithParam<Shape> {};

// 50,000 rows make a sheet of more than 11 MB, so that it has several resume points and many row marks.
TEST_P(RowPlaces, ALookUpFromPlacesGivesTheRowsOfTheFullRead) {
    const Shape shape = GetParam();
    const TempFile file(shape.name);
    WriteBigWorkbook(file.path, {50000, shape.stored, shape.inlineStrings, ""});
    const Listing listing = ReadListing(file.path);
    ASSERT_EQ(listing.rows.size(), 50050u); // every thousandth row number is skipped: an empty data row
    EXPECT_EQ(listing.rows[BigWorkbookSheetRow(49949) - 2][4].rfind("Row 49950 — 日本語", 0), 0u);

    WorkbookConnection connection;
    connection.Open(file.path);
    SheetQuery fill = SheetQuery::Columns({"ID"});
    fill.learnPlaces = true;
    SheetRecordset ids;
    ids.Open(fill, connection);
    const std::shared_ptr<SheetPlaces> places = ids.Places();
    ASSERT_NE(places, nullptr);
    EXPECT_GE(places->rows.size(), 10u);
    EXPECT_EQ(places->sheet.points.empty(), shape.stored);
    EXPECT_GE(places->sheet.points.size(), shape.stored ? 0u : 2u);
    const std::atomic<bool> stop{false};
    const std::optional<StringPlaces> strings = LearnStringPlaces(connection.Package(), stop);
    ASSERT_EQ(strings.has_value(), !shape.inlineStrings);
    if (strings) {
        EXPECT_EQ(strings->part.points.empty(), shape.stored);
        EXPECT_GE(strings->marks.size(), 5u);
    }
    ExpectRowsFromPlaces(file.path, listing, *places, strings ? &*strings : nullptr,
                         RowsToCheck(*places, listing.rows.size()));
    // Without the strings' places, the row's strings are read from the start of the table.
    const std::size_t count = listing.rows.size();
    ExpectRowsFromPlaces(file.path, listing, *places, nullptr, {0, count / 2, count - 1});
}

INSTANTIATE_TEST_SUITE_P(Parts, RowPlaces,
                         ::testing::Values(Shape{"deflated-shared", false, false},
                                           Shape{"deflated-inline", false, true}, Shape{"stored-shared", true, false},
                                           Shape{"stored-inline", true, true}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

void Corrupt(const fs::path& file, std::uint64_t at) {
    std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
    bytes.seekg(static_cast<std::streamoff>(at));
    const char was = static_cast<char>(bytes.get());
    bytes.seekp(static_cast<std::streamoff>(at));
    bytes.put(static_cast<char>(was ^ 0x5A));
}

// Damage in the sheet's packed bytes: near its start, in the middle, in the last bytes of the stream.
TEST(RowPlacesDamage, AListFillThatLearnsPlacesFailsAsOneThatDoesNot) {
    const TempFile file("damaged");
    for (const double where : {0.001, 0.5, 0.9999}) {
        SCOPED_TRACE("damage at " + std::to_string(where));
        WriteBigWorkbook(file.path, {3000, false, false, ""});
        std::uint64_t packed = 0;
        {
            WorkbookConnection connection;
            connection.Open(file.path);
            packed = connection.Package().Archive().Raw(connection.Package().Entry(kSheetPart))->packedSize;
        }
        Corrupt(file.path, PackedDataOffset(file.path, kSheetPart) + static_cast<std::uint64_t>(where * packed));
        const std::string plain = Outcome(file.path, false);
        EXPECT_EQ(plain.rfind("error: ", 0), 0u) << "the damage is seen";
        EXPECT_EQ(Outcome(file.path, true), plain);
    }
}

// A list fill that the window gives up (another column chosen, the window closed) ends at its next row
// with a reason the window can tell from a failure of the file, whether it learns places or not.
TEST(ListFillStop, AFillGivenUpEndsAsStoppedAndOneNotGivenUpReadsEveryRow) {
    const TempFile file("stopped");
    WriteBigWorkbook(file.path, {3000, false, false, ""});
    const std::size_t count = ReadListing(file.path).rows.size();
    for (const bool learnPlaces : {false, true}) {
        SCOPED_TRACE(learnPlaces ? "learning places" : "not learning places");
        for (const bool given : {true, false}) {
            std::atomic<bool> stop = given;
            WorkbookConnection connection;
            connection.Open(file.path);
            SheetQuery query = SheetQuery::Columns({"ID"});
            query.learnPlaces = learnPlaces;
            query.stop = &stop;
            SheetRecordset rows;
            if (!given) {
                rows.Open(query, connection);
                EXPECT_EQ(rows.RecordCount(), count);
                continue;
            }
            try {
                rows.Open(query, connection);
                ADD_FAILURE() << "a fill given up was read whole";
            } catch (const WorkbookError& error) {
                EXPECT_EQ(error.reason(), WorkbookError::Reason::Stopped) << error.what();
            }
        }
    }
}

} // namespace
} // namespace quenlo
