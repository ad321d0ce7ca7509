/*
 * Matches file names against lists of patterns and supplies the default lists. PatternSet sorts
 * each pattern by shape once, so that matches() needs fnmatch only for patterns that a plain
 * comparison cannot decide. includes() and excludes() each consult their own list and know nothing
 * of the other, so a name may satisfy both and the caller settles which one counts.
 */
#include "scanner/ScanOptions.h"

#include "parser/EnvParser.h"

#include <algorithm>
#include <fnmatch.h>
#include <thread>

namespace korvanta {
namespace {

// The characters with a special meaning to fnmatch under flags 0. A pattern without them matches
// only itself.
constexpr std::string_view kSpecial = "*?[\\";

bool isPlain(std::string_view text) {
    return text.find_first_of(kSpecial) == std::string_view::npos;
}

} // namespace

// The wildcard is cut off before the text is stored: ".env.*" becomes the prefix ".env.", "*.env"
// the suffix ".env", and ".envrc" stays exact. A lone "*" becomes an empty prefix, which fits
// every name. A star at both ends, as in "*a*", leaves one in the remainder and so falls through
// to general.
PatternSet::PatternSet(const std::vector<std::string>& patterns) {
    patterns_.reserve(patterns.size());
    for (const auto& pattern : patterns) {
        const std::string_view text = pattern;
        if (isPlain(text)) {
            patterns_.push_back({Pattern::Shape::exact, pattern});
        } else if (text.size() >= 1 && text.back() == '*' &&
                   isPlain(text.substr(0, text.size() - 1))) {
            patterns_.push_back({Pattern::Shape::prefix, pattern.substr(0, pattern.size() - 1)});
        } else if (text.size() >= 1 && text.front() == '*' && isPlain(text.substr(1))) {
            patterns_.push_back({Pattern::Shape::suffix, pattern.substr(1)});
        } else {
            patterns_.push_back({Pattern::Shape::general, pattern});
        }
    }
}

// The first hit decides, so the order of the patterns affects speed but not the answer; an empty
// set matches nothing.
bool PatternSet::matches(std::string_view name) const {
    std::string terminated;
    for (const auto& pattern : patterns_) {
        switch (pattern.shape) {
        case Pattern::Shape::exact:
            if (name == pattern.text) {
                return true;
            }
            break;
        case Pattern::Shape::prefix:
            if (name.starts_with(pattern.text)) {
                return true;
            }
            break;
        case Pattern::Shape::suffix:
            if (name.ends_with(pattern.text)) {
                return true;
            }
            break;
        case Pattern::Shape::general:
            // fnmatch needs a terminating null, which a string_view does not promise. The copy is
            // made at the first general pattern and reused for later ones.
            if (terminated.empty()) {
                terminated.assign(name);
            }
            if (::fnmatch(pattern.text.c_str(), terminated.c_str(), 0) == 0) {
                return true;
            }
            break;
        }
    }
    return false;
}

const std::vector<std::string>& ScanOptions::defaultIncludes() {
    // Built at the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::vector<std::string> patterns = [] {
        std::vector<std::string> list{".env", ".env.*", ".env-*", "*.env", ".envrc"};
        // Shell start-up files and the files they source, where people keep exports; the
        // dotless forms and "<name>.symlink" are how dotfiles repositories keep them.
        for (const std::string_view name : shellFileNames()) {
            list.emplace_back(name);
        }
        list.emplace_back("config.fish");
        return list;
    }();
    return patterns;
}

const std::vector<std::string>& ScanOptions::defaultExcludes() {
    return templatePatterns();
}

const std::vector<std::string>& ScanOptions::templatePatterns() {
    static const std::vector<std::string> patterns{
        ".env.example", ".env.sample", ".env.dist",  ".env.template", ".env.defaults", "*.example",
        "*.sample",     "*.dist",      "*.template", ".example.env",  "env.example"};
    return patterns;
}

const std::set<std::string>& ScanOptions::generatedDirectoryNames() {
    static const std::set<std::string> names{".git", "node_modules", ".build", ".next", ".venv",
                                             "venv", "vendor",       "dist",   "build", "Pods"};
    return names;
}

// Sorts the patterns anew at each call, so a change to the list takes effect at once; a caller
// with many names to test saves work by keeping its own PatternSet.
bool ScanOptions::includes(std::string_view name) const {
    return PatternSet(includedFilePatterns).matches(name);
}

bool ScanOptions::excludes(std::string_view name) const {
    return PatternSet(excludedFilePatterns).matches(name);
}

unsigned ScanOptions::defaultThreads() {
    // hardware_concurrency() may return 0 when the count is unknown, which the lower bound turns
    // into 1; 32 processors give 8.
    return std::clamp(std::thread::hardware_concurrency(), 1U, kMaxThreads);
}

} // namespace korvanta
