#pragma once

// The benchmarks still include this header and name the store by its former name; both go once
// they use KeyringVault.h.
#include "vault/KeyringVault.h"

namespace korvanta {

using KeychainVault = KeyringVault;

} // namespace korvanta
