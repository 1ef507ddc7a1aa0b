// The reader and the data source on small workbooks from tests/data/reader (see make_fixtures.py there):
// xw_* written by xlsxwriter, hand_* assembled from literal XML for the cases no writer makes on request.

#include "workbook/DataAccess.h"
#include "workbook/SheetRecordset.h"
#include "workbook/WorkbookConnection.h"
#include "workbook/WorkbookError.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quenlo {
namespace {

namespace fs = std::filesystem;
using Kind = CellValue::Kind;
using Reason = WorkbookError::Reason;

// Checks the reader against small workbooks whose content is known exactly: names, types, formats,
// row counts, and the reason and wording of each refusal. Most tests open a fixture through one
// helper that returns a filled recordset, then walk it or compare it whole; another helper turns
// an expected WorkbookError into a reason and a message. Walking uses up a recordset's position,
// so the order of reads within a test matters. The last tests go through DataAccess, which takes a
// path and replaces its connection and recordset with each query.
fs::path Fixture(const std::string& name) {
    return fs::path(QUENLO_READER_DATA) / name;
}

std::shared_ptr<SheetRecordset> Query(const std::string& name, const SheetQuery& query = SheetQuery::AllColumns(),
                                      ReadLimits limits = {}) {
    // The connection ends with this function while the recordset lives on, so the tests rely on a
    // recordset that can be read without its connection.
    WorkbookConnection connection(limits);
    connection.Open(Fixture(name));
    auto recordset = std::make_shared<SheetRecordset>();
    recordset->Open(query, connection);
    return recordset;
}

std::vector<std::string> Names(const SheetRecordset& recordset) {
    std::vector<std::string> names;
    for (int i = 0; i < recordset.Fields().Count(); ++i) {
        names.push_back(recordset.Fields().Item(i).Name());
    }
    return names;
}

// Every row's texts, as the preview prints them.
std::vector<std::vector<std::string>> Rows(SheetRecordset& recordset) {
    std::vector<std::vector<std::string>> rows;
    // Starts at the current row and leaves the recordset at its end; a second call on the same
    // recordset returns nothing.
    for (; !recordset.Eof(); recordset.MoveNext()) {
        rows.push_back(recordset.RowTexts());
    }
    return rows;
}

// Runs the action and hands back the reason of its WorkbookError. Another kind of exception passes
// through to the test. If nothing is thrown, the test is marked failed, the message stays as it
// was and Other is returned, so a caller expecting a different reason reports a second failure.
Reason FailureOf(const std::function<void()>& action, std::string* message = nullptr) {
    try {
        action();
    } catch (const WorkbookError& error) {
        if (message != nullptr) {
            *message = error.what();
        }
        return error.reason();
    }
    ADD_FAILURE() << "no WorkbookError";
    return Reason::Other;
}

TEST(ReaderFixtures, Sheet1IsFoundByItsTabNameAndReadInSheetOrder) {
    auto rs = Query("xw_basic.xlsx");
    EXPECT_EQ(Names(*rs), (std::vector<std::string>{"ID", "Name", "Amount", "When", "Flag", "Note", "Twice", "Error"}));
    // rows 2 to 6: the empty row 4 counts, the formatted but empty row 8 does not
    ASSERT_EQ(rs->RecordCount(), 5u);
    std::vector<double> ids;
    for (; !rs->Eof(); rs->MoveNext()) {
        const CellValue id = rs->Fields().Item("ID").Value();
        // A Null ID is recorded as -1, so the empty row keeps its place in the list compared
        // below.
        ids.push_back(id.IsNull() ? -1 : id.number);
    }
    EXPECT_EQ(ids, (std::vector<double>{1, 2, -1, 4, 5})); // never the decoy tab's 99
}

TEST(ReaderFixtures, CellsKeepTheirTypesFormatsAndTexts) {
    auto rs = Query("xw_basic.xlsx");
    // Reads from whatever row is current, so the same call gives the next row's value after each
    // MoveNext.
    auto value = [&](const char* name) { return rs->Fields().Item(name).Value(); };
    EXPECT_EQ(value("ID").kind, Kind::Number);
    EXPECT_EQ(value("Name").text, "Anna");
    EXPECT_EQ(value("Amount").number, 12.5);
    EXPECT_EQ(value("Amount").format->code, "0.00");
    EXPECT_EQ(value("When").format->code, "yyyy-mm-dd");
    EXPECT_EQ(value("When").number, 45352); // 2024-03-01
    EXPECT_EQ(value("Flag").kind, Kind::Boolean);
    EXPECT_EQ(value("Flag").number, 1);
    EXPECT_EQ(value("Note").text, "tab\there");
    EXPECT_EQ(value("Twice").number, 25); // a formula's cached value
    EXPECT_EQ(value("Error").kind, Kind::Error);
    EXPECT_EQ(value("Error").text, "#N/A");
    EXPECT_FALSE(rs->Formatting().date1904);

    rs->MoveNext();
    EXPECT_EQ(value("Name").text, "Bold and plain"); // rich-text runs joined
    // The literal is split because a hex escape takes in all hex digits after it: written
    // together, \x01b would be the single character 0x1B.
    EXPECT_EQ(value("Note").text, "a\x01"
                                  "b_x0041_c\r\nd"); // _xHHHH_ escapes decoded
    EXPECT_EQ(value("Twice").text, "xy");            // a formula's cached text
    EXPECT_TRUE(value("When").IsNull());             // missing cell

    rs->MoveNext();
    for (int i = 0; i < rs->Fields().Count(); ++i) {
        EXPECT_TRUE(rs->Fields().Item(i).Value().IsNull()) << "the empty row, field " << i;
    }
    rs->MoveNext();
    EXPECT_EQ(value("Name").text, "Zoë 😀 日本");
    EXPECT_TRUE(value("Note").IsNull()) << "an empty text reads as Null";
}

TEST(ReaderFixtures, TheUsedRangeDecidesHeaderRowColumnsAndNames) {
    auto rs = Query("xw_shape.xlsx");
    // header in row 3 from B; a cell in column A and one in E further down widen the range
    EXPECT_EQ(Names(*rs), (std::vector<std::string>{"F1", "Key", "F3", "Value", "F5"}));
    // The second row is blank throughout but lies between filled ones, so it is listed; dropping
    // it would shift the rows below.
    EXPECT_EQ(
        Rows(*rs),
        (std::vector<std::vector<std::string>>{
            {"", "k1", "x", "1", ""}, {"", "", "", "", ""}, {"left", "k2", "", "", ""}, {"", "", "", "", "far"}}));
}

TEST(ReaderFixtures, WritersAndNamespacesReadAlike) {
    struct Case {
        const char* file;
        std::vector<std::string> names;
        std::vector<std::vector<std::string>> rows;
    };
    const std::vector<Case> cases = {
        {"xw_inline.xlsx", {"ID", "Text"}, {{"1", "inline <one> & \"two\""}, {"2", "  spaced  "}}},
        // no r on rows or cells, x: prefixes, a comment, CDATA, references, CR LF as one line end
        {"hand_no_refs.xlsx", {"ID", "Text", "F3"}, {{"1", "a<b>&c", ""}, {"", "", ""}, {"5", "A&B<\nz", "3"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto rs = Query(c.file);
        EXPECT_EQ(Names(*rs), c.names);
        EXPECT_EQ(Rows(*rs), c.rows);
    }
}

TEST(ReaderFixtures, StrictWorkbookWithIsoDateAndPhoneticRun) {
    auto rs = Query("hand_strict.xlsx");
    EXPECT_EQ(Names(*rs), (std::vector<std::string>{"ID", "When"})); // the rPh run is left out
    EXPECT_TRUE(rs->Formatting().date1904);
    const CellValue when = rs->Fields().Item("When").Value();
    // The same day is 45352 in the 1900 system; the two counts differ by 1462 days, and 45352 -
    // 1462 = 43890.
    EXPECT_EQ(when.number, 43890); // 2024-03-01 counted from 1904-01-01
    EXPECT_EQ(when.format->id, 14u);
}

TEST(ReaderFixtures, Date1904IsTheWorkbooksDateSystem) {
    auto rs = Query("xw_date1904.xlsx");
    EXPECT_TRUE(rs->Formatting().date1904);
    EXPECT_EQ(rs->Fields().Item("When").Value().number, 43890);
    // The number alone would print as a day about four years earlier; the text comes out right
    // because the 1904 setting is applied when formatting.
    EXPECT_EQ(rs->RowTexts().at(1), "2024-03-01");
}

TEST(ReaderFixtures, AColumnQueryKeepsOnlyThatColumn) {
    auto rs = Query("xw_basic.xlsx", SheetQuery::Columns({"Name"}));
    // Narrowing the query drops values, not fields: all eight names remain known.
    EXPECT_EQ(rs->Fields().Count(), 8);
    EXPECT_EQ(rs->RecordCount(), 5u);
    EXPECT_EQ(rs->Fields().Item("Name").Value().text, "Anna");
    // Reading a column that was not asked for is a mistake in the calling code, so it is a
    // logic_error and not a WorkbookError about the file.
    EXPECT_THROW(rs->Fields().Item("ID").Value(), std::logic_error);

    // An empty column list means names without values, not all columns; the memory comparison
    // below tells the two apart.
    auto names = Query("xw_basic.xlsx", SheetQuery::Columns({}));
    EXPECT_EQ(Names(*names).size(), 8u);
    EXPECT_LT(names->MemoryBytes(), rs->MemoryBytes());

    std::string message;
    EXPECT_EQ(FailureOf([] { Query("xw_basic.xlsx", SheetQuery::Columns({"Nope"})); }, &message), Reason::NoColumn);
    EXPECT_NE(message.find("\"Nope\""), std::string::npos);
    EXPECT_NE(message.find("xw_basic.xlsx"), std::string::npos);
    EXPECT_EQ(FailureOf([&] { rs->Fields().Item("Nope"); }), Reason::NoColumn);
    // Eight fields have the ordinals 0 to 7, so 8 is the first one past the end.
    EXPECT_EQ(FailureOf([&] { rs->Fields().Item(8); }), Reason::NoColumn);
}

TEST(ReaderFixtures, RecordQueryFindsTheKthRowWhoseKeyTextEqualsTheEntry) {
    struct Case {
        const char* entry;
        std::size_t occurrence;
        std::optional<std::string> row; // the Row column of the found row
    };
    // A stands in rows 1, 3 and 7, so its fourth occurrence is missing. Occurrences count from
    // one, so 0 finds nothing, and upper and lower case differ, so a does not match A.
    const std::vector<Case> cases = {{"A", 1, "1"},          {"A", 2, "3"},
                                     {"A", 3, "7"},          {"A", 4, std::nullopt},
                                     {"B", 1, "2"},          {"7", 1, "4"}, // a number key, compared as its text
                                     {"007", 1, "5"}, // a text key that looks like a number is not 7
                                     {"TRUE", 1, "6"},       {"", 1, "8"}, // an empty key is the empty entry
                                     {"a", 1, std::nullopt}, {"A", 0, std::nullopt}};
    // One connection serves all the look-ups, each with a fresh recordset, so an earlier search
    // must not affect a later one.
    WorkbookConnection connection;
    connection.Open(Fixture("xw_keys.xlsx"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + " #" + std::to_string(c.occurrence));
        SheetRecordset rs;
        rs.Open(RecordQuery{"Key", c.entry, c.occurrence}, connection);
        if (!c.row) {
            // Finding no row is a normal result of Open. The error comes with the attempt to read
            // a value or the row's texts.
            EXPECT_TRUE(rs.Eof());
            std::string message;
            EXPECT_EQ(FailureOf([&] { rs.RowTexts(); }, &message), Reason::NoRow);
            EXPECT_NE(message.find("xw_keys.xlsx"), std::string::npos);
            EXPECT_EQ(FailureOf([&] { rs.Fields().Item(1).Value(); }), Reason::NoRow);
            continue;
        }
        ASSERT_EQ(rs.RecordCount(), 1u);
        EXPECT_EQ(rs.Fields().Count(), 6);
        EXPECT_EQ(rs.Fields().Item(1).Text(), *c.row);
        // The last column repeats the row number behind a d, so row 3 must end in d3. Together
        // with the check above, this shows that both ends of the record come from one row.
        EXPECT_EQ(rs.RowTexts().back(), "d" + *c.row);
    }
    SheetRecordset rs;
    // Unlike an entry that is not there, a key column that is not there makes Open itself fail.
    EXPECT_EQ(FailureOf([&] { rs.Open(RecordQuery{"Nope", "A", 1}, connection); }), Reason::NoColumn);
}

TEST(ReaderFixtures, NoDataRowFailsTheMoveToTheFirstRow) {
    for (const char* file : {"xw_header_only.xlsx", "xw_empty_sheet1.xlsx"}) {
        SCOPED_TRACE(file);
        auto rs = Query(file);
        // Opening a sheet without data succeeds with zero records; NoDataRow is raised by the move
        // to the first row.
        EXPECT_EQ(rs->RecordCount(), 0u);
        EXPECT_TRUE(rs->Eof());
        std::string message;
        EXPECT_EQ(FailureOf([&] { rs->MoveFirst(); }, &message), Reason::NoDataRow);
        EXPECT_NE(message.find(file), std::string::npos);
    }
    EXPECT_EQ(Names(*Query("xw_header_only.xlsx")), (std::vector<std::string>{"ID", "Name"}));
    // Without a header row there are no fields at all, whereas the header-only sheet above still
    // gives its names.
    EXPECT_EQ(Query("xw_empty_sheet1.xlsx")->Fields().Count(), 0);
}

TEST(ReaderFixtures, UnreadableFilesFailWithAReasonAndTheFileName) {
    struct Case {
        const char* file;
        Reason reason;
        const char* says;
    };
    // The missing Sheet1 case has a tab called sheet1, which must not be taken for it: tab names
    // are matched with their case. Its message lists the tabs that do exist.
    const std::vector<Case> cases = {
        {"missing.xlsx", Reason::NotFound, "not found"},
        {"legacy.xls", Reason::LegacyOrEncrypted, "password"},
        {"not_a_workbook.xlsx", Reason::NotXlsx, "not an Excel workbook"},
        {"hand_truncated.xlsx", Reason::Damaged, "cut short"},
        {"xw_no_sheet1.xlsx", Reason::NoSheet, "its sheets: \"Data\", \"sheet1\""},
        {"hand_billion_laughs.xlsx", Reason::Damaged, "document type"},
        {"hand_external_entity.xlsx", Reason::Damaged, "document type"},
        {"hand_shared_out_of_range.xlsx", Reason::Damaged, "shared string"},
        {"hand_bad_utf8.xlsx", Reason::Damaged, "UTF-8"},
        {"hand_rows_out_of_order.xlsx", Reason::Damaged, "rows are out of order"},
        {"hand_long_token.xlsx", Reason::Damaged, "longer than 16 MB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string message;
        EXPECT_EQ(FailureOf([&] { Query(c.file); }, &message), c.reason) << message;
        EXPECT_NE(message.find(c.file), std::string::npos) << message;
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
    }
    // An empty name makes the path lead to the data folder itself, which exists but cannot be read
    // as a file.
    EXPECT_EQ(FailureOf([] { WorkbookConnection().Open(Fixture("")); }), Reason::Unreadable); // a folder
}

// Each of these reads as a plausible sheet when end tags are taken on trust.
TEST(ReaderFixtures, APartWhoseElementsDoNotNestIsRefusedByName) {
    struct Case {
        const char* file;
        const char* says; // the part, then the cause
    };
    const std::vector<Case> cases = {
        {"hand_not_nested.xlsx", "(xl/worksheets/data.xml: its element <c> is closed by </row>)"},
        {"hand_value_not_closed.xlsx", "(xl/worksheets/data.xml: its element <v> is closed by </c>)"},
        {"hand_root_not_closed.xlsx", "(xl/worksheets/data.xml: it ends before its element <worksheet> is closed)"},
        {"hand_shared_not_nested.xlsx", "(xl/strings.xml: its element <t> is closed by </si>)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The narrow query keeps the ID column alone, yet must refuse the same damage: nesting is
        // checked in what is skipped as well as in what is kept.
        for (const auto& query : {SheetQuery::AllColumns(), SheetQuery::Columns({"ID"})}) {
            std::string message;
            EXPECT_EQ(FailureOf([&] { Query(c.file, query); }, &message), Reason::Damaged) << message;
            EXPECT_NE(message.find(c.file), std::string::npos) << message;
            EXPECT_NE(message.find(c.says), std::string::npos) << message;
        }
        WorkbookConnection connection;
        // Not wrapped in FailureOf, so opening the workbook has to succeed; the damage comes to
        // light when the sheet is queried.
        connection.Open(Fixture(c.file));
        SheetRecordset record;
        // The look-up takes its own path through the sheet and must not return a row from a part
        // that is badly nested.
        EXPECT_EQ(FailureOf([&] { record.Open(RecordQuery{"ID", "1", 1}, connection); }), Reason::Damaged);
    }
}

TEST(ReaderFixtures, ATabThatIsNoWorksheetIsNamedForWhatItIs) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Chart1", "\"Chart1\" is a chart sheet, not a worksheet"},
        {"Dialog1", "\"Dialog1\" is a dialog sheet, not a worksheet"},
        {"Macro1", "\"Macro1\" is an Excel 4 macro sheet, not a worksheet"},
        {"Macro2", "\"Macro2\" is an Excel 4 macro sheet, not a worksheet"},
        {"Odd1", "\"Odd1\" is a sheet of another kind, not a worksheet"},
    };
    for (const auto& [tab, says] : cases) {
        SCOPED_TRACE(tab);
        SheetQuery query;
        query.sheet = tab;
        std::string message;
        EXPECT_EQ(FailureOf([&] { Query("hand_sheet_kinds.xlsx", query); }, &message), Reason::NoSheet);
        EXPECT_NE(message.find(says), std::string::npos) << message;
    }
    // The odd tabs do not spoil the workbook: with the default sheet name the same file still
    // gives its one row.
    EXPECT_EQ(Query("hand_sheet_kinds.xlsx")->RecordCount(), 1u);
}

TEST(ReaderFixtures, AZipBombIsRefusedWhileInflating) {
    ReadLimits limits;
    // 8 MiB, an eighth of what the sheet inflates to, so the limit is passed long before the end
    // of the part.
    limits.streamedPartBytes = 8u << 20; // the bomb's sheet inflates to 64 MiB
    std::string message;
    for (const char* file : {"hand_zip_bomb.xlsx", "hand_lying_bomb.xlsx"}) {
        SCOPED_TRACE(file); // the second one claims 1000 bytes: only counting while inflating stops it
        EXPECT_EQ(FailureOf([&] { Query(file, SheetQuery::AllColumns(), limits); }, &message), Reason::TooLarge);
        EXPECT_NE(message.find(file), std::string::npos);
    }
}

TEST(ReaderFixtures, KeptMemoryFollowsTheCellsNotTheRangeTheySpan) {
    auto rs = Query("hand_sparse.xlsx");
    EXPECT_EQ(rs->RecordCount(), 1000000u);
    EXPECT_EQ(rs->Fields().Count(), 16001); // columns A to the 16001st
    // The limit is 2 MiB. One byte for each place in the range would already need 1000000 x 16001,
    // about 16 billion bytes.
    EXPECT_LT(rs->MemoryBytes(), 2u << 20); // 2000 cells, however far apart
    std::size_t cells = 0;
    for (; !rs->Eof(); rs->MoveNext()) {
        // Works out the one column to look at in each row. SheetRow 499 gives 500 / 500 * 8 = 8,
        // and the last row gives 2000 * 8 = 16000, the last of the 16001 columns. The integer
        // division comes first, so all rows of a block of 500 share a column and most of them add
        // 0.
        cells += rs->Fields().Item(static_cast<int>((rs->SheetRow() + 1) / 500 * 8 % 16384)).Value().IsNull() ? 0 : 1;
    }
    EXPECT_EQ(cells, 2000u);
}

TEST(ReaderFixtures, WorkbookInMemoryReadsLikeTheFile) {
    std::ifstream in(Fixture("xw_keys.xlsx"), std::ios::binary);
    // The extra parentheses round the first iterator keep the line from being read as a function
    // declaration. Binary mode above matters where text mode would translate line ends and so
    // change the archive.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    WorkbookConnection connection;
    connection.OpenMemory(bytes, "keys in memory");
    SheetRecordset rs;
    rs.Open(SheetQuery::AllColumns(), connection);
    EXPECT_EQ(rs.RecordCount(), 8u);
    // A zip archive keeps its directory at the end, so the first 100 bytes alone cannot be opened
    // as one.
    EXPECT_EQ(FailureOf([&] { WorkbookConnection().OpenMemory(bytes.substr(0, 100), "cut"); }), Reason::Damaged);
}

TEST(ReaderFixtures, IndependentRecordsetsReadOnSeveralThreadsAtOnce) {
    // Read before a thread starts, so the comparison has a result made without concurrency.
    const std::vector<std::vector<std::string>> expected = Rows(*Query("xw_basic.xlsx"));
    // Sized once and not changed while the threads run, so the reference each thread holds stays
    // valid and no two threads write to the same element.
    std::vector<std::vector<std::vector<std::string>>> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results) {
        threads.emplace_back([&result] {
            for (int i = 0; i < 20; ++i) {
                // Each round builds its own connection and recordset; the threads have just the
                // file in common. The result of the last round is the one compared.
                result = Rows(*Query("xw_basic.xlsx"));
            }
        });
    }
    for (std::thread& thread : threads) {
        // The results may be read only after the join; before it a thread could still be writing
        // to them.
        thread.join();
    }
    for (const auto& result : results) {
        EXPECT_EQ(result, expected);
    }
}

class DataAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folder, which TearDown removes whole.
        dir_ = fs::temp_directory_path() / ("quenlo-reader-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(DataAccessTest, EveryQueryReplacesConnectionAndRecordset) {
    DataAccess data;
    EXPECT_EQ(FailureOf([&] { data.OpenSheetQuery(SheetQuery::AllColumns()); }), Reason::NoFileChosen);
    // The failed query still leaves a connection object behind, one that is not open, so callers
    // can ask for its state without a null check.
    ASSERT_TRUE(data.WorkbookConnection);
    EXPECT_FALSE(data.WorkbookConnection->IsOpen());

    data.WorkbookPath = QString::fromStdString(Fixture("xw_keys.xlsx").string());
    data.OpenSheetQuery(SheetQuery::Columns({"Key"}));
    const auto firstConnection = data.WorkbookConnection;
    const auto firstRecordset = data.SheetRecordset;
    EXPECT_EQ(data.SheetRecordset->RecordCount(), 8u);
    data.SheetRecordset->Close();
    data.WorkbookConnection->Close();
    // Closed takes precedence: the recordset had eight rows, but after Close the move is refused
    // for being closed and not for lack of data.
    EXPECT_EQ(FailureOf([&] { data.SheetRecordset->MoveFirst(); }), Reason::Closed);

    // Works although both objects were closed above, because the query puts new ones in their
    // place.
    data.OpenSheetQuery(RecordQuery{"Key", "B", 1});
    EXPECT_NE(data.WorkbookConnection, firstConnection);
    EXPECT_NE(data.SheetRecordset, firstRecordset);
    EXPECT_EQ(data.SheetRecordset->Fields().Item("Row").Text(), "2");
}

TEST_F(DataAccessTest, TheWorkbookIsReadAnewAndWidePathsOpen) {
    const fs::path file = dir_ / fs::path(u8"Zoë 日本.xlsx");
    fs::copy_file(Fixture("xw_keys.xlsx"), file);
    DataAccess data;
    // Handed over as UTF-16, so the name does not pass through a narrow encoding that may lack
    // some of its characters.
    data.WorkbookPath = QString::fromStdU16String(file.u16string());
    data.OpenSheetQuery(SheetQuery::AllColumns());
    EXPECT_EQ(data.SheetRecordset->RecordCount(), 8u);

    // saved over between two steps: the later query sees the new content
    fs::copy_file(Fixture("xw_basic.xlsx"), file, fs::copy_options::overwrite_existing);
    // ID 5 is the last data row of xw_basic.xlsx, so finding Anna there shows that the replaced
    // content was read and not the earlier one.
    data.OpenSheetQuery(RecordQuery{"ID", "5", 1});
    EXPECT_EQ(data.SheetRecordset->Fields().Item("Name").Text(), "Anna");

    fs::remove(file);
    std::string message;
    // With the file gone the same path must fail, even though two queries on it have succeeded:
    // nothing is answered from an earlier read.
    EXPECT_EQ(FailureOf([&] { data.OpenSheetQuery(SheetQuery::AllColumns()); }, &message), Reason::NotFound);
    EXPECT_NE(message.find("Zoë 日本.xlsx"), std::string::npos);
}

} // namespace
} // namespace quenlo
