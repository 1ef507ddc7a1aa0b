#pragma once
// A small streaming XML tokenizer for the parts of a workbook package: start tags with their attributes,
// end tags and text, read piece by piece from a ByteSource so that memory stays bounded whatever the part's
// size. It knows only what a workbook needs: the five predefined entities and character references.
// A document type declaration is refused, so no entity can ever be declared or expanded. Names are matched
// by their local part, so prefixed elements (x:c) and strict-namespace parts read alike. Parts in UTF-16
// (with a byte order mark, as some writers store them) are turned into UTF-8 as they are read.
// Elements must nest: an end tag that closes another element than the one open, a second root element, or a
// part that ends with an element open is refused, so a broken part is never read as if it were sound.

#include "workbook/ByteSource.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quenlo {

class XmlScanner {
public:
    enum class Token { StartTag, EndTag, Text, End };

    // partName and displayName name the part and the workbook in error messages.
    XmlScanner(ByteSource& source, std::string partName, std::string displayName, std::size_t longestToken);

    // The next token. A self-closing tag gives a StartTag (SelfClosing() true) and then its EndTag.
    Token Next();

    // Of the current StartTag or EndTag: the local name (after any prefix).
    std::string_view Name() const { return name_; }
    bool SelfClosing() const { return selfClosing_; }
    // Finds the raw value of the current StartTag's attribute of this local name. With prefixed set, only an attribute
    // with a namespace prefix matches (as r:id does).
    bool FindAttribute(std::string_view localName, std::string_view& rawValue, bool prefixed = false) const;
    // The decoded value of an attribute, or the empty text.
    std::string Attribute(std::string_view localName, bool prefixed = false) const;

    // Right after a StartTag: appends the element's own text, decoded, and consumes through its EndTag
    // (child elements are skipped).
    void ReadElementText(std::string& out);

    // The current Text token, raw; AppendText adds it decoded (entities, character references, line ends).
    std::string_view RawText() const { return text_; }
    void AppendText(std::string& out) const;
    // Decodes an attribute value or a raw text the way AppendText does.
    void AppendDecoded(std::string& out, std::string_view raw) const;

    // Where the current token starts, in bytes of the source; meaningful only when not Transcoded().
    std::uint64_t TokenOffset() const { return tokenStart_; }
    bool Transcoded() const { return transcoder_ != nullptr; }
    // The qualified names of the elements open around the current token, outermost first.
    std::vector<std::string> OpenNames() const;
    // Reports damage at the current place of this part.
    [[noreturn]] void Fail(std::string_view what) const;

private:
    struct RawAttribute {
        std::string_view localName, value;
        bool prefixed; // has a namespace prefix
        bool namespaceDeclaration;
    };
    // What scanning at one place gave: a token, nothing (a comment or processing instruction was
    // skipped), or the need for more bytes before the token is complete.
    enum class Scan { Token, Skipped, NeedMore };

    bool Fill();
    Scan ScanAt(std::size_t begin, Token& token);
    Scan ScanText(std::size_t begin, Token& token);
    Scan ScanMarkup(std::size_t begin, Token& token);
    Scan ScanStartTag(std::size_t begin, Token& token);
    Scan ScanEndTag(std::size_t begin, Token& token);
    Scan SkipPast(std::size_t from, std::string_view terminator);
    void SetName(std::size_t begin, std::size_t end);
    void OpenElement();
    void PushOpen();
    void KeepTail();
    void OpenOutermostOrDeep();
    void CloseElement();
    bool IsOpenName(const char* name, std::size_t length) const;
    std::string OpenName() const;
    bool ClosesOpenElement(std::size_t from, std::size_t& past) const;
    enum class Nesting { EndsOpen, SecondRoot, TooDeep, WrongEndTag };
    [[noreturn]] void FailNesting(Nesting fault) const;
    void CheckEncodingMark();
    void AppendDecodedImpl(std::string& out, std::string_view raw, bool attribute) const;

    ByteSource& source_;
    ByteSource* input_; // source_, or the UTF-16 transcoder over it
    std::unique_ptr<ByteSource> transcoder_;
    std::string partName_;
    std::string displayName_;
    std::size_t longestToken_;

    // The bytes read and not yet consumed. Left unzeroed: a part's first read is often far smaller.
    class Buffer {
    public:
        explicit Buffer(std::size_t size) : bytes_(std::make_unique_for_overwrite<char[]>(size)), size_(size) {}
        char* data() { return bytes_.get(); }
        const char* data() const { return bytes_.get(); }
        std::size_t size() const { return size_; }
        char operator[](std::size_t at) const { return bytes_[at]; }
        // A larger buffer that starts with the first kept bytes of this one.
        void Grow(std::size_t size, std::size_t kept) {
            auto bytes = std::make_unique_for_overwrite<char[]>(size);
            std::copy(bytes_.get(), bytes_.get() + kept, bytes.get());
            bytes_ = std::move(bytes);
            size_ = size;
        }

    private:
        std::unique_ptr<char[]> bytes_;
        std::size_t size_;
    };
    Buffer buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    std::uint64_t consumed_ = 0;   // source bytes before the buffer's first
    std::uint64_t tokenStart_ = 0; // source offset of the current token
    bool eof_ = false;
    bool started_ = false;
    bool pendingEnd_ = false; // a self-closing tag's EndTag comes next
    bool cdata_ = false;

    std::string_view qualified_; // name_ with its prefix
    std::string_view name_;
    std::string_view text_;
    bool selfClosing_ = false;
    std::vector<RawAttribute> attributes_;

    // An open element by its qualified name: the first eight bytes packed into head (exact for the short
    // names that make up nearly every tag), the rest, if any, in openTails_ from tailAt.
    struct OpenTag {
        std::uint64_t head;
        std::uint32_t length;
        std::uint32_t tailAt;
    };
    std::vector<OpenTag> open_; // outermost first; grows as deep as the nesting goes
    std::size_t depth_ = 0;     // how many are open
    std::string openTails_;
    bool rootSeen_ = false;
};

} // namespace quenlo
