#include "workbook/SharedStrings.h"

#include "workbook/Failure.h"
#include "workbook/StringItem.h"
#include "workbook/XmlScanner.h"

namespace quenlo {

namespace {

[[noreturn]] void ThrowMissing(const WorkbookPackage& package, std::uint32_t index, std::uint32_t count) {
    ThrowDamaged(package.DisplayName(), "a cell refers to shared string " + std::to_string(index) +
                                            " but the workbook has only " + std::to_string(count));
}

} // namespace

void ReadSharedStrings(const WorkbookPackage& package, std::uint32_t lastNeeded,
                       const std::function<bool(std::uint32_t)>& needed,
                       const std::function<void(std::uint32_t, std::string&)>& keep) {
    if (!package.SharedStringsEntry()) {
        ThrowMissing(package, lastNeeded, 0);
    }
    const ZipArchive& archive = package.Archive();
    auto stream = archive.OpenPrefetchStream(*package.SharedStringsEntry(), package.Limits().streamedPartBytes);
    XmlScanner scanner(*stream, "xl/sharedStrings.xml", package.DisplayName(), package.Limits().longestXmlToken);
    std::uint32_t index = 0;
    std::string text;
    int depth = 0;
    for (auto token = scanner.Next(); token != XmlScanner::Token::End; token = scanner.Next()) {
        if (token == XmlScanner::Token::EndTag) {
            --depth;
        }
        if (token != XmlScanner::Token::StartTag) {
            continue;
        }
        ++depth;
        // sstItem: the name in workbooks of Excel 2007's beta
        if (depth != 2 || (scanner.Name() != "si" && scanner.Name() != "sstItem")) {
            continue;
        }
        const bool wanted = needed(index);
        ReadStringItem(scanner, text, wanted);
        --depth;
        if (wanted) {
            keep(index, text);
        }
        if (index == lastNeeded) {
            return;
        }
        ++index;
    }
    ThrowMissing(package, lastNeeded, index);
}

} // namespace quenlo
