#pragma once
// Reads the text of a string item: the children of <si> in the shared strings, or of <is> in an inline
// string cell. Rich-text runs are joined, phonetic runs (rPh) left out, _xHHHH_ escapes decoded, and the
// result checked to be UTF-8.

#include "workbook/XmlScanner.h"

#include <string>

namespace quenlo {

// Called just after the item's StartTag; consumes through its EndTag. With keep false the text is skipped.
void ReadStringItem(XmlScanner& scanner, std::string& out, bool keep);

// Skips the rest of the element whose StartTag was the last token.
void SkipElement(XmlScanner& scanner);

} // namespace quenlo
