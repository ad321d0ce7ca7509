/*
 * Creates scratch folders, fills them and removes them again, and runs shell commands for tests.
 * The constructor fixes the path that the other methods build on, and the destructor first
 * restores permissions and then deletes the tree.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvanta::testing {
namespace fs = std::filesystem;

TempDir::TempDir() {
    // Takes TMPDIR only when it is absolute, so that the path still holds for a child started in
    // another folder; "work" or an unset variable gives /tmp.
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base == '/' ? base : "/tmp") + "/korvanta-test-XXXXXX";
    // mkdtemp writes the chosen name over the X characters in place, so pattern is the real path
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code error;
    // Give back every permission a test removed, so that the removal can reach everything.
    for (auto it = fs::recursive_directory_iterator(
             path_, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        // is_directory follows links, so without the second check a link would have the folder it
        // points to, perhaps outside this tree, changed.
        if (it->is_directory(error) && !it->is_symlink(error)) {
            ::chmod(it->path().c_str(), 0700);
        }
    }
    ::chmod(path_.c_str(), 0700);
    // Reaches what the loop could not, for example everything when path_ itself was unreadable as
    // the loop began.
    run("chmod -R u+rwx '" + path_ + "' 2>/dev/null");
    fs::remove_all(path_, error);
}

std::string TempDir::operator/(std::string_view relative) const {
    return path_ + "/" + std::string(relative);
}

std::string TempDir::write(std::string_view relative, std::string_view content, mode_t mode) const {
    const std::string file = *this / relative;
    fs::create_directories(fs::path(file).parent_path());
    {
        // The inner block closes the stream, so the content is on file before the mode changes and
        // the path is returned.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    ::chmod(file.c_str(), mode);
    return file;
}

std::string TempDir::mkdir(std::string_view relative, mode_t mode) const {
    const std::string dir = *this / relative;
    fs::create_directories(dir);
    ::chmod(dir.c_str(), mode);
    return dir;
}

std::string TempDir::symlink(std::string_view target, std::string_view relative) const {
    const std::string link = *this / relative;
    fs::create_directories(fs::path(link).parent_path());
    // The target is stored as given and need not exist; a relative one is resolved from the link's
    // own folder.
    if (::symlink(std::string(target).c_str(), link.c_str()) != 0) {
        throw std::runtime_error("symlink failed");
    }
    return link;
}

int run(const std::string& command) {
    const int status = std::system(command.c_str());
    if (status == -1) {
        ADD_FAILURE() << "could not run: " << command;
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace korvanta::testing
