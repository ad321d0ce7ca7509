/*
 * Puts an activity log entry ahead of each vault store call, so a refused entry ends the operation
 * before the store is touched. The steps of an operation run inside attempt, where require turns a
 * refused entry into an exception, and the outcome comes back to the caller as a Result. Saving
 * also passes through a private step that chooses between the given value and one imported again
 * from a scanned file.
 */
#include "services/VaultService.h"

#include "scanner/SourceScanner.h"

#include <utility>

namespace korvanta {
namespace {

std::string describe(const VariableMetadata& metadata) {
    return metadata.project + " / " + std::string(scopes::text(metadata.scope));
}

// Turns a refused record into an exception, so a workflow's steps read top to bottom.
void require(Result<AuditEvent> recorded) {
    if (!recorded) {
        throw FailureError(recorded.error());
    }
}

} // namespace

VaultService::VaultService(VaultStore& store, ActivityService& activity, Clock clock)
    : store_(store), activity_(activity), clock_(std::move(clock)) {}

Result<VariableMetadata> VaultService::save(const SaveRequest& request, std::string_view value) {
    // One clock reading serves the whole save, so a new variable starts with equal createdAt and
    // updatedAt, and the version in the log matches the stored record.
    const Timestamp current = clock_();
    VariableMetadata metadata;
    if (request.existing) {
        metadata = *request.existing;
    } else {
        metadata.id = Uuid::random();
        metadata.createdAt = current;
    }
    metadata.name = request.name;
    metadata.project = request.project;
    metadata.scope = request.scope;
    metadata.kind = request.kind;
    metadata.updatedAt = current;

    // The order matters: a refused first entry leaves the vault unchanged, while a refused last
    // entry makes the save report failure although the store has already taken the value.
    auto saved = attempt(Failure::Kind::vault, [&] {
        require(activity_.record(AuditAction::saveRequested, metadata.name, describe(metadata)));
        store(request, metadata, value);
        require(activity_.record(AuditAction::saved, metadata.name,
                                 describe(metadata) + " / " +
                                     std::string(kinds::text(metadata.kind)) + "; version " +
                                     iso8601(metadata.updatedAt)));
        return metadata;
    });
    if (!saved) {
        // The failure that ended the save is the one the user sees.
        (void)activity_.record(AuditAction::failed, metadata.name,
                               "Save did not finish; check current vault state");
    }
    return saved;
}

void VaultService::store(const SaveRequest& request, const VariableMetadata& metadata,
                         std::string_view value) {
    if (!request.observation) {
        store_.save(metadata, value);
        return;
    }
    const std::string& path = request.observation->source();
    // Declared outside the try block because the value must live on until the store call at the
    // end.
    Secret imported;
    try {
        // Only the import sits in the try block, so a refused log entry or a failing store is not
        // logged as a failed source read.
        imported = SourceScanner::importValue(*request.observation);
    } catch (const std::exception&) {
        // The import's own failure is the one the user sees.
        (void)activity_.record(AuditAction::sourceReadFailed, path,
                               "Import failed or source changed");
        // Rethrowing keeps the original exception; save then adds its own failed entry after the
        // one written here.
        throw;
    }
    // A refusal here drops the imported value before the store sees it.
    require(
        activity_.record(AuditAction::sourceRead, path, "Explicit import; original file retained"));
    store_.save(metadata, imported.view());
}

Result<void> VaultService::remove(const VariableMetadata& metadata) {
    return attempt(Failure::Kind::vault, [&] {
        require(activity_.record(AuditAction::deleteRequested, metadata.name,
                                 "Vault entry only; source files and provider credential "
                                 "unchanged"));
        store_.remove(metadata.id);
        require(activity_.record(AuditAction::deleted, metadata.name, describe(metadata)));
    });
}

// Recorded before the store changes, like every other change; a store that then fails adds
// "Operation failed".
Result<void> VaultService::adopt(const VariableMetadata& metadata) {
    // Tells a refused log entry from a failing store: the flag is still false in the first case,
    // and no failure entry follows.
    bool recorded = false;
    auto adopted = attempt(Failure::Kind::vault, [&] {
        require(activity_.record(AuditAction::adopted, metadata.name,
                                 describe(metadata) + "; stored by another program, taken as is"));
        recorded = true;
        store_.adopt(metadata.id);
    });
    if (!adopted && recorded) {
        (void)activity_.record(AuditAction::failed, metadata.name, "Adopt did not finish");
    }
    return adopted;
}

Result<Secret> VaultService::reveal(const VariableMetadata& metadata) {
    return attempt(Failure::Kind::vault, [&] {
        // No value is read unless this entry was accepted. The entry shows that a reveal was asked
        // for, not that the store delivered.
        require(activity_.record(AuditAction::configRead, metadata.name,
                                 "Configuration revealed for up to 20 seconds"));
        return store_.value(metadata.id);
    });
}

} // namespace korvanta
