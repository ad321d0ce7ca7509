#include "vault/KeyringVault.h"

#include "records/GuardError.h"
#include "records/Utf8.h"
#include "records/Validation.h"
#include "vault/KeyringSession.h"
#include "vault/NameOrder.h"
#include "vault/StoreRules.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace korvanta {
namespace {

using keyring::ItemQuery;
using keyring::Session;

struct StoredItem {
    glib::Object<SecretItem> item;
    VariableMetadata record;
};

// The schema is recorded on items the store writes, for keyring browsers; items are found by
// their service attribute alone.
SecretSchema schemaFor(const std::string& service) {
    SecretSchema schema{};
    schema.name = service.c_str();
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[2] = {"generic", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return schema;
}

const char* attribute(GHashTable* attributes, const char* key) {
    return static_cast<const char*>(g_hash_table_lookup(attributes, key));
}

// The record an item holds, or nothing when its generic attribute is missing or not a record,
// or when its account differs from the record's id.
std::optional<VariableMetadata> recordOf(SecretItem* item) {
    const glib::HashTable attributes(secret_item_get_attributes(item));
    if (!attributes) {
        return std::nullopt;
    }
    const char* generic = attribute(attributes.get(), "generic");
    const char* account = attribute(attributes.get(), "account");
    if (generic == nullptr || account == nullptr) {
        return std::nullopt;
    }
    auto record = VariableMetadata::fromJson(generic);
    if (!record || record->id.toString() != account) {
        return std::nullopt;
    }
    return record;
}

// Every item of the service with its record; a single unreadable item fails the whole call,
// and so do two items that claim the same id: one of them belongs to someone else, and which
// one cannot be told.
std::vector<StoredItem> storedItems(Session& session, const std::string& service) {
    std::vector<StoredItem> stored;
    for (auto& item : session.unlockedItems(ItemQuery{service, std::nullopt})) {
        auto record = recordOf(item.get());
        if (!record) {
            throw GuardError(GuardError::Kind::corruptItem);
        }
        stored.push_back(StoredItem{std::move(item), std::move(*record)});
    }
    std::vector<Uuid> ids;
    ids.reserve(stored.size());
    for (const auto& item : stored) {
        ids.push_back(item.record.id);
    }
    std::sort(ids.begin(), ids.end());
    if (std::adjacent_find(ids.begin(), ids.end()) != ids.end()) {
        throw GuardError(GuardError::Kind::corruptItem);
    }
    return stored;
}

// The one item that holds this id. Several items under the same id make it unknowable which
// holds the variable, so none of them is read or deleted.
glib::Object<SecretItem> itemFor(Session& session, const std::string& service, const Uuid& id) {
    auto items = session.unlockedItems(ItemQuery{service, id.toString()});
    if (items.empty()) {
        throw GuardError::keyring(keyring::kItemNotFound);
    }
    if (items.size() > 1) {
        throw GuardError(GuardError::Kind::corruptItem);
    }
    return std::move(items.front());
}

std::string labelFor(const VariableMetadata& metadata) {
    return "Korvanta \u00B7 " + metadata.project + " \u00B7 " + metadata.name;
}

void check(gboolean done, const glib::ErrorSlot& error) {
    if (!done || error) {
        keyring::fail(error.get());
    }
}

// Replaces record, label and secret of an existing item. The Secret Service has no call that
// changes all three at once; every check has passed before the first of them.
void update(SecretItem* item, const SecretSchema& schema, GHashTable* attributes,
            const std::string& label, SecretValue* secret) {
    {
        glib::ErrorSlot error;
        check(secret_item_set_attributes_sync(item, &schema, attributes, nullptr, error.out()),
              error);
    }
    {
        glib::ErrorSlot error;
        check(secret_item_set_label_sync(item, label.c_str(), nullptr, error.out()), error);
    }
    glib::ErrorSlot error;
    check(secret_item_set_secret_sync(item, secret, nullptr, error.out()), error);
}

} // namespace

KeyringVault::KeyringVault(std::string service) : service_(std::move(service)) {}

std::vector<VariableMetadata> KeyringVault::list() {
    Session session;
    std::vector<VariableMetadata> records;
    for (auto& stored : storedItems(session, service_)) {
        records.push_back(std::move(stored.record));
    }
    sortByNameLikeFileBrowser(records);
    return records;
}

void KeyringVault::save(const VariableMetadata& metadata, std::string_view value) {
    Validation::check(metadata, value);
    Session session;
    const auto existing = storedItems(session, service_);
    for (const auto& stored : existing) {
        if (isDuplicate(stored.record, metadata)) {
            throw GuardError(GuardError::Kind::duplicate);
        }
    }

    const auto schema = schemaFor(service_);
    const auto account = metadata.id.toString();
    const auto json = metadata.toJson();
    const auto label = labelFor(metadata);
    const auto attributes = glib::borrowedStringTable();
    g_hash_table_insert(attributes.get(), const_cast<char*>("service"),
                        const_cast<char*>(service_.c_str()));
    g_hash_table_insert(attributes.get(), const_cast<char*>("account"),
                        const_cast<char*>(account.c_str()));
    g_hash_table_insert(attributes.get(), const_cast<char*>("generic"),
                        const_cast<char*>(json.c_str()));
    const glib::Value secret(
        secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain"));

    bool replaced = false;
    for (const auto& stored : existing) {
        if (stored.record.id == metadata.id) {
            update(stored.item.get(), schema, attributes.get(), label, secret.get());
            replaced = true;
        }
    }
    if (!replaced) {
        glib::ErrorSlot error;
        check(secret_service_store_sync(session.service(), &schema, attributes.get(),
                                        SECRET_COLLECTION_DEFAULT, label.c_str(), secret.get(),
                                        nullptr, error.out()),
              error);
    }
}

Secret KeyringVault::value(const Uuid& id) {
    Session session;
    const auto owned = itemFor(session, service_, id);
    SecretItem* item = owned.get();
    glib::ErrorSlot error;
    check(secret_item_load_secret_sync(item, nullptr, error.out()), error);
    const glib::Value secret(secret_item_get_secret(item));
    if (!secret) {
        throw GuardError::keyring(keyring::kOtherFailure);
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(secret.get(), &length);
    const std::string_view text(bytes, length);
    if (!utf8::isValid(text)) {
        throw GuardError(GuardError::Kind::corruptItem);
    }
    return Secret::copyOf(text);
}

void KeyringVault::remove(const Uuid& id) {
    Session session;
    const auto item = itemFor(session, service_, id);
    glib::ErrorSlot error;
    check(secret_item_delete_sync(item.get(), nullptr, error.out()), error);
}

} // namespace korvanta
