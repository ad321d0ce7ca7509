/*
 * Builds the keyring-backed store, naming its service from the environment or else by the vault's
 * default.
 */
#include "services/KeyringStore.h"

#include "vault/KeyringVault.h"

#include <cstdlib>
#include <string>

namespace korvanta {

std::unique_ptr<VaultStore> makeKeyringStore() {
    const char* service = std::getenv("KORVANTA_KEYRING_SERVICE");
    // getenv gives null for an unset variable, so the pointer is tested before its first
    // character.
    return std::make_unique<KeyringVault>(
        service && *service ? std::string(service) : std::string(KeyringVault::kDefaultService));
}

} // namespace korvanta
