#pragma once

#include "records/GuardError.h"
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
    // Lines longer than 16 MiB: hashed but never held, and never passed to the consumer
    // (their numbers are skipped).
    std::size_t overlongLines = 0;
    // Lines that are not valid UTF-8 (or, in a UTF-16 file, not valid UTF-16): never passed to
    // the consumer (their numbers are skipped).
    std::size_t invalidLines = 0;
    // The file's identity, so that a file reached twice (through a link and by its own name)
    // is recognised.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// Why a file was not read, in words a person can act on. The fixed description of the base
// class stays what callers that only know GuardError show; `reason` is the precise cause.
class UnreadableFile : public GuardError {
public:
    enum class Cause {
        // Opening or inspecting it failed; `reason` carries the system's words.
        cannotOpen,
        symbolicLink,
        special,
        binary,
        noSize,
        changed,
    };

    UnreadableFile(Cause cause, std::string reason);
    Cause cause() const noexcept { return cause_; }
    // For example "a FIFO; not read" or "could not be opened: Permission denied".
    const std::string& reason() const noexcept { return reason_; }

private:
    Cause cause_;
    std::string reason_;
};

// Reads one file without following a symbolic link or blocking on a pipe or device, hashing
// it as it goes, and proves at the end that it did not change while it was read. Anything that
// is not a regular file (FIFOs, sockets, devices) is recognised before it is opened, so no
// driver's open ever runs. Lines end at a line feed, CR LF or a lone carriage return; a file
// that starts with a UTF-16 byte-order mark is decoded to UTF-8 first.
class SafeFile {
public:
    SafeFile() = delete;

    // Called once per line, in order, with 1-based numbers. The line's bytes are valid only
    // during the call and are wiped afterwards.
    using LineConsumer = std::function<void(std::string_view line, std::size_t number)>;

    // What to do when the name itself is a symbolic link.
    enum class Links {
        refuse,
        // Follow it to a regular file that belongs to the user running the scan (a dotfile
        // kept in a dotfiles repository).
        followOwned,
        // Follow it whoever owns the target: a path the user named on purpose.
        follow,
    };

    // Reads `path` as typed: folders on the way may be symbolic links, the file itself may not
    // unless `links` says so. Reads no further than the size the file had when it was opened.
    // Throws UnreadableFile (a GuardError: unsafeFile, or changedSource when the file changed)
    // or CancellationError.
    static ReadSummary lines(const std::string& path, const ScanControl& control,
                             const LineConsumer& consume, Links links = Links::refuse);
    // The same for the entry `name` of the open folder `folderFd`, so that nothing between the
    // folder and the file can be swapped for a link while it is read.
    static ReadSummary linesAt(int folderFd, const char* name, const ScanControl& control,
                               const LineConsumer& consume, Links links = Links::refuse);
    static SourceFile read(const std::string& path);
};

} // namespace korvanta
