// quenlo-sheet from the outside: its output lines, escapes, record lookup, and exit statuses.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

// Runs the quenlo-sheet program through the shell for each check and compares its exit status,
// standard output and standard error with fixed expectations. Sheet() does the running: it sends
// both streams to temporary files, reads them back and deletes them. The tests differ only in the
// workbook and options they pass, and cover plain output, locales, column and record selection,
// and failures.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

std::string Slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The process id keeps test processes running side by side out of each other's files. The
// arguments reach the shell as they are, so anything with spaces needs its own quotes.
Outcome Sheet(const std::string& arguments) {
    const fs::path dir = fs::temp_directory_path();
    const fs::path out = dir / ("quenlo-sheet-" + std::to_string(::getpid()) + ".out");
    const fs::path err = dir / ("quenlo-sheet-" + std::to_string(::getpid()) + ".err");
    const std::string command =
        std::string(QUENLO_SHEET) + " " + arguments + " >" + out.string() + " 2>" + err.string();
    const int raw = std::system(command.c_str());
    // The files are read here, before they are removed below. A status of -1 means the shell did
    // not exit normally, which matches no expected status.
    Outcome run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(out), Slurp(err)};
    fs::remove(out);
    fs::remove(err);
    return run;
}

// Single quotes keep a path with spaces as one shell word; the path itself must not contain one.
std::string Fixture(const std::string& name) {
    return "'" + std::string(QUENLO_READER_DATA) + "/" + name + "'";
}

TEST(QuenloSheet, PrintsNamesThenRowsWithEscapes) {
    const Outcome run = Sheet(Fixture("xw_basic.xlsx"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "ID\tName\tAmount\tWhen\tFlag\tNote\tTwice\tError");
    EXPECT_NE(run.out.find("\n1\tAnna\t12.50\t2024-03-01\tTRUE\ttab\\there\t25.00\t#N/A\n"), std::string::npos);
    // The literal is split because \x would otherwise take the b as another hex digit. The control
    // character and _x0041_ are expected unchanged, while CR and LF appear as backslash escapes.
    EXPECT_NE(run.out.find("\ta\x01"
                           "b_x0041_c\\r\\nd\t"),
              std::string::npos);
    // Seven tabs separate the eight empty cells.
    EXPECT_NE(run.out.find("\n\t\t\t\t\t\t\t\n"), std::string::npos) << "the empty row";
}

TEST(QuenloSheet, LocaleShowsTheCellsAsThatLocaleWould) {
    Outcome run = Sheet(Fixture("xw_basic.xlsx") + " --locale de_DE");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\n1\tAnna\t12,50\t2024-03-01\tWAHR\ttab\\there\t25,00\t#N/A\n"), std::string::npos);
    // The entry is looked up by the text that locale shows.
    run = Sheet(Fixture("xw_basic.xlsx") + " --locale de_DE --key Amount --entry 12,50");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\n1\tAnna\t12,50\t"), std::string::npos);
}

TEST(QuenloSheet, ColumnAndRecordModes) {
    Outcome run = Sheet(Fixture("xw_keys.xlsx") + " --column Key");
    ASSERT_EQ(run.status, 0) << run.err;
    // Repeats stay, 7 and 007 remain distinct, and the last, empty cell still gets its line.
    EXPECT_EQ(run.out, "Key\tRow\tA\tB\tC\tD\nA\nB\nA\n7\n007\nTRUE\nA\n\n");

    // Occurrences count from 1 among the matching rows: A is in rows 1, 3 and 7, so 2 selects row
    // 3.
    run = Sheet(Fixture("xw_keys.xlsx") + " --key Key --entry A --occurrence 2");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Key\tRow\tA\tB\tC\tD\nA\t3\ta3\tb3\tc3\td3\n");

    run = Sheet(Fixture("xw_basic.xlsx") + " --sheet Other");
    EXPECT_EQ(run.out, "Decoy\tID\nnot Sheet1\t99\n");
}

TEST(QuenloSheet, FailuresGoToStandardErrorWithStatus1AndUsageWith2) {
    struct Case {
        std::string arguments;
        int status;
        const char* says;
    };
    // Status 1 is for a request the workbook cannot satisfy, 2 for arguments that are wrong in
    // themselves, such as a key without an entry or an occurrence of 0.
    const Case cases[] = {
        {Fixture("xw_keys.xlsx") + " --key Key --entry Z", 1, "has no row whose \"Key\" is \"Z\""},
        {Fixture("xw_keys.xlsx") + " --column Nope", 1, "no column named \"Nope\""},
        {Fixture("xw_no_sheet1.xlsx"), 1, "no worksheet named \"Sheet1\""},
        {Fixture("legacy.xls"), 1, "password-protected"},
        {"", 2, "usage:"},
        {Fixture("xw_keys.xlsx") + " --key Key", 2, "usage:"},
        {Fixture("xw_keys.xlsx") + " --occurrence 2", 2, "usage:"},
        {Fixture("xw_keys.xlsx") + " --locale xx_QQ", 2, "names no locale"},
        {Fixture("xw_keys.xlsx") + " --key Key --entry A --occurrence 0", 2, "usage:"},
        {Fixture("xw_keys.xlsx") + " --bogus", 2, "usage:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Outcome run = Sheet(c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

} // namespace
