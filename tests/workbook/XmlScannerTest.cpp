// The streaming XML scanner and the text decoding under it: the same tokens however the bytes arrive,
// the few references a workbook uses, and a refusal (never expansion) of everything else.

#include "workbook/XmlScanner.h"

#include "workbook/OoxmlText.h"
#include "workbook/PrefetchSource.h"
#include "workbook/WorkbookError.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quenlo {
namespace {

// A transcript of every token: S(name a=value)/, E(name), T(text).
std::string Transcript(std::string_view xml, std::size_t pieceSize, std::size_t longest = 1u << 20) {
    MemorySource source(xml, pieceSize);
    XmlScanner scanner(source, "part.xml", "book.xlsx", longest);
    std::string out;
    // Malformed input leaves this loop by an exception, so a partial transcript is never returned.
    for (auto token = scanner.Next(); token != XmlScanner::Token::End; token = scanner.Next()) {
        if (token == XmlScanner::Token::StartTag) {
            out += "S(" + std::string(scanner.Name());
            // Only these three attributes are written, so a row with r and spans appears as S(row
            // r=2). FindAttribute tells a missing attribute, which leaves no trace, from an empty
            // one, which would appear as "r=".
            for (const char* attribute : {"r", "t", "id"}) {
                std::string_view raw;
                if (scanner.FindAttribute(attribute, raw)) {
                    out += " " + std::string(attribute) + "=" + scanner.Attribute(attribute);
                }
            }
            // A self-closing tag is still followed by an EndTag token, so <empty/> gives
            // S(empty)/E(empty).
            out += scanner.SelfClosing() ? ")/" : ")";
        } else if (token == XmlScanner::Token::EndTag) {
            out += "E(" + std::string(scanner.Name()) + ")";
        } else {
            std::string text;
            scanner.AppendText(text);
            out += "T(" + text + ")";
        }
    }
    return out;
}

std::string Repeated(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

TEST(XmlScanner, TokensDoNotDependOnHowTheBytesArrive) {
    // The byte order mark, the declaration and the comment give no token, while the line ends
    // around the root do. Prefixes are dropped from names, and &amp; inside CDATA stays as
    // written.
    const std::string xml = "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<x:row r='2' spans=\"1:2\"><!-- skip <c> -->"
                            "<x:c r=\"A2\" t=\"s\"><x:v>17</x:v></x:c><c t = \"str\" ><v>a&lt;b&#x263A;&#65;</v></c>"
                            "<is><t><![CDATA[<raw>&amp;]]></t></is><empty/></x:row>\n";
    const std::string expected = "T(\n)S(row r=2)S(c r=A2 t=s)S(v)T(17)E(v)E(c)S(c t=str)S(v)T(a<b\u263A"
                                 "A)E(v)E(c)S(is)S(t)T(<raw>&amp;)E(t)E(is)S(empty)/E(empty)E(row)T(\n)";
    // The smallest pieces cut through the byte order mark, tags and references; the largest holds
    // the whole input.
    for (const std::size_t piece : {1, 2, 3, 7, 64, 1 << 20}) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(Transcript(xml, piece), expected);
    }
}

TEST(XmlScanner, LineEndsAndAttributeWhitespaceAreNormalised) {
    // In pieces of two bytes the lone \r after b ends a piece, so whether a \n follows is known
    // only from the next one.
    EXPECT_EQ(Transcript("<t>a\r\nb\rc\nd</t>", 2), "S(t)T(a\nb\nc\nd)E(t)");
    // Line ends written as character references are not normalised, so \r\n survives here.
    EXPECT_EQ(Transcript("<t>&#13;&#10;</t>", 5), "S(t)T(\r\n)E(t)");
    EXPECT_EQ(Transcript("<c r=\"a\tb\nc\"/>", 3), "S(c r=a b c)/E(c)");
}

TEST(XmlScanner, PrefixedAttributesAndNamespaceDeclarations) {
    MemorySource source("<sheet xmlns:r=\"urn:x\" id=\"plain\" rel:id=\"rId7\"/>");
    XmlScanner scanner(source, "workbook.xml", "book.xlsx", 1024);
    ASSERT_EQ(scanner.Next(), XmlScanner::Token::StartTag);
    EXPECT_EQ(scanner.Attribute("id"), "plain");
    // Both attributes have the local name id; the flag asks for the one with a prefix.
    EXPECT_EQ(scanner.Attribute("id", true), "rId7");
    EXPECT_EQ(scanner.Attribute("r"), ""); // xmlns:r declares a prefix, it is no attribute r
}

TEST(XmlScanner, UnsafeOrMalformedInputIsRefused) {
    // The last input is well formed and far below the token limit, so its 2000 nested levels alone
    // must cause the refusal. <x><y/> is wrong only in that the input ends with x still open.
    const std::vector<std::string> inputs = {"<!DOCTYPE x [<!ENTITY a \"b\">]><x>&a;</x>", // no entity is ever declared
                                             "<x>&unknown;</x>", "<x>&#0;</x>", "<x>&#xD800;</x>", "<x>a & b</x>",
                                             "<x a></x>", "<x a=b></x>", "<x a=\"1\"", "<x><y", "<x/ >", "<>",
                                             // elements that do not nest
                                             "<x><y></x></y>", "<x:a></y:a>", "<x>text</x></x>", "</x>", "<x><y/>",
                                             "<x></x><y/>", "<x/>\n<y></y>",
                                             Repeated("<x>", 2000) + Repeated("</x>", 2000)};
    for (const std::string& xml : inputs) {
        SCOPED_TRACE(xml);
        try {
            Transcript(xml, 3);
            // This records the failure without throwing, so the remaining inputs are still tried.
            ADD_FAILURE() << "accepted";
        } catch (const WorkbookError& error) {
            EXPECT_EQ(error.reason(), WorkbookError::Reason::Damaged);
            EXPECT_NE(std::string(error.what()).find("book.xlsx"), std::string::npos);
            EXPECT_NE(std::string(error.what()).find("part.xml"), std::string::npos);
        }
    }
}

// The text of <v> inside <c>, then what follows, as Transcript writes it.
std::string ValueThenRest(std::string_view xml, std::size_t pieceSize) {
    MemorySource source(xml, pieceSize);
    XmlScanner scanner(source, "part.xml", "book.xlsx", 1024);
    scanner.Next();
    // The first Next took the outer start tag; this runs on to the inner one, so each input needs
    // a nested element.
    while (scanner.Next() != XmlScanner::Token::StartTag) {
    }
    std::string out;
    // This also consumes the element's own end tag, so the first token after it belongs to the
    // parent: <c><v>1</v ></c> gives 1E(c).
    scanner.ReadElementText(out);
    for (auto token = scanner.Next(); token != XmlScanner::Token::End; token = scanner.Next()) {
        out += token == XmlScanner::Token::EndTag ? "E(" + std::string(scanner.Name()) + ")" : "?";
    }
    return out;
}

TEST(XmlScanner, AnElementsTextEndsOnlyAtItsOwnEndTag) {
    for (const std::size_t piece : {1, 4, 1 << 20}) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(ValueThenRest("<c><v>1</v ></c>", piece), "1E(c)");
        EXPECT_EQ(ValueThenRest("<x:c><x:v>a<b/>c</x:v></x:c>", piece), "acE(c)");
        // In turn: end tags that cross, a longer name that begins with v, a prefix missing from
        // the end tag, and input that stops before the closing bracket.
        for (const char* broken : {"<c><v>1</c></v>", "<c><v>1</vv></c>", "<c><x:v>1</v></c>", "<c><v>1</v"}) {
            SCOPED_TRACE(broken);
            EXPECT_THROW(ValueThenRest(broken, piece), WorkbookError);
        }
    }
}

TEST(XmlScanner, ATokenLongerThanTheLimitIsRefusedNotBuffered) {
    const std::string xml = "<t>" + std::string(300000, 'x') + "</t>";
    // The 11 characters beside the text are S(t)T( before it and )E(t) after it.
    EXPECT_EQ(Transcript(xml, 4096, 1u << 20).size(), 300000u + 11);
    EXPECT_THROW(Transcript(xml, 4096, 100000), WorkbookError);
}

TEST(XmlScanner, Utf16PartsAreReadAsUtf8) {
    const std::u16string text = u"<t>Zo\u00eb \U0001F600</t>";
    for (const bool bigEndian : {false, true}) {
        // The text has no XML declaration, so only this mark tells the byte order.
        std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (const char16_t unit : text) {
            const char high = static_cast<char>(unit >> 8);
            const char low = static_cast<char>(unit & 0xFF);
            bytes += bigEndian ? std::string{high, low} : std::string{low, high};
        }
        // Pieces of three bytes split code units: the first holds the mark and half of the opening
        // bracket. The last character is a surrogate pair, which has to be joined across pieces as
        // well.
        EXPECT_EQ(Transcript(bytes, 3), "S(t)T(Zo\u00eb \U0001F600)E(t)");
    }
}

TEST(XmlScanner, PrefetchingHandsOverEveryByteAndTheHelpersFailure) {
    std::string xml = "<r>";
    for (int i = 0; i < 50000; ++i) {
        xml += "<c><v>" + std::to_string(i) + "</v></c>";
    }
    xml += "</r>";
    MemorySource plain(xml, 1000);
    // Source pieces of 777 bytes and reads of up to 5000 do not line up, so a byte lost or
    // repeated at a boundary would show in the comparison.
    auto prefetched = std::make_unique<PrefetchSource>(std::make_unique<MemorySource>(xml, 777), 4096, 3);
    std::string copy(xml.size() + 10, '\0');
    std::size_t at = 0;
    // A read may return fewer bytes than asked for; only zero means the end.
    while (const std::size_t got = prefetched->Read(copy.data() + at, 5000)) {
        at += got;
    }
    EXPECT_EQ(copy.substr(0, at), xml);

    struct Failing : ByteSource {
        std::size_t Read(char*, std::size_t) override { throw WorkbookError(WorkbookError::Reason::Damaged, "x"); }
    };
    // Construction stands outside the EXPECT_THROW, so the source's error has to surface from
    // Read.
    PrefetchSource failing(std::make_unique<Failing>());
    char byte;
    EXPECT_THROW(failing.Read(&byte, 1), WorkbookError);
}

TEST(OoxmlText, EscapesDecode) {
    // Decoding is a single pass: _x005F_ becomes an underscore, and the x0041_ after it is not
    // looked at again as an escape. For the pair, 0x10000 + (0x3D << 10) + 0x200 is 0x1F600.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"_x0041_", "A"},
        {"a_x000D_b", "a\rb"},
        {"_x005F_x0041_", "_x0041_"},     // an escaped escape stays text
        {"_xD83D__xDE00_", "\U0001F600"}, // a surrogate pair joins
        {"_xD83D_x", "\uFFFD"
                     "x"},      // a lone surrogate
        {"_x004_", "_x004_"},   // too short
        {"_X0041_", "_X0041_"}, // capital X is no escape
        {"_x00G1_", "_x00G1_"},
        {"plain", "plain"},
    };
    for (const auto& [in, out] : cases) {
        // The decoder works in place, so it gets a copy and the input stays whole for the failure
        // message.
        std::string text = in;
        DecodeOoxmlEscapes(text);
        EXPECT_EQ(text, out) << in;
    }
}

TEST(OoxmlText, Utf8Validity) {
    // The last is U+FFFD itself, which is valid although decoders also use it as a replacement.
    for (const char* good : {"", "ascii", "Zo\u00eb", "\u65e5\u672c", "\U0001F600", "\xEF\xBF\xBD"}) {
        EXPECT_TRUE(IsValidUtf8(good)) << good;
    }
    // In turn: a byte UTF-8 never uses, two overlong forms of the slash, the surrogate U+D800,
    // 0x110000 just above the last code point, a sequence cut short, a continuation byte without a
    // lead, and a lead byte alone.
    for (const char* bad :
         {"\xFF", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE6\x97", "a\x80", "\xC3"}) {
        EXPECT_FALSE(IsValidUtf8(bad)) << bad;
    }
}

} // namespace
} // namespace quenlo
