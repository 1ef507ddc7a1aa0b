/*
 * Walks the XML tokens of one element, either to collect its text or to pass over it. Both
 * functions start after the StartTag has been consumed, so they count depth from 1 and stop when
 * the matching EndTag brings it to 0, leaving the scanner just behind the element.
 */
#include "workbook/StringItem.h"

#include "workbook/OoxmlText.h"

namespace quenlo {

void SkipElement(XmlScanner& scanner) {
    int depth = 1;
    while (depth > 0) {
        switch (scanner.Next()) {
        case XmlScanner::Token::StartTag:
            ++depth;
            break;
        case XmlScanner::Token::EndTag:
            --depth;
            break;
        case XmlScanner::Token::Text:
            break;
        case XmlScanner::Token::End:
            scanner.Fail("it is cut short");
        }
    }
}

void ReadStringItem(XmlScanner& scanner, std::string& out, bool keep) {
    out.clear();
    int depth = 1;
    int textDepth = -1;     // depth inside a <t> that counts
    int phoneticDepth = -1; // depth of an rPh being skipped
    while (depth > 0) {
        switch (scanner.Next()) {
        case XmlScanner::Token::StartTag:
            ++depth;
            if (scanner.Name() == "rPh" && phoneticDepth < 0) {
                phoneticDepth = depth;
            } else if (scanner.Name() == "t" && phoneticDepth < 0 && textDepth < 0) {
                textDepth = depth;
            }
            break;
        case XmlScanner::Token::EndTag:
            // Depths were recorded after the increment, so they are compared before the decrement.
            // For a run, r is at depth 2 and its t at 3; text counts only at depth 3.
            if (depth == textDepth) {
                textDepth = -1;
            }
            if (depth == phoneticDepth) {
                phoneticDepth = -1;
            }
            --depth;
            break;
        case XmlScanner::Token::Text:
            if (keep && textDepth == depth) {
                scanner.AppendText(out);
            }
            break;
        case XmlScanner::Token::End:
            scanner.Fail("it is cut short inside a text");
        }
    }
    if (!keep) {
        return;
    }
    // Decoding comes before the UTF-8 check so that decoded characters are checked too.
    DecodeOoxmlEscapes(out);
    if (!IsValidUtf8(out)) {
        scanner.Fail("it holds a text that is not valid UTF-8");
    }
}

} // namespace quenlo
