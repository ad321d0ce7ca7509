#include "inventory/NameHeuristics.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unordered_map>
#include <utility>

namespace korvanta::NameHeuristics {
namespace {

// Where a rule's words must stand among the name's words.
enum class Place : std::uint8_t {
    whole, // the name is exactly these words
    first, // the name starts with these words
    last,  // the name ends with these words
    any,   // these words stand together anywhere
};

struct NameRule {
    std::array<std::string_view, 3> words;
    Place place;
    bool secret;
    std::string_view reason;
};

// The judgement of a name, read as words (upper-cased; split on `_`, `-`, `.`, digits and
// lower-to-upper case changes). The whole and first rules are tried first; then the words are
// read from the last one back, and the longest rule that ends at a word decides (a `last` rule
// only at the last word), or else a word that ends in one of kFusedEndings makes the name
// secret-like. A name nothing decides is not secret-like.
constexpr std::array kNameRules = std::to_array<NameRule>({
    {{"PWD"}, Place::whole, false, "the shell's working folder"},
    {{"OLDPWD"}, Place::whole, false, "the shell's previous folder"},
    {{"MAX"}, Place::first, false, "a limit, e.g. MAX_TOKENS"},
    {{"MIN"}, Place::first, false, "a limit"},
    {{"NUM"}, Place::first, false, "a count"},
    // Credentials that end in a word that would otherwise name a property.
    {{"ACCESS", "KEY", "ID"}, Place::last, true, "the first half of a cloud key pair"},
    {{"ALLOW", "CREDENTIALS"}, Place::last, false, "a CORS switch"},
    {{"WITH", "CREDENTIALS"}, Place::last, false, "an HTTP client switch"},
    {{"PUBLIC", "KEY"}, Place::last, false, "the public half of a key pair"},
    {{"PUBLISHABLE", "KEY"}, Place::last, false, "meant for browsers"},
    {{"BASIC", "AUTH"}, Place::last, true, "user and password"},
    // A word that names a property of a credential rather than the credential: after the
    // last credential word it removes the judgement (TOKEN_EXPIRES_IN, API_KEY_HEADER_NAME).
    {{"EXPIRATION"}, Place::any, false, "a lifetime"},
    {{"EXPIRES"}, Place::any, false, "a lifetime"},
    {{"EXPIRY"}, Place::any, false, "a lifetime"},
    {{"EXPIRE"}, Place::any, false, "a lifetime"},
    {{"TTL"}, Place::any, false, "a lifetime"},
    {{"LIFETIME"}, Place::any, false, "a lifetime"},
    {{"AGE"}, Place::any, false, "a lifetime"},
    {{"TIMEOUT"}, Place::any, false, "a duration"},
    {{"MINUTES"}, Place::any, false, "a duration"},
    {{"SECONDS"}, Place::any, false, "a duration"},
    {{"HOURS"}, Place::any, false, "a duration"},
    {{"DAYS"}, Place::any, false, "a duration"},
    {{"LENGTH"}, Place::any, false, "a size"},
    {{"LEN"}, Place::any, false, "a size"},
    {{"SIZE"}, Place::any, false, "a size"},
    {{"MAX"}, Place::any, false, "a limit"},
    {{"MIN"}, Place::any, false, "a limit"},
    {{"LIMIT"}, Place::any, false, "a limit"},
    {{"COUNT"}, Place::any, false, "a count"},
    {{"URI"}, Place::any, false, "where to ask for one; a password in it is judged by value"},
    {{"URL"}, Place::any, false, "where to ask for one; a password in it is judged by value"},
    {{"ENDPOINT"}, Place::any, false, "where to ask for one"},
    {{"HOST"}, Place::any, false, "where to ask for one"},
    {{"PORT"}, Place::any, false, "where to ask for one"},
    {{"PATH"}, Place::any, false, "where one is kept"},
    {{"FILE"}, Place::any, false, "where one is kept"},
    {{"DIR"}, Place::any, false, "where one is kept"},
    {{"ENABLED"}, Place::any, false, "a switch"},
    {{"ENABLE"}, Place::any, false, "a switch"},
    {{"DISABLED"}, Place::any, false, "a switch"},
    {{"REQUIRED"}, Place::any, false, "a switch"},
    {{"VERSION"}, Place::any, false, "a version"},
    {{"MEMORY"}, Place::any, false, "a size"},
    {{"TYPE"}, Place::any, false, "a kind"},
    {{"NAME"}, Place::any, false, "a label"},
    {{"ID"}, Place::any, false, "an identifier, not the credential"},
    {{"ARN"}, Place::any, false, "an identifier, not the credential"},
    {{"HEADER"}, Place::any, false, "where one is sent"},
    {{"ALGORITHM"}, Place::any, false, "how one is made"},
    {{"ISSUER"}, Place::any, false, "who makes one"},
    // KEY is a credential as the last word, or in these pairs anywhere.
    {{"KEY"}, Place::last, true, "a key"},
    {{"KEYS"}, Place::last, true, "keys"},
    {{"API", "KEY"}, Place::any, true, "a key"},
    {{"PRIVATE", "KEY"}, Place::any, true, "a key"},
    {{"ACCESS", "KEY"}, Place::any, true, "a key"},
    {{"SECRET", "KEY"}, Place::any, true, "a key"},
    {{"ENCRYPTION", "KEY"}, Place::any, true, "a key"},
    {{"SIGNING", "KEY"}, Place::any, true, "a key"},
    {{"MASTER", "KEY"}, Place::any, true, "a key"},
    {{"AUTH", "KEY"}, Place::any, true, "a key"},
    {{"AUTH", "TOKEN"}, Place::any, true, "a token"},
    {{"CONNECTION", "STRING"}, Place::any, true, "often holds a password"},
    // Words that are a credential wherever they stand. AUTH alone is not: AUTHOR, OAUTH and
    // AUTH_PROVIDER carry none. TOKENS is a count more often than not.
    {{"SECRET"}, Place::any, true, "a secret"},
    {{"SECRETS"}, Place::any, true, "secrets"},
    {{"TOKEN"}, Place::any, true, "a token"},
    {{"PASSWORD"}, Place::any, true, "a password"},
    {{"PASSWORDS"}, Place::any, true, "passwords"},
    {{"PASSWD"}, Place::any, true, "a password"},
    {{"PASS"}, Place::any, true, "a password, abbreviated"},
    {{"PWD"}, Place::any, true, "a password, abbreviated"},
    {{"PASSPHRASE"}, Place::any, true, "a password"},
    {{"CREDENTIAL"}, Place::any, true, "a credential"},
    {{"CREDENTIALS"}, Place::any, true, "credentials"},
    {{"APIKEY"}, Place::any, true, "a key"},
    {{"PRIVATEKEY"}, Place::any, true, "a key"},
    {{"SALT"}, Place::any, true, "keys a hash"},
    {{"PEPPER"}, Place::any, true, "keys a hash"},
    {{"AUTHORIZATION"}, Place::any, true, "an HTTP credential"},
    {{"DSN"}, Place::any, true, "a connection string, often with a password"},
});

// A single word ending in one of these is a credential: DBPASSWORD, MAPBOXAPIKEY.
constexpr std::array<std::string_view, 8> kFusedEndings{
    "PASSWORD", "PASSWD", "SECRET", "TOKEN", "APIKEY", "PASSPHRASE", "PRIVATEKEY", "SECRETKEY",
};

// Prefixes under which frameworks hand variables to client-side code.
constexpr std::array<std::string_view, 6> kPublicPrefixes{
    "NEXT_PUBLIC_", "VITE_", "PUBLIC_", "REACT_APP_", "EXPO_PUBLIC_", "NUXT_PUBLIC_",
};

// Names with more words than this are judged on their first and last ones.
constexpr std::size_t kMaxWords = 24;

struct Words {
    // Written before they are read: filled up to `size`.
    std::array<std::string_view, kMaxWords> items; // NOLINT
    std::size_t size = 0;

    void add(std::string_view word) {
        if (word.empty()) {
            return;
        }
        if (size == kMaxWords) {
            items[kMaxWords - 1] = word;
            return;
        }
        items[size++] = word;
    }
};

bool isLower(char c) {
    return c >= 'a' && c <= 'z';
}
bool isUpper(char c) {
    return c >= 'A' && c <= 'Z';
}

// The encoding of U+FFFD, which full upper-casing puts for ill-formed UTF-8.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Splits `cased` (the name as written) into words; `upper` is its upper-cased copy of the same
// length, whose bytes the words view. Letters are a-z, A-Z and every byte of a multi-byte
// character except U+FFFD.
Words split(std::string_view cased, std::string_view upper) {
    Words words;
    std::size_t start = 0;
    std::size_t at = 0;
    const auto close = [&](std::size_t end) {
        words.add(upper.substr(start, end - start));
    };
    while (at < upper.size()) {
        const char c = cased[at];
        const auto byte = static_cast<unsigned char>(upper[at]);
        if (byte == 0xEF && upper.substr(at).starts_with(kReplacement)) {
            close(at);
            at += kReplacement.size();
            start = at;
            continue;
        }
        const bool letter = isLower(c) || isUpper(c) || byte >= 0x80;
        if (!letter) {
            close(at);
            start = ++at;
            continue;
        }
        // dbPassword: a capital after a small letter; APIKey: the last capital of a run
        // before a small letter.
        if (at > start && isUpper(c) &&
            (isLower(cased[at - 1]) ||
             (at + 1 < cased.size() && isLower(cased[at + 1]) && isUpper(cased[at - 1])))) {
            close(at);
            start = at;
        }
        ++at;
    }
    close(at);
    return words;
}

bool wordsMatch(const Words& words, std::size_t from, const NameRule& rule) {
    for (const std::string_view word : rule.words) {
        if (word.empty()) {
            break;
        }
        if (from >= words.size || words.items[from++] != word) {
            return false;
        }
    }
    return true;
}

constexpr std::size_t length(const NameRule& rule) {
    std::size_t count = 0;
    for (const std::string_view& word : rule.words) {
        count += word.empty() ? 0U : 1U;
    }
    return count;
}

// A rule with its number of words, counted once.
struct Counted {
    const NameRule* rule;
    std::size_t count;
};

// The whole and first rules, in their order in the table: every name that holds a marker is
// tried against these first.
constexpr std::size_t kStartRules = static_cast<std::size_t>(
    std::count_if(kNameRules.begin(), kNameRules.end(), [](const NameRule& rule) {
        return rule.place == Place::whole || rule.place == Place::first;
    }));

// Their places in the table and their numbers of words.
constexpr std::array<std::pair<std::size_t, std::size_t>, kStartRules> kStartRuleIndexes = [] {
    std::array<std::pair<std::size_t, std::size_t>, kStartRules> rules{};
    std::size_t next = 0;
    for (std::size_t index = 0; index < kNameRules.size(); ++index) {
        const NameRule& rule = kNameRules[index];
        if (rule.place == Place::whole || rule.place == Place::first) {
            rules[next++] = {index, length(rule)};
        }
    }
    return rules;
}();

std::optional<bool> fromStart(const Words& words) {
    for (const auto& [index, count] : kStartRuleIndexes) {
        const NameRule& rule = kNameRules[index];
        const bool placed = rule.place == Place::first || count == words.size;
        if (placed && wordsMatch(words, 0, rule)) {
            return rule.secret;
        }
    }
    return std::nullopt;
}

std::string_view lastWord(const NameRule& rule) {
    return rule.words[length(rule) - 1];
}

// The rules that can end at a word, by that word: a name is read once per word with one lookup.
const std::unordered_multimap<std::string_view, Counted>& rulesByLastWord() {
    static const auto byWord = [] {
        std::unordered_multimap<std::string_view, Counted> rules;
        for (const NameRule& rule : kNameRules) {
            if (rule.place == Place::any || rule.place == Place::last) {
                rules.emplace(lastWord(rule), Counted{&rule, length(rule)});
            }
        }
        return rules;
    }();
    return byWord;
}

// The longest rule whose words end with the word before `end`.
std::optional<bool> endingAt(const Words& words, std::size_t end) {
    std::optional<bool> found;
    std::size_t longest = 0;
    const auto [first, last] = rulesByLastWord().equal_range(words.items[end - 1]);
    for (auto entry = first; entry != last; ++entry) {
        const NameRule& rule = *entry->second.rule;
        const std::size_t count = entry->second.count;
        const bool placed = rule.place == Place::any || end == words.size;
        if (placed && count > longest && count <= end && wordsMatch(words, end - count, rule)) {
            found = rule.secret;
            longest = count;
        }
    }
    return found;
}

bool fused(std::string_view word) {
    return std::any_of(kFusedEndings.begin(), kFusedEndings.end(),
                       [word](std::string_view ending) { return word.ends_with(ending); });
}

// Every credential rule and fused ending holds one of these: a name with none of them is not
// secret-like, and most names are passed over after a look at each place.
constexpr std::array<std::string_view, 11> kMarkers{
    "SECRET", "TOKEN",      "PASS", "PWD", "KEY",    "SALT",
    "PEPPER", "CREDENTIAL", "AUTH", "DSN", "STRING",
};

// The markers' first two letters, as a set of 2^16 bits indexed by the two bytes.
constexpr std::array<std::uint64_t, 1024> kMarkerStarts = [] {
    std::array<std::uint64_t, 1024> starts{};
    for (const std::string_view marker : kMarkers) {
        const std::size_t pair = static_cast<unsigned char>(marker[0]) |
                                 (std::size_t{static_cast<unsigned char>(marker[1])} << 8);
        starts[pair >> 6] |= std::uint64_t{1} << (pair & 63);
    }
    return starts;
}();

bool holdsMarker(std::string_view upper) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(upper.data());
    for (std::size_t at = 0; at + 1 < upper.size(); ++at) {
        const std::size_t pair = bytes[at] | (std::size_t{bytes[at + 1]} << 8);
        if ((kMarkerStarts[pair >> 6] >> (pair & 63) & 1) == 0) {
            continue;
        }
        const std::string_view rest = upper.substr(at);
        if (std::any_of(kMarkers.begin(), kMarkers.end(),
                        [rest](std::string_view marker) { return rest.starts_with(marker); })) {
            return true;
        }
    }
    return false;
}

bool judge(std::string_view cased, std::string_view upper) {
    if (!holdsMarker(upper)) {
        return false;
    }
    const Words words = split(cased, upper);
    if (const std::optional<bool> verdict = fromStart(words)) {
        return *verdict;
    }
    for (std::size_t end = words.size; end > 0; --end) {
        if (const std::optional<bool> verdict = endingAt(words, end)) {
            return *verdict;
        }
        if (fused(words.items[end - 1])) {
            return true;
        }
    }
    return false;
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char asciiUpper(char c) {
    return isLower(c) ? static_cast<char>(c - 'a' + 'A') : c;
}

// Compares an ASCII name with an upper-case prefix as if the name had been upper-cased. For
// ASCII text full Unicode upper-casing only maps a-z, so this needs no copy of the name.
bool startsWithUpper(std::string_view asciiName, std::string_view prefix) {
    return asciiName.size() >= prefix.size() &&
           std::equal(
               asciiName.begin(), asciiName.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
               prefix.begin(),
               [](char nameChar, char prefixChar) { return asciiUpper(nameChar) == prefixChar; });
}

// Full upper-casing in the root locale, which may change the length (ß becomes SS). Ill-formed
// UTF-8 turns into U+FFFD, which ends a word.
std::string fullUpper(std::string_view name) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    text.toUpper(icu::Locale::getRoot());
    std::string upper;
    text.toUTF8String(upper);
    return upper;
}

// The framework prefix of a public name, whose words say nothing about the rest; the bare
// PUBLIC_ prefix stays, so that PUBLIC_KEY is still read as a public key.
std::size_t publicPrefixSize(std::string_view asciiName) {
    for (const std::string_view prefix : kPublicPrefixes) {
        if (prefix != "PUBLIC_" && startsWithUpper(asciiName, prefix)) {
            return prefix.size();
        }
    }
    return 0;
}

} // namespace

bool isSecret(std::string_view name) {
    if (!isAscii(name)) {
        // Case changes are not read in the upper-cased text: its words split at separators.
        const std::string upper = fullUpper(name);
        return judge(upper, upper);
    }
    name.remove_prefix(publicPrefixSize(name));
    constexpr std::size_t kBuffer = 128;
    std::array<char, kBuffer> buffer; // NOLINT: written before it is read
    std::string heap;
    char* upper = buffer.data();
    if (name.size() > kBuffer) {
        heap.resize(name.size());
        upper = heap.data();
    }
    std::transform(name.begin(), name.end(), upper, asciiUpper);
    return judge(name, std::string_view(upper, name.size()));
}

bool isPublic(std::string_view name) {
    if (isAscii(name)) {
        return std::any_of(
            kPublicPrefixes.begin(), kPublicPrefixes.end(),
            [name](std::string_view prefix) { return startsWithUpper(name, prefix); });
    }
    const std::string upper = fullUpper(name);
    return std::any_of(kPublicPrefixes.begin(), kPublicPrefixes.end(),
                       [&upper](std::string_view prefix) { return upper.starts_with(prefix); });
}

} // namespace korvanta::NameHeuristics
