#include "cli/StoreAndLog.h"

#include "cli/CommandBasics.h"
#include "services/KeyringStore.h"
#include "settings/QtSettingsStore.h"

namespace korvanta::cli {

// A command records what it does and nothing more: "App opened" belongs to the window.
StoreAndLog::StoreAndLog() : store_(makeKeyringStore()), activity_(&systemNow) {
    (void)activity_.openForRecording(std::nullopt, userSettings().retentionDays());
}

Result<std::vector<VariableMetadata>> StoreAndLog::list() {
    return attempt(Failure::Kind::vault, [this] { return store_->list(); });
}

} // namespace korvanta::cli
