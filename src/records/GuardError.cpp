#include "records/GuardError.h"

#include <utility>

namespace korvanta {
namespace {

// The keyring's status number stays inside the program: no text a person reads shows it.
std::string describe(GuardError::Kind kind) {
    using Kind = GuardError::Kind;
    switch (kind) {
    case Kind::keyring:
        return "The login keyring could not complete the operation. Check that your login "
               "keyring is available and unlocked.";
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
    }
    return "An unknown error occurred.";
}

} // namespace

GuardError::GuardError(Kind kind, std::string reason) : GuardError(kind, 0, std::move(reason)) {}

GuardError::GuardError(Kind kind, std::int32_t status, std::string reason)
    : kind_(kind), status_(status), description_(describe(kind)), reason_(std::move(reason)) {}

GuardError GuardError::keyring(std::int32_t status, std::string reason) {
    return GuardError(Kind::keyring, status, std::move(reason));
}

} // namespace korvanta
