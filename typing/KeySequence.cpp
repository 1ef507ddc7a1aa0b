#include "typing/KeySequence.h"

namespace quenlo {

namespace {
bool IsReserved(QChar c) {
    switch (c.unicode()) {
    case '{': case '}': case '(': case ')': case '+': case '%': case '^': case '~':
        return true;
    default:
        return false;
    }
}
} // namespace

QString EncodeKeySequence(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (IsReserved(c)) {
            out += u'{';
            out += c;
            out += u'}';
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace quenlo
