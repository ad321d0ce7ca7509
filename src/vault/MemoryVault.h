#pragma once

#include "vault/VaultStore.h"

#include <unordered_map>
#include <utility>

namespace korvanta {

// The store of demo mode: a table in memory that ends with the process.
class MemoryVault final : public VaultStore {
public:
    // Sorted by name in plain byte order, so "A" < "a" < "b".
    std::vector<VariableMetadata> list() override;
    void save(const VariableMetadata& metadata, std::string_view value) override;
    // An id that is not stored fails with corruptItem.
    Secret value(const Uuid& id) override;
    // An id that is not stored is not an error.
    void remove(const Uuid& id) override;
    // Nothing but this process writes to the table: every record is the store's own.
    std::vector<Uuid> unadopted() override { return {}; }
    // An id that is not stored fails with corruptItem, as value() does.
    void adopt(const Uuid& id) override;

private:
    std::unordered_map<Uuid, std::pair<VariableMetadata, Secret>> records_;
};

} // namespace korvanta
