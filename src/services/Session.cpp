/*
 * Supplies what a session needs at its start: the keyring-backed store and the first activity
 * record.
 */
#include "services/Session.h"

#include "vault/KeyringVault.h"

#include <cstdlib>
#include <string>

namespace korvanta {

std::unique_ptr<VaultStore> makeKeyringStore() {
    const char* service = std::getenv("KORVANTA_KEYRING_SERVICE");
    // An unset variable gives null, so the pointer is tested before it is read.
    return std::make_unique<KeyringVault>(
        service && *service ? std::string(service) : std::string(KeyringVault::kDefaultService));
}

// Hands the log's refusal back to the caller, who decides whether to go on.
Result<AuditEvent> recordSessionStart(ActivityService& activity) {
    return activity.record(AuditAction::sessionStarted, "Korvanta",
                           "Application activity only. External file access is not monitored.");
}

} // namespace korvanta
