#include "records/Validation.h"

#include "records/GuardError.h"
#include "records/Utf8.h"

#include <memory>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

namespace korvanta::Validation {
namespace {

constexpr std::size_t kMaxProjectCharacters = 80;
// Besides its characters, a project's bytes are bounded: one letter with thousands of
// combining marks is a single character.
constexpr std::size_t kMaxProjectBytes = 320;
constexpr std::size_t kMaxNameBytes = 255;
constexpr std::size_t kMaxValueBytes = 65536;

bool isAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// A control (Cc) or format (Cf, which holds the bidirectional controls) character anywhere,
// not even at the ends where trimming would have removed it. Text that is not UTF-8 is judged
// by the other rules.
bool hasControlCharacter(std::string_view text) {
    if (!utf8::isValid(text)) {
        return false;
    }
    std::size_t offset = 0;
    while (offset < text.size()) {
        const auto type = u_charType(static_cast<UChar32>(utf8::decode(text, offset)));
        if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR) {
            return true;
        }
    }
    return false;
}

// The project must hold something other than white space. Ill-formed bytes (another program's
// item) count as content; the command line refuses them before they get here.
bool hasValidCodePoints(std::string_view project) {
    std::size_t offset = 0;
    while (offset < project.size()) {
        if (!u_isUWhiteSpace(static_cast<UChar32>(utf8::decode(project, offset)))) {
            return true;
        }
    }
    return false;
}

// Counts user-perceived characters (extended grapheme clusters), stopping once the limit is
// passed. A project whose count cannot be established is treated as too long.
bool withinCharacterLimit(std::string_view project) {
    if (project.size() <= kMaxProjectCharacters) {
        return true;
    }
    if (project.size() > kMaxProjectBytes) {
        return false;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, decltype(&utext_close)> text(
        utext_openUTF8(nullptr, project.data(), static_cast<int64_t>(project.size()), &status),
        &utext_close);
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !text || !characters) {
        return false;
    }
    characters->setText(text.get(), status);
    if (U_FAILURE(status)) {
        return false;
    }
    std::size_t count = 0;
    characters->first();
    while (characters->next() != icu::BreakIterator::DONE) {
        if (++count > kMaxProjectCharacters) {
            return false;
        }
    }
    return true;
}

bool validValue(std::string_view value) {
    return value.size() <= kMaxValueBytes && value.find('\0') == std::string_view::npos;
}

} // namespace

bool validName(std::string_view name) noexcept {
    if (name.empty() || name.size() > kMaxNameBytes ||
        !(isAsciiLetter(name.front()) || name.front() == '_')) {
        return false;
    }
    for (const char c : name.substr(1)) {
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '_') {
            return false;
        }
    }
    return true;
}

void check(const VariableMetadata& metadata, std::string_view value) {
    if (hasControlCharacter(metadata.name)) {
        throw GuardError(GuardError::Kind::controlCharacter);
    }
    if (metadata.name.size() > kMaxNameBytes) {
        throw GuardError(GuardError::Kind::nameTooLong);
    }
    if (!validName(metadata.name)) {
        throw GuardError(GuardError::Kind::invalidName);
    }
    if (hasControlCharacter(metadata.project)) {
        throw GuardError(GuardError::Kind::controlCharacter);
    }
    if (!hasValidCodePoints(metadata.project) || !withinCharacterLimit(metadata.project)) {
        throw GuardError(GuardError::Kind::invalidProject);
    }
    if (!validValue(value)) {
        throw GuardError(GuardError::Kind::invalidValue);
    }
}

} // namespace korvanta::Validation
