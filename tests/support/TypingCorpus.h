#pragma once
// Strings that typing must deliver exactly, shared by the desktop tests and the typing bench: all
// printable ASCII, the reserved characters, a literal "{TAB}", a Windows path with brackets, accented
// Latin, €, Greek, Cyrillic, CJK, emoji beyond U+FFFF, a 500-character line and a line break.

#include <QList>
#include <QString>
#include <QStringList>

namespace quenlo::test {

inline QString LongLine() {
    QString s;
    const QString words =
        QString::fromUtf8("Lorem ipsum dolor sit amet, Ärger über Öl, façade {x} (y) 100% ~ 2^8 + 漢字 Ω ");
    while (s.size() < 500)
        s += words;
    return s.left(500);
}

inline QStringList TypingCorpus() {
    QString ascii;
    for (char c = ' '; c <= '~'; ++c)
        ascii += QLatin1Char(c);
    return {ascii,
            QString::fromUtf8("{}()+%^~[]"),
            QString::fromUtf8("{TAB}"),
            QString::fromUtf8("C:\\Users\\Åsa\\[Archive] (2024)\\file_01.txt"),
            QString::fromUtf8("Ça va? École, Élan, Ñandú, Ökonomie, ß, ÿ, Ærø"),
            QString::fromUtf8("€ 1.234,56 €"),
            QString::fromUtf8("Ελληνικά: αβγδε ΑΒΓ"),
            QString::fromUtf8("Привет, мир! Ёжик"),
            QString::fromUtf8("漢字テスト 한국어 中文"),
            QString::fromUtf8("😀👍🏽🇩🇪 🦄"),
            LongLine(),
            QString::fromUtf8("two\nlines")};
}

// What the us layout types: all printable ASCII and a few texts of it, for desktops that type only the
// active layout's characters (the RemoteDesktop portal).
inline QStringList UsLayoutCorpus() {
    QString ascii;
    for (char c = ' '; c <= '~'; ++c)
        ascii += QLatin1Char(c);
    return {ascii,
            QString::fromUtf8("{}()+%^~[]"),
            QString::fromUtf8("{TAB}"),
            QString::fromUtf8("C:\\Users\\Asa\\[Archive] (2024)\\file_01.txt"),
            QString::fromUtf8("The quick brown fox jumps over the lazy dog. THE QUICK BROWN FOX!"),
            QString::fromUtf8("a"),
            QString::fromUtf8("  two  spaces  "),
            QString::fromUtf8("\"quoted\" 'single' `back`"),
            QString::fromUtf8("x@example.invalid, +1 (555) 010-9999"),
            QString::fromUtf8("100% & more; <tag> = |pipe| ~tilde^")};
}

// What the us layout types without Shift or AltGr: where the desktop can drop those, the only rows it
// types.
inline QStringList UnshiftedUsCorpus() {
    return {QString::fromUtf8("abcdefghijklmnopqrstuvwxyz 0123456789 `-=[]\\;',./"),
            QString::fromUtf8("\\\\server\\share\\asa\\archive 2024\\file-01.txt"),
            QString::fromUtf8("the quick brown fox jumps over the lazy dog."),
            QString::fromUtf8("a"),
            QString::fromUtf8("  two  spaces  "),
            QString::fromUtf8("x.y at example.invalid; 555 010-9999, [tag] = 'q'")};
}

// The corpus cut into rows of five cells, as a typing run types them, repeated rounds times.
inline QList<QStringList> TypingCorpusRows(int rounds = 1, const QStringList& corpus = TypingCorpus()) {
    QList<QStringList> rows;
    for (int r = 0; r < rounds; ++r) {
        for (qsizetype i = 0; i < corpus.size(); i += 5)
            rows << corpus.mid(i, 5);
    }
    return rows;
}

// The keys a row takes: one per character (a character beyond U+FFFF is one key) and one Tab per cell.
inline qint64 KeyCount(const QStringList& cells) {
    qint64 n = 0;
    for (const QString& c : cells)
        n += c.toUcs4().size() + 1;
    return n;
}

} // namespace quenlo::test
