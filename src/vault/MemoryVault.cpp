/*
 * Implements the in-memory store over one hash map from id to a record and its value, where save()
 * checks everything before it changes the map.
 */
#include "vault/MemoryVault.h"

#include "records/GuardError.h"
#include "records/Validation.h"
#include "vault/StoreRules.h"

#include <algorithm>

namespace korvanta {

std::vector<VariableMetadata> MemoryVault::list() {
    std::vector<VariableMetadata> records;
    records.reserve(records_.size());
    for (const auto& entry : records_) {
        records.push_back(entry.second.first);
    }
    // The map has no order of its own. Records with the same name, possible across projects or
    // scopes, stay in whatever order the map gave them.
    std::stable_sort(records.begin(), records.end(),
                     [](const auto& a, const auto& b) { return a.name < b.name; });
    return records;
}

void MemoryVault::save(const VariableMetadata& metadata, std::string_view value) {
    Validation::check(metadata, value);
    // A stored record with the same id never counts as a duplicate, so an update may keep its
    // name, project and scope.
    for (const auto& entry : records_) {
        if (isDuplicate(entry.second.first, metadata)) {
            throw GuardError(GuardError::Kind::duplicate);
        }
    }
    records_.insert_or_assign(metadata.id, std::pair{metadata, secretCopy(value)});
}

Secret MemoryVault::value(const Uuid& id) {
    const auto found = records_.find(id);
    if (found == records_.end()) {
        throw GuardError(GuardError::Kind::corruptItem);
    }
    return secretCopy(found->second.second.view());
}

void MemoryVault::adopt(const Uuid& id) {
    if (!records_.contains(id)) {
        throw GuardError(GuardError::Kind::corruptItem);
    }
}

void MemoryVault::remove(const Uuid& id) {
    records_.erase(id);
}

} // namespace korvanta
