#pragma once

#include "vault/VaultStore.h"

#include <memory>

namespace korvanta {

// The store of the user's variables: the keyring under KORVANTA_KEYRING_SERVICE when that is
// set and not empty (a test session's, or a second set of one's own), otherwise under the
// default service name. The window and every command use it alike.
std::unique_ptr<VaultStore> makeKeyringStore();

} // namespace korvanta
