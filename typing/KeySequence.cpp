/*
 * Converts between cell text, key sequences and key actions. EncodeKeySequence and
 * ParseKeySequence share the reserved set in IsReserved, so what one braces the other accepts.
 * ParseKeySequence and TextActions share NextCodePoint and AppendLiteral, so line breaks, tabs and
 * surrogate pairs give the same actions with or without the encoding.
 */
#include "typing/KeySequence.h"

namespace quenlo {

namespace {

bool IsReserved(char32_t c) {
    switch (c) {
    case '{':
    case '}':
    case '(':
    case ')':
    case '+':
    case '%':
    case '^':
    case '~':
        return true;
    default:
        return false;
    }
}

// Reads the code point at i (a surrogate pair counts as one) and advances i past it. A lone surrogate is
// returned as itself, so that the sender can report it as untypable.
char32_t NextCodePoint(const QString& s, qsizetype& i) {
    const char16_t c = s[i].unicode();
    ++i;
    if (QChar::isHighSurrogate(c) && i < s.size() && QChar::isLowSurrogate(s[i].unicode())) {
        const char32_t cp = QChar::surrogateToUcs4(c, s[i].unicode());
        ++i;
        return cp;
    }
    return c;
}

// Appends the action for one literal character; line breaks and tabs become keys. CR LF is one Return.
void AppendLiteral(KeyActions& out, char32_t cp, const QString& s, qsizetype& i) {
    if (cp == '\t') {
        out.push_back(KeyAction::TabKey());
    } else if (cp == '\n') {
        out.push_back(KeyAction::ReturnKey());
    } else if (cp == '\r') {
        // The index already stands past the CR, so this looks at the character after it: "a\r\nb"
        // gives a, Return, b.
        if (i < s.size() && s[i] == u'\n')
            ++i;
        out.push_back(KeyAction::ReturnKey());
    } else {
        out.push_back(KeyAction::Char(cp));
    }
}

} // namespace

QString EncodeKeySequence(const QString& text) {
    QString out;
    out.reserve(text.size());
    // Going by UTF-16 unit is enough: the reserved characters are ASCII and no surrogate half
    // equals one. "a+b" becomes "a{+}b".
    for (QChar c : text) {
        if (IsReserved(c.unicode())) {
            out += u'{';
            out += c;
            out += u'}';
        } else {
            out += c;
        }
    }
    return out;
}

std::variant<KeyActions, KeySequenceError> ParseKeySequence(const QString& s) {
    KeyActions out;
    out.reserve(s.size());
    qsizetype i = 0;
    while (i < s.size()) {
        // Kept because reading advances i. The error carries this zero-based position while its
        // message counts from one: for "a+b", 1 and 2.
        const qsizetype start = i;
        const char32_t cp = NextCodePoint(s, i);
        if (cp != '{') {
            if (IsReserved(cp))
                return KeySequenceError{QStringLiteral("The key sequence has a bare \"%1\" at position %2; write it as "
                                                       "\"{%1}\" to type it.")
                                            .arg(QChar(cp))
                                            .arg(start + 1),
                                        start};
            AppendLiteral(out, cp, s, i);
            continue;
        }
        // "{c}": any one character in braces, "}" and "{" included.
        if (i < s.size()) {
            // A trial index, so that i stays put unless the brace closes right after one
            // character. In "{}}" the inner character is the first "}" and the second closes it;
            // in "{TAB}" the trial stops at "A" and the name is read below.
            qsizetype j = i;
            const char32_t inner = NextCodePoint(s, j);
            if (j < s.size() && s[j] == u'}') {
                out.push_back(KeyAction::Char(inner));
                i = j + 1;
                continue;
            }
        }
        // "{}" also ends up here, as an unknown key with an empty name. The comparison below is
        // case-sensitive, so "{tab}" is refused.
        const qsizetype close = s.indexOf(u'}', i);
        if (close < 0)
            return KeySequenceError{
                QStringLiteral("The key sequence has an unclosed \"{\" at position %1.").arg(start + 1), start};
        const QString name = s.mid(i, close - i);
        if (name != QLatin1String("TAB"))
            return KeySequenceError{QStringLiteral("The key sequence names an unknown key \"{%1}\" at position %2.")
                                        .arg(name)
                                        .arg(start + 1),
                                    start};
        out.push_back(KeyAction::TabKey());
        i = close + 1;
    }
    return out;
}

KeyActions TextActions(const QString& text) {
    KeyActions out;
    out.reserve(text.size());
    qsizetype i = 0;
    // AppendLiteral takes i by reference and so sees it already advanced, whatever order the
    // arguments are evaluated in.
    while (i < text.size())
        AppendLiteral(out, NextCodePoint(text, i), text, i);
    return out;
}

QString DescribeCharacter(char32_t cp) {
    // Padded to at least four hex digits, so a plus sign gives U+002B.
    const QString code = QStringLiteral("U+%1").arg(uint(cp), 4, 16, QChar(u'0')).toUpper();
    if (!IsTypableCodePoint(cp))
        return code;
    return QStringLiteral("\"%1\" (%2)").arg(QString::fromUcs4(&cp, 1), code);
}

} // namespace quenlo
