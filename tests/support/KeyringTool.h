#pragma once

// Looks at the private test keyring from outside the store, through secret-tool, an
// independent Secret Service client. Only for tests run by keyring-session.sh.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::testing {

struct CommandResult {
    int status = -1;
    std::string output;
};

// Runs a shell command line and collects its standard output.
CommandResult capture(const std::string& command);
std::string shellQuote(std::string_view text);

// True inside keyring-session.sh, which points the session bus at a private keyring.
bool inKeyringSession();
// A service name of its own for one test, so tests sharing a session never meet.
std::string testServiceName();
// Restarts the session's keyring daemon locked or unlocked (keyring-session.sh lock|unlock);
// returns the script's exit status.
int lockKeyring();
int unlockKeyring();
// Locks the running daemon's login collection in place, the way a screen locker does; its
// items keep their readable attributes. Returns gdbus's exit status.
int lockLoginCollection();

struct KeyringItem {
    std::string label;
    std::map<std::string, std::string> attributes;
};

// Every item under the service as secret-tool lists it, without the secrets.
std::vector<KeyringItem> keyringItems(const std::string& service);
// secret-tool's listing of the service with every secret line removed.
std::string keyringListingWithoutSecrets(const std::string& service);
// The secret of the item with this service and account, or nothing.
std::optional<std::string> keyringLookup(const std::string& service, const std::string& account);

// Stores an item with secret-tool, outside the store; `attributes` are name/value pairs.
// Returns secret-tool's exit status.
int plantItem(const std::vector<std::pair<std::string, std::string>>& attributes,
              std::string_view secret);
// Removes every item with these attributes with secret-tool; returns its exit status.
int clearItems(const std::vector<std::pair<std::string, std::string>>& attributes);

} // namespace korvanta::testing
