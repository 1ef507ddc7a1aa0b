#pragma once
// Key sequences: the text form in which keystrokes are handed to a sender. The eight reserved characters
// { } ( ) + % ^ ~ are written in braces ("{+}" types a plus sign), "{TAB}" is the Tab key and every other
// character stands for itself. This module encodes cell texts and parses sequences into key actions; it
// does not send anything.

#include "typing/KeyAction.h"

#include <QString>
#include <variant>

namespace quenlo {

// Returns text with each of the eight reserved characters c written as "{c}"; everything else unchanged.
QString EncodeKeySequence(const QString& text);

// Why a key sequence could not be parsed: a message a user can read and the offending position.
struct KeySequenceError {
    QString message;
    qsizetype position = 0;
};

// Parses a key sequence into actions. A line break inside the text (CR, LF or CR LF) becomes the Return
// key and a tab character the Tab key. A bare reserved character, an unclosed brace or an unknown {NAME}
// is an error; then no actions are returned at all.
std::variant<KeyActions, KeySequenceError> ParseKeySequence(const QString& sequence);

// The actions that type a plain text (no key-sequence syntax): used to plan a row before it is sent.
KeyActions TextActions(const QString& text);

// "U+20AC" and the character itself, for messages about characters.
QString DescribeCharacter(char32_t cp);

} // namespace quenlo
