#pragma once

#include "vault/VaultStore.h"

#include <string>

namespace korvanta {

// Keeps every variable as one item of the login keyring through the Secret Service. An item
// carries the attributes service (this store's service name), account (the record's id),
// generic (the record's compact JSON) and two keyed tags (ItemTags.h: one over the record, one
// over the record and the value, under a key kept in an item of its own, made on the first
// save), the label "Korvanta · <project> · <name>", and the value as its secret. Listing reads
// attributes only, never a secret.
//
// Any program of the session can write items under the service name. Such an item, or one
// whose record or value was changed without the key, is listed but its value is refused
// (notCreatedByKorvanta) until adopt() tags it.
//
// Failures: keyring(status) (records/KeyringStatus.h) with the service's message:
// kItemNotFound for an id without an item (value, adopt and remove), kNoKeyringService when
// there is no session bus or no Secret Service on it, kLocked when the keyring stays locked,
// kPromptDismissed when its unlock prompt was dismissed, kNoAnswer when the service did not
// answer in time, kOtherFailure for anything else; and corruptItem when an item under the
// service does not hold a readable record, or the tag key is doubled or unreadable.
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
    std::vector<Uuid> unadopted() override;
    void adopt(const Uuid& id) override;

private:
    std::string service_;
};

} // namespace korvanta
