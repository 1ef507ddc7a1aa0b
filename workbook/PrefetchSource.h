#pragma once
// Inflates a part on a helper thread while the caller scans what has arrived, so a large part costs about
// the longer of the two, not their sum. Memory: a few fixed-size pieces in flight. A failure on the helper
// thread is rethrown to the reader; destroying the source stops and joins the helper.

#include "workbook/ByteSource.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quenlo {

class PrefetchSource : public ByteSource {
public:
    explicit PrefetchSource(std::unique_ptr<ByteSource> inner, std::size_t pieceSize = 1u << 20,
                            std::size_t piecesInFlight = 4);
    ~PrefetchSource() override;
    PrefetchSource(const PrefetchSource&) = delete;
    PrefetchSource& operator=(const PrefetchSource&) = delete;

    std::size_t Read(char* buffer, std::size_t capacity) override;

private:
    void Produce();

    std::unique_ptr<ByteSource> inner_;
    std::size_t pieceSize_;
    std::size_t piecesInFlight_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<char>> ready_;  // filled pieces, oldest first
    std::vector<std::vector<char>> spare_; // emptied pieces for reuse
    std::exception_ptr failure_;
    bool finished_ = false;
    bool stopping_ = false;

    std::vector<char> current_; // the piece being handed out
    std::size_t offset_ = 0;
    std::thread worker_;
};

} // namespace quenlo
