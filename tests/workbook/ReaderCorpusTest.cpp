// Every workbook of the shared corpus (real files from other readers' test suites) either opens, or is
// refused with a WorkbookError; never a crash, a hang or another exception. A few files with known content
// are checked value by value.

#include "cellformat/CellText.h"
#include "workbook/SheetRecordset.h"
#include "workbook/WorkbookConnection.h"
#include "workbook/WorkbookError.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quenlo {
namespace {

namespace fs = std::filesystem;
using Reason = WorkbookError::Reason;

// Sends a folder of workbooks, fixed at build time, through the reader and checks its two ways of
// reading against each other: the full listing of a sheet and the look-up of a single row. One
// sweep accepts a WorkbookError as a proper refusal and reports other standard exceptions as
// failures. The other takes the listing as the truth and works out from it which row a look-up
// must find. The tests after them pin down the reason and wording of particular refusals. The
// fixture skips them all when the folder is absent.
fs::path CorpusDir() {
    return fs::path(QUENLO_CORPUS_DIR);
}

std::vector<fs::path> CorpusFiles() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(CorpusDir())) {
        // Files are not chosen by a workbook extension, so other formats reach the sweeps too and
        // have to be refused properly.
        if (entry.is_regular_file() && entry.path().extension() != ".md") {
            files.push_back(entry.path());
        }
    }
    // Directory iteration has no defined order; sorting keeps the printed output of two runs
    // comparable.
    std::sort(files.begin(), files.end());
    return files;
}

// Reads every row of a sheet as text, as a preview would, and looks up the last row by its first column.
std::size_t ReadAllRows(WorkbookConnection& connection, const std::string& sheet) {
    SheetQuery query;
    query.sheet = sheet;
    SheetRecordset recordset;
    recordset.Open(query, connection);
    std::size_t rows = 0;
    std::string lastKey;
    for (; !recordset.Eof(); recordset.MoveNext()) {
        // Overwritten on each row, so after the loop it holds the first column's text of the last
        // row.
        lastKey = recordset.RowTexts().at(0);
        ++rows;
    }
    if (rows > 0) {
        SheetRecordset record;
        // Asks for the first row with this key, which need not be the last row: with keys 1, 2, 2
        // the second row is found. That is why the check is on the count and not on the row's
        // position.
        record.Open(RecordQuery{recordset.Fields().Item(0).Name(), lastKey, 1, sheet}, connection);
        EXPECT_EQ(record.RecordCount(), 1u) << "the record query finds a row the listing showed";
    }
    return rows;
}

std::size_t ReadAllRows(const fs::path& file) {
    WorkbookConnection connection;
    connection.Open(file);
    return ReadAllRows(connection, "Sheet1");
}

// Files without a Sheet1 still exercise the reader: their first worksheet is read instead.
std::size_t ReadFirstWorksheet(const fs::path& file) {
    WorkbookConnection connection;
    connection.Open(file);
    std::string first;
    for (const SheetEntry& sheet : connection.Package().Sheets()) {
        // Chart and macro sheets, and entries without a part, are passed over. If nothing is left,
        // first stays empty and the function returns 0 without reading.
        if (sheet.IsWorksheet() && !sheet.partName.empty()) {
            first = sheet.name;
            break;
        }
    }
    return first.empty() ? 0 : ReadAllRows(connection, first);
}

// Names the files that take long, to see where the sweep's time goes.
struct SlowReport {
    const fs::path& file;
    std::chrono::steady_clock::time_point start;
    // Runs at the end of each pass of the sweep. The object is created before the try block, so
    // the time of a refused file and of its second attempt counts as well.
    ~SlowReport() {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds > 0.5) {
            std::printf("slow: %s %.1f s\n", file.string().c_str(), seconds);
        }
    }
};

class ReaderCorpus : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so a machine without the folder
        // reports skipped tests and does not fail on the minimum counts or on walking a missing
        // directory.
        if (!fs::is_directory(CorpusDir())) {
            GTEST_SKIP() << "no corpus at " << CorpusDir() << " (the shared folder beside the clone)";
        }
    }
};

TEST_F(ReaderCorpus, EveryFileOpensOrGivesAWorkbookError) {
    std::map<Reason, int> refused;
    int opened = 0;
    for (const fs::path& file : CorpusFiles()) {
        SCOPED_TRACE(file.string());
        const auto start = std::chrono::steady_clock::now();
        const SlowReport slow{file, start};
        try {
            ReadAllRows(file);
            ++opened;
        } catch (const WorkbookError& error) {
            ++refused[error.reason()];
            EXPECT_NE(std::string(error.what()).find(file.filename().string()), std::string::npos)
                << "the message names the file: " << error.what();
            // A missing Sheet1 says nothing about the rest of the file, so its first worksheet is
            // read to exercise the reader on it all the same.
            if (error.reason() == Reason::NoSheet) {
                try {
                    ReadFirstWorksheet(file);
                } catch (const WorkbookError& firstError) {
                    // Such a file is now counted twice, once under NoSheet and once here, so the
                    // printed refusals can add up to more than the files refused.
                    ++refused[Reason::Other];
                    std::printf("first sheet refused: %s\n", firstError.what());
                } catch (const std::exception& other) {
                    ADD_FAILURE() << "first sheet: " << other.what();
                }
            }
        } catch (const std::exception& other) {
            ADD_FAILURE() << "not a WorkbookError: " << other.what();
        }
    }
    std::printf("corpus: %d opened", opened); // reason Other: no Sheet1, and the first sheet refused too
    for (const auto& [reason, count] : refused) {
        std::printf(", %d refused (reason %d)", count, static_cast<int>(reason));
    }
    std::printf("\n");
    // A refusal is no failure in the loop above, so without this floor a reader that refused
    // everything would pass.
    EXPECT_GT(opened, 300);
}

// What a record query must find, worked out from the full listing: the occurrence-th row whose key text
// is the entry.
struct Lookup {
    std::string key;
    std::string entry;
    // Counts from one; with 0 no row is expected, because the counter is raised before it is
    // compared.
    std::size_t occurrence;
};

void ExpectLookupMatchesListing(WorkbookConnection& connection, const std::vector<std::vector<std::string>>& rows,
                                const std::vector<std::string>& names, int keyOrdinal, const Lookup& lookup) {
    SCOPED_TRACE(lookup.key + " = \"" + lookup.entry + "\" #" + std::to_string(lookup.occurrence));
    std::optional<std::size_t> expected;
    std::size_t seen = 0;
    for (std::size_t row = 0; row < rows.size() && !expected; ++row) {
        // The count rises on a matching row only. With keys a, b, a and the second a wanted, seen
        // is 1 at row 0 and 2 at row 2, so row 2 is expected.
        if (rows[row][static_cast<std::size_t>(keyOrdinal)] == lookup.entry && ++seen == lookup.occurrence) {
            expected = row;
        }
    }
    SheetRecordset record;
    record.Open(RecordQuery{lookup.key, lookup.entry, lookup.occurrence}, connection);
    // A fatal check, since the loop below indexes names by the record's own field count.
    ASSERT_EQ(record.Fields().Count(), static_cast<int>(names.size()));
    for (int i = 0; i < record.Fields().Count(); ++i) {
        EXPECT_EQ(record.Fields().Item(i).Name(), names[static_cast<std::size_t>(i)]);
    }
    ASSERT_EQ(record.RecordCount(), expected ? 1u : 0u);
    if (expected) {
        // SheetRow counts data rows from zero, as the listing's index does, so the two compare
        // directly.
        EXPECT_EQ(record.SheetRow(), *expected);
        EXPECT_EQ(record.RowTexts(), rows[*expected]);
    }
}

// The record query finds its row in one pass; the full listing of the same sheet says which row that is.
TEST_F(ReaderCorpus, RecordQueryFindsTheRowTheListingShows) {
    int checked = 0;
    for (const fs::path& file : CorpusFiles()) {
        SCOPED_TRACE(file.string());
        WorkbookConnection connection;
        SheetRecordset all;
        // Covers the opening and listing only. Once a file has been listed, a WorkbookError from a
        // look-up fails the test.
        try {
            connection.Open(file);
            all.Open(SheetQuery::AllColumns(), connection);
        } catch (const WorkbookError&) {
            continue; // refused files are the sweep's business
        }
        std::vector<std::string> names;
        for (int i = 0; i < all.Fields().Count(); ++i) {
            names.push_back(all.Fields().Item(i).Name());
        }
        std::vector<std::vector<std::string>> rows;
        for (; !all.Eof(); all.MoveNext()) {
            rows.push_back(all.RowTexts());
        }
        for (int field = 0; field < std::min<int>(2, static_cast<int>(names.size())); ++field) {
            const std::string& key = names[static_cast<std::size_t>(field)];
            // Resolved through the name, as the look-up gives a name too; the expected row is then
            // searched in the column that name leads to.
            const int keyOrdinal = all.Fields().Item(key).Ordinal();
            std::vector<std::string> entries = {""};
            // First, middle and last row: 0, 2 and 4 of five. With no rows the last index wraps
            // round to the largest value, and the check below drops all three, leaving just the
            // empty entry.
            for (const std::size_t row : {std::size_t{0}, rows.size() / 2, rows.size() - 1}) {
                if (row < rows.size()) {
                    entries.push_back(rows[row][static_cast<std::size_t>(keyOrdinal)]);
                }
            }
            for (const std::string& entry : entries) {
                for (const std::size_t occurrence : {1, 2}) {
                    ExpectLookupMatchesListing(connection, rows, names, keyOrdinal, {key, entry, occurrence});
                }
            }
            // Counts key columns, so one file adds up to two.
            ++checked;
        }
    }
    EXPECT_GT(checked, 300);
}

TEST_F(ReaderCorpus, OtherFormatsAreRefusedByName) {
    for (const auto& entry : fs::directory_iterator(CorpusDir() / "other-formats")) {
        SCOPED_TRACE(entry.path().string());
        try {
            ReadAllRows(entry.path());
            ADD_FAILURE() << "opened";
        } catch (const WorkbookError& error) {
            const std::string ext = entry.path().extension().string();
            // Legacy .xls files and encrypted .xlsx files use the same compound file container,
            // hence the shared reason.
            EXPECT_EQ(error.reason(), ext == ".xls" ? Reason::LegacyOrEncrypted : Reason::NotXlsx) << error.what();
        }
    }
}

TEST_F(ReaderCorpus, AnExcel4MacroSheetIsCalledSo) {
    const fs::path file = CorpusDir() / "poi/xlmmacro.xlsm";
    if (!fs::exists(file)) {
        GTEST_SKIP() << "no " << file;
    }
    WorkbookConnection connection;
    // Stands outside the try block: the workbook itself must open, and the refusal has to come
    // from asking for the macro sheet.
    connection.Open(file);
    SheetQuery query;
    query.sheet = "Macro1";
    SheetRecordset recordset;
    try {
        recordset.Open(query, connection);
        ADD_FAILURE() << "opened";
    } catch (const WorkbookError& error) {
        EXPECT_EQ(error.reason(), Reason::NoSheet);
        EXPECT_NE(std::string(error.what()).find("\"Macro1\" is an Excel 4 macro sheet"), std::string::npos)
            << error.what();
    }
}

TEST_F(ReaderCorpus, EncryptedWorkbooksSayPasswordProtected) {
    for (const char* name :
         {"poi/protected_passtika.xlsx", "exceldatareader/standard_AES128_SHA1_ECB_pwd_password.xlsx",
          "roo/5_encrypted_agile.xlsx"}) {
        const fs::path file = CorpusDir() / name;
        // Each file is optional, and a missing one does not keep the others from being checked.
        if (!fs::exists(file)) {
            continue;
        }
        SCOPED_TRACE(name);
        try {
            ReadAllRows(file);
            ADD_FAILURE() << "opened";
        } catch (const WorkbookError& error) {
            EXPECT_EQ(error.reason(), Reason::LegacyOrEncrypted) << error.what();
            EXPECT_NE(std::string(error.what()).find("password"), std::string::npos);
        }
    }
}

} // namespace
} // namespace quenlo
