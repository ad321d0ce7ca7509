#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <vector>

// The records of one file while it is read: how often each name has been assigned so far, and
// room for the observations reserved once.

namespace korvanta {

class HelperThread;

// Two independent hashes of an observation's name, 64 and 32 bits, and its place in the file, in
// 16 bytes. Equal names give equal pairs; two different names give the same pair with a chance
// of about one in 2^96, so names are counted by their pair alone, without going back to the
// records. Names crafted to collide only shift the finding ids within the file that holds them,
// whose author could rename them anyway.
struct NameKey {
    std::uint64_t hash;
    std::uint32_t check;
    std::uint32_t index;

    bool sameName(const NameKey& other) const noexcept {
        return hash == other.hash && check == other.check;
    }
    bool operator<(const NameKey& other) const noexcept {
        if (hash != other.hash) {
            return hash < other.hash;
        }
        return check != other.check ? check < other.check : index < other.index;
    }
};

static_assert(sizeof(NameKey) == 16);

NameKey nameKey(std::string_view name, std::size_t index) noexcept;

// The names of one file's observations, in file order, kept as keys for counting them. Once a
// file has many names, each key goes into one of a fixed number of buckets by its hash's top
// bits as it comes, so that equal names share a bucket and counting sorts each bucket while it
// sits in the cache, with no pass to spread the keys first.
class NameKeys {
public:
    void add(std::string_view name);
    // Makes room for this many names in all.
    void reserve(std::size_t count);
    std::size_t size() const noexcept { return size_; }

    // For each observation, how many assignments of its name the file has up to and including
    // it. With a helper, the buckets are split between two threads.
    std::vector<std::uint32_t> counts(HelperThread* helper = nullptr);

private:
    // Names kept in one bucket before they are spread over many.
    static constexpr std::size_t kOneBucket = 4096;
    static constexpr unsigned kBucketBits = 8;

    void spread();

    std::vector<std::vector<NameKey>> buckets_ = std::vector<std::vector<NameKey>>(1);
    std::size_t size_ = 0;
    std::size_t reserved_ = 0;
};

// Grows the records of a large file once, to what the whole file is likely to hold judging by
// its first mebibyte, so that they are written once instead of copied at each doubling. The
// estimate follows what was read: a file without assignments gets nothing.
class GrowthEstimate {
public:
    GrowthEstimate(int folderFd, const char* entryName) {
        struct stat status {};
        if (::fstatat(folderFd, entryName, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode) && status.st_size > static_cast<off_t>(2 * kProbe)) {
            size_ = static_cast<std::size_t>(status.st_size);
        }
        large_ = size_ != 0;
    }

    // Whether the file is large enough for an estimate: more than 2 MiB when it was opened.
    bool large() const noexcept { return large_; }

    // Called after each line with the number of assignments so far.
    template <typename Reserve>
    void afterLine(std::string_view line, std::size_t assignments, const Reserve& reserve) {
        if (size_ == 0) {
            return;
        }
        read_ += line.size() + 1;
        if (read_ >= kProbe) {
            const double perByte = static_cast<double>(assignments) / static_cast<double>(read_);
            const auto expected =
                static_cast<std::size_t>(perByte * 1.05 * static_cast<double>(size_)) + 64;
            size_ = 0;
            try {
                reserve(std::min(expected, kMostReserved));
            } catch (const std::exception&) {
                // The vectors grow as the file is read.
            }
        }
    }

private:
    static constexpr std::size_t kProbe = std::size_t{1} << 20;
    // A bound on what one file's estimate asks for.
    static constexpr std::size_t kMostReserved = std::size_t{1} << 23;

    // Zero once the estimate is made, or for a file too small to need one.
    std::size_t size_ = 0;
    std::size_t read_ = 0;
    bool large_ = false;
};

} // namespace korvanta
