#pragma once

#include "records/VariableMetadata.h"
#include "services/ActivityService.h"
#include "services/Failure.h"
#include "vault/VaultStore.h"

#include <memory>
#include <vector>

namespace korvanta::cli {

// What `vault` and `run` work with: the keyring store the window uses and the activity log,
// opened with the stored retention. A log that cannot open refuses every record, so listing
// still works and every change fails with its text.
class StoreAndLog {
public:
    StoreAndLog();
    StoreAndLog(const StoreAndLog&) = delete;
    StoreAndLog& operator=(const StoreAndLog&) = delete;

    VaultStore& store() { return *store_; }
    ActivityService& activity() { return activity_; }
    // The stored records, ordered by name.
    Result<std::vector<VariableMetadata>> list();

private:
    std::unique_ptr<VaultStore> store_;
    ActivityService activity_;
};

} // namespace korvanta::cli
