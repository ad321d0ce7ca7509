#include "scanner/SafeFile.h"

#include "posix/FileDescriptor.h"
#include "records/GuardError.h"
#include "support/TempDir.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace korvanta {
namespace {

using korvanta::testing::run;
using korvanta::testing::TempDir;

constexpr std::size_t kChunk = 65536;
constexpr std::string_view kEmptyDigest =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string kBom = "\xEF\xBB\xBF";

struct Line {
    std::string text;
    std::size_t number;
};

// What one call of SafeFile::lines handed over, and how it ended.
struct Outcome {
    std::vector<Line> lines;
    ReadSummary summary;
    std::optional<GuardError::Kind> error;
    bool cancelled = false;
};

Outcome readLines(const std::string& path, const ScanControl& control,
                  const std::function<void(std::size_t)>& onLine = {}, bool rethrow = false) {
    Outcome outcome;
    try {
        outcome.summary =
            SafeFile::lines(path, control, [&](std::string_view line, std::size_t number) {
                outcome.lines.push_back({std::string(line), number});
                if (onLine) {
                    onLine(number);
                }
            });
    } catch (const GuardError& error) {
        if (rethrow) {
            throw;
        }
        outcome.error = error.kind();
    } catch (const CancellationError&) {
        outcome.cancelled = true;
    }
    return outcome;
}

Outcome readLines(const std::string& path) {
    const ScanControl control;
    return readLines(path, control);
}

// How SafeFile::read of the path fails, if it does.
std::optional<GuardError::Kind> readError(const std::string& path) {
    try {
        SafeFile::read(path);
    } catch (const GuardError& error) {
        return error.kind();
    }
    return std::nullopt;
}

std::string quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// The digest computed by the system's sha256sum, independent of the code under test.
std::string sha256sum(const TempDir& dir, const std::string& path) {
    const std::string out = dir / "digest.out";
    EXPECT_EQ(run("sha256sum " + quote(path) + " > " + quote(out)), 0);
    std::ifstream in(out);
    std::string digest;
    in >> digest;
    return digest;
}

// Compares texts and numbers without printing long lines into the failure message.
void expectLines(const std::vector<Line>& actual, const std::vector<std::string>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].number, i + 1);
        if (expected[i].size() <= 80) {
            EXPECT_EQ(actual[i].text, expected[i]) << "line " << i + 1;
        } else {
            EXPECT_EQ(actual[i].text.size(), expected[i].size()) << "line " << i + 1;
            EXPECT_TRUE(actual[i].text == expected[i]) << "line " << i + 1 << " differs";
        }
    }
}

struct LinesCase {
    const char* description;
    std::string content;
    std::vector<std::string> lines;
};

TEST(SafeFileLines, PassesNumberedLinesAndFingerprintsEveryByte) {
    const std::vector<LinesCase> cases{
        {"empty file", "", {}},
        {"line feeds", "A=1\nB=2\n", {"A=1", "B=2"}},
        {"carriage return + line feed", "A=1\r\nB=2\r\n", {"A=1", "B=2"}},
        {"last line without line feed", "A=1\nB=2", {"A=1", "B=2"}},
        {"empty line in the middle", "A=1\n\nB=2\n", {"A=1", "", "B=2"}},
        {"only a line feed", "\n", {""}},
        // Dotenv loaders split lines at a lone carriage return as well; CR LF is one break.
        {"lone carriage return at the end ends the line", "A=1\nB=2\r", {"A=1", "B=2"}},
        {"carriage return before CR LF is a break of its own", "A=1\r\r\n", {"A=1", ""}},
        {"lone carriage returns alone", "A=1\rB=2\rC=3", {"A=1", "B=2", "C=3"}},
        {"line feed before carriage return is two breaks", "A=1\n\rB=2", {"A=1", "", "B=2"}},
        {"multi-byte characters", "K=\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x91\n", {"K=é€🔑"}},
        {"byte-order mark before line 1 is dropped", kBom + "A=1\nB=2\n", {"A=1", "B=2"}},
        {"byte-order mark with carriage returns", kBom + "A=1\r\n", {"A=1"}},
        {"byte-order mark later in the file stays",
         "A=1\n" + kBom + "B=2\n",
         {"A=1", kBom + "B=2"}},
        {"only the first of two byte-order marks is dropped",
         kBom + kBom + "A=1\n",
         {kBom + "A=1"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.description);
        TempDir dir;
        const std::string path = dir.write(".env", test.content);
        const Outcome outcome = readLines(path);
        ASSERT_FALSE(outcome.error.has_value());
        ASSERT_FALSE(outcome.cancelled);
        expectLines(outcome.lines, test.lines);
        EXPECT_EQ(outcome.summary.fingerprint, sha256sum(dir, path));
    }
}

TEST(SafeFileLines, EmptyFileFingerprintIsTheDigestOfEmptyInput) {
    TempDir dir;
    const Outcome outcome = readLines(dir.write(".env", ""));
    EXPECT_TRUE(outcome.lines.empty());
    EXPECT_EQ(outcome.summary.fingerprint, kEmptyDigest);
}

TEST(SafeFileLines, LineEndingsChangeTheFingerprintButNotTheLines) {
    TempDir dir;
    const Outcome unix = readLines(dir.write("lf.env", "A=1\nB=2\n"));
    const Outcome dos = readLines(dir.write("crlf.env", "A=1\r\nB=2\r\n"));
    ASSERT_EQ(unix.lines.size(), dos.lines.size());
    for (std::size_t i = 0; i < unix.lines.size(); ++i) {
        EXPECT_EQ(unix.lines[i].text, dos.lines[i].text);
        EXPECT_EQ(unix.lines[i].number, dos.lines[i].number);
    }
    // sha256sum of the exact bytes "A=1\nB=2\n" and "A=1\r\nB=2\r\n".
    EXPECT_EQ(unix.summary.fingerprint,
              "beb5f2519a8d4a22ff19d6b4ba05806c75710dc1ad7e2ef37ee1d1a950d4b074");
    EXPECT_NE(unix.summary.fingerprint, dos.summary.fingerprint);
    EXPECT_EQ(dos.summary.fingerprint, sha256sum(dir, dir / "crlf.env"));
}

TEST(SafeFileLines, ByteOrderMarkIsHashedThoughNotPassed) {
    TempDir dir;
    const Outcome plain = readLines(dir.write("plain.env", "A=1\n"));
    const Outcome marked = readLines(dir.write("marked.env", kBom + "A=1\n"));
    expectLines(marked.lines, {"A=1"});
    EXPECT_NE(marked.summary.fingerprint, plain.summary.fingerprint);
    EXPECT_EQ(marked.summary.fingerprint, sha256sum(dir, dir / "marked.env"));
}

TEST(SafeFileLines, ReturnsTheModeWordOfTheFile) {
    const mode_t modes[]{0640, 0600, 0604, 0755};
    for (const mode_t mode : modes) {
        SCOPED_TRACE(mode);
        TempDir dir;
        const Outcome outcome = readLines(dir.write(".env", "A=1\n", mode));
        ASSERT_FALSE(outcome.error.has_value());
        EXPECT_TRUE(S_ISREG(outcome.summary.mode));
        EXPECT_EQ(static_cast<mode_t>(outcome.summary.mode & 07777), mode);
    }
}

// Binds a Unix-domain socket to a path for as long as it lives.
class BoundSocket {
public:
    explicit BoundSocket(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (!fd_ || path.size() >= sizeof address.sun_path) {
            return;
        }
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        bound_ =
            ::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    bool bound() const { return bound_; }

private:
    posix::FileDescriptor fd_;
    bool bound_ = false;
};

TEST(SafeFileLines, RefusesAnythingButARegularFileWithoutFollowingTheLastLink) {
    TempDir dir;
    const std::string target = dir.write("real.env", "A=1\n");
    const std::string fifo = dir / "pipe.env";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const BoundSocket socket(dir / "socket.env");
    ASSERT_TRUE(socket.bound());
    using Cause = UnreadableFile::Cause;
    const struct {
        const char* description;
        std::string path;
        Cause cause;
        std::string reason;
    } cases[]{
        {"missing file", dir / "missing.env", Cause::cannotOpen,
         "could not be inspected: No such file or directory"},
        {"symbolic link to a regular file", dir.symlink(target, "link.env"), Cause::symbolicLink,
         "a symbolic link; not followed"},
        {"dangling symbolic link", dir.symlink(dir / "nowhere", "dangling.env"),
         Cause::symbolicLink, "a symbolic link; not followed"},
        {"directory", dir.mkdir("folder.env"), Cause::special, "a folder; not read"},
        // Opening a pipe that has no writer would block; a hang here is the failure.
        {"named pipe", fifo, Cause::special, "a FIFO (named pipe); not read"},
        {"socket", dir / "socket.env", Cause::special, "a socket; not read"},
        {"null device", "/dev/null", Cause::special, "a character device; not read"},
        // Read as a file, this device never ends.
        {"zero device", "/dev/zero", Cause::special, "a character device; not read"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.description);
        if (test.path == "/dev/zero" && HasFailure()) {
            break;
        }
        const Outcome outcome = readLines(test.path);
        EXPECT_EQ(outcome.error, GuardError::Kind::unsafeFile);
        EXPECT_TRUE(outcome.lines.empty());
        EXPECT_EQ(readError(test.path), GuardError::Kind::unsafeFile);
        try {
            readLines(test.path, ScanControl(), {}, true);
            ADD_FAILURE() << "read";
        } catch (const UnreadableFile& refused) {
            EXPECT_EQ(refused.cause(), test.cause);
            EXPECT_EQ(refused.reason(), test.reason);
        }
    }
}

// A device is recognised before it is opened: a terminal opened by mistake would become the
// controlling terminal, and a tape drive rewinds on open.
TEST(SafeFileLines, NeverOpensADeviceNode) {
    TempDir dir;
    const std::string node = dir / ".env";
    if (::mknod(node.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) != 0) {
        GTEST_SKIP() << "creating a device node needs privileges here";
    }
    const Outcome outcome = readLines(node);
    EXPECT_EQ(outcome.error, GuardError::Kind::unsafeFile);
    // The node's access time would move if it had been opened and read.
    struct stat status {};
    ASSERT_EQ(::stat(node.c_str(), &status), 0);
    EXPECT_EQ(status.st_atim.tv_sec, status.st_mtim.tv_sec);
}

TEST(SafeFileLines, FollowsALinkOnlyWhenAskedAndOnlyToAFileOfTheUser) {
    TempDir dir;
    const std::string target = dir.write("dotfiles/zshrc.symlink", "export A=1\n");
    const std::string link = dir.symlink(target, ".zshrc");
    const std::string folderLink = dir.symlink(dir / "dotfiles", ".bashrc");
    const ScanControl control;
    std::vector<std::string> seen;
    const auto keep = [&seen](std::string_view line, std::size_t) {
        seen.emplace_back(line);
    };
    EXPECT_THROW(SafeFile::lines(link, control, keep), UnreadableFile);
    SafeFile::lines(link, control, keep, SafeFile::Links::followOwned);
    EXPECT_EQ(seen, std::vector<std::string>{"export A=1"});
    EXPECT_THROW(SafeFile::lines(folderLink, control, keep, SafeFile::Links::follow),
                 UnreadableFile);
    // /etc/hostname is root's: followed only for a path named on purpose.
    const std::string foreign = dir.symlink("/etc/hostname", ".profile");
    if (::geteuid() != 0) {
        EXPECT_THROW(SafeFile::lines(foreign, control, keep, SafeFile::Links::followOwned),
                     UnreadableFile);
    }
    EXPECT_NO_THROW(SafeFile::lines(foreign, control, keep, SafeFile::Links::follow));
}

TEST(SafeFileLines, KernelPseudoFilesThatReportNoSizeAreNotRead) {
    const Outcome outcome = readLines("/proc/self/environ");
    EXPECT_EQ(outcome.error, GuardError::Kind::unsafeFile);
    try {
        readLines("/proc/self/environ", ScanControl(), {}, true);
        ADD_FAILURE() << "read";
    } catch (const UnreadableFile& refused) {
        EXPECT_EQ(refused.cause(), UnreadableFile::Cause::noSize);
    }
}

TEST(SafeFileLines, ReadsThroughASymbolicLinkedFolderHigherInThePath) {
    TempDir dir;
    dir.write("real/app/.env", "A=1\nB=2\n");
    dir.symlink(dir / "real", "linked");
    const Outcome outcome = readLines(dir / "linked/app/.env");
    ASSERT_FALSE(outcome.error.has_value());
    expectLines(outcome.lines, {"A=1", "B=2"});
}

TEST(SafeFileLines, RefusesAFileItCannotOpen) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads files regardless of their permission bits";
    }
    TempDir dir;
    const Outcome outcome = readLines(dir.write(".env", "A=1\n", 0000));
    EXPECT_EQ(outcome.error, GuardError::Kind::unsafeFile);
    EXPECT_TRUE(outcome.lines.empty());
}

TEST(SafeFileLines, InvalidUtf8LinesAreCountedAndSkippedTheRestIsRead) {
    const struct {
        const char* description;
        std::string line3;
        std::size_t invalid;
    } cases[]{
        {"Latin-1 byte in a comment", "# caf\xE9\n", 1},
        {"stray continuation byte", "C=\x80\n", 1},
        {"byte that never occurs", "C=\xFF\n", 1},
        {"overlong slash", "C=\xC0\xAF\n", 1},
        {"encoded surrogate", "C=\xED\xA0\x80\n", 1},
        {"beyond U+10FFFF", "C=\xF4\x90\x80\x80\n", 1},
        {"sequence cut by the line feed", "C=\xE2\x82\nD=\xAC\n", 2},
        {"bad byte far into a long line", "C=" + std::string(300, 'c') + "\xFF\n", 1},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.description);
        TempDir dir;
        const std::string path = dir.write(".env", "A=1\nB=2\n" + test.line3 + "E=5\n");
        const Outcome outcome = readLines(path);
        EXPECT_FALSE(outcome.error.has_value());
        ASSERT_EQ(outcome.lines.size(), 3u);
        EXPECT_EQ(outcome.lines[2].text, "E=5");
        EXPECT_EQ(outcome.lines[2].number, 3 + test.invalid);
        EXPECT_EQ(outcome.summary.invalidLines, test.invalid);
        EXPECT_EQ(outcome.summary.fingerprint, sha256sum(dir, path));
    }
}

TEST(SafeFileLines, Utf16WithAByteOrderMarkIsDecoded) {
    const auto utf16 = [](std::u16string_view text, bool bigEndian) {
        std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (const char16_t unit : text) {
            const char high = static_cast<char>(unit >> 8);
            const char low = static_cast<char>(unit & 0xFF);
            bytes += bigEndian ? high : low;
            bytes += bigEndian ? low : high;
        }
        return bytes;
    };
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        TempDir dir;
        const std::string path = dir.write(
            ".env", utf16(u"A=caf\u00e9\r\nKEY=\U0001F511\r\nBAD=\xD800x\nC=3", bigEndian));
        const Outcome outcome = readLines(path);
        ASSERT_FALSE(outcome.error.has_value());
        ASSERT_EQ(outcome.lines.size(), 3u);
        EXPECT_EQ(outcome.lines[0].text, "A=caf\u00e9");
        EXPECT_EQ(outcome.lines[1].text, "KEY=\U0001F511");
        EXPECT_EQ(outcome.lines[2].text, "C=3");
        EXPECT_EQ(outcome.lines[2].number, 4u);
        EXPECT_EQ(outcome.summary.invalidLines, 1u);
        EXPECT_EQ(outcome.summary.fingerprint, sha256sum(dir, path));
    }
}

TEST(SafeFileLines, NulBytesEarlyMarkABinaryFile) {
    TempDir dir;
    const std::string binary = dir.write(".env", std::string("A=1\n\0\x01\x02", 7));
    try {
        readLines(binary, ScanControl(), {}, true);
        ADD_FAILURE() << "read";
    } catch (const UnreadableFile& refused) {
        EXPECT_EQ(refused.cause(), UnreadableFile::Cause::binary);
    }
    // Past the first 8 KiB a NUL is only a line the grammar refuses.
    const std::string late =
        dir.write("late.env", std::string(9000, '#') + "\n" + std::string("B=\0\n", 4));
    EXPECT_FALSE(readLines(late).error.has_value());
}

TEST(SafeFileLines, AppendingWhileReadingRaisesChangedSourceAfterAllLines) {
    TempDir dir;
    const std::string path = dir.write(".env", "A=1\nB=2\nC=3\n");
    const ScanControl control;
    const Outcome outcome = readLines(path, control, [&path](std::size_t number) {
        if (number == 1) {
            std::ofstream(path, std::ios::app) << "D=4\n";
        }
    });
    EXPECT_EQ(outcome.error, GuardError::Kind::changedSource);
    ASSERT_GE(outcome.lines.size(), 3u);
    EXPECT_EQ(outcome.lines[0].text, "A=1");
    EXPECT_EQ(outcome.lines[1].text, "B=2");
    EXPECT_EQ(outcome.lines[2].text, "C=3");
}

TEST(SafeFileLines, ChangedModificationTimeAloneRaisesChangedSource) {
    const struct {
        const char* description;
        timespec before;
        timespec during;
    } cases[]{
        {"seconds differ", {1'000'000'000, 0}, {1'000'000'001, 0}},
        {"nanoseconds differ", {1'000'000'000, 100}, {1'000'000'000, 200}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.description);
        TempDir dir;
        const std::string path = dir.write(".env", "A=1\nB=2\n");
        const timespec before[2]{test.before, test.before};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), before, 0), 0);
        const ScanControl control;
        const Outcome outcome = readLines(path, control, [&](std::size_t number) {
            if (number == 1) {
                const timespec during[2]{test.during, test.during};
                ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), during, 0), 0);
            }
        });
        EXPECT_EQ(outcome.error, GuardError::Kind::changedSource);
        EXPECT_EQ(outcome.lines.size(), 2u);
    }
}

TEST(SafeFileLines, StopRequestedByTheConsumerEndsTheReadAfterThatLine) {
    TempDir dir;
    const std::string path = dir.write(".env", "A=1\nB=2\nC=3\nD=4\n");
    ScanControl control;
    const Outcome outcome = readLines(path, control, [&control](std::size_t number) {
        if (number == 2) {
            control.cancel();
        }
    });
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_FALSE(outcome.error.has_value());
    expectLines(outcome.lines, {"A=1", "B=2"});
}

TEST(SafeFileLines, StoppedControlReadsNothing) {
    TempDir dir;
    ScanControl control;
    control.cancel();
    const Outcome outcome = readLines(dir.write(".env", "A=1\n"), control);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_TRUE(outcome.lines.empty());
}

// Content and the lines it must give, built side by side.
struct Built {
    std::string content;
    std::vector<std::string> lines;

    Built& line(std::string text, std::string_view ending = "\n") {
        content += text;
        content += ending;
        lines.push_back(std::move(text));
        return *this;
    }
    // A line that, with its line feed, fills the file up to `offset` bytes.
    Built& fillTo(std::size_t offset) {
        return line("F=" + std::string(offset - content.size() - 3, 'f'));
    }
};

TEST(SafeFileLines, LinesAcrossReadChunksArriveWhole) {
    const std::string euro = "\xE2\x82\xAC";
    const struct {
        const char* description;
        Built file;
    } cases[]{
        {"line feed is the last byte of a chunk", Built().fillTo(kChunk).line("B=2")},
        {"line feed is the first byte of the next chunk",
         Built().line("F=" + std::string(kChunk - 2, 'f')).line("B=2")},
        {"carriage return and line feed split by the chunk boundary",
         Built().line("F=" + std::string(kChunk - 3, 'f'), "\r\n").line("B=2", "\r\n")},
        {"lone carriage return as the last byte of a chunk",
         Built().line("F=" + std::string(kChunk - 3, 'f'), "\r").line("B=2", "\r")},
        {"lone carriage return across a held line", Built()
                                                        .fillTo(kChunk - 4)
                                                        .line("SPAN=" + std::string(9, 's'), "\r")
                                                        .line("", "\r\n")
                                                        .line("C=3")},
        {"multi-byte character split by the chunk boundary",
         Built().line("F=" + std::string(kChunk - 3, 'f') + euro + "x").line("B=2")},
        {"short line across the boundary",
         Built().fillTo(kChunk - 10).line("SPAN=" + std::string(20, 's')).line("END=1")},
        {"single line longer than 200 KiB",
         Built().line("A=1").line("L=" + std::string(200 * 1024 + 7, 'l')).line("N=2")},
        {"single line longer than 200 KiB without a line feed",
         Built().line("A=1").line("L=" + std::string(200 * 1024 + 7, 'l'), "")},
        {"empty lines around a boundary", Built().fillTo(kChunk - 1).line("").line("").line("C=3")},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.description);
        ASSERT_GT(test.file.content.size(), kChunk);
        TempDir dir;
        const std::string path = dir.write(".env", test.file.content);
        const Outcome outcome = readLines(path);
        ASSERT_FALSE(outcome.error.has_value());
        expectLines(outcome.lines, test.file.lines);
        EXPECT_EQ(outcome.summary.fingerprint, sha256sum(dir, path));
    }
}

TEST(SafeFileLines, NumbersManyShortLinesAcrossChunks) {
    Built file;
    for (int i = 1; i <= 20000; ++i) {
        file.line("K" + std::to_string(i) + "=v", i % 3 == 0 ? "\r\n" : "\n");
    }
    ASSERT_GT(file.content.size(), 2 * kChunk);
    TempDir dir;
    const std::string path = dir.write(".env", file.content);
    const Outcome outcome = readLines(path);
    ASSERT_FALSE(outcome.error.has_value());
    expectLines(outcome.lines, file.lines);
    EXPECT_EQ(outcome.summary.fingerprint, sha256sum(dir, path));
}

constexpr std::size_t kMaxLine = std::size_t{16} << 20;

TEST(SafeFileLines, LineLongerThan16MiBIsHashedButNeverPassed) {
    const struct {
        const char* description;
        std::size_t length;
        bool passed;
    } cases[]{
        {"exactly the limit", kMaxLine, true},
        {"one byte past the limit", kMaxLine + 1, false},
        {"far past the limit", kMaxLine + 3 * kChunk + 5, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.description);
        TempDir dir;
        const std::string longLine = "L=" + std::string(test.length - 2, 'l');
        const std::string path = dir.write(".env", "A=1\n" + longLine + "\nB=2\n");
        const Outcome outcome = readLines(path);
        ASSERT_FALSE(outcome.error.has_value());
        ASSERT_EQ(outcome.lines.size(), test.passed ? 3u : 2u);
        EXPECT_EQ(outcome.lines.front().text, "A=1");
        EXPECT_EQ(outcome.lines.back().text, "B=2");
        EXPECT_EQ(outcome.lines.back().number, 3u);
        EXPECT_EQ(outcome.summary.overlongLines, test.passed ? 0u : 1u);
        if (test.passed) {
            EXPECT_EQ(outcome.lines[1].text.size(), test.length);
        }
        EXPECT_EQ(outcome.summary.fingerprint, sha256sum(dir, path));
    }
}

// A line too long to hold is only counted, whatever bytes it holds, across every read
// boundary, and the lines after it are read.
TEST(SafeFileLines, LineTooLongToHoldIsCountedAndTheRestIsRead) {
    const std::string pad(kMaxLine + kChunk, 'x');
    const struct {
        const char* description;
        std::string longLine;
        std::string after;
        bool lastLineRead;
    } cases[]{
        {"invalid byte far past the limit", pad + "\xFF" + "x", "\nB=2\n", true},
        {"carriage return ends it", pad, "\rB=2", true},
        {"character cut short by the end of the file", pad + "\xE2\x82", "", false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.description);
        TempDir dir;
        const Outcome outcome = readLines(dir.write(".env", "A=1\n" + test.longLine + test.after));
        EXPECT_FALSE(outcome.error.has_value());
        ASSERT_FALSE(outcome.lines.empty());
        EXPECT_EQ(outcome.lines.front().text, "A=1");
        EXPECT_EQ(outcome.summary.overlongLines, 1u);
        EXPECT_EQ(outcome.lines.back().text, test.lastLineRead ? "B=2" : "A=1");
    }
}

// Another process keeps appending while the file is read: the read stops at the size the file
// had when it was opened and ends with changedSource, instead of following the writer.
TEST(SafeFileLines, FileThatKeepsGrowingIsReadOnlyUpToItsSizeWhenOpened) {
    TempDir dir;
    std::string lines;
    for (int i = 0; i < 256; ++i) {
        lines += "X=" + std::string(4093, 'x') + "\n";
    }
    const std::string path = dir.write(".env", lines);
    const std::string more = "Y=" + std::string(4093, 'y') + "\n";
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        for (;;) {
            if (::write(fd, more.data(), more.size()) < 0) {
                ::_exit(1);
            }
            ::usleep(1000);
        }
    }
    struct stat grown {};
    for (int i = 0; i < 500 && (::stat(path.c_str(), &grown) != 0 ||
                                static_cast<std::size_t>(grown.st_size) <= lines.size());
         ++i) {
        ::usleep(10000);
    }
    std::size_t bytesPassed = 0;
    off_t sizeAtFirstLine = 0;
    const ScanControl control;
    // The first line arrives after the file was opened: wait there until it has grown again.
    const Outcome outcome = readLines(path, control, [&](std::size_t number) {
        if (number != 1) {
            return;
        }
        struct stat status {};
        ::stat(path.c_str(), &status);
        sizeAtFirstLine = status.st_size;
        for (int i = 0; i < 500 && status.st_size == sizeAtFirstLine; ++i) {
            ::usleep(2000);
            ::stat(path.c_str(), &status);
        }
    });
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    for (const auto& line : outcome.lines) {
        bytesPassed += line.text.size() + 1;
    }
    EXPECT_EQ(outcome.error, GuardError::Kind::changedSource);
    EXPECT_GT(sizeAtFirstLine, static_cast<off_t>(lines.size())) << "the writer never started";
    EXPECT_LE(bytesPassed, static_cast<std::size_t>(sizeAtFirstLine));
}

TEST(SafeFileRead, ReturnsEveryLineFollowedByOneLineFeed) {
    const struct {
        const char* description;
        std::string content;
        std::string text;
    } cases[]{
        {"two lines with carriage returns", "a\r\nb\r\n", "a\nb\n"},
        {"last line without line feed", "a\nb", "a\nb\n"},
        {"lone carriage return at the end", "a\r", "a\n"},
        {"empty line in the middle", "a\n\nb\n", "a\n\nb\n"},
        {"empty file", "", ""},
        {"byte-order mark", kBom + "a\n", "a\n"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.description);
        TempDir dir;
        const std::string path = dir.write(".env", test.content, 0640);
        const SourceFile file = SafeFile::read(path);
        EXPECT_EQ(file.text.view(), test.text);
        EXPECT_EQ(file.fingerprint, sha256sum(dir, path));
        EXPECT_EQ(file.mode, S_IFREG | 0640);
    }
}

} // namespace
} // namespace korvanta
