#include "inventory/ValueShapes.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace korvanta::ValueShapes {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isUpper(char c) {
    return c >= 'A' && c <= 'Z';
}
bool isLower(char c) {
    return c >= 'a' && c <= 'z';
}
bool isAlnum(char c) {
    return isDigit(c) || isUpper(c) || isLower(c);
}
bool isUrlSafe(char c) {
    return isAlnum(c) || c == '_' || c == '-';
}
bool isBase64(char c) {
    return isAlnum(c) || c == '+' || c == '/';
}
bool isUpperOrDigit(char c) {
    return isDigit(c) || isUpper(c);
}
bool isLowerHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f');
}
char lower(char c) {
    return isUpper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}

bool allOf(std::string_view text, bool (*test)(char)) {
    return std::all_of(text.begin(), text.end(), test);
}

bool equalsFolded(std::string_view a, std::string_view b);

// A format's shape filled with a placeholder rather than a key: the documentation's examples
// and runs of one character.
bool holdsPlaceholderWord(std::string_view text) {
    static constexpr std::array<std::string_view, 6> kWords{"example", "xxxx",   "your",
                                                            "dummy",   "sample", "placeholder"};
    // The words' first two letters in either case: one look per byte passes over nearly all
    // text.
    static constexpr std::array<bool, 65536> kStarts = [] {
        std::array<bool, 65536> starts{};
        for (const std::string_view word : kWords) {
            for (const int first : {0, 'a' - 'A'}) {
                for (const int second : {0, 'a' - 'A'}) {
                    const auto a = static_cast<unsigned char>(word[0] - first);
                    const auto b = static_cast<unsigned char>(word[1] - second);
                    starts[a | (std::size_t{b} << 8)] = true;
                }
            }
        }
        return starts;
    }();
    for (std::size_t at = 0; at + 1 < text.size(); ++at) {
        const std::size_t pair = static_cast<unsigned char>(text[at]) |
                                 (std::size_t{static_cast<unsigned char>(text[at + 1])} << 8);
        if (!kStarts[pair]) {
            continue;
        }
        const std::string_view rest = text.substr(at);
        for (const std::string_view word : kWords) {
            if (rest.size() >= word.size() && lower(rest[0]) == word[0] &&
                equalsFolded(rest.substr(0, word.size()), word)) {
                return true;
            }
        }
    }
    return false;
}

bool looksFilledIn(std::string_view text) {
    if (holdsPlaceholderWord(text)) {
        return true;
    }
    std::size_t run = 1;
    for (std::size_t i = 1; i < text.size(); ++i) {
        run = text[i] == text[i - 1] ? run + 1 : 1;
        if (run >= 8) {
            return true;
        }
    }
    return false;
}

// A random-looking key mixes letters and digits.
bool mixed(std::string_view text) {
    return std::any_of(text.begin(), text.end(), isDigit) &&
           std::any_of(text.begin(), text.end(), [](char c) { return isUpper(c) || isLower(c); });
}

// After the prefix: exactly `size` characters of the set.
template <std::size_t size, bool (*test)(char)>
bool exactly(std::string_view rest) {
    return rest.size() == size && allOf(rest, test);
}

// After the prefix: at least `size` characters of the set.
template <std::size_t size, bool (*test)(char)>
bool atLeast(std::string_view rest) {
    return rest.size() >= size && allOf(rest, test);
}

bool githubFineGrained(std::string_view rest) {
    return rest.size() >= 80 && allOf(rest, [](char c) { return isAlnum(c) || c == '_'; });
}

bool sendGrid(std::string_view rest) {
    return rest.size() == 22 + 1 + 43 && rest[22] == '.' && allOf(rest.substr(0, 22), isUrlSafe) &&
           allOf(rest.substr(23), isUrlSafe);
}

// Up to 96 bytes of unpadded base64url, decoded into `out`; nothing for other text.
std::size_t decodeBase64Url(std::string_view text, std::array<char, 72>& out) {
    std::size_t size = 0;
    unsigned bits = 0;
    int count = 0;
    for (const char c : text.substr(0, 96)) {
        unsigned digit = 0;
        if (isUpper(c)) {
            digit = static_cast<unsigned>(c - 'A');
        } else if (isLower(c)) {
            digit = static_cast<unsigned>(c - 'a' + 26);
        } else if (isDigit(c)) {
            digit = static_cast<unsigned>(c - '0' + 52);
        } else if (c == '-' || c == '_') {
            digit = c == '-' ? 62U : 63U;
        } else {
            return 0;
        }
        bits = (bits << 6 | digit) & 0xFFFFFFU;
        count += 6;
        if (count >= 8) {
            count -= 8;
            out[size++] = static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return size;
}

// eyJ has been seen: three base64url parts whose first decodes to a JSON header.
bool jsonWebToken(std::string_view rest) {
    const std::string_view token = rest;
    const std::size_t firstDot = token.find('.');
    if (firstDot == std::string_view::npos) {
        return false;
    }
    const std::size_t secondDot = token.find('.', firstDot + 1);
    if (secondDot == std::string_view::npos || secondDot == firstDot + 1 ||
        !allOf(token.substr(0, firstDot), isUrlSafe) ||
        !allOf(token.substr(firstDot + 1, secondDot - firstDot - 1), isUrlSafe) ||
        !allOf(token.substr(secondDot + 1), isUrlSafe)) {
        return false;
    }
    // The prefix eyJ is `{"` already; the header is decoded with it.
    std::array<char, 72> header{};
    const std::string_view encoded = std::string_view(rest.data() - 3, firstDot + 3);
    const std::size_t size = decodeBase64Url(encoded, header);
    const std::string_view text(header.data(), size);
    return text.starts_with("{\"") && (text.find("\"alg\"") != std::string_view::npos ||
                                       text.find("\"typ\"") != std::string_view::npos);
}

// After a private key's BEGIN line: some base64 key material, not a short placeholder. Real
// material may hold long runs of one letter (OpenSSH's AAAA...), so only the amount counts.
bool keyMaterial(std::string_view rest) {
    return std::count_if(rest.begin(), rest.end(), isBase64) >= 64;
}

struct Row {
    std::string_view name;
    std::string_view prefix;
    bool (*rest)(std::string_view);
    Role role;
    std::uint8_t kind;
};

constexpr std::uint8_t kAws = 1;
constexpr std::uint8_t kTwilio = 2;

// The credential formats, one a row: what follows the prefix must pass `rest`. Row 0 stands for
// none. Rows without a prefix are tried by size (kPairedSecrets) or by their own reading.
constexpr std::array kRows = std::to_array<Row>({
    {"", "", nullptr, Role::alone, 0},
    // AWS IAM "unique identifier prefixes": AKIA long-term, ASIA temporary access key ids.
    {"AWS access key id", "AKIA", exactly<16, isUpperOrDigit>, Role::anchor, kAws},
    {"AWS access key id", "ASIA", exactly<16, isUpperOrDigit>, Role::anchor, kAws},
    // AWS: the 40-character secret access key, counted only beside its key id.
    {"AWS secret access key", "", exactly<40, isBase64>, Role::withAnchor, kAws},
    // GitHub "Behind GitHub's new authentication token formats" (2021): prefix, 30 random
    // base62 characters and a 6-character CRC32 checksum.
    {"GitHub personal access token", "ghp_", exactly<36, isAlnum>, Role::alone, 0},
    {"GitHub OAuth token", "gho_", exactly<36, isAlnum>, Role::alone, 0},
    {"GitHub user-to-server token", "ghu_", exactly<36, isAlnum>, Role::alone, 0},
    {"GitHub server-to-server token", "ghs_", exactly<36, isAlnum>, Role::alone, 0},
    {"GitHub refresh token", "ghr_", exactly<36, isAlnum>, Role::alone, 0},
    // GitHub fine-grained personal access tokens: github_pat_, 22 + "_" + 59 characters.
    {"GitHub fine-grained token", "github_pat_", githubFineGrained, Role::alone, 0},
    // GitLab "Personal access token prefix": glpat- and 20 or more url-safe characters.
    {"GitLab personal access token", "glpat-", atLeast<20, isUrlSafe>, Role::alone, 0},
    // Slack "Token types": bot xoxb-, user xoxp-, app-level xoxa-, refresh xoxr-.
    {"Slack token", "xoxb-", atLeast<10, isUrlSafe>, Role::alone, 0},
    {"Slack token", "xoxp-", atLeast<10, isUrlSafe>, Role::alone, 0},
    {"Slack token", "xoxa-", atLeast<10, isUrlSafe>, Role::alone, 0},
    {"Slack token", "xoxr-", atLeast<10, isUrlSafe>, Role::alone, 0},
    // Stripe "API keys": live secret sk_live_ and restricted rk_live_ keys.
    {"Stripe live secret key", "sk_live_", atLeast<24, isAlnum>, Role::alone, 0},
    {"Stripe restricted key", "rk_live_", atLeast<24, isAlnum>, Role::alone, 0},
    // Google Cloud "API keys": AIza and 35 url-safe characters.
    {"Google API key", "AIza", exactly<35, isUrlSafe>, Role::alone, 0},
    // OpenAI "API keys" (sk-, sk-proj-) and the providers that copied the form.
    {"OpenAI-style API key", "sk-", atLeast<32, isUrlSafe>, Role::alone, 0},
    // npm "About access tokens": npm_ and 36 base62 characters, the last six a checksum.
    {"npm access token", "npm_", exactly<36, isAlnum>, Role::alone, 0},
    // PyPI "API tokens": a macaroon whose base64 starts with the location pypi.org.
    {"PyPI API token", "pypi-AgEIcHlwaS5vcmc", atLeast<50, isUrlSafe>, Role::alone, 0},
    // SendGrid "API keys": SG., a 22-character id, ".", a 43-character secret.
    {"SendGrid API key", "SG.", sendGrid, Role::alone, 0},
    // Twilio "Account SID" (AC) and "API key SID" (SK), 32 hex digits, with their secret: a
    // 32-character auth token or API key secret nearby.
    {"Twilio account id", "AC", exactly<32, isLowerHex>, Role::onlyInPair, kTwilio},
    {"Twilio API key id", "SK", exactly<32, isLowerHex>, Role::onlyInPair, kTwilio},
    {"Twilio secret", "", exactly<32, isAlnum>, Role::withAnchor, kTwilio},
    // RFC 7519 JSON Web Token: base64url header ("eyJ" is `{"`), payload, signature.
    {"JSON Web Token", "eyJ", jsonWebToken, Role::alone, 0},
    // RFC 7468 textual encodings of private keys, and OpenSSH's and OpenPGP's own.
    {"RSA private key", "-----BEGIN RSA PRIVATE KEY-----", keyMaterial, Role::alone, 0},
    {"EC private key", "-----BEGIN EC PRIVATE KEY-----", keyMaterial, Role::alone, 0},
    {"DSA private key", "-----BEGIN DSA PRIVATE KEY-----", keyMaterial, Role::alone, 0},
    {"OpenSSH private key", "-----BEGIN OPENSSH PRIVATE KEY-----", keyMaterial, Role::alone, 0},
    {"Private key", "-----BEGIN PRIVATE KEY-----", keyMaterial, Role::alone, 0},
    {"Encrypted private key", "-----BEGIN ENCRYPTED PRIVATE KEY-----", keyMaterial, Role::alone, 0},
    {"PGP private key", "-----BEGIN PGP PRIVATE KEY BLOCK-----", keyMaterial, Role::alone, 0},
    // RFC 3986 user information "user:password@" in a URL, read by passwordInUrl.
    {"Password in a URL", "", nullptr, Role::alone, 0},
});

static_assert(kRows.size() <= 64, "the first-byte table holds 64 rows");
static_assert(kRows.size() <= 128, "an observation holds a format in seven bits");

constexpr Format kUrlRow = static_cast<Format>(kRows.size() - 1);

// By first byte, the rows whose prefix starts with it.
constexpr std::array<std::uint64_t, 256> kByFirstByte = [] {
    std::array<std::uint64_t, 256> rows{};
    for (std::size_t row = 1; row < kRows.size(); ++row) {
        if (!kRows[row].prefix.empty()) {
            rows[static_cast<unsigned char>(kRows[row].prefix[0])] |= std::uint64_t{1} << row;
        }
    }
    return rows;
}();

bool isPlaceholderWord(std::string_view value) noexcept;

// scheme://user:password@host or scheme://:password@host, with a password that is not a
// placeholder.
bool passwordInUrl(std::string_view value) {
    const std::size_t scheme = value.find("://");
    if (scheme == std::string_view::npos || scheme == 0 || !isLower(lower(value[0])) ||
        !allOf(value.substr(0, scheme),
               [](char c) { return isAlnum(c) || c == '+' || c == '.' || c == '-'; })) {
        return false;
    }
    std::string_view authority = value.substr(scheme + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    const std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos) {
        return false;
    }
    const std::string_view userInfo = authority.substr(0, at);
    const std::size_t colon = userInfo.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    const std::string_view password = userInfo.substr(colon + 1);
    return !password.empty() && !isPlaceholderWord(password) && !password.starts_with('$');
}

std::size_t countDistinct(std::string_view text) {
    std::array<bool, 256> seen{};
    std::size_t count = 0;
    for (const char c : text) {
        auto& mark = seen[static_cast<unsigned char>(c)];
        count += mark ? 0 : 1;
        mark = true;
    }
    return count;
}

// Rows tried by size: secrets that count beside their identifier. They must look random.
Match pairedSecret(std::string_view value) {
    for (Format row = 1; row < kRows.size(); ++row) {
        const Row& each = kRows[row];
        if (each.role == Role::withAnchor && each.rest(value) && mixed(value) &&
            countDistinct(value) >= 12 && !looksFilledIn(value)) {
            return {row, each.role, each.kind};
        }
    }
    return {};
}

constexpr std::array<std::string_view, 34> kPlaceholderWords{
    "changeme",    "change_me", "change-me", "changeit",  "example",   "sample", "dummy",
    "placeholder", "null",      "nil",       "none",      "undefined", "secret", "password",
    "todo",        "tbd",       "fixme",     "replaceme", "true",      "false",  "yes",
    "no",          "on",        "off",       "enabled",   "disabled",  "enable", "disable",
    "xxx",         "n/a",       "na",        "-",         "redacted",  "empty",
};

constexpr std::array<std::string_view, 12> kPlaceholderStarts{
    "changeme", "change_me",  "change-me",  "changeit", "replace",     "your",
    "insert",   "enter_your", "enter-your", "todo",     "placeholder", "xxx",
};

// Values placeholders end with: my_token_here, put-key-here.
constexpr std::array<std::string_view, 3> kPlaceholderEnds{"_here", "-here", "..."};

bool bracketed(std::string_view value) {
    const char first = value.front();
    const char last = value.back();
    return value.size() >= 2 && ((first == '<' && last == '>') || (first == '{' && last == '}') ||
                                 (first == '[' && last == ']') || value.starts_with("${"));
}

// A number followed by a unit of time: 30s, 15m, 7d, 500ms.
bool duration(std::string_view value) {
    std::size_t digits = 0;
    while (digits < value.size() && isDigit(value[digits])) {
        ++digits;
    }
    const std::string_view unit = value.substr(digits);
    return digits > 0 && (unit == "ms" || unit == "s" || unit == "m" || unit == "h" ||
                          unit == "d" || unit == "w" || unit == "y");
}

bool equalsFolded(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

// The placeholder table, for a value on its own.
bool isPlaceholderWord(std::string_view value) noexcept {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
        value.remove_suffix(1);
    }
    if (value.empty() || bracketed(value) || duration(value) || value.starts_with("***") ||
        value.starts_with("\xE2\x80\xA6") ||
        (value.size() >= 3 &&
         std::all_of(value.begin(), value.end(), [&value](char c) { return c == value[0]; }))) {
        return true;
    }
    // Longer text is never one of the words below.
    constexpr std::size_t kLongest = 48;
    if (value.size() > kLongest) {
        return holdsPlaceholderWord(value);
    }
    std::array<char, kLongest> folded{};
    std::transform(value.begin(), value.end(), folded.begin(), lower);
    const std::string_view text(folded.data(), value.size());
    const auto is = [text](std::string_view word) {
        return text == word;
    };
    const auto starts = [text](std::string_view word) {
        return text.starts_with(word);
    };
    const auto ends = [text](std::string_view word) {
        return text.ends_with(word);
    };
    return std::any_of(kPlaceholderWords.begin(), kPlaceholderWords.end(), is) ||
           std::any_of(kPlaceholderStarts.begin(), kPlaceholderStarts.end(), starts) ||
           std::any_of(kPlaceholderEnds.begin(), kPlaceholderEnds.end(), ends) ||
           (text.starts_with("my") && text.ends_with("here")) || holdsPlaceholderWord(text);
}

} // namespace

Match match(std::string_view value) noexcept {
    if (value.empty()) {
        return {};
    }
    for (std::uint64_t rows = kByFirstByte[static_cast<unsigned char>(value[0])]; rows != 0;
         rows &= rows - 1) {
        const auto row = static_cast<Format>(__builtin_ctzll(rows));
        const Row& each = kRows[row];
        const std::string_view rest = value.substr(std::min(each.prefix.size(), value.size()));
        if (value.starts_with(each.prefix) && each.rest(rest) &&
            (each.rest == keyMaterial || !looksFilledIn(rest))) {
            return {row, each.role, each.kind};
        }
    }
    if (value.size() == 40 || value.size() == 32) {
        if (const Match paired = pairedSecret(value)) {
            return paired;
        }
    }
    if (value.size() > 8 && passwordInUrl(value)) {
        return {kUrlRow, Role::alone, 0};
    }
    return {};
}

std::string_view formatName(Format format) noexcept {
    return format < kRows.size() ? kRows[format].name : std::string_view{};
}

Format formatNamed(std::string_view name) noexcept {
    for (Format row = 1; row < kRows.size(); ++row) {
        if (!name.empty() && kRows[row].name == name) {
            return row;
        }
    }
    return kNone;
}

bool isPlaceholder(std::string_view name, std::string_view value) noexcept {
    // A URL holds a credential only as a password in it, which its format decides.
    const bool urlWithoutPassword =
        value.find("://") != std::string_view::npos && !passwordInUrl(value);
    return isPlaceholderWord(value) || (!name.empty() && equalsFolded(name, value)) ||
           urlWithoutPassword;
}

bool isTrivial(std::string_view value) noexcept {
    // Every value of a scan comes here: only checks that stop early.
    constexpr std::size_t kShort = 8;
    constexpr std::size_t kLongestWord = 11;
    if (value.size() < kShort || bracketed(value) ||
        std::all_of(value.begin(), value.end(), [&value](char c) { return c == value[0]; })) {
        return true;
    }
    if (value.size() > kLongestWord) {
        return false;
    }
    return std::any_of(kPlaceholderWords.begin(), kPlaceholderWords.end(),
                       [value](std::string_view word) { return equalsFolded(value, word); });
}

} // namespace korvanta::ValueShapes
