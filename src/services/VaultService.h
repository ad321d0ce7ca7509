#pragma once

#include "inventory/Observation.h"
#include "records/Secret.h"
#include "records/VariableMetadata.h"
#include "services/ActivityService.h"
#include "services/Clock.h"
#include "services/Failure.h"
#include "vault/VaultStore.h"

#include <optional>
#include <string>
#include <string_view>

namespace korvanta {

// What to store: a new variable, a new value for a stored one (`existing`, whose id and
// createdAt are kept), or a value read again from a scanned file (`observation`).
struct SaveRequest {
    std::optional<VariableMetadata> existing;
    std::optional<Observation> observation;
    std::string name;
    std::string project;
    EnvironmentScope scope = EnvironmentScope::development;
    VariableKind kind = VariableKind::secret;
};

// Saving, deleting and revealing variables, each step written to the activity log before and
// after it touches the store.
class VaultService {
public:
    VaultService(VaultStore& store, ActivityService& activity, Clock clock);

    // Stores the request (`value` is ignored for a copy from a file) and returns the stored
    // record. A save that fails is recorded as failed.
    Result<VariableMetadata> save(const SaveRequest& request, std::string_view value);
    Result<void> remove(const VariableMetadata& metadata);
    // Records the read, then returns the value. The caller has authenticated the user.
    Result<Secret> reveal(const VariableMetadata& metadata);
    // Takes a variable another program stored under the store's name, record and value as
    // they are, as one of ours, after the user has checked it; recorded as "Variable adopted".
    Result<void> adopt(const VariableMetadata& metadata);

private:
    void store(const SaveRequest& request, const VariableMetadata& metadata,
               std::string_view value);

    VaultStore& store_;
    ActivityService& activity_;
    Clock clock_;
};

} // namespace korvanta
