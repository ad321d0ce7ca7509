/*
 * Reads and changes the keyring through command-line clients, so that tests can compare what
 * another program sees with what the store reports. Command lines are put together from text
 * passed through shellQuote, then run by capture where the output matters and by std::system where
 * the exit status is enough. keyringItems and keyringListingWithoutSecrets both work line by line
 * on the text that listing returns. Locking and unlocking the daemon need the session script named
 * in the environment, so a test has to check inKeyringSession first.
 */
#include "support/KeyringTool.h"

#include "records/Uuid.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>

namespace korvanta::testing {
namespace {

const char* sessionScript() {
    return std::getenv("KORVANTA_KEYRING_SESSION");
}

// Unpacks a wait status: on Linux a command that ends with exit code 3 gives 768 here and 3 as the
// result. Death by a signal gives -1, and so does the -1 that std::system or pclose returns when
// it fails.
int exitStatus(int waitStatus) {
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
}

// Unbuffered, so the attribute lines (standard error) and the rest (standard output) arrive
// in the order they were written.
std::string listing(const std::string& service) {
    const auto result =
        capture("stdbuf -o0 secret-tool search --all service " + shellQuote(service) + " 2>&1");
    // A failed search fails the test but does not end it; the caller goes on with whatever text
    // arrived.
    EXPECT_EQ(result.status, 0) << "secret-tool search failed";
    return result.output;
}

bool isSecretLine(std::string_view line) {
    return line.rfind("secret = ", 0) == 0;
}

} // namespace

CommandResult capture(const std::string& command) {
    CommandResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    // Returns with the default status of -1, so a caller that compares the status with 0 also sees
    // the failure.
    if (pipe == nullptr) {
        ADD_FAILURE() << "could not run: " << command;
        return result;
    }
    char buffer[4096];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        // Appends by count, not as a C string, so a zero byte in the output is kept.
        result.output.append(buffer, count);
    }
    // pclose waits for the command to end, so the pipe is read to its end first; a command with
    // more output than the pipe holds would otherwise never finish.
    result.status = exitStatus(::pclose(pipe));
    return result;
}

// Between single quotes the shell treats no character as special except the closing quote. A quote
// in the text therefore ends the quoted part, adds an escaped quote and opens a new part: it's
// becomes 'it'\''s'. Empty text becomes '' and still counts as an argument.
std::string shellQuote(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

bool inKeyringSession() {
    return sessionScript() != nullptr && std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr;
}

std::string testServiceName() {
    return "local.korvanta.variables.test-" + Uuid::random().toString().substr(0, 8);
}

int lockKeyring() {
    return exitStatus(std::system((shellQuote(sessionScript()) + " lock").c_str()));
}

int unlockKeyring() {
    return exitStatus(std::system((shellQuote(sessionScript()) + " unlock").c_str()));
}

int lockLoginCollection() {
    return exitStatus(std::system(
        "gdbus call --session --timeout 10 --dest org.freedesktop.secrets "
        "--object-path /org/freedesktop/secrets --method org.freedesktop.Secret.Service.Lock "
        "\"['/org/freedesktop/secrets/collection/login']\" >/dev/null"));
}

std::vector<KeyringItem> keyringItems(const std::string& service) {
    std::vector<KeyringItem> items;
    std::istringstream lines(listing(service));
    std::string line;
    while (std::getline(lines, line)) {
        // A line that starts with an item's object path in brackets opens a new item; the label
        // and attribute lines after it belong to that item until the next such line.
        if (line.rfind("[/", 0) == 0) {
            items.emplace_back();
            continue;
        }
        const auto separator = line.find(" = ");
        if (items.empty() || separator == std::string::npos || isSecretLine(line)) {
            continue;
        }
        const auto key = line.substr(0, separator);
        // Splits at the first " = " (three characters), so a value that contains " = " itself
        // stays whole.
        const auto value = line.substr(separator + 3);
        if (key == "label") {
            items.back().label = value;
        } else if (key.rfind("attribute.", 0) == 0) {
            // Drops the ten characters of "attribute.": the line "attribute.account = x" is stored
            // as account with the value x.
            items.back().attributes[key.substr(10)] = value;
        }
    }
    return items;
}

std::string keyringListingWithoutSecrets(const std::string& service) {
    std::istringstream lines(listing(service));
    std::string kept;
    std::string line;
    while (std::getline(lines, line)) {
        if (!isSecretLine(line)) {
            kept += line + "\n";
        }
    }
    return kept;
}

std::optional<std::string> keyringLookup(const std::string& service, const std::string& account) {
    auto result = capture("secret-tool lookup service " + shellQuote(service) + " account " +
                          shellQuote(account) + " 2>/dev/null");
    if (result.status != 0) {
        return std::nullopt;
    }
    // The move is needed to avoid a copy: a member of a local object is not moved from implicitly
    // on return.
    return std::move(result.output);
}

namespace {

std::string attributeArguments(const std::vector<std::pair<std::string, std::string>>& attributes) {
    std::string arguments;
    for (const auto& [name, value] : attributes) {
        arguments += " " + shellQuote(name) + " " + shellQuote(value);
    }
    return arguments;
}

} // namespace

int plantItem(const std::vector<std::pair<std::string, std::string>>& attributes,
              std::string_view secret) {
    // printf '%s' passes the secret on without a line feed and without reading percent signs or
    // backslashes in it. The status of a pipeline is that of its last command, here secret-tool.
    const auto command = "printf '%s' " + shellQuote(secret) + " | secret-tool store --label=x" +
                         attributeArguments(attributes);
    return exitStatus(std::system(command.c_str()));
}

int clearItems(const std::vector<std::pair<std::string, std::string>>& attributes) {
    return exitStatus(std::system(("secret-tool clear" + attributeArguments(attributes)).c_str()));
}

} // namespace korvanta::testing
