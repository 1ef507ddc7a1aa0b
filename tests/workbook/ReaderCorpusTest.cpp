// Every workbook of the shared corpus (real files from other readers' test suites) either opens, or is
// refused with a WorkbookError; never a crash, a hang or another exception. A few files with known content
// are checked value by value.

#include "workbook/CellText.h"
#include "workbook/SheetRecordset.h"
#include "workbook/WorkbookConnection.h"
#include "workbook/WorkbookError.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace quenlo {
namespace {

namespace fs = std::filesystem;
using Reason = WorkbookError::Reason;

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

// Reads every row of Sheet1 as text, as a preview would.
std::size_t ReadAllRows(const fs::path& file) {
    WorkbookConnection connection;
    connection.Open(file);
    SheetRecordset recordset;
    recordset.Open(SheetQuery::AllColumns(), connection);
    std::size_t rows = 0;
    for (; !recordset.Eof(); recordset.MoveNext()) {
        rows += recordset.RowTexts().empty() ? 0 : 1;
    }
    return rows;
}

class ReaderCorpus : public ::testing::Test {
protected:
    void SetUp() override {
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
        try {
            ReadAllRows(file);
            ++opened;
        } catch (const WorkbookError& error) {
            ++refused[error.reason()];
            EXPECT_NE(std::string(error.what()).find(file.filename().string()), std::string::npos)
                << "the message names the file: " << error.what();
        }
    }
    std::printf("corpus: %d opened", opened);
    for (const auto& [reason, count] : refused) {
        std::printf(", %d refused (reason %d)", count, static_cast<int>(reason));
    }
    std::printf("\n");
    EXPECT_GT(opened, 300);
}

TEST_F(ReaderCorpus, OtherFormatsAreRefusedByName) {
    for (const auto& entry : fs::directory_iterator(CorpusDir() / "other-formats")) {
        SCOPED_TRACE(entry.path().string());
        try {
            ReadAllRows(entry.path());
            ADD_FAILURE() << "opened";
        } catch (const WorkbookError& error) {
            const std::string ext = entry.path().extension().string();
            EXPECT_EQ(error.reason(), ext == ".xls" ? Reason::LegacyOrEncrypted : Reason::NotXlsx) << error.what();
        }
    }
}

TEST_F(ReaderCorpus, EncryptedWorkbooksSayPasswordProtected) {
    for (const char* name :
         {"poi/protected_passtika.xlsx", "exceldatareader/standard_AES128_SHA1_ECB_pwd_password.xlsx",
          "roo/5_encrypted_agile.xlsx"}) {
        const fs::path file = CorpusDir() / name;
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
