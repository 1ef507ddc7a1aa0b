#pragma once
// Key sequences: the text form in which keystrokes are handed to the sender. Reserved characters are
// written in braces ("{+}" types a plus sign) and "{TAB}" is the Tab key.

#include <QString>

namespace quenlo {

// Returns text with each of the eight reserved characters c written as "{c}"; everything else unchanged.
QString EncodeKeySequence(const QString& text);

} // namespace quenlo
