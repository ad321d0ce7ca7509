#include "audit/PrivateExport.h"

#include "AuditTestSupport.h"
#include "audit/AuditError.h"
#include "support/TempDir.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace korvanta {
namespace {

using testing::inChild;
using testing::lstatOf;
using testing::namesIn;
using testing::permissionsOf;
using testing::readBytes;

constexpr uid_t kNobody = 65534;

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
    testing::TempDir tmp;
    std::string dir = tmp.mkdir("out", 0755);
    std::string destination = dir + "/Korvanta-activity.json";
};

TEST_F(PrivateExportTest, ReplacesAnOpenFileWithAPrivateOne) {
    tmp.write("out/Korvanta-activity.json", "old content that is longer", 0644);
    const auto before = lstatOf(destination);
    PrivateExport::write("[\n]\n", destination);
    EXPECT_EQ(readBytes(destination), "[\n]\n");
    EXPECT_EQ(permissionsOf(destination), 0600u);
    EXPECT_NE(lstatOf(destination).st_ino, before.st_ino);
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"Korvanta-activity.json"});
}

TEST_F(PrivateExportTest, CreatesNewAndEmptyFiles) {
    PrivateExport::write("", destination);
    EXPECT_TRUE(std::filesystem::is_regular_file(destination));
    EXPECT_EQ(readBytes(destination), "");
    EXPECT_EQ(permissionsOf(destination), 0600u);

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
    EXPECT_TRUE(writeFails("data", tmp / "missing/Korvanta-activity.json"));
    EXPECT_FALSE(std::filesystem::exists(tmp / "missing"));
    EXPECT_EQ(namesIn(tmp.path()), std::vector<std::string>{"out"});
}

TEST_F(PrivateExportTest, UnwritableFolderFailsAndCreatesNothing) {
    tmp.write("out/Korvanta-activity.json", "old", 0644);
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
    // Root writes anywhere, so the writer runs as an unprivileged user in a child.
    const int code = inChild([&] {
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
    const std::string folder = tmp.mkdir("out/Korvanta-activity.json", 0700);
    tmp.write("out/Korvanta-activity.json/inside", "kept", 0600);
    EXPECT_TRUE(writeFails("new", destination));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(readBytes(folder + "/inside"), "kept");
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"Korvanta-activity.json"});
}

} // namespace
} // namespace korvanta
