#pragma once

#include "records/Secret.h"
#include "records/Uuid.h"
#include "records/VariableMetadata.h"

#include <string_view>
#include <vector>

namespace korvanta {

// Where variables are kept: each is a record together with its value. Values leave a store
// only through value(). Every operation may fail with a GuardError. A store takes no lock;
// callers use one store from one thread at a time.
class VaultStore {
public:
    VaultStore() = default;
    VaultStore(const VaultStore&) = delete;
    VaultStore& operator=(const VaultStore&) = delete;
    virtual ~VaultStore() = default;

    // Every stored record, ordered by name (each store defines its order). Never values.
    virtual std::vector<VariableMetadata> list() = 0;
    // Adds a variable, or replaces record and value when a record with the same id is stored.
    // The record is stored as given. Fails on invalid input or when another variable has the
    // same name, project and scope.
    virtual void save(const VariableMetadata& metadata, std::string_view value) = 0;
    virtual Secret value(const Uuid& id) = 0;
    // Removes one variable (the design's "delete", a C++ keyword).
    virtual void remove(const Uuid& id) = 0;
    // The ids of listed records that this store did not write itself (another program of the
    // user may add items where the store keeps its own): value() refuses them with
    // notCreatedByKorvanta until they are adopted.
    virtual std::vector<Uuid> unadopted() = 0;
    // Takes a stored variable, record and value as they are, as the store's own, after the user
    // has checked it.
    virtual void adopt(const Uuid& id) = 0;
};

} // namespace korvanta
