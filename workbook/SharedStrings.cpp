/*
 * Walks a workbook's shared-strings table front to back and hands its strings to callbacks. One
 * walk over the XML finds and counts the items; the package-level readers open the part for it and
 * turn items into text. A callback that lets the walk go on must first move the scanner past its
 * item, because the depth count relies on that.
 */
#include "workbook/SharedStrings.h"

#include "workbook/Failure.h"
#include "workbook/StringItem.h"
#include "workbook/XmlScanner.h"

namespace quenlo {

std::uint32_t WalkSharedStrings(ByteSource& stream, const std::string& partName, const std::string& displayName,
                                std::size_t longestToken, const std::function<bool(std::uint32_t, XmlScanner&)>& item) {
    XmlScanner scanner(stream, partName, displayName, longestToken);
    std::uint32_t index = 0;
    int depth = 0;
    for (auto token = scanner.Next(); token != XmlScanner::Token::End; token = scanner.Next()) {
        if (token == XmlScanner::Token::EndTag) {
            --depth;
        }
        if (token != XmlScanner::Token::StartTag) {
            continue;
        }
        // The root is depth 1 and its direct children depth 2, so an si nested deeper is passed
        // over.
        ++depth;
        // sstItem: the name in workbooks of Excel 2007's beta
        if (depth != 2 || (scanner.Name() != "si" && scanner.Name() != "sstItem")) {
            continue;
        }
        const bool more = item(index, scanner);
        // The callback has consumed the item's end tag, so the loop never sees it; without this
        // step the next si would count as depth 3 and be skipped.
        --depth;
        ++index;
        // index is already raised here, so stopping at item 5 returns 6.
        if (!more) {
            break;
        }
    }
    return index;
}

namespace {

std::uint32_t WalkSharedStrings(const WorkbookPackage& package,
                                const std::function<bool(std::uint32_t, XmlScanner&)>& item) {
    // SharedStringsEntry() must hold a value by now; both callers test it first.
    auto stream =
        package.Archive().OpenPrefetchStream(*package.SharedStringsEntry(), package.Limits().streamedPartBytes);
    return WalkSharedStrings(*stream, package.SharedStringsPart(), package.DisplayName(),
                             package.Limits().longestXmlToken, item);
}

} // namespace

void ThrowMissingSharedString(const WorkbookPackage& package, std::uint32_t index, std::uint32_t count) {
    ThrowDamaged(package.DisplayName(), "a cell refers to shared string " + std::to_string(index) +
                                            " but the workbook has only " + std::to_string(count));
}

void ReadSharedStrings(const WorkbookPackage& package, std::uint32_t lastNeeded,
                       const std::function<bool(std::uint32_t)>& needed,
                       const std::function<void(std::uint32_t, std::string&)>& keep) {
    if (!package.SharedStringsEntry()) {
        ThrowMissingSharedString(package, lastNeeded, 0);
    }
    std::string text;
    bool reached = false;
    const std::uint32_t count = WalkSharedStrings(package, [&](std::uint32_t index, XmlScanner& scanner) {
        const bool wanted = needed(index);
        // An unwanted string is read through as well, to bring the scanner to its end.
        ReadStringItem(scanner, text, wanted);
        if (wanted) {
            keep(index, text);
        }
        reached = index == lastNeeded;
        return !reached;
    });
    // With lastNeeded 7 and a table of 5 strings, the walk runs out, count is 5 and this throws,
    // though keep has already had the needed strings below 5.
    if (!reached) {
        ThrowMissingSharedString(package, lastNeeded, count);
    }
}

std::uint32_t ReadAllSharedStrings(const WorkbookPackage& package,
                                   const std::function<void(std::uint32_t, const std::string&)>& visit) {
    if (!package.SharedStringsEntry()) {
        return 0;
    }
    std::string text;
    // The callback never stops the walk, so the result is the size of the whole table.
    return WalkSharedStrings(package, [&](std::uint32_t index, XmlScanner& scanner) {
        ReadStringItem(scanner, text, true);
        visit(index, text);
        return true;
    });
}

} // namespace quenlo
