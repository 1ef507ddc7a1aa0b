/*
 * Checks the text handling around the open-file dialog without showing one: a filter text becomes
 * a NUL-separated list, that list becomes name filters, and a file buffer becomes a path. The last
 * test hands ShowOpenFileDialog a runner of its own, which records the request and picks the
 * answer.
 */
#include "platform/OpenFileDialog.h"

#include <gtest/gtest.h>

namespace quenlo {
namespace {

// QString::fromUtf8 stops at the first NUL of a char pointer, so the NULs are put in after the
// conversion: "a|b|" becomes four characters, the second and fourth NUL.
QString Nul(const char* text) {
    QString s = QString::fromUtf8(text);
    s.replace(u'|', QChar(u'\0'));
    return s;
}

struct FilterCase {
    const char* filterText;
    const char* expected; // '|' stands for NUL
};

class FilterList : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterList, SeparatesItemsAndAppendsAllFiles) {
    EXPECT_EQ(FilterListFromText(QString::fromUtf8(GetParam().filterText)), Nul(GetParam().expected));
}

// The inputs skip Nul, so the bar in the second case reaches FilterListFromText as a real '|' and
// must separate just as ';' does. A closing ';' adds no empty item, while an empty text still
// gives one empty item before All Files.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilterList,
    ::testing::Values(FilterCase{"Excel File (*.xlsx);*.xlsx", "Excel File (*.xlsx)|*.xlsx|All Files (*.*)|*.*|"},
                      FilterCase{"Text Files (*.txt)|*.txt", "Text Files (*.txt)|*.txt|All Files (*.*)|*.*|"},
                      FilterCase{"Text Files (*.txt);*.txt;", "Text Files (*.txt)|*.txt|All Files (*.*)|*.*|"},
                      FilterCase{"", "|All Files (*.*)|*.*|"}));

TEST(NameFilters, KeepTheCallersEntryFirstAndAddPatternsWhereMissing) {
    EXPECT_EQ(NameFiltersFromList(FilterListFromText(QStringLiteral("Excel File (*.xlsx);*.xlsx"))),
              (QStringList{QStringLiteral("Excel File (*.xlsx)"), QStringLiteral("All Files (*.*)")}));
    // This name carries no pattern of its own, so "(*.xlsm)" is appended to it.
    EXPECT_EQ(NameFiltersFromList(FilterListFromText(QStringLiteral("Workbooks;*.xlsm"))),
              (QStringList{QStringLiteral("Workbooks (*.xlsm)"), QStringLiteral("All Files (*.*)")}));
}

TEST(PathFromFileBuffer, CutsAtTheNulAndKeepsSpacesOfThePath) {
    const QString path = QStringLiteral("/home/an/Übersicht 2026 .xlsx");
    EXPECT_EQ(PathFromFileBuffer(path + QChar(u'\0') + QString(233, u' ')), path);
    const QString full(254, u'x'); // no room left for the NUL
    EXPECT_EQ(PathFromFileBuffer(full), full);
}

TEST(ShowOpenFileDialog, HandsTheRunnerItsRequestAndReturnsItsAnswer) {
    FileDialogRequest seen;
    auto runner = [&](const FileDialogRequest& request) {
        seen = request;
        return QString(); // cancelled
    };
    EXPECT_TRUE(ShowOpenFileDialog(QStringLiteral("/"), QStringLiteral("Excel File (*.xlsx);*.xlsx"),
                                   QStringLiteral("Open Workbook"), nullptr, runner)
                    .isEmpty());
    EXPECT_EQ(seen.title, QStringLiteral("Open Workbook"));
    EXPECT_EQ(seen.initialDir, QStringLiteral("/"));
    EXPECT_EQ(seen.nameFilters.size(), 2);
}

} // namespace
} // namespace quenlo
