/*
 * Runs PrivateExport::write against real files and checks both what it leaves behind and what it
 * refuses. Each test starts from a fresh "out" folder, sets up the destination, writes, then looks
 * at content, mode and inode, and at the folder listing, which would show a leftover temporary
 * file. Where another user or a resource limit is needed, the write runs in a forked child, so the
 * test process keeps its own identity and limits. Such a child exits with 0 for the expected
 * failure, 1 if it did not come and 2 if its setup failed.
 */
#include "audit/PrivateExport.h"

#include "AuditTestSupport.h"
#include "audit/AuditError.h"
#include "posix/FileDescriptor.h"
#include "support/TempDir.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

namespace korvanta {
namespace {

using testing::inChild;
using testing::lstatOf;
using testing::namesIn;
using testing::permissionsOf;
using testing::readBytes;

// Used as both user id and group id when a child gives up root.
constexpr uid_t kNobody = 65534;

// True only for an AuditError of kind writeFailed. A write that succeeds and an AuditError of
// another kind both give false, while other exceptions pass through; in a child they become exit
// code 98.
bool writeFails(std::string_view bytes, const std::string& destination) {
    try {
        PrivateExport::write(bytes, destination);
    } catch (const AuditError& error) {
        return error.kind() == AuditError::Kind::writeFailed;
    }
    return false;
}

class PrivateExportTest : public ::testing::Test {
protected:
    // Must stay the first member: the initializers of dir and destination below use it, and
    // members are initialized in declaration order.
    testing::TempDir tmp;
    std::string dir = tmp.mkdir("out", 0755);
    std::string destination = dir + "/Korvanta-activity.json";
};

TEST_F(PrivateExportTest, ReplacesAnOpenFileWithAPrivateOne) {
    // The old text is longer than the new one, so overwriting in place without truncating would
    // leave a visible tail. Mode 0644 shows that the old permissions are not carried over.
    tmp.write("out/Korvanta-activity.json", "old content that is longer", 0644);
    const auto before = lstatOf(destination);
    PrivateExport::write("[\n]\n", destination);
    EXPECT_EQ(readBytes(destination), "[\n]\n");
    EXPECT_EQ(permissionsOf(destination), 0600u);
    // A new inode proves that the file was replaced, so a process that still has the old one open
    // cannot read the new content through it.
    EXPECT_NE(lstatOf(destination).st_ino, before.st_ino);
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"Korvanta-activity.json"});
}

TEST_F(PrivateExportTest, CreatesNewAndEmptyFiles) {
    PrivateExport::write("", destination);
    EXPECT_TRUE(std::filesystem::is_regular_file(destination));
    EXPECT_EQ(readBytes(destination), "");
    EXPECT_EQ(permissionsOf(destination), 0600u);

    // 3 MiB plus 17 bytes is 3145745, so writing in power-of-two chunks ends with a short one. The
    // pattern (0, 131, 11, ...) repeats every 251 bytes, so a lost or doubled 4096-byte block
    // would shift it and show up in the comparison.
    std::string large(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) {
        large[i] = static_cast<char>(i * 131 % 251);
    }
    PrivateExport::write(large, dir + "/large.bin");
    EXPECT_EQ(readBytes(dir + "/large.bin"), large);
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"Korvanta-activity.json", "large.bin"}));
}

TEST_F(PrivateExportTest, ReplacesASymbolicLinkNotItsTarget) {
    const std::string target = tmp.write("target.json", "target", 0644);
    tmp.symlink(target, "out/Korvanta-activity.json");
    PrivateExport::write("new", destination);
    EXPECT_TRUE(S_ISREG(lstatOf(destination).st_mode));
    EXPECT_EQ(readBytes(destination), "new");
    EXPECT_EQ(readBytes(target), "target");
    EXPECT_EQ(permissionsOf(target), 0644u);
}

TEST_F(PrivateExportTest, MissingFolderFailsAndCreatesNothing) {
    // The parent folder is not created on demand; the listing below shows that nothing appeared
    // beside "out" either.
    EXPECT_TRUE(writeFails("data", tmp / "missing/Korvanta-activity.json"));
    EXPECT_FALSE(std::filesystem::exists(tmp / "missing"));
    EXPECT_EQ(namesIn(tmp.path()), std::vector<std::string>{"out"});
}

TEST_F(PrivateExportTest, UnwritableFolderFailsAndCreatesNothing) {
    tmp.write("out/Korvanta-activity.json", "old", 0644);
    // The unprivileged child needs search permission on the parent to reach "out" at all;
    // otherwise the write would fail for the wrong reason.
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
    // Root writes anywhere, so the writer runs as an unprivileged user in a child.
    const int code = inChild([&] {
        // The group has to change first, because after setuid the process no longer has the right
        // to call setgid. Without root both calls are skipped, as mode 0555 already stops the
        // folder's owner.
        if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
            return 2;
        }
        return writeFails("new", destination) ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(readBytes(destination), "old");
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"Korvanta-activity.json"});
}

TEST_F(PrivateExportTest, FullDiskFailsAndLeavesTheDestination) {
    tmp.write("out/Korvanta-activity.json", "old", 0600);
    // A file size limit makes write() fail part-way with EFBIG, as a full disk would.
    const int code = inChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        // The payload of 65536 bytes is sixteen times this limit, so the write cannot finish.
        // SIGXFSZ is ignored because its default action would kill the child before write() could
        // report the error.
        const rlimit limit{4096, 4096};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            return 2;
        }
        return writeFails(std::string(64 * 1024, 'x'), destination) ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(readBytes(destination), "old");
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"Korvanta-activity.json"});
}

TEST_F(PrivateExportTest, FailedRenameRemovesTheTemporaryFile) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a file of another user in a shared folder needs root to set up";
    }
    // In a sticky folder only a file's owner may replace it, so an unprivileged writer can
    // create its temporary file beside root's destination but not rename it over it.
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
    // World-writable plus the sticky bit: anyone may create files here, but renaming over a file
    // takes its owner, the folder's owner or root.
    ASSERT_EQ(::chmod(dir.c_str(), 01777), 0);
    tmp.write("out/Korvanta-activity.json", "kept", 0644);
    const int code = inChild([&] {
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
            return 2;
        }
        return writeFails("new", destination) ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(readBytes(destination), "kept");
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"Korvanta-activity.json"});
}

// Binds a Unix socket at `path`; the socket stays in the file system after the descriptor
// is closed.
bool makeSocketFile(const std::string& path) {
    // Zeroed because path.copy adds no terminator. The >= check below keeps one byte free for it:
    // with a 108-byte sun_path, 107 characters fit and 108 are refused.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    path.copy(address.sun_path, path.size());
    const posix::FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    return fd && ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

TEST_F(PrivateExportTest, RefusesEveryDestinationButARegularFileOrALinkToOne) {
    const std::string fifo = tmp / "out/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    tmp.mkdir("out/folder", 0755);
    tmp.symlink(fifo, "out/link-to-fifo");
    tmp.symlink(tmp / "out/folder", "out/link-to-folder");
    // "out/missing" is never created. The listing check in the loop would also catch a write that
    // followed this link and created its target.
    tmp.symlink(tmp / "out/missing", "out/dangling-link");
    // The shape of /dev/stdout with the output sent to a file: a link to a link to a file.
    tmp.write("out/regular", "kept");
    tmp.symlink(tmp / "out/regular", "out/inner-link");
    tmp.symlink(tmp / "out/inner-link", "out/link-to-link");
    std::vector<std::string> refused = {"fifo",           "folder",        "link-to-fifo",
                                        "link-to-folder", "dangling-link", "link-to-link"};
    // A path too long for sun_path, or a socket call that fails, only drops this case from the
    // list.
    if (makeSocketFile(tmp / "out/socket")) {
        refused.push_back("socket");
    }
    // A character device with the numbers of /dev/null, made here; creating one needs
    // CAP_MKNOD, which a container may withhold.
    const std::string device = tmp / "out/null-device";
    if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0) {
        tmp.symlink(device, "out/link-to-device");
        refused.insert(refused.end(), {"null-device", "link-to-device"});
    }
    // Taken after all the setup, so each round of the loop compares with the same full listing.
    const std::vector<std::string> names = namesIn(dir);

    for (const std::string& name : refused) {
        SCOPED_TRACE(name);
        const std::string path = dir + "/" + name;
        const struct stat before = lstatOf(path);
        EXPECT_TRUE(writeFails("new", path));
        const struct stat after = lstatOf(path);
        // lstat looks at the entry itself, so for a link this shows that the link was neither
        // replaced nor removed.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(namesIn(dir), names);
    }
    // Catches a write that treats a folder as the place to put the file in, as mv does.
    EXPECT_TRUE(namesIn(dir + "/folder").empty());
}

} // namespace
} // namespace korvanta
