// On every workbook of the shared corpus: a list fill that learns places reads what one that does not
// would read, or fails with the same message (its inflater hands damage over to libzip's); and where the
// fill gave places, a look-up of a row from them gives that row's cells as the full read does.

#include "workbook/SheetPlaces.h"
#include "workbook/SheetRecordset.h"
#include "workbook/WorkbookConnection.h"
#include "workbook/WorkbookError.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quenlo {
namespace {

namespace fs = std::filesystem;

fs::path CorpusDir() {
    return fs::path(QUENLO_CORPUS_DIR);
}

std::vector<fs::path> CorpusFiles() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(CorpusDir())) {
        if (entry.is_regular_file() && entry.path().extension() != ".md") {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

struct Listing {
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> rows;
    std::string failure; // the message, when the sheet cannot be read
};

Listing ReadListing(const fs::path& file, bool learnPlaces) {
    Listing listing;
    try {
        WorkbookConnection connection;
        connection.Open(file);
        SheetQuery query = SheetQuery::AllColumns();
        query.learnPlaces = learnPlaces;
        SheetRecordset all;
        all.Open(query, connection);
        for (int i = 0; i < all.Fields().Count(); ++i) {
            listing.names.push_back(all.Fields().Item(i).Name());
        }
        for (; !all.Eof(); all.MoveNext()) {
            listing.rows.push_back(all.RowTexts());
        }
    } catch (const WorkbookError& error) {
        listing.failure = error.what();
    }
    return listing;
}

// The list fill of the first column as the window makes it, with the shared strings' places after it.
struct Learned {
    std::shared_ptr<SheetPlaces> places;
    std::optional<StringPlaces> strings;
};

Learned LearnPlaces(WorkbookConnection& connection, const std::string& key) {
    SheetQuery fill = SheetQuery::Columns({key});
    fill.learnPlaces = true;
    SheetRecordset entries;
    entries.Open(fill, connection);
    Learned learned{entries.Places(), std::nullopt};
    const std::atomic<bool> stop{false};
    try {
        learned.strings = LearnStringPlaces(connection.Package(), stop);
    } catch (const WorkbookError&) {
        // damage beyond the strings the sheet needs: the look-up then reads them from the table's start
    }
    return learned;
}

void ExpectRowsFromPlaces(WorkbookConnection& connection, const Listing& listing, const Learned& learned) {
    const std::size_t count = listing.rows.size();
    std::set<std::size_t> rows = {0, count / 2, count - 1};
    for (const RowMark& mark : learned.places->rows) {
        const std::int64_t row = std::int64_t{mark.row} - learned.places->headerRow - 1;
        if (row >= 0 && row < static_cast<std::int64_t>(count)) {
            rows.insert(static_cast<std::size_t>(row));
        }
    }
    for (const std::size_t row : rows) {
        SCOPED_TRACE("data row " + std::to_string(row));
        SheetRecordset one;
        one.Open(*learned.places, learned.strings ? &*learned.strings : nullptr, row, connection);
        ASSERT_EQ(one.RecordCount(), 1u);
        ASSERT_EQ(one.Fields().Count(), static_cast<int>(listing.names.size()));
        for (int i = 0; i < one.Fields().Count(); ++i) {
            EXPECT_EQ(one.Fields().Item(i).Name(), listing.names[static_cast<std::size_t>(i)]);
        }
        EXPECT_EQ(one.RowTexts(), listing.rows[row]);
    }
}

TEST(RowPlacesCorpus, LearningChangesNothingAndALookUpFromPlacesGivesTheRowOfTheFullRead) {
    if (!fs::is_directory(CorpusDir())) {
        GTEST_SKIP() << "no corpus at " << CorpusDir() << " (the shared folder beside the clone)";
    }
    int lookedUp = 0;
    int sound = 0;
    for (const fs::path& file : CorpusFiles()) {
        SCOPED_TRACE(file.string());
        const Listing plain = ReadListing(file, false);
        const Listing learning = ReadListing(file, true);
        EXPECT_EQ(learning.failure, plain.failure);
        EXPECT_EQ(learning.names, plain.names);
        EXPECT_TRUE(learning.rows == plain.rows);
        if (!plain.failure.empty() || plain.rows.empty() || plain.names.empty()) {
            continue;
        }
        ++sound;
        try {
            WorkbookConnection connection;
            connection.Open(file);
            const Learned learned = LearnPlaces(connection, plain.names.front());
            if (learned.places) {
                ExpectRowsFromPlaces(connection, plain, learned);
                ++lookedUp;
            } else {
                std::printf("no places: %s\n", file.string().c_str());
            }
        } catch (const WorkbookError& error) {
            ADD_FAILURE() << "a look-up from places of a sound sheet failed: " << error.what();
        }
    }
    std::printf("corpus: rows looked up from places in %d of %d workbooks with rows\n", lookedUp, sound);
    EXPECT_GT(lookedUp, 250);
}

} // namespace
} // namespace quenlo
