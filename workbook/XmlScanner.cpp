/*
 * Splits XML from a ByteSource into start tags, end tags and text, decodes entities and line ends
 * on request, and refuses badly nested input. Next() drives it: it scans at pos_ in a sliding
 * buffer, and whenever a token is incomplete, Fill() moves the unread bytes to the front, reads
 * more, and the same token is scanned again from its first byte. Names, attribute values and text
 * are views into that buffer, so a caller must use or copy them before calling Next() again. Each
 * start tag that is not self-closing is pushed on a stack that its end tag must match. Input with
 * a UTF-16 mark is routed through a converting source first, so the scanning code sees only UTF-8.
 */
#include "workbook/XmlScanner.h"

#include "workbook/Failure.h"
#include "workbook/OoxmlText.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace quenlo {

namespace {

constexpr std::size_t kReadSize = 256 * 1024;
// Bytes kept unread at the end of the buffer, so that eight bytes can be loaded at once from any place
// before the end of what was read.
constexpr std::size_t kSlack = 8;
// Workbook parts nest a dozen levels at most; the bound keeps the open-element list small.
constexpr std::size_t kMaxDepth = 1024;

// Character classes by table: the scanner asks these for every byte of markup.
struct CharClasses {
    bool space[256] = {};
    bool nameEnd[256] = {};
    bool textSpecial[256] = {};      // needs work when decoding a text
    bool attributeSpecial[256] = {}; // needs work when decoding an attribute value
    // Constexpr, so the tables are ready before any scanner runs. A tab or line end in an
    // attribute needs work because it becomes a space, while a plain space can be copied as it is;
    // in element text only '&' and CR need a closer look.
    constexpr CharClasses() {
        for (const unsigned char c : {' ', '\t', '\n', '\r'}) {
            space[c] = nameEnd[c] = true;
            attributeSpecial[c] = c != ' ';
        }
        for (const unsigned char c : {'>', '/', '='}) {
            nameEnd[c] = true;
        }
        textSpecial[static_cast<unsigned char>('&')] = textSpecial[static_cast<unsigned char>('\r')] = true;
        attributeSpecial[static_cast<unsigned char>('&')] = true;
    }
};
constexpr CharClasses kClasses;

bool IsSpace(char c) {
    return kClasses.space[static_cast<unsigned char>(c)];
}

bool IsNameEnd(char c) {
    return kClasses.nameEnd[static_cast<unsigned char>(c)];
}

// The first eight bytes of a name, zeros where it is shorter. The name lies in the scanner's buffer, which
// has room to load eight bytes at once from anywhere in it.
std::uint64_t PackedHead(const char* name, std::size_t length) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint64_t bytes = 0;
        std::memcpy(&bytes, name, sizeof bytes);
        // Masking drops the bytes after the name: for "row" the mask is 2^24 - 1 and the result
        // 0x776F72, with 'r' lowest. Eight or more bytes are taken whole, because shifting a
        // 64-bit value by 64 is undefined. The loop below gives the same packing on big-endian
        // machines, so code that unpacks a head with shifts works on both.
        return length >= 8 ? bytes : bytes & ((std::uint64_t{1} << (8 * length)) - 1);
    }
    std::uint64_t head = 0;
    for (std::size_t i = 0; i < std::min<std::size_t>(length, 8); ++i) {
        head |= std::uint64_t{static_cast<unsigned char>(name[i])} << (8 * i);
    }
    return head;
}

// Equal names; the first byte decides most comparisons, and the one-letter names of cells need no more.
bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           (a.empty() ||
            (a[0] == b[0] && (a.size() == 1 || std::memcmp(a.data() + 1, b.data() + 1, a.size() - 1) == 0)));
}

// Characters that XML 1.0 allows in a document.
bool IsXmlChar(unsigned long c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// The code point of a character reference body such as "#65" or "#x41"; 0 when malformed.
unsigned long CharacterReference(std::string_view body) {
    int base = 10;
    body.remove_prefix(1);
    if (!body.empty() && body[0] == 'x') {
        base = 16;
        body.remove_prefix(1);
    }
    // Eight hex digits give at most 0xFFFFFFFF, so the sum below cannot overflow even a 32-bit
    // unsigned long. "#x41" gives 4 * 16 + 1 = 65. A literal "#0" also yields 0, which needs no
    // separate signal because IsXmlChar refuses 0 anyway.
    if (body.empty() || body.size() > 8) {
        return 0;
    }
    unsigned long value = 0;
    for (const char c : body) {
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        }
        if (digit < 0) {
            return 0;
        }
        value = value * static_cast<unsigned long>(base) + static_cast<unsigned long>(digit);
    }
    return value;
}

// Turns UTF-16 (after its byte order mark) into UTF-8 as it is read. A lone surrogate becomes U+FFFD.
class Utf16Source : public ByteSource {
public:
    Utf16Source(std::string_view alreadyRead, ByteSource& inner, bool bigEndian)
        : raw_(alreadyRead), inner_(inner), bigEndian_(bigEndian) {}

    // Returns 0 only when no whole unit is left, which the scanner takes as the end of the part;
    // the caller must therefore offer room for at least four bytes. Four is the longest UTF-8 form
    // of a code point, so a character is never split between two calls.
    std::size_t Read(char* buffer, std::size_t capacity) override {
        std::string out;
        while (out.size() + 4 <= capacity && Have(2)) {
            std::uint32_t unit = Unit();
            if (unit >= 0xD800 && unit <= 0xDBFF && Have(2)) {
                // The second unit is only looked at until it proves to be a low surrogate;
                // otherwise it stays in place and is decoded on its own in the next round.
                const std::uint32_t low = Peek();
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    Unit();
                    // For example D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                } else {
                    unit = 0xFFFD;
                }
            } else if (unit >= 0xD800 && unit <= 0xDFFF) {
                unit = 0xFFFD;
            }
            AppendUtf8(out, unit);
        }
        std::memcpy(buffer, out.data(), out.size());
        return out.size();
    }

private:
    // Makes n undecoded bytes available at at_, or returns false at the end of the source. Decoded
    // bytes are erased before each read, so raw_ holds little more than one chunk. Peek() and
    // Unit() index without a check and rely on a preceding Have(2).
    bool Have(std::size_t n) {
        while (raw_.size() - at_ < n) {
            raw_.erase(0, at_);
            at_ = 0;
            char chunk[64 * 1024];
            const std::size_t got = inner_.Read(chunk, sizeof chunk);
            if (got == 0) {
                return false;
            }
            raw_.append(chunk, got);
        }
        return true;
    }
    std::uint32_t Peek() const {
        const auto a = static_cast<unsigned char>(raw_[at_]);
        const auto b = static_cast<unsigned char>(raw_[at_ + 1]);
        return bigEndian_ ? (a << 8 | b) : (b << 8 | a);
    }
    std::uint32_t Unit() {
        const std::uint32_t unit = Peek();
        at_ += 2;
        return unit;
    }

    std::string raw_;
    std::size_t at_ = 0;
    ByteSource& inner_;
    bool bigEndian_;
};

} // namespace

// The slack comes on top of the usable size, and a small longestToken gives a smaller first
// buffer. The 16 entries of open_ are ready slots; depth_ tells how many are in use.
XmlScanner::XmlScanner(ByteSource& source, std::string partName, std::string displayName, std::size_t longestToken)
    : source_(source), input_(&source), partName_(std::move(partName)), displayName_(std::move(displayName)),
      longestToken_(longestToken), buffer_(std::min(kReadSize, longestToken + 4096) + kSlack), open_(16) {}

std::vector<std::string> XmlScanner::OpenNames() const {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < depth_; ++i) {
        const OpenTag& tag = open_[i];
        std::string name;
        for (std::size_t at = 0; at < std::min<std::size_t>(tag.length, 8); ++at) {
            name += static_cast<char>((tag.head >> (8 * at)) & 0xFF);
        }
        if (tag.length > 8) {
            // Tails of deeper elements follow this one in openTails_, so the length must bound the
            // copy. OpenName() can take everything from tailAt on, because the innermost element's
            // tail is the last.
            name.append(openTails_, tag.tailAt, tag.length - 8);
        }
        names.push_back(std::move(name));
    }
    return names;
}

void XmlScanner::Fail(std::string_view what) const {
    ThrowDamaged(displayName_, partName_ + ": " + std::string(what));
}

// The list of open elements. Its common steps are small and inline; the rare ones (the outermost element,
// too deep a nesting, damage) are kept apart.
inline void XmlScanner::PushOpen() {
    const auto length = static_cast<std::uint32_t>(qualified_.size());
    open_[depth_++] = {PackedHead(qualified_.data(), length), length, static_cast<std::uint32_t>(openTails_.size())};
    if (length > 8) {
        KeepTail();
    }
}

void XmlScanner::KeepTail() {
    openTails_.append(qualified_.data() + 8, qualified_.size() - 8);
}

void XmlScanner::OpenOutermostOrDeep() {
    if (depth_ == 0) {
        if (rootSeen_) {
            FailNesting(Nesting::SecondRoot);
        }
        rootSeen_ = true;
    }
    // A self-closing element is never pushed, as its EndTag comes from pendingEnd_. It must still
    // pass the root check above, since it can itself be the outermost element.
    if (selfClosing_) {
        return;
    }
    // Slots double from 16 up to kMaxDepth. With 1024 elements open, one more that needs a slot is
    // refused.
    if (depth_ == open_.size()) {
        if (depth_ >= kMaxDepth) {
            FailNesting(Nesting::TooDeep);
        }
        open_.resize(std::min(open_.size() * 2, kMaxDepth));
    }
    PushOpen();
}

inline void XmlScanner::OpenElement() {
    // Unsigned: at depth 0 this wraps around, so the outermost element takes the rare path, as does a full list.
    if (depth_ - 1 >= open_.size() - 1) {
        OpenOutermostOrDeep();
    } else if (!selfClosing_) {
        PushOpen();
    }
}

// Requires an open element. Cutting the tails back to tailAt keeps openTails_ in step with the
// stack, so the next long name starts where this one did.
inline void XmlScanner::CloseElement() {
    --depth_;
    if (open_[depth_].length > 8) {
        openTails_.resize(open_[depth_].tailAt);
    }
}

// Compares the qualified name, prefix included, so <x:c> is not closed by </c>. Length and head
// settle names of up to eight bytes without touching openTails_.
inline bool XmlScanner::IsOpenName(const char* name, std::size_t length) const {
    const OpenTag& top = open_[depth_ - 1];
    return top.length == length && top.head == PackedHead(name, length) &&
           (length <= 8 || std::memcmp(openTails_.data() + top.tailAt, name + 8, length - 8) == 0);
}

// Whether the bytes at from are a complete end tag of the innermost open element; past is where it ends.
inline bool XmlScanner::ClosesOpenElement(std::size_t from, std::size_t& past) const {
    if (depth_ == 0) {
        return false;
    }
    const char* b = buffer_.data();
    const std::size_t length = open_[depth_ - 1].length;
    std::size_t p = from + 2 + length;
    if (p >= end_ || b[from + 1] != '/' || !IsOpenName(b + from + 2, length)) {
        return false;
    }
    while (p < end_ && IsSpace(b[p])) {
        ++p;
    }
    if (p == end_ || b[p] != '>') {
        return false;
    }
    past = p + 1;
    return true;
}

// Returns false once the source gives no more bytes. Moving the unread bytes, or growing the
// buffer, invalidates every view into it, and offsets into the buffer change too, which is why
// scanning restarts from pos_ afterwards.
bool XmlScanner::Fill() {
    // Keep the unfinished token at the front, then read after it.
    if (pos_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
        // Raising consumed_ by what pos_ loses keeps consumed_ + pos_ the same, so a token's
        // source offset survives the move.
        consumed_ += pos_;
        end_ -= pos_;
        pos_ = 0;
    }
    // Room for at least a few characters, so that no source has to return less than one.
    std::size_t capacity = buffer_.size() - kSlack;
    if (capacity - end_ < 4096) {
        if (capacity >= longestToken_) {
            Fail("it holds a tag or text longer than " + std::to_string(longestToken_ >> 20) + " MB");
        }
        capacity = std::min(capacity * 2, longestToken_ + kReadSize);
        buffer_.Grow(capacity + kSlack, end_);
    }
    const std::size_t got = input_->Read(buffer_.data() + end_, capacity - end_);
    if (got == 0) {
        eof_ = true;
        return false;
    }
    end_ += got;
    std::memset(buffer_.data() + end_, 0, kSlack); // what a load of eight bytes past the end may see
    return true;
}

// Expects the first three bytes in the buffer, or all there are. A UTF-8 mark is stepped over by
// moving pos_, so token offsets still count its three bytes.
void XmlScanner::CheckEncodingMark() {
    const auto* b = reinterpret_cast<const unsigned char*>(buffer_.data());
    if (end_ >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        pos_ = 3;
    } else if (end_ >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
        const std::string_view rest(buffer_.data() + 2, end_ - 2);
        // The bytes already read are copied into the transcoder, so the buffer can be emptied and
        // refilled through input_. Without passing them on, the start of the part would be lost.
        transcoder_ = std::make_unique<Utf16Source>(rest, source_, b[0] == 0xFE);
        input_ = transcoder_.get();
        pos_ = end_ = 0;
        Fill();
    }
}

XmlScanner::Token XmlScanner::Next() {
    // The EndTag of a self-closing tag needs no scanning: name_ still holds the element's name,
    // and there is no entry in open_ to remove.
    if (pendingEnd_) {
        pendingEnd_ = false;
        selfClosing_ = false;
        return Token::EndTag;
    }
    if (!started_) {
        started_ = true;
        // A source may return fewer bytes than asked for, so one read need not bring the whole
        // mark.
        while (end_ < 3 && Fill()) {
        }
        CheckEncodingMark();
    }
    for (;;) {
        if (pos_ == end_ && (eof_ || !Fill())) {
            if (depth_ != 0) {
                FailNesting(Nesting::EndsOpen);
            }
            return Token::End;
        }
        Token token = Token::End;
        tokenStart_ = consumed_ + pos_;
        const Scan scan = ScanAt(pos_, token);
        if (scan == Scan::Token) {
            return token;
        }
        // At the end of the part a text may end, a tag may not.
        if (scan == Scan::NeedMore && !Fill() && buffer_[pos_] == '<') {
            Fail("it is cut short in the middle of a tag");
        }
    }
}

XmlScanner::Scan XmlScanner::ScanAt(std::size_t begin, Token& token) {
    cdata_ = false;
    return buffer_[begin] == '<' ? ScanMarkup(begin, token) : ScanText(begin, token);
}

// Gives the whole run up to the next '<', including bare white space between elements. A run that
// reaches the end of the buffer is held back until a '<' or the end of the part is seen, so
// neither a CR LF pair nor an entity is cut in two.
XmlScanner::Scan XmlScanner::ScanText(std::size_t begin, Token& token) {
    const char* base = buffer_.data();
    const void* lt = std::memchr(base + begin, '<', end_ - begin);
    std::size_t stop = end_;
    if (lt != nullptr) {
        stop = static_cast<std::size_t>(static_cast<const char*>(lt) - base);
    } else if (!eof_) {
        return Scan::NeedMore;
    }
    text_ = std::string_view(base + begin, stop - begin);
    pos_ = stop;
    token = Token::Text;
    return Scan::Token;
}

// The search starts after the opening marker, so "<!-->" does not count as a closed comment. pos_
// moves only when the terminator is found; until then the whole comment or instruction stays in
// the buffer and falls under the limit on token length.
XmlScanner::Scan XmlScanner::SkipPast(std::size_t from, std::string_view terminator) {
    const std::string_view rest(buffer_.data() + from, end_ - from);
    const std::size_t at = rest.find(terminator);
    if (at == std::string_view::npos) {
        return Scan::NeedMore;
    }
    pos_ = from + at + terminator.size();
    return Scan::Skipped;
}

XmlScanner::Scan XmlScanner::ScanMarkup(std::size_t begin, Token& token) {
    const std::string_view rest(buffer_.data() + begin, end_ - begin);
    if (rest.size() < 2) {
        return Scan::NeedMore;
    }
    if (rest[1] == '/') {
        return ScanEndTag(begin, token);
    }
    if (rest[1] == '?') {
        return SkipPast(begin + 2, "?>");
    }
    if (rest[1] != '!') {
        return ScanStartTag(begin, token);
    }
    static constexpr std::string_view kComment = "<!--";
    static constexpr std::string_view kCData = "<![CDATA[";
    if (rest.size() < kCData.size() && !eof_) {
        return Scan::NeedMore;
    }
    if (rest.substr(0, kComment.size()) == kComment) {
        return SkipPast(begin + kComment.size(), "-->");
    }
    if (rest.substr(0, kCData.size()) != kCData) {
        Fail("it declares a document type, which is refused");
    }
    const std::size_t close = rest.find("]]>", kCData.size());
    if (close == std::string_view::npos) {
        return Scan::NeedMore;
    }
    // For "<![CDATA[a<b]]>" close is 12, so the text is the three bytes from 9 and pos_ moves on
    // by 15. A section is a token of its own, so one element's text can arrive as several Text
    // tokens.
    text_ = rest.substr(kCData.size(), close - kCData.size());
    cdata_ = true;
    pos_ = begin + close + 3;
    token = Token::Text;
    return Scan::Token;
}

void XmlScanner::SetName(std::size_t begin, std::size_t end) {
    std::string_view qualified(buffer_.data() + begin, end - begin);
    if (qualified.empty()) {
        Fail("it holds a tag without a name");
    }
    qualified_ = qualified;
    std::size_t local = qualified.size(); // where the local name begins, after the last colon
    while (local > 0 && qualified[local - 1] != ':') {
        --local;
    }
    name_ = std::string_view(qualified.data() + local, qualified.size() - local);
}

// pos_, pendingEnd_ and the open-element stack change only once the closing '>' has been seen. An
// attempt that ends in NeedMore can thus be repeated from begin, and the name and attributes are
// simply collected anew.
XmlScanner::Scan XmlScanner::ScanStartTag(std::size_t begin, Token& token) {
    const char* b = buffer_.data();
    std::size_t p = begin + 1;
    while (p < end_ && !IsNameEnd(b[p])) {
        ++p;
    }
    if (p == end_) {
        return Scan::NeedMore;
    }
    SetName(begin + 1, p);
    attributes_.clear();
    for (;;) {
        while (p < end_ && IsSpace(b[p])) {
            ++p;
        }
        if (p == end_) {
            return Scan::NeedMore;
        }
        if (b[p] == '>' || b[p] == '/') {
            break;
        }
        const std::size_t nameBegin = p;
        while (p < end_ && !IsNameEnd(b[p])) {
            ++p;
        }
        const std::size_t nameEnd = p;
        while (p < end_ && IsSpace(b[p])) {
            ++p;
        }
        if (p + 1 >= end_) {
            return Scan::NeedMore;
        }
        if (b[p] != '=' || nameEnd == nameBegin) {
            Fail("it holds a malformed attribute");
        }
        ++p;
        while (p < end_ && IsSpace(b[p])) {
            ++p;
        }
        if (p == end_) {
            return Scan::NeedMore;
        }
        const char quote = b[p];
        if (quote != '"' && quote != '\'') {
            Fail("it holds an attribute value without quotes");
        }
        // Searching for the same quote character lets a value contain '>', '/' or the other kind
        // of quote without ending the tag.
        const void* close = std::memchr(b + p + 1, quote, end_ - p - 1);
        if (close == nullptr) {
            return Scan::NeedMore;
        }
        const auto valueEnd = static_cast<std::size_t>(static_cast<const char*>(close) - b);
        std::string_view name(b + nameBegin, nameEnd - nameBegin);
        const std::size_t colon = name.rfind(':');
        const bool prefixed = colon != std::string_view::npos;
        // Marks both xmlns="..." and xmlns:r="...". The second has the local name "r" and would
        // otherwise answer a lookup for the attribute r.
        const bool declaration = name == "xmlns" || (prefixed && name.substr(0, colon) == "xmlns");
        if (prefixed) {
            name.remove_prefix(colon + 1);
        }
        attributes_.push_back({name, std::string_view(b + p + 1, valueEnd - p - 1), prefixed, declaration});
        p = valueEnd + 1;
    }
    selfClosing_ = b[p] == '/';
    if (selfClosing_) {
        if (p + 1 >= end_) {
            return Scan::NeedMore;
        }
        if (b[p + 1] != '>') {
            Fail("it holds a malformed tag");
        }
        ++p;
    }
    pos_ = p + 1;
    pendingEnd_ = selfClosing_;
    OpenElement();
    token = Token::StartTag;
    return Scan::Token;
}

XmlScanner::Scan XmlScanner::ScanEndTag(std::size_t begin, Token& token) {
    const char* b = buffer_.data();
    std::size_t p = begin + 2;
    while (p < end_ && !IsNameEnd(b[p])) {
        ++p;
    }
    const std::size_t nameEnd = p;
    while (p < end_ && IsSpace(b[p])) {
        ++p;
    }
    if (p == end_) {
        return Scan::NeedMore;
    }
    if (b[p] != '>') {
        Fail("it holds a malformed end tag");
    }
    SetName(begin + 2, nameEnd);
    if (depth_ == 0 || !IsOpenName(qualified_.data(), qualified_.size())) {
        FailNesting(Nesting::WrongEndTag);
    }
    CloseElement();
    selfClosing_ = false;
    pos_ = p + 1;
    token = Token::EndTag;
    return Scan::Token;
}

std::string XmlScanner::OpenName() const {
    const OpenTag& top = open_[depth_ - 1];
    std::string name;
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(top.length, 8); ++i) {
        name += static_cast<char>((top.head >> (8 * i)) & 0xFF);
    }
    return top.length > 8 ? name + openTails_.substr(top.tailAt) : name;
}

// Kept apart from the scanning paths, so that they stay small: what went wrong at the current tag.
void XmlScanner::FailNesting(Nesting fault) const {
    const std::string tag(qualified_);
    switch (fault) {
    case Nesting::EndsOpen:
        Fail("it ends before its element <" + OpenName() + "> is closed");
    case Nesting::SecondRoot:
        Fail("it holds a second root element <" + tag + ">");
    case Nesting::TooDeep:
        Fail("it nests elements more than " + std::to_string(kMaxDepth) + " deep");
    case Nesting::WrongEndTag:
        break;
    }
    // Only WrongEndTag arrives here. The depth must be tested first, because OpenName() reads the
    // entry at depth_ - 1.
    if (depth_ == 0) {
        Fail("it closes an element </" + tag + "> that is not open");
    }
    Fail("its element <" + OpenName() + "> is closed by </" + tag + ">");
}

void XmlScanner::ReadElementText(std::string& out) {
    if (pendingEnd_) {
        Next(); // <x/>: no text
        return;
    }
    // The usual case, "text</x>" already in the buffer, in one step.
    const char* b = buffer_.data();
    const void* lt = std::memchr(b + pos_, '<', end_ - pos_);
    std::size_t past = 0;
    // Holds only when the first '<' after the text begins this element's complete end tag; a
    // child, a comment, CDATA or a tag cut off by the buffer's end leaves pos_ untouched for the
    // loop below. In this one step Name() and TokenOffset() stay those of the start tag, whereas
    // the loop leaves them at the end tag.
    if (lt != nullptr && ClosesOpenElement(static_cast<std::size_t>(static_cast<const char*>(lt) - b), past)) {
        const auto at = static_cast<std::size_t>(static_cast<const char*>(lt) - b);
        AppendDecodedImpl(out, std::string_view(b + pos_, at - pos_), false);
        pos_ = past;
        CloseElement();
        return;
    }
    // Counts from this element as 1. A self-closing child gives both a StartTag and an EndTag, so
    // it balances like any other, and text is taken only at level 1.
    int depth = 1;
    while (depth > 0) {
        switch (Next()) {
        case Token::StartTag:
            ++depth;
            break;
        case Token::EndTag:
            --depth;
            break;
        case Token::Text:
            if (depth == 1) {
                AppendText(out);
            }
            break;
        case Token::End:
            Fail("it is cut short");
        }
    }
}

// The first match wins. Without prefixed, a prefixed attribute matches as well; with it, a plain
// id is passed over in favour of r:id. rawValue is left unchanged when nothing matches.
bool XmlScanner::FindAttribute(std::string_view localName, std::string_view& rawValue, bool prefixed) const {
    for (const RawAttribute& attribute : attributes_) {
        if (SameName(attribute.localName, localName) && !attribute.namespaceDeclaration &&
            (attribute.prefixed || !prefixed)) {
            rawValue = attribute.value;
            return true;
        }
    }
    return false;
}

std::string XmlScanner::Attribute(std::string_view localName, bool prefixed) const {
    std::string_view raw;
    std::string value;
    if (FindAttribute(localName, raw, prefixed)) {
        AppendDecodedImpl(value, raw, true);
    }
    return value;
}

void XmlScanner::AppendText(std::string& out) const {
    if (!cdata_) {
        AppendDecodedImpl(out, text_, false);
        return;
    }
    // CDATA: no references, only line ends are normalised.
    for (std::size_t i = 0; i < text_.size(); ++i) {
        if (text_[i] != '\r') {
            out += text_[i];
            continue;
        }
        out += '\n';
        if (i + 1 < text_.size() && text_[i + 1] == '\n') {
            ++i;
        }
    }
}

// Applies the rules for text even to an attribute value: a tab or line feed stays as it is, where
// Attribute() would turn it into a space.
void XmlScanner::AppendDecoded(std::string& out, std::string_view raw) const {
    AppendDecodedImpl(out, raw, false);
}

void XmlScanner::AppendDecodedImpl(std::string& out, std::string_view raw, bool attribute) const {
    std::size_t i = 0;
    while (i < raw.size()) {
        const bool* special = attribute ? kClasses.attributeSpecial : kClasses.textSpecial;
        std::size_t plain = i;
        while (plain < raw.size() && !special[static_cast<unsigned char>(raw[plain])]) {
            ++plain;
        }
        out.append(raw.data() + i, plain - i);
        i = plain;
        if (i == raw.size()) {
            break;
        }
        const char c = raw[i];
        if (c != '&') {
            // A line end is one LF in XML's view (CR LF and a lone CR alike); attributes make it a space.
            out += attribute ? ' ' : '\n';
            i += (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') ? 2 : 1;
            continue;
        }
        const std::size_t semicolon = raw.find(';', i);
        // The longest form CharacterReference() accepts, "&#x" with eight digits, has its
        // semicolon 11 places after the '&'. The bound keeps a stray '&' from pairing with a
        // distant semicolon.
        if (semicolon == std::string_view::npos || semicolon - i > 12) {
            Fail("it holds a bare '&'");
        }
        const std::string_view entity = raw.substr(i + 1, semicolon - i - 1);
        // Going on behind the semicolon means that decoded output is never decoded again:
        // "&amp;lt;" becomes "&lt;", and "&#13;" yields a CR that is not turned into a line feed.
        i = semicolon + 1;
        if (entity == "lt") {
            out += '<';
        } else if (entity == "gt") {
            out += '>';
        } else if (entity == "amp") {
            out += '&';
        } else if (entity == "quot") {
            out += '"';
        } else if (entity == "apos") {
            out += '\'';
        } else if (!entity.empty() && entity[0] == '#') {
            const unsigned long code = CharacterReference(entity);
            if (!IsXmlChar(code)) {
                Fail("it holds a character reference to no valid character");
            }
            AppendUtf8(out, code);
        } else {
            Fail("it refers to an undeclared entity &" + std::string(entity) + ";");
        }
    }
}

} // namespace quenlo
