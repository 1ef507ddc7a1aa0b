#pragma once
// Where the XML scanner gets its bytes from: an inflating zip part, or a string in tests.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace quenlo {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Fills up to capacity bytes; 0 at the end. Throws WorkbookError when the bytes cannot be had.
    virtual std::size_t Read(char* buffer, std::size_t capacity) = 0;
};

// Bytes already in memory, handed out at most pieceSize at a time (small pieces test the scanner's seams).
class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::string_view bytes, std::size_t pieceSize = static_cast<std::size_t>(-1))
        : bytes_(bytes), pieceSize_(pieceSize) {}

    std::size_t Read(char* buffer, std::size_t capacity) override {
        const std::size_t n = std::min({capacity, pieceSize_, bytes_.size()});
        if (n == 0) {
            return 0;
        }
        std::memcpy(buffer, bytes_.data(), n);
        bytes_.remove_prefix(n);
        return n;
    }

private:
    std::string_view bytes_;
    std::size_t pieceSize_;
};

} // namespace quenlo
