#pragma once

// One conversation with the Secret Service on the session bus, for the keyring store's
// implementation only.

#include "records/KeyringStatus.h"
#include "vault/GLibHandles.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvanta::keyring {

// The status that stands for a failed GLib or libsecret call.
std::int32_t statusFor(const GError* error) noexcept;
// Throws GuardError::keyring with the status for `error` and its message.
[[noreturn]] void fail(const GError* error);

// The attributes that select items: always the service, and the account for one record.
struct ItemQuery {
    std::string service;
    std::optional<std::string> account;
};

// Opened anew for every store operation and never shared, so a keyring daemon that was
// restarted in the meantime is simply reached again instead of through a stale connection.
class ServiceConnection {
public:
    // Connects to the session bus; without one this throws keyring(-25291) at once.
    ServiceConnection();

    SecretService* service() const noexcept { return service_.get(); }

    // Every item that matches, all unlocked. Locked items, and a locked default collection,
    // are unlocked first, which shows the keyring's unlock prompt. A dismissed prompt, or
    // anything still locked, throws keyring(-25308), so a locked keyring
    // is never mistaken for a missing item or for an item that cannot be decoded.
    std::vector<glib::Object<SecretItem>> unlockedItems(const ItemQuery& query);

private:
    std::vector<glib::Object<SecretItem>> search(const ItemQuery& query);
    glib::Object<SecretCollection> defaultCollection();
    void unlock(const std::vector<gpointer>& objects);

    glib::Object<SecretService> service_;
};

} // namespace korvanta::keyring
