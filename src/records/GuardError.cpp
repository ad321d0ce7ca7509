/*
 * Turns a kind of failure, and for the keyring also a status, into the fixed sentence a user
 * reads. The public constructor and keyring() both end in the private constructor, which looks the
 * sentence up once and stores it beside the shortened reason. Only the keyring kind goes on to a
 * second lookup by status. Since the text is stored, description() and what() can return it
 * without building anything.
 */
#include "records/GuardError.h"

#include "records/KeyringStatus.h"

#include <string_view>
#include <utility>

namespace korvanta {
namespace {

// Long enough for any D-Bus or libsecret message; a hostile service cannot flood the screen.
constexpr std::size_t kMaxSaidBytes = 400;

std::string describeKeyring(std::int32_t status) {
    switch (status) {
    case keyring::kNoKeyringService:
        return "No Secret Service answers on the session bus, so the login keyring cannot be "
               "reached.";
    case keyring::kLocked:
        return "The login keyring is locked. Unlock your login keyring and try again.";
    case keyring::kPromptDismissed:
        return "The login keyring is locked and its unlock prompt was dismissed. Unlock your "
               "login keyring and try again.";
    case keyring::kNoAnswer:
        // The number comes from kAnswerSeconds, so the sentence follows any change to that
        // constant.
        return "The Secret Service did not answer within " +
               std::to_string(keyring::kAnswerSeconds) + " seconds.";
    case keyring::kItemNotFound:
        return "The variable is no longer in the login keyring.";
    // kOtherFailure has no case of its own and lands here, as does any status not listed above, so
    // an unfamiliar code still gets a sentence and its number stays out of it.
    default:
        return "The login keyring could not complete the operation.";
    }
}

// The service's own words, of bounded size, cut before a character's continuation bytes.
std::string bounded(std::string said) {
    if (said.size() > kMaxSaidBytes) {
        // The size is above the limit here, so said[end] is a readable byte: the first one that
        // would be cut off. If it continues a character, the cut moves back to that character's
        // lead byte. With a three-byte character at 399 to 401, byte 400 is a continuation, end
        // becomes 399 and the whole character goes.
        std::size_t end = kMaxSaidBytes;
        while (end > 0 && (static_cast<unsigned char>(said[end]) & 0xC0) == 0x80) {
            --end;
        }
        said.resize(end);
        // The ellipsis takes three bytes in UTF-8 and is added after the cut, so a shortened
        // reason can reach 403 bytes.
        said += "\u2026";
    }
    return said;
}

std::string describe(GuardError::Kind kind, std::int32_t status) {
    using Kind = GuardError::Kind;
    // There is no default label, so a compiler that checks enum switches can point out a kind
    // without a message. The return after the switch answers for a number outside the enumeration.
    switch (kind) {
    case Kind::keyring:
        return describeKeyring(status);
    case Kind::invalidName:
        return "Use a variable name containing letters, numbers, and underscores, beginning "
               "with a letter or underscore.";
    case Kind::invalidProject:
        return "Enter a project name of 1\u201380 characters.";
    case Kind::duplicate:
        return "This variable already exists in this project and environment. Edit it to "
               "replace its value.";
    case Kind::invalidValue:
        return "Values cannot contain a null byte or exceed 64 KB.";
    case Kind::unsafeFile:
        return "This source is not a regular file, is a symbolic link, or cannot be read "
               "safely.";
    case Kind::changedSource:
        return "The source changed since the scan. Scan again before importing.";
    case Kind::corruptItem:
        return "A vault item could not be read. No data was overwritten.";
    case Kind::invalidExecutable:
        return "Choose an executable file using an absolute path.";
    case Kind::nameTooLong:
        return "Use a variable name of at most 255 characters.";
    case Kind::controlCharacter:
        return "The name or project contains a control character (such as a line break, a tab "
               "or a bidirectional control).";
    case Kind::notCreatedByKorvanta:
        return "This variable was not created by Korvanta: another program stored it, or changed "
               "it, under Korvanta's name in the login keyring. Check it, then adopt it with "
               "\u201Ckorvanta vault adopt\u201D before it can be used.";
    }
    return "An unknown error occurred.";
}

} // namespace

// Status 0 matches no keyring case, so Kind::keyring passed this way gets the general keyring
// message.
GuardError::GuardError(Kind kind, std::string reason) : GuardError(kind, 0, std::move(reason)) {}

GuardError::GuardError(Kind kind, std::int32_t status, std::string reason)
    : kind_(kind), status_(status), description_(describe(kind, status)),
      reason_(bounded(std::move(reason))) {}

GuardError GuardError::keyring(std::int32_t status, std::string reason) {
    return GuardError(Kind::keyring, status, std::move(reason));
}

} // namespace korvanta
