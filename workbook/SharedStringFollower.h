#pragma once
// Reads the shared strings on a thread of its own while a record query scans the sheet, never past the
// strings that the rows scanned so far refer to. Writers number new strings as they first appear, so the
// strings that the found row brings are still ahead of the reader, which keeps them as it passes them;
// only those it had already passed must be read again. So the row's texts cost no second pass over the
// table once the sheet is done. Any numbering gives the same texts; it only decides how much is read twice.
// Destroying the follower stops and joins its thread.

#include "workbook/ByteSource.h"
#include "workbook/WorkbookPackage.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quenlo {

class SharedStringFollower {
public:
    // Starts reading the package's shared strings (which it must have).
    explicit SharedStringFollower(const WorkbookPackage& package);
    ~SharedStringFollower();
    SharedStringFollower(const SharedStringFollower&) = delete;
    SharedStringFollower& operator=(const SharedStringFollower&) = delete;

    // Strings below count may be passed. Cheap enough to call for every row.
    void Allow(std::uint32_t count);

    // Keeps the wanted strings (ascending) as the reader passes them, and stops after the last. Once.
    void Want(std::vector<std::uint32_t> wanted);

    struct Result {
        std::map<std::uint32_t, std::string> kept; // the wanted strings the reader kept
        std::vector<std::uint32_t> missed;         // the wanted strings it did not keep, to be read again
        std::uint32_t passed = 0;                  // strings it read, all of them sound
    };
    // Waits for the reader to stop. Rethrows a failure it met at or before the last wanted string.
    Result Take();

private:
    void Run();
    void Read();
    // Waits until the reader may read string index; false when it is to stop instead.
    bool WaitForItem(std::uint32_t index, bool& wanted);

    std::unique_ptr<ByteSource> stream_;
    std::string partName_;
    std::string displayName_;
    std::size_t longestToken_;

    std::mutex mutex_;
    std::condition_variable changed_;
    // Each on a cache line of its own: the scan writes the one and reads the other.
    alignas(64) std::atomic<std::uint32_t> allowed_{0};
    alignas(64) std::atomic<std::uint32_t> wakeAt_; // the allowance the waiting reader waits for
    alignas(64) std::uint32_t reading_ = 0;         // the string the reader is at
    std::uint32_t passed_ = 0;
    std::optional<std::vector<std::uint32_t>> wanted_;
    bool stopping_ = false;
    bool done_ = false;
    std::map<std::uint32_t, std::string> kept_;
    std::exception_ptr failure_;
    std::thread worker_;
};

} // namespace quenlo
