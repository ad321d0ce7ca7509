#pragma once

#include "records/VariableMetadata.h"
#include "services/ActivityService.h"
#include "services/Failure.h"
#include "vault/VaultStore.h"

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::cli {

// What `vault` and `run` work with: the keyring store the window uses and the activity log,
// opened with the stored retention and the session's start recorded. A log that cannot open
// refuses every record, so listing still works and every change fails with its text.
class CommandSession {
public:
    CommandSession();
    CommandSession(const CommandSession&) = delete;
    CommandSession& operator=(const CommandSession&) = delete;

    VaultStore& store() { return *store_; }
    ActivityService& activity() { return activity_; }
    // The stored records, ordered by name.
    Result<std::vector<VariableMetadata>> list();

private:
    std::unique_ptr<VaultStore> store_;
    ActivityService activity_;
};

// The system clock, for the services a command builds.
Timestamp systemNow();

// Writes the failure's text and returns the failure exit status.
int commandFailure(const Failure& failure, std::ostream& err);

// A scope named in any case: Development, Preview or Production.
std::optional<EnvironmentScope> parseScope(std::string_view text);

// ASCII lower case, for names the command line accepts in any case.
std::string lowered(std::string_view text);

} // namespace korvanta::cli
