#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta {

// fnmatch patterns with flags 0, compiled once: plain names, "prefix*" and "*suffix" are
// decided by comparison, anything else by fnmatch itself.
class PatternSet {
public:
    explicit PatternSet(const std::vector<std::string>& patterns);
    bool matches(std::string_view name) const;

private:
    struct Pattern {
        enum class Shape { exact, prefix, suffix, general };
        Shape shape;
        std::string text;
    };
    std::vector<Pattern> patterns_;
};

struct ScanOptions {
    std::set<std::string> excludedDirectoryNames;
    std::vector<std::string> includedFilePatterns;
    std::vector<std::string> excludedFilePatterns;
    // Threads that walk and read side by side; 0 for defaultThreads(). With 1 the scan's own
    // thread walks, reads and reports, one entry after another.
    unsigned threads = 0;

    // The number of processors, at least 1 and at most kMaxThreads.
    static unsigned defaultThreads();
    static constexpr unsigned kMaxThreads = 8;

    static const std::vector<std::string>& defaultIncludes();
    static const std::vector<std::string>& defaultExcludes();
    // The names of template files. An excluded file with such a name is still read, for values
    // in a credential's format only.
    static const std::vector<std::string>& templatePatterns();
    // The folders that hold generated or vendored files.
    static const std::set<std::string>& generatedDirectoryNames();

    // `name` is a file's last path component.
    bool includes(std::string_view name) const;
    bool excludes(std::string_view name) const;
};

} // namespace korvanta
