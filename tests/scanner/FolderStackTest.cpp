/*
 * Checks how a stack of entered folders returns to a parent it has already closed, and when it
 * refuses to. The fixture goes down past the depth that is kept open; each test then may change
 * the tree on disk, leaves the deepest folder and looks at fd(). The folder reached is recognised
 * by its inode, and -1 means the parent was not reopened.
 */
#include "scanner/FolderStack.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace korvanta {
namespace {

using korvanta::testing::TempDir;

ino_t inodeOf(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 ? status.st_ino : 0;
}

// lstat does not follow a link in the last component, so a link put in a folder's place shows its
// own inode.
ino_t inodeOf(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// A stack entered down to "A/B" below a chain deep enough that A and B are read whole and
// closed; `chain` is the path of the folder that holds A.
class DeepStack : public ::testing::Test {
protected:
    void SetUp() override {
        std::string relative = "root";
        // Counting starts at 1 because root takes the first open place.
        for (std::size_t i = 1; i < FolderStack::kOpenDepth; ++i) {
            relative += "/c";
        }
        chain = dir.mkdir(relative);
        dir.mkdir(relative + "/A/B");
        ASSERT_TRUE(stack.openRoot((dir / "root").c_str(), 0));
        for (std::size_t i = 1; i < FolderStack::kOpenDepth; ++i) {
            ASSERT_TRUE(stack.enter("c", i));
        }
        ASSERT_GE(stack.fd(), 0) << "the deepest folder that stays open";
        ASSERT_TRUE(stack.enter("A", 1000));
        ASSERT_TRUE(stack.enter("B", 1001));
        ASSERT_EQ(inodeOf(stack.fd()), inodeOf(chain + "/A/B"));
    }

    TempDir dir;
    std::string chain;
    FolderStack stack;
};

TEST_F(DeepStack, LeavingAFolderGoesBackToItsClosedParent) {
    stack.leave();
    EXPECT_EQ(stack.pathLength(), 1000u);
    EXPECT_EQ(inodeOf(stack.fd()), inodeOf(chain + "/A"));
}

TEST_F(DeepStack, ParentIsFoundByNameWhenTheChildWasMovedAway) {
    // The parent of B is now root, so going up from B would miss A; only the name A below the
    // chain still leads there.
    ASSERT_EQ(::rename((chain + "/A/B").c_str(), (dir / "root/B").c_str()), 0);
    stack.leave();
    EXPECT_EQ(inodeOf(stack.fd()), inodeOf(chain + "/A"));
}

TEST_F(DeepStack, ParentReplacedByALinkIsNotReopened) {
    const std::string outside = dir.mkdir("outside/B");
    ASSERT_EQ(::rename((chain + "/A/B").c_str(), (dir / "root/B").c_str()), 0);
    ASSERT_EQ(::rename((chain + "/A").c_str(), (dir / "root/A").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "outside").c_str(), (chain + "/A").c_str()), 0);
    stack.leave();
    EXPECT_EQ(stack.fd(), -1);
}

TEST_F(DeepStack, ParentReplacedByAnotherFolderIsNotReopened) {
    ASSERT_EQ(::rename((chain + "/A/B").c_str(), (dir / "root/B").c_str()), 0);
    ASSERT_EQ(::rename((chain + "/A").c_str(), (dir / "root/A").c_str()), 0);
    // mkdir takes a path relative to the temporary folder, hence the cut. The new A has the right
    // name but is another folder.
    dir.mkdir(chain.substr(dir.path().size() + 1) + "/A");
    stack.leave();
    EXPECT_EQ(stack.fd(), -1);
}

} // namespace
} // namespace korvanta
