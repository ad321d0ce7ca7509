/*
 * Checks the file name patterns that select what a scan looks at: how a set of patterns answers
 * for a name, and which names the default include and exclude lists admit. One table of pattern
 * and name pairs drives two tests, first in the C locale, where the table's own answers are held
 * against fnmatch, then in a UTF-8 locale, where fnmatch alone is the reference. The second test
 * changes the locale of the whole process, so it relies on a scope guard to put it back before
 * other tests run. The remaining tests pin the default lists and the behaviour of empty ones.
 */
#include "scanner/ScanOptions.h"

#include <clocale>
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace korvanta {
namespace {

struct MatchCase {
    std::string pattern;
    std::string name;
    // The answer in the C locale, where fnmatch compares bytes.
    bool matches;
};

// Pattern shapes that take each of PatternSet's roads (plain name, "prefix*", "*suffix",
// fnmatch), with names chosen at the edges of each.
const std::vector<MatchCase>& matchCases() {
    // Built on first use and shared by both locale tests, so a new row is checked in each. A \x
    // escape swallows every hex digit after it: "\xFF.env" ends at the dot, but a name such as
    // "\xFFa" would have to be split into two literals.
    static const std::vector<MatchCase> cases{
        // The default patterns.
        {".env", ".env", true},
        {".env", ".ENV", false},
        {".env", "x.env", false},
        {".env", ".env.local", false},
        {".env.*", ".env.local", true},
        {".env.*", ".env.", true},
        {".env.*", ".env", false},
        {".env.*", "a.env.local", false},
        {".env-*", ".env-prod", true},
        {".env-*", ".env.prod", false},
        {"*.env", ".env", true},
        {"*.env", "prod.env", true},
        {"*.env", "prod.env.bak", false},
        {"*.env", "env", false},
        {"*.env", "prod.ENV", false},
        {".envrc", ".envrc", true},
        {".envrc", ".envrc.bak", false},
        {".zshrc", ".zshrc", true},
        {".bash_profile", ".bash_profile", true},
        {".profile", "profile", false},
        {".env.example", ".env.example", true},
        {".env.example", ".env.example.local", false},
        // The empty pattern and a lone star.
        {"", "", true},
        {"", "a", false},
        {"*", "", true},
        {"*", ".hidden", true},
        {"*", "a/b", true},
        {"**", "x", true},
        // Question marks and brackets.
        {"?", "a", true},
        {"?", ".", true},
        {"?", "/", true},
        {"?", "", false},
        {"?", "ab", false},
        {".env?", ".env1", true},
        {".env?", ".env", false},
        {"[ab]*", "alpha", true},
        {"[ab]*", "bravo", true},
        {"[ab]*", "charlie", false},
        {"[ab]*", "", false},
        {"[!ab]*", "charlie", true},
        {"[a-c].env", "b.env", true},
        {"[a-c].env", "d.env", false},
        {"*env*", ".envrc", true},
        {"*.*", ".env", true},
        {".env.*.local", ".env.prod.local", true},
        {".env.*.local", ".env.local", false},
        // A backslash takes away the next character's special meaning.
        {"\\*", "*", true},
        {"\\*", "a", false},
        {"\\*.env", "*.env", true},
        {"\\*.env", "x.env", false},
        {".env\\*", ".env*", true},
        {".env\\*", ".env.local", false},
        {".env\\*", ".env\\x", false},
        {"*\\.env", "x.env", true},
        {"*\\.env", "x.envrc", false},
        {"a\\?", "a?", true},
        {"a\\?", "ab", false},
        {"\\a", "a", true},
        // With flags 0 a slash is an ordinary character.
        {"a/b", "a/b", true},
        {"*/b", "a/b", true},
        {"a/*", "a/b/c", true},
        {"*.env", "dir/.env", true},
        {"a/b", "a", false},
        // Names that are not valid UTF-8 are still matched byte by byte.
        {"*.env", "\xFF.env", true},
        {".env*", ".env\xFF", true},
        {"?.env", "\xFF.env", true},
        {"[ab]*", "a\xFE", true},
        {"\xFF*", "\xFF\xFE", true},
        {"\xFF", "\xFF", true},
        {"*.env", ".env\xFF", false},
        // Valid multi-byte names through the fast paths.
        {"caf*", "caf\xC3\xA9", true},
        {"*\xC3\xA9", "caf\xC3\xA9", true},
        {"caf\xC3\xA9", "cafe", false},
    };
    return cases;
}

// With flags 0 a leading dot needs no explicit match, so "*" takes ".hidden", and a backslash
// escapes. Any non-zero result, an error as well as a plain mismatch, becomes false. Both strings
// are passed NUL-terminated, so a row with an embedded NUL would be cut short there.
bool fnmatches(const std::string& pattern, const std::string& name) {
    return ::fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
}

// Relies on the process still being in the C locale, which is where every C++ program starts until
// something calls setlocale.
TEST(PatternSet, AgreesWithFnmatchInTheCLocale) {
    for (const auto& test : matchCases()) {
        SCOPED_TRACE("pattern \"" + test.pattern + "\", name \"" + test.name + "\"");
        // The table is checked against fnmatch before PatternSet is, so a mistaken row is not
        // reported as a matching error. ASSERT leaves the whole test at the first such row; the
        // EXPECT below carries on to the next.
        ASSERT_EQ(fnmatches(test.pattern, test.name), test.matches) << "table entry is wrong";
        EXPECT_EQ(PatternSet({test.pattern}).matches(test.name), test.matches);
    }
}

// Sets the process locale for one test and puts the previous one back.
class ScopedLocale {
public:
    // A null name only queries the locale. The result is copied into a string before the body
    // runs, because the next setlocale call may overwrite the buffer it points to.
    explicit ScopedLocale(const char* name) : previous_(std::setlocale(LC_ALL, nullptr)) {
        active_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    // Also runs when the requested locale was refused. A failed setlocale changes nothing, so this
    // then sets the locale that is already in force.
    ~ScopedLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
    // A copy would restore the locale a second time, at whatever later moment it was destroyed.
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;
    bool active() const { return active_; }

private:
    std::string previous_;
    bool active_ = false;
};

// A graphical front end switches to the user's locale, where fnmatch works on characters;
// the fast paths must still give fnmatch's answer there.
TEST(PatternSet, AgreesWithFnmatchInAUtf8Locale) {
    // Must be a named object: a temporary would restore the old locale at the end of this
    // statement, before any row is checked.
    const ScopedLocale locale("C.UTF-8");
    if (!locale.active()) {
        GTEST_SKIP() << "the C.UTF-8 locale is not installed";
    }
    for (const auto& test : matchCases()) {
        SCOPED_TRACE("pattern \"" + test.pattern + "\", name \"" + test.name + "\"");
        // Compared with a live fnmatch call and not with test.matches, since the table's answers
        // are promised for the C locale only.
        EXPECT_EQ(PatternSet({test.pattern}).matches(test.name),
                  fnmatches(test.pattern, test.name));
    }
}

TEST(PatternSet, MatchesWhenAnyPatternMatches) {
    // Each name expected to match below is taken by exactly one of these patterns, such as "x1" by
    // "[x]*" and "abc" by "a?c", so losing any one pattern fails the test.
    const PatternSet set({"[x]*", ".env", "*.local", "prod*", "a?c"});
    for (const std::string name : {".env", "x1", "a.local", "production", "abc"}) {
        EXPECT_TRUE(set.matches(name)) << name;
    }
    // Near misses: "pro" is one character short of "prod*", "local" lacks the dot of "*.local",
    // and "ac" leaves nothing for the question mark.
    for (const std::string name : {"", ".envrc", "local", "pro", "ac", "y"}) {
        EXPECT_FALSE(set.matches(name)) << name;
    }
}

TEST(PatternSet, EmptySetMatchesNothing) {
    // A set without patterns differs from a set holding the empty pattern, which does match the
    // empty name.
    const PatternSet set({});
    for (const std::string name : {"", ".env", "*", "anything"}) {
        EXPECT_FALSE(set.matches(name)) << name;
    }
}

TEST(ScanOptions, DefaultPatternListsInOrder) {
    const auto& includes = ScanOptions::defaultIncludes();
    // Must stop the test on failure, because begin() + 5 on a shorter list would be undefined
    // behaviour.
    ASSERT_GE(includes.size(), 5u);
    // Only the first five includes are pinned in order; the rest may be rearranged without failing
    // here.
    EXPECT_EQ(std::vector<std::string>(includes.begin(), includes.begin() + 5),
              (std::vector<std::string>{".env", ".env.*", ".env-*", "*.env", ".envrc"}));
    EXPECT_EQ(std::set<std::string>(includes.begin(), includes.end()).size(), includes.size())
        << "no pattern twice";
    // The exclude list is pinned whole, so adding, removing or reordering an entry means changing
    // this test too.
    EXPECT_EQ(ScanOptions::defaultExcludes(),
              (std::vector<std::string>{".env.example", ".env.sample", ".env.dist", ".env.template",
                                        ".env.defaults", "*.example", "*.sample", "*.dist",
                                        "*.template", ".example.env", "env.example"}));
    EXPECT_EQ(ScanOptions::templatePatterns(), ScanOptions::defaultExcludes());
    EXPECT_EQ(ScanOptions::generatedDirectoryNames(),
              (std::set<std::string>{".git", "node_modules", ".build", ".next", ".venv", "venv",
                                     "vendor", "dist", "build", "Pods"}));
}

TEST(ScanOptions, DefaultsAdmitEnvironmentAndShellStartupFiles) {
    // Includes and excludes are asked separately, so a name can be both: ".env.example" fits
    // ".env.*" and is also an exclude. ".env.example.local" still fits ".env.*", but no exclude
    // covers it, since the plain name must match entirely and "*.example" must match at the end.
    const ScanOptions options{{}, ScanOptions::defaultIncludes(), ScanOptions::defaultExcludes()};
    const struct {
        const char* name;
        bool included;
        bool excluded;
    } cases[]{
        {".env", true, false},
        {".env.local", true, false},
        {".env.example", true, true},
        {".env.example.local", true, false},
        {".env-staging", true, false},
        {"prod.env", true, false},
        {".envrc", true, false},
        {".zshrc", true, false},
        {".zshenv", true, false},
        {".zprofile", true, false},
        {".bashrc", true, false},
        {".bash_profile", true, false},
        {".profile", true, false},
        {"env", false, false},
        {".env_local", false, false},
        {".ENV", false, false},
        {".bashrc.bak", false, false},
        {"prod.env.bak", false, false},
        {"README.md", false, false},
        // Where people keep secrets beside their start-up files, and the dotless and
        // ".symlink" forms of dotfiles repositories.
        {".zshrc.local", true, false},
        {".bashrc.local", true, false},
        {".exports", true, false},
        {".extra", true, false},
        {".aliases", true, false},
        {".bash_aliases", true, false},
        {".zlogin", true, false},
        {".bash_login", true, false},
        {"config.fish", true, false},
        {"zshrc", true, false},
        {"bashrc", true, false},
        {"bash_profile", true, false},
        {"zprofile", true, false},
        {"zshenv", true, false},
        {"zshrc.symlink", true, false},
        {"bash_profile.symlink", true, false},
        {"vimrc.symlink", false, false},
        {"zshrc.bak", false, false},
        // Templates are excluded by default.
        {".env.sample", true, true},
        {".env.dist", true, true},
        {".env.template", true, true},
        {".env.defaults", true, true},
        {".example.env", true, true},
        {"env.example", false, true},
        {"app.env.example", false, true},
        {"prod.env.dist", false, true},
        {".env.samples", true, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(options.includes(test.name), test.included);
        EXPECT_EQ(options.excludes(test.name), test.excluded);
    }
}

TEST(ScanOptions, EmptyPatternListsMatchNothing) {
    // An empty include list admits nothing; it does not mean "no filter".
    const ScanOptions options{{}, {}, {}};
    for (const std::string name : {"", ".env", "*"}) {
        EXPECT_FALSE(options.includes(name)) << name;
        EXPECT_FALSE(options.excludes(name)) << name;
    }
}

} // namespace
} // namespace korvanta
