/*
 * Checks the text encoder against fixed results and against a slower reference that works by
 * repeated replacement, then checks the parser that turns a sequence into key actions. The two
 * halves meet in a round trip: encoding a text and parsing it must give the same actions as
 * TextActions gives for that text directly. The remaining tests feed the parser hand-written
 * sequences, both accepted and rejected, and pin the wording used to name a character.
 */
#include "typing/KeySequence.h"

#include <gtest/gtest.h>
#include <random>

namespace quenlo {
namespace {

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// The encoding as nine replace-all steps, literally; the one-pass encoder must agree with it.
QString NineSteps(QString s) {
    // The order matters. The second step also hits the brace the first one added, and the third
    // repairs that: "{" becomes "{{}", then "{{{}}", then "{{}" again. The steps for the other
    // characters add braces of their own, so they must come after the brace steps or those would
    // be escaped too.
    const char* steps[][2] = {{"{", "{{}"}, {"}", "{}}"}, {"{{{}}", "{{}"}, {"(", "{(}"}, {")", "{)}"},
                              {"+", "{+}"}, {"%", "{%}"}, {"^", "{^}"},     {"~", "{~}"}};
    for (const auto& step : steps)
        s.replace(QLatin1String(step[0]), QLatin1String(step[1]));
    return s;
}

struct EncodeCase {
    const char* text;
    const char* expected;
};

class Encode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(Encode, MatchesTable) {
    const QString text = U(GetParam().text);
    EXPECT_EQ(EncodeKeySequence(text), U(GetParam().expected));
    EXPECT_EQ(EncodeKeySequence(text), NineSteps(text));
}

INSTANTIATE_TEST_SUITE_P(EdgeCases, Encode,
                         ::testing::Values(EncodeCase{"", ""}, EncodeCase{"C:\\Data [2] x.y", "C:\\Data [2] x.y"},
                                           EncodeCase{"{{", "{{}{{}"}, EncodeCase{"}{", "{}}{{}"},
                                           EncodeCase{"a(b)", "a{(}b{)}"},
                                           EncodeCase{"50% + 2^3 ~ 1", "50{%} {+} 2{^}3 {~} 1"},
                                           EncodeCase{"{TAB}", "{{}TAB{}}"}, EncodeCase{"a{b}c", "a{{}b{}}c"},
                                           EncodeCase{"{{{}}", "{{}{{}{{}{}}{}}"},
                                           EncodeCase{"Ça € Ω Ж 漢 😀 [x] \\", "Ça € Ω Ж 漢 😀 [x] \\"}));

TEST(EncodeKeySequence, AgreesWithTheNineStepsOnRandomTexts) {
    const QString alphabet = U("{}()+%^~ab[]\\T");
    // The fixed seed gives the same 2000 texts on every run, so a mismatch can be reproduced.
    std::mt19937 rng(7);
    for (int n = 0; n < 2000; ++n) {
        QString s;
        // The length is drawn once, from 0 to 11, so empty texts occur too.
        for (int i = int(rng() % 12); i > 0; --i)
            s += alphabet[int(rng() % alphabet.size())];
        ASSERT_EQ(EncodeKeySequence(s), NineSteps(s)) << s.toStdString();
    }
}

TEST(ParseKeySequence, TypesEveryEncodedTextExactly) {
    // "{TAB}" as text must come back as five characters, not as the Tab key.
    for (const char* text : {"", "a{b}c", "{TAB}", "{}()+%^~[]", "50% + 2^3 ~ 1", "Ça € 😀 𝄞 漢字", "x\ty\nz"}) {
        const QString s = U(text);
        const auto parsed = ParseKeySequence(EncodeKeySequence(s));
        ASSERT_TRUE(std::holds_alternative<KeyActions>(parsed)) << text;
        EXPECT_EQ(std::get<KeyActions>(parsed), TextActions(s)) << text;
    }
}

TEST(ParseKeySequence, ReadsEscapesKeysAndLineBreaks) {
    // "\r\n" counts as one Return, while a lone "\r" or "\n" gives one each. A raw tab yields the
    // same action as {TAB}.
    const auto parsed = ParseKeySequence(U("{{}{}}{a}{😀}{TAB}x\r\ny\rz\n\t"));
    ASSERT_TRUE(std::holds_alternative<KeyActions>(parsed));
    const KeyActions expected{KeyAction::Char('{'),     KeyAction::Char('}'),   KeyAction::Char('a'),
                              KeyAction::Char(0x1F600), KeyAction::TabKey(),    KeyAction::Char('x'),
                              KeyAction::ReturnKey(),   KeyAction::Char('y'),   KeyAction::ReturnKey(),
                              KeyAction::Char('z'),     KeyAction::ReturnKey(), KeyAction::TabKey()};
    EXPECT_EQ(std::get<KeyActions>(parsed), expected);
}

TEST(ParseKeySequence, KeepsALoneSurrogateForTheSenderToRefuse) {
    // 0xD83D is the first half of a surrogate pair and 'a' cannot complete it. It is built from a
    // QChar because valid UTF-8 cannot carry a lone surrogate.
    const QString s = QString(QChar(0xD83D)) + u'a';
    const auto parsed = ParseKeySequence(s);
    ASSERT_TRUE(std::holds_alternative<KeyActions>(parsed));
    EXPECT_EQ(std::get<KeyActions>(parsed), (KeyActions{KeyAction::Char(0xD83D), KeyAction::Char('a')}));
    EXPECT_FALSE(IsTypableCodePoint(0xD83D));
}

struct BadCase {
    const char* sequence;
    // Index of the offending character; for a brace group, that of its opening brace, so
    // "x{ENTER}" gives 1.
    qsizetype position;
    const char* mentions;
};

class ParseError : public ::testing::TestWithParam<BadCase> {};

TEST_P(ParseError, RejectsTheWholeSequence) {
    const auto parsed = ParseKeySequence(U(GetParam().sequence));
    // Must stop the test here, since std::get throws when the variant holds actions instead.
    ASSERT_TRUE(std::holds_alternative<KeySequenceError>(parsed)) << GetParam().sequence;
    const auto& error = std::get<KeySequenceError>(parsed);
    EXPECT_EQ(error.position, GetParam().position);
    EXPECT_TRUE(error.message.contains(U(GetParam().mentions))) << error.message.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Errors, ParseError,
                         ::testing::Values(BadCase{"abc+", 3, "bare \"+\""}, BadCase{"(x", 0, "bare \"(\""},
                                           BadCase{"a}", 1, "bare \"}\""}, BadCase{"~", 0, "\"{~}\""},
                                           BadCase{"ok{", 2, "unclosed"}, BadCase{"{TAB", 0, "unclosed"},
                                           BadCase{"x{ENTER}", 1, "unknown key \"{ENTER}\""},
                                           BadCase{"{tab}", 0, "unknown key"}, BadCase{"{}", 0, "unknown key"}));

TEST(DescribeCharacter, NamesCodePoints) {
    EXPECT_EQ(DescribeCharacter(0x20AC), U("\"€\" (U+20AC)"));
    EXPECT_EQ(DescribeCharacter(0x1F600), U("\"😀\" (U+1F600)"));
    // A control character is named by its code alone, without a quoted glyph.
    EXPECT_EQ(DescribeCharacter(0x07), U("U+0007"));
}

} // namespace
} // namespace quenlo
