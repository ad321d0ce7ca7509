#include "parser/EnvParser.h"

#include <algorithm>
#include <array>

namespace korvanta {
namespace {

// Shell start-up files, and the files people source from them to keep exports and secrets
// apart (.exports, .extra, the .local forms).
constexpr std::array<std::string_view, 14> kShellFiles{
    ".bashrc",   ".bash_profile", ".bash_login",  ".bash_aliases", ".profile", ".zshrc", ".zshenv",
    ".zprofile", ".zlogin",       ".zshrc.local", ".bashrc.local", ".exports", ".extra", ".aliases",
};

// Of those, the start-up files that dotfiles repositories keep without the dot, often as
// "<name>.symlink" for a bootstrap script to link into the home folder.
constexpr std::array<std::string_view, 5> kDotlessForms{"zshrc", "bashrc", "bash_profile",
                                                        "zprofile", "zshenv"};

bool isShellFileName(std::string_view name) {
    if (name.ends_with(".symlink")) {
        name.remove_suffix(8);
    }
    if (name.ends_with(".local")) {
        name.remove_suffix(6);
    }
    const auto named = [name](std::string_view candidate) {
        return candidate == name;
    };
    return std::any_of(kShellFiles.begin(), kShellFiles.end(), named) ||
           std::any_of(kDotlessForms.begin(), kDotlessForms.end(), named);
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
    if (fileName == "env" || fileName.starts_with(".env") || fileName.ends_with(".env")) {
        return Grammar::dotenv;
    }
    if (fileName.ends_with(".fish")) {
        return Grammar::fish;
    }
    return isShellFileName(fileName) ? Grammar::shell : Grammar::dotenv;
}

} // namespace korvanta
