#pragma once

#include "vault/VaultStore.h"

#include <string>

namespace korvanta {

// Keeps every variable as one item of the login keyring through the Secret Service. An item
// carries the attributes service (this store's service name), account (the record's id) and
// generic (the record's compact JSON), the label "Korvanta · <project> · <name>", and the
// value as its secret. Listing reads attributes only, never a secret.
//
// Failures: keyring(status) with -25300 for an id without an item (value and remove),
// -25291 when there is no session bus or no Secret Service on it, -25308 when the keyring
// stays locked (also when its unlock prompt is dismissed), -26276 for anything else; and
// corruptItem when an item under the service does not hold a readable record.
class KeyringVault final : public VaultStore {
public:
    static constexpr const char* kDefaultService = "local.korvanta.variables.v1";

    // Touches no keyring. The service name also names the items' schema.
    explicit KeyringVault(std::string service = kDefaultService);

    const std::string& service() const noexcept { return service_; }

    // Ordered by name the way a file browser orders names; see NameOrder.h.
    std::vector<VariableMetadata> list() override;
    void save(const VariableMetadata& metadata, std::string_view value) override;
    Secret value(const Uuid& id) override;
    void remove(const Uuid& id) override;

private:
    std::string service_;
};

} // namespace korvanta
