#include "cli/FailureText.h"

#include "audit/AuditError.h"
#include "records/GuardError.h"

#include <cerrno>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <new>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace korvanta::cli {
namespace {

// A library's exception text ("basic_string::_M_create", "vector::_M_range_check") never
// reaches the reader; the system's words for an error code and the fixed texts of our own
// failure types do.
TEST(FailureText, GivesAReasonAPersonCanReadAndNeverALibrarysText) {
    struct Case {
        const char* what;
        std::function<void()> fail;
        std::string line;
    };
    const Case cases[] = {
        {"out of memory", [] { throw std::bad_alloc(); },
         "korvanta: could not list: not enough memory.\n"},
        {"string too long", [] { throw std::length_error("basic_string::_M_create"); },
         "korvanta: could not list: an unexpected internal error.\n"},
        {"index out of range", [] { throw std::out_of_range("vector::_M_range_check"); },
         "korvanta: could not list: an unexpected internal error.\n"},
        {"file system",
         [] {
             throw std::filesystem::filesystem_error(
                 "cannot open", "/w/a\x1b]0;t\x07",
                 std::make_error_code(std::errc::permission_denied));
         },
         "korvanta: could not list: /w/a\\x1b]0;t\\x07: Permission denied.\n"},
        {"system call", [] { throw std::system_error(EIO, std::generic_category(), "read"); },
         "korvanta: could not list: Input/output error.\n"},
        {"guard error", [] { throw GuardError(GuardError::Kind::unsafeFile); },
         "korvanta: could not list: " + GuardError(GuardError::Kind::unsafeFile).description() +
             "\n"},
        {"audit error", [] { throw AuditError(AuditError::Kind::unreadable); },
         "korvanta: could not list: The audit log contains unreadable records. Preserve the "
         "file before repairing it.\n"},
        {"our own sentence",
         [] { throw std::runtime_error("The system random source is unavailable."); },
         "korvanta: could not list: The system random source is unavailable.\n"},
        {"a library's runtime error", [] { throw std::range_error("internal detail"); },
         "korvanta: could not list: an unexpected internal error.\n"},
        {"our own", [] { throw CommandError("No terminal\x1b[8m here"); },
         "korvanta: could not list: No terminal\\x1b[8m here.\n"},
        // The system's reason goes into our first sentence; one from another program (a
        // keyring's message) is terminal text too.
        {"audit error with errno", [] { throw AuditError(AuditError::Kind::writeFailed, ENOSPC); },
         "korvanta: could not list: The audit record could not be saved (No space left on "
         "device). The operation may have completed; inspect its current state.\n"},
        {"keyring error with its message",
         [] { throw GuardError::keyring(-25291, "Not\x1b[2J provided"); },
         "korvanta: could not list: No Secret Service answers on the session bus, so the login "
         "keyring cannot be reached (Not\\x1b[2J provided).\n"},
        {"one sentence with a reason",
         [] {
             throw FailureError(
                 {Failure::Kind::other, "Could not inspect /x.", "No such file or directory"});
         },
         "korvanta: could not list: Could not inspect /x (No such file or directory).\n"},
    };
    for (const Case& c : cases) {
        std::ostringstream err;
        try {
            c.fail();
        } catch (const std::exception& failure) {
            writeFailure(err, "could not list", failure);
        }
        EXPECT_EQ(err.str(), c.line) << c.what;
    }
}

} // namespace
} // namespace korvanta::cli
