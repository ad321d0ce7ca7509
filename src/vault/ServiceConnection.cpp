#include "vault/ServiceConnection.h"

#include "records/GuardError.h"

#include <gio/gio.h>
#include <string>

namespace korvanta::keyring {
namespace {

// Errors that mean nobody can be reached: no bus, a bus that went away, or nobody owning (or
// able to start) the Secret Service name.
bool meansNoService(const GError* error) noexcept {
    if (error->domain == G_IO_ERROR) {
        // A remote error the bus did not map, or a call that timed out, came from a service
        // that does answer.
        return error->code != G_IO_ERROR_DBUS_ERROR && error->code != G_IO_ERROR_TIMED_OUT;
    }
    if (error->domain != G_DBUS_ERROR) {
        return false;
    }
    switch (error->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_DISCONNECTED:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FORK_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
    case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
    case G_DBUS_ERROR_SPAWN_FILE_INVALID:
    case G_DBUS_ERROR_SPAWN_NO_MEMORY:
        return true;
    default:
        return false;
    }
}

// The bus's or libsecret's own words for the failure, carried beside our message.
std::string messageOf(const GError* error) {
    return error != nullptr && error->message != nullptr ? std::string(error->message)
                                                         : std::string();
}

} // namespace

std::int32_t statusFor(const GError* error) noexcept {
    if (error == nullptr) {
        return kOtherFailure;
    }
    if (meansNoService(error)) {
        return kNoKeyringService;
    }
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY)) {
        return kNoAnswer;
    }
    if (error->domain == SECRET_ERROR) {
        switch (error->code) {
        case SECRET_ERROR_IS_LOCKED:
            return kLocked;
        case SECRET_ERROR_NO_SUCH_OBJECT:
            return kItemNotFound;
        default:
            break;
        }
    }
    return kOtherFailure;
}

void fail(const GError* error) {
    throw GuardError::keyring(statusFor(error), messageOf(error));
}

ServiceConnection::ServiceConnection() {
    glib::ErrorSlot error;
    service_.reset(secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE,
                                            nullptr, error.out()));
    if (!service_) {
        fail(error.get());
    }
}

std::vector<glib::Object<SecretItem>> ServiceConnection::search(const ItemQuery& query) {
    const auto attributes = glib::borrowedStringTable();
    g_hash_table_insert(attributes.get(), const_cast<char*>("service"),
                        const_cast<char*>(query.service.c_str()));
    if (query.account) {
        g_hash_table_insert(attributes.get(), const_cast<char*>("account"),
                            const_cast<char*>(query.account->c_str()));
    }
    glib::ErrorSlot error;
    // Items are matched by their attributes alone, whatever schema wrote them. Searching
    // without loading secrets never prompts, and also reports locked items.
    GList* found = secret_service_search_sync(service_.get(), nullptr, attributes.get(),
                                              SECRET_SEARCH_ALL, nullptr, error.out());
    if (error) {
        fail(error.get());
    }
    return glib::takeObjects<SecretItem>(found);
}

glib::Object<SecretCollection> ServiceConnection::defaultCollection() {
    glib::ErrorSlot error;
    glib::Object<SecretCollection> collection(secret_collection_for_alias_sync(
        service_.get(), "default", SECRET_COLLECTION_NONE, nullptr, error.out()));
    if (error) {
        fail(error.get());
    }
    return collection;
}

void ServiceConnection::unlock(const std::vector<gpointer>& objects) {
    glib::List list;
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
        list.reset(g_list_prepend(list.release(), *it));
    }
    glib::ErrorSlot error;
    // No cancellable: cancelling a pending unlock prompt brings some keyring daemons down.
    const gint unlocked =
        secret_service_unlock_sync(service_.get(), list.get(), nullptr, nullptr, error.out());
    if (error) {
        const auto status = statusFor(error.get());
        const bool unreached = status == kNoKeyringService || status == kNoAnswer;
        throw GuardError::keyring(unreached ? status : kLocked, messageOf(error.get()));
    }
    // Nothing unlocked: the prompt was dismissed, by a person or because no prompt can be
    // shown in this session; the two look the same through the Secret Service.
    if (unlocked == 0) {
        throw GuardError::keyring(kPromptDismissed);
    }
}

std::vector<glib::Object<SecretItem>> ServiceConnection::unlockedItems(const ItemQuery& query) {
    auto items = search(query);
    std::vector<gpointer> locked;
    const auto collection = defaultCollection();
    if (collection && secret_collection_get_locked(collection.get())) {
        locked.push_back(collection.get());
    }
    for (const auto& item : items) {
        if (secret_item_get_locked(item.get())) {
            locked.push_back(item.get());
        }
    }
    if (locked.empty()) {
        return items;
    }
    unlock(locked);
    // The items found before the unlock still show their locked state and attributes.
    items = search(query);
    for (const auto& item : items) {
        if (secret_item_get_locked(item.get())) {
            throw GuardError::keyring(kLocked);
        }
    }
    return items;
}

} // namespace korvanta::keyring
