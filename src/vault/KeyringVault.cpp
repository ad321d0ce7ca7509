#include "vault/KeyringVault.h"

#include "records/GuardError.h"
#include "records/Utf8.h"
#include "records/Validation.h"
#include "vault/ItemTags.h"
#include "vault/NameOrder.h"
#include "vault/ServiceConnection.h"
#include "vault/StoreRules.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace korvanta {
namespace {

using keyring::ItemQuery;
using keyring::ServiceConnection;
using keyring::TagKey;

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
    schema.attributes[3] = {keyring::kRecordTag, SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[4] = {keyring::kValueTag, SECRET_SCHEMA_ATTRIBUTE_STRING};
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
std::vector<StoredItem> storedItems(ServiceConnection& connection, const std::string& service) {
    std::vector<StoredItem> stored;
    for (auto& item : connection.unlockedItems(ItemQuery{service, std::nullopt})) {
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
glib::Object<SecretItem> itemFor(ServiceConnection& connection, const std::string& service,
                                 const Uuid& id) {
    auto items = connection.unlockedItems(ItemQuery{service, id.toString()});
    if (items.empty()) {
        throw GuardError::keyring(keyring::kItemNotFound);
    }
    if (items.size() > 1) {
        throw GuardError(GuardError::Kind::corruptItem);
    }
    return std::move(items.front());
}

void check(gboolean done, const glib::ErrorSlot& error) {
    if (!done || error) {
        keyring::fail(error.get());
    }
}

// The attributes of an item the store writes: its record and both tags over it. The table
// borrows every text; they must outlive it.
struct ItemAttributes {
    std::string account;
    std::string json;
    std::string recordTag;
    std::string valueTag;
    glib::HashTable table = glib::borrowedStringTable();

    ItemAttributes(const std::string& service, std::string accountText, std::string jsonText,
                   const TagKey& key, std::string_view value)
        : account(std::move(accountText)), json(std::move(jsonText)),
          recordTag(key.recordTag(json)), valueTag(key.valueTag(json, value)) {
        insert("service", service);
        insert("account", account);
        insert("generic", json);
        insert(keyring::kRecordTag, recordTag);
        insert(keyring::kValueTag, valueTag);
    }

private:
    void insert(const char* name, const std::string& text) {
        g_hash_table_insert(table.get(), const_cast<char*>(name), const_cast<char*>(text.c_str()));
    }
};

// True when the item's record tag was made with the key: the store wrote the record (or the
// user adopted it). Checked without reading the item's secret.
bool recordTagged(SecretItem* item, const std::optional<TagKey>& key) {
    if (!key) {
        return false;
    }
    const glib::HashTable attributes(secret_item_get_attributes(item));
    const char* generic = attributes ? attribute(attributes.get(), "generic") : nullptr;
    return generic != nullptr && keyring::sameTag(key->recordTag(generic),
                                                  attribute(attributes.get(), keyring::kRecordTag));
}

// The item's secret as a wiped copy; a value that is not UTF-8 is a corrupt item.
Secret loadValue(SecretItem* item) {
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

std::string labelFor(const VariableMetadata& metadata) {
    return "Korvanta \u00B7 " + metadata.project + " \u00B7 " + metadata.name;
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
    ServiceConnection connection;
    std::vector<VariableMetadata> records;
    for (auto& stored : storedItems(connection, service_)) {
        records.push_back(std::move(stored.record));
    }
    sortByNameLikeFileBrowser(records);
    return records;
}

std::vector<Uuid> KeyringVault::unadopted() {
    ServiceConnection connection;
    const auto stored = storedItems(connection, service_);
    const auto key = TagKey::load(connection, service_);
    std::vector<Uuid> ids;
    for (const auto& item : stored) {
        if (!recordTagged(item.item.get(), key)) {
            ids.push_back(item.record.id);
        }
    }
    return ids;
}

void KeyringVault::save(const VariableMetadata& metadata, std::string_view value) {
    Validation::check(metadata, value);
    ServiceConnection connection;
    const auto existing = storedItems(connection, service_);
    for (const auto& stored : existing) {
        if (isDuplicate(stored.record, metadata)) {
            throw GuardError(GuardError::Kind::duplicate);
        }
    }

    const TagKey key = TagKey::loadOrCreate(connection, service_);
    const auto schema = schemaFor(service_);
    const ItemAttributes attributes(service_, metadata.id.toString(), metadata.toJson(), key,
                                    value);
    const auto label = labelFor(metadata);
    const glib::Value secret(
        secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain"));

    bool replaced = false;
    for (const auto& stored : existing) {
        if (stored.record.id == metadata.id) {
            update(stored.item.get(), schema, attributes.table.get(), label, secret.get());
            replaced = true;
        }
    }
    if (!replaced) {
        glib::ErrorSlot error;
        check(secret_service_store_sync(connection.service(), &schema, attributes.table.get(),
                                        SECRET_COLLECTION_DEFAULT, label.c_str(), secret.get(),
                                        nullptr, error.out()),
              error);
    }
}

Secret KeyringVault::value(const Uuid& id) {
    ServiceConnection connection;
    const auto owned = itemFor(connection, service_, id);
    SecretItem* item = owned.get();
    const auto key = TagKey::load(connection, service_);
    if (!recordTagged(item, key)) {
        throw GuardError(GuardError::Kind::notCreatedByKorvanta);
    }
    Secret value = loadValue(item);
    // A value another program put into one of our items fails here.
    const glib::HashTable attributes(secret_item_get_attributes(item));
    const char* generic = attribute(attributes.get(), "generic");
    if (generic == nullptr || !keyring::sameTag(key->valueTag(generic, value.view()),
                                                attribute(attributes.get(), keyring::kValueTag))) {
        throw GuardError(GuardError::Kind::notCreatedByKorvanta);
    }
    return value;
}

void KeyringVault::adopt(const Uuid& id) {
    ServiceConnection connection;
    const auto owned = itemFor(connection, service_, id);
    SecretItem* item = owned.get();
    if (!recordOf(item)) {
        throw GuardError(GuardError::Kind::corruptItem);
    }
    const TagKey key = TagKey::loadOrCreate(connection, service_);
    const Secret value = loadValue(item);
    // The record is tagged exactly as stored.
    const glib::HashTable stored(secret_item_get_attributes(item));
    const ItemAttributes attributes(service_, attribute(stored.get(), "account"),
                                    attribute(stored.get(), "generic"), key, value.view());
    const auto schema = schemaFor(service_);
    glib::ErrorSlot error;
    check(secret_item_set_attributes_sync(item, &schema, attributes.table.get(), nullptr,
                                          error.out()),
          error);
}

void KeyringVault::remove(const Uuid& id) {
    ServiceConnection connection;
    const auto item = itemFor(connection, service_, id);
    glib::ErrorSlot error;
    check(secret_item_delete_sync(item.get(), nullptr, error.out()), error);
}

} // namespace korvanta
