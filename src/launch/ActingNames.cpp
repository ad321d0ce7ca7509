/*
 * Recognises variable names that alter what a launched program executes and words a warning about
 * them. effectOf looks a name up in one constant table and returns a phrase; notice places such a
 * phrase in the middle of a full sentence. The lookup only informs: it neither blocks nor changes
 * a variable.
 */
#include "launch/ActingNames.h"

#include <array>
#include <string>

namespace korvanta::actingNames {
namespace {

constexpr std::string_view kLoader = "the dynamic loader loads or audits the libraries it names "
                                     "inside the program";
constexpr std::string_view kGit = "Git runs the program or configuration it names";

// With `prefix` set, `name` is a beginning: "GIT_CONFIG_" covers GIT_CONFIG_GLOBAL but not
// GIT_CONFIG, which therefore has its own exact entry.
struct Entry {
    std::string_view name;
    // True when every name that starts with `name` counts.
    bool prefix;
    // Must read on after a colon and carry no final full stop, since notice adds both.
    std::string_view effect;
};

// The one table of such names.
constexpr std::array<Entry, 24> kEntries{{
    {"LD_PRELOAD", false, kLoader},
    {"LD_LIBRARY_PATH", false, kLoader},
    {"LD_AUDIT", false, kLoader},
    {"BASH_ENV", false, "bash runs the file it names before any script"},
    {"ENV", false, "sh and other shells run the file it names at start-up"},
    {"PYTHONSTARTUP", false, "Python runs the file it names at an interactive start"},
    {"PYTHONPATH", false, "Python imports modules from the folders it names first"},
    {"NODE_OPTIONS", false, "Node.js takes options from it, such as --require of a file"},
    {"PERL5OPT", false, "Perl takes options from it, such as -M to load a module"},
    {"PERL5LIB", false, "Perl loads modules from the folders it names first"},
    {"RUBYOPT", false, "Ruby takes options from it, such as -r to load a file"},
    {"RUBYLIB", false, "Ruby loads files from the folders it names first"},
    {"PATH", false,
     "it replaces Korvanta's fixed PATH, so programs are looked up in the folders it names"},
    {"GIT_SSH", false, kGit},
    {"GIT_SSH_COMMAND", false, kGit},
    {"GIT_EXEC_PATH", false, kGit},
    {"GIT_ASKPASS", false, kGit},
    {"GIT_EDITOR", false, kGit},
    {"GIT_PAGER", false, kGit},
    {"GIT_EXTERNAL_DIFF", false, kGit},
    {"GIT_PROXY_COMMAND", false, kGit},
    {"GIT_DIR", false, "Git reads the repository it names, with that repository's hooks"},
    {"GIT_CONFIG", false, kGit},
    {"GIT_CONFIG_", true, kGit},
}};

} // namespace

// Scans the table in order and returns the first hit. Case counts, so "path" finds nothing while
// "PATH" does. The returned view points at a string literal and stays valid for the whole run.
std::optional<std::string_view> effectOf(std::string_view name) {
    for (const Entry& entry : kEntries) {
        if (entry.prefix ? name.starts_with(entry.name) : name == entry.name) {
            return entry.effect;
        }
    }
    return std::nullopt;
}

std::string notice(std::string_view shownName, std::string_view effect) {
    return std::string(shownName) +
           " changes what the launched program runs: " + std::string(effect) +
           ". It is delivered as stored.";
}

} // namespace korvanta::actingNames
