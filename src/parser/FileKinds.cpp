#include "parser/EnvParser.h"

#include <algorithm>
#include <array>

namespace korvanta {
namespace {

// Shell start-up files, and the files people source from them to keep exports and secrets
// apart (.exports, .extra, the .local forms).
constexpr std::array<std::string_view, 14> kShellFiles{
    ".bashrc",      ".bash_profile", ".bash_login", ".bash_aliases", ".profile",
    ".zshrc",       ".zshenv",       ".zprofile",   ".zlogin",       ".zshrc.local",
    ".bashrc.local", ".exports",     ".extra",      ".aliases",
};

// Of those, the start-up files that dotfiles repositories keep without the dot, often as
// "<name>.symlink" for a bootstrap script to link into the home folder.
constexpr std::array<std::string_view, 5> kDotlessForms{"zshrc", "bashrc", "bash_profile",
                                                         "zprofile", "zshenv"};

bool endsWithEnv(std::string_view name) {
    return name.size() > 4 && name.ends_with(".env");
}

} // namespace

const std::vector<std::string>& shellFileNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list(kShellFiles.begin(), kShellFiles.end());
        for (const std::string_view name : kDotlessForms) {
            list.emplace_back(name);
            list.emplace_back(std::string(name) + ".symlink");
            list.emplace_back("." + std::string(name) + ".symlink");
        }
        return list;
    }();
    return names;
}

Grammar grammarFor(std::string_view fileName) {
    if (fileName == ".envrc") {
        return Grammar::shell;
    }
    if (fileName == "config.fish" || fileName.ends_with(".fish")) {
        return Grammar::fish;
    }
    if (fileName.starts_with(".env") || endsWithEnv(fileName) || fileName == "env") {
        return Grammar::dotenv;
    }
    const auto& shell = shellFileNames();
    return std::find(shell.begin(), shell.end(), fileName) != shell.end() ? Grammar::shell
                                                                          : Grammar::dotenv;
}

} // namespace korvanta
