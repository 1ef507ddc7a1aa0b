// The sample workbook in samples/ as a newcomer meets it: previewed with quenlo-sheet, and tried through
// the window's steps (Browse File, an entry, Start Auto Typing, ">>") with the recording sender. It shows
// that dates and leading zeros arrive as the spreadsheet shows them, and reserved characters and a Greek
// name exactly.
#include "app/main_window.h"
#include "typing/KeySenderRecording.h"

#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace quenlo {
namespace {

namespace fs = std::filesystem;

const QString Sample = QStringLiteral(QUENLO_SAMPLES "/contacts.xlsx");

// The cells a run types for these rows (Name, Address, Born, Member No, Note), as quenlo-sheet and the
// recording sender write them.
const QStringList Row1003 = {"Chloé Martin", "3 rue des Lilas, 75011 Paris", "29/02/1988", "01234",
                             "Voucher {SPRING} ~ 2^5 points"};
const QStringList Row1004 = {"Ελένη Παπαδοπούλου", "Ermou 25, 105 63 Athens", "01/07/1979", "00007", "Prefers email"};
const QStringList Row1005 = {"Dmitri Novak", "Flat 4, 88 Mill Lane, York YO1 7HP", "09/01/2001", "00003", ""};

std::string Slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs quenlo-sheet on the sample with the given arguments; its standard output, or a note on failure.
std::string SheetOutput(const std::string& arguments) {
    const fs::path out = fs::temp_directory_path() / ("quenlo-sample-" + std::to_string(::getpid()) + ".out");
    const std::string command =
        std::string(QUENLO_SHEET) + " '" + Sample.toStdString() + "' " + arguments + " >" + out.string() + " 2>&1";
    const int raw = std::system(command.c_str());
    std::string text = Slurp(out);
    fs::remove(out);
    if (!WIFEXITED(raw) || WEXITSTATUS(raw) != 0) {
        return "failed: " + text;
    }
    return text;
}

std::string Line(const QString& id, const QStringList& cells) {
    return (id + '\t' + cells.join('\t') + '\n').toStdString();
}

QString Typed(const QStringList& cells) {
    return cells.join("<Tab>") + "<Tab>";
}

const std::string Header = "ID\tName\tAddress\tBorn\tMember No\tNote\n";

TEST(SampleWorkbook, QuenloSheetListsTheTwelveIdsAndShowsRowsAsTheSpreadsheetDoes) {
    std::string ids = Header;
    for (int id = 1001; id <= 1012; ++id) {
        ids += std::to_string(id) + '\n';
    }
    EXPECT_EQ(SheetOutput("--column ID"), ids);
    EXPECT_EQ(SheetOutput("--key ID --entry 1003"), Header + Line("1003", Row1003));
    EXPECT_EQ(SheetOutput("--key ID --entry 1004"), Header + Line("1004", Row1004));
    EXPECT_EQ(SheetOutput("--key ID --entry 1005"), Header + Line("1005", Row1005)) << "no note: an empty cell";
}

TEST(SampleWorkbook, TheTryItStepsTypeTheChosenRowThenTheNextOne) {
    frmQuenlo window;
    window.Timer2->setInterval(1); // fast ticks: what is typed matters here, not the pace
    window.SetFileDialogRunner([](const FileDialogRequest&) { return Sample; });
    QStringList messages;
    window.SetMessageRunner([&messages](QWidget*, const QString&, const QString& text) { messages << text; });
    auto sender = std::make_unique<KeySenderRecording>();
    KeySenderRecording* recorder = sender.get();
    window.SetKeySender(std::move(sender));
    window.cmbDelay->SetText("1");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QTest::mouseClick(window.cmdBrowseExcel, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&window] { return !window.Filling(); }, 10000));
    EXPECT_EQ(window.cmbFields->Text(), "ID") << "the first column is ID, so it is chosen at once";
    ASSERT_EQ(window.lstEntryNo->count(), 12);

    ListBox* list = window.lstEntryNo;
    const QModelIndex third = list->model()->index(2, 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(third).center());
    ASSERT_EQ(list->ListIndex(), 2);
    QTest::mouseClick(window.cmdUpload, Qt::LeftButton); // returns once the run has ended
    EXPECT_EQ(recorder->Transcript().join(QString()), Typed(Row1003));

    QTest::mouseClick(window.cmdNext, Qt::LeftButton);
    EXPECT_EQ(list->ListIndex(), 3);
    QTest::mouseClick(window.cmdUpload, Qt::LeftButton);
    EXPECT_EQ(recorder->Transcript().join(QString()), Typed(Row1003) + Typed(Row1004));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

} // namespace
} // namespace quenlo
