/*
 * Checks that a folder's entries come out once each with the right type, whether they are streamed
 * through an owned descriptor or read whole from a borrowed one. The fixture fills a temporary
 * folder and records the same names in a map; both ways of reading are drained by one helper and
 * compared with that map. The last test covers input that yields no reader or no folder.
 */
#include "scanner/DirectoryReader.h"

#include "support/TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace korvanta {
namespace {

using korvanta::testing::TempDir;

// Drains the reader until next() gives nothing. emplace reports false for a name already present,
// so a repeated entry fails here instead of disappearing in the map, and failed() tells a real end
// from a read error.
std::map<std::string, EntryType> listAll(DirectoryReader& reader) {
    std::map<std::string, EntryType> entries;
    while (const auto entry = reader.next()) {
        EXPECT_TRUE(entries.emplace(std::string(entry->name), entry->type).second)
            << "listed twice: " << entry->name;
    }
    EXPECT_FALSE(reader.failed());
    return entries;
}

// Enough entries with long names that the kernel's records fill several blocks of the reader.
class LargeFolder : public ::testing::Test {
protected:
    void SetUp() override {
        dir.mkdir("big");
        for (int i = 0; i < 1500; ++i) {
            const std::string name = std::string(60, 'n') + std::to_string(i);
            dir.write("big/" + name, "");
            expected.emplace(name, EntryType::other);
        }
        dir.mkdir("big/sub");
        dir.symlink("sub", "big/link");
        dir.write("big/.env", "A=1\n");
        expected.emplace("sub", EntryType::directory);
        expected.emplace("link", EntryType::symbolicLink);
        expected.emplace(".env", EntryType::other);
    }

    TempDir dir;
    std::map<std::string, EntryType> expected;
};

TEST_F(LargeFolder, StreamingListsEveryEntryOnceWithItsTypeAndNeverDots) {
    auto reader =
        DirectoryReader::stream(DirectoryReader::openFolder(AT_FDCWD, (dir / "big").c_str()));
    ASSERT_TRUE(reader);
    EXPECT_GE(reader->fd(), 0);
    const auto entries = listAll(*reader);
    EXPECT_EQ(entries, expected);
    EXPECT_FALSE(reader->next()) << "stays at its end";
}

TEST_F(LargeFolder, ReadingWholeListsTheSameAndLeavesTheDescriptorToTheCaller) {
    const posix::FileDescriptor folder =
        DirectoryReader::openFolder(AT_FDCWD, (dir / "big").c_str());
    ASSERT_TRUE(folder);
    auto reader = DirectoryReader::readWhole(folder.get());
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->fd(), -1);
    EXPECT_EQ(listAll(*reader), expected);
    EXPECT_GE(::fcntl(folder.get(), F_GETFD), 0) << "the caller's descriptor is still open";
}

TEST(DirectoryReaderTest, NoFolderNoReader) {
    EXPECT_FALSE(DirectoryReader::stream(posix::FileDescriptor()));
    EXPECT_FALSE(DirectoryReader::readWhole(-1));
    TempDir dir;
    dir.write("file", "");
    // The link leads to the temporary folder itself, so following it does reach a folder; only the
    // last argument decides between refusal and success below.
    dir.symlink(".", "loop");
    EXPECT_FALSE(DirectoryReader::openFolder(AT_FDCWD, (dir / "file").c_str()));
    EXPECT_FALSE(DirectoryReader::openFolder(AT_FDCWD, (dir / "loop").c_str()))
        << "a link in the last component is not followed";
    EXPECT_TRUE(DirectoryReader::openFolder(AT_FDCWD, (dir / "loop").c_str(), true));
}

} // namespace
} // namespace korvanta
