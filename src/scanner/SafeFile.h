#pragma once

#include "records/Secret.h"
#include "scanner/ScanControl.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace korvanta {

struct SourceFile {
    // Every line followed by one line feed; wiped when the record goes away.
    Secret text;
    std::uint16_t mode = 0;
    std::string fingerprint;
};

struct ReadSummary {
    std::uint16_t mode = 0;
    // Lowercase hexadecimal SHA-256 of every byte read, 64 characters.
    std::string fingerprint;
    // Lines longer than 16 MiB: hashed and checked as UTF-8 but never held, and never passed
    // to the consumer (their numbers are skipped).
    std::size_t overlongLines = 0;
};

// Reads one file without following a symbolic link or blocking on a pipe or device, hashing
// it as it goes, and proves at the end that it did not change while it was read.
class SafeFile {
public:
    SafeFile() = delete;

    // Called once per line, in order, with 1-based numbers. The line's bytes are valid only
    // during the call and are wiped afterwards.
    using LineConsumer = std::function<void(std::string_view line, std::size_t number)>;

    // Reads `path` as typed: folders on the way may be symbolic links, the file itself may not.
    // Reads no further than the size the file had when it was opened. Throws GuardError
    // (unsafeFile, changedSource) or CancellationError.
    static ReadSummary lines(const std::string& path, const ScanControl& control,
                             const LineConsumer& consume);
    // The same for the entry `name` of the open folder `folderFd`, so that nothing between the
    // folder and the file can be swapped for a link while it is read.
    static ReadSummary linesAt(int folderFd, const char* name, const ScanControl& control,
                               const LineConsumer& consume);
    static SourceFile read(const std::string& path);
};

} // namespace korvanta
