/*
 * Makes and compares the HMAC-SHA-256 tags that tie a keyring item's record and value to a random
 * key. The key lives in the keyring as an item of its own, stored as hexadecimal text and decoded
 * to 32 bytes on loading. Each tag is computed over length-prefixed parts, beginning with a text
 * that names the kind of tag, and comes out as hexadecimal.
 */
#include "vault/ItemTags.h"

#include "records/GuardError.h"
#include "records/Hex.h"

#include <array>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace korvanta::keyring {
namespace {

constexpr std::size_t kKeyBytes = 32;

// The schema borrows the characters of service, so that string must outlive it. The zeroed
// remaining attributes mark the end of the list.
SecretSchema keySchema(const std::string& service) {
    SecretSchema schema{};
    schema.name = service.c_str();
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return schema;
}

// The key held by an item: exactly 64 hexadecimal digits.
Secret keyOf(SecretItem* item) {
    glib::ErrorSlot error;
    // The secret has to be loaded into the item first; the getter below only returns what is
    // already there.
    if (!secret_item_load_secret_sync(item, nullptr, error.out()) || error) {
        fail(error.get());
    }
    const glib::Value secret(secret_item_get_secret(item));
    gsize length = 0;
    const gchar* text = secret ? secret_value_get(secret.get(), &length) : nullptr;
    // Fixing the length at 64 also keeps the read of text[i + 1] within the secret.
    if (text == nullptr || length != kKeyBytes * 2) {
        throw GuardError(GuardError::Kind::corruptItem);
    }
    Secret key;
    std::string& bytes = key.buffer();
    // Reserving the full size keeps the buffer from moving as it grows, which would leave parts of
    // the key in freed memory.
    bytes.reserve(kKeyBytes);
    for (std::size_t i = 0; i < length; i += 2) {
        const int high = hex::digitValue(text[i]);
        const int low = hex::digitValue(text[i + 1]);
        if (high < 0 || low < 0) {
            throw GuardError(GuardError::Kind::corruptItem);
        }
        // The digits "a7" give 10 * 16 + 7 = 167.
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return key;
}

// A length before each part, so no two different records and values give the same text.
void appendPart(Secret& message, std::string_view part) {
    // The parts "ab" and "c" become "2:ab1:c", while "a" and "bc" become "1:a2:bc".
    appendWiping(message.buffer(), std::to_string(part.size()) + ":");
    appendWiping(message.buffer(), part);
}

std::string hmac(const Secret& key, const Secret& message) {
    // The buffer fits the largest digest OpenSSL has; size then receives the 32 bytes SHA-256
    // writes, which encode to 64 digits.
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (HMAC(EVP_sha256(), key.view().data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(message.view().data()), message.size(),
             digest.data(), &size) == nullptr) {
        throw GuardError::keyring(kOtherFailure);
    }
    return hex::encode(std::string_view(reinterpret_cast<const char*>(digest.data()), size));
}

} // namespace

std::string tagKeyService(const std::string& service) {
    return service + ".tag-key";
}

std::optional<TagKey> TagKey::load(ServiceConnection& connection, const std::string& service) {
    auto items = connection.unlockedItems(ItemQuery{tagKeyService(service), std::nullopt});
    if (items.empty()) {
        return std::nullopt;
    }
    // A second key would let whoever planted it choose which one counts.
    if (items.size() > 1) {
        throw GuardError(GuardError::Kind::corruptItem);
    }
    return TagKey(keyOf(items.front().get()));
}

TagKey TagKey::loadOrCreate(ServiceConnection& connection, const std::string& service) {
    if (auto key = load(connection, service)) {
        return std::move(*key);
    }
    std::array<unsigned char, kKeyBytes> bytes{};
    // Any result but 1 means the bytes are not usable as a key, so this stops before anything is
    // stored.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        throw GuardError::keyring(kOtherFailure);
    }
    Secret key =
        Secret::copyOf(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // A plain memset on an array that is not read again could be optimised away; this call is not.
    OPENSSL_cleanse(bytes.data(), bytes.size());
    // Encoded in place, so no copy of the key is left in freed memory.
    static constexpr std::string_view kDigits = "0123456789abcdef";
    Secret text;
    text.buffer().reserve(kKeyBytes * 2);
    for (const char c : key.view()) {
        const auto byte = static_cast<unsigned char>(c);
        // High half first, as keyOf expects: byte 167 is written as "a7".
        text.buffer().push_back(kDigits[byte >> 4]);
        text.buffer().push_back(kDigits[byte & 0xF]);
    }

    const std::string keyService = tagKeyService(service);
    const SecretSchema schema = keySchema(keyService);
    // The table holds pointers only, so keyService has to stay alive and unchanged until the store
    // call has returned.
    const auto attributes = glib::borrowedStringTable();
    g_hash_table_insert(attributes.get(), const_cast<char*>("service"),
                        const_cast<char*>(keyService.c_str()));
    const glib::Value secret(
        secret_value_new(text.view().data(), static_cast<gssize>(text.size()), "text/plain"));
    glib::ErrorSlot error;
    if (!secret_service_store_sync(connection.service(), &schema, attributes.get(),
                                   SECRET_COLLECTION_DEFAULT, "Korvanta \u00B7 item tag key",
                                   secret.get(), nullptr, error.out()) ||
        error) {
        fail(error.get());
    }
    // Reached only after the key was stored, so tags are not made with a key that a later load
    // could not find.
    return TagKey(std::move(key));
}

std::string TagKey::recordTag(std::string_view record) const {
    Secret message;
    // This leading text differs from the one in valueTag, so one kind of tag cannot pass for the
    // other. Changing either text invalidates the tags already stored.
    appendPart(message, "korvanta record tag 1");
    appendPart(message, record);
    return hmac(key_, message);
}

std::string TagKey::valueTag(std::string_view record, std::string_view value) const {
    Secret message;
    appendPart(message, "korvanta value tag 1");
    appendPart(message, record);
    appendPart(message, value);
    return hmac(key_, message);
}

bool sameTag(std::string_view expected, const char* stored) noexcept {
    // An item without the tag attribute arrives here as null and counts as a mismatch.
    if (stored == nullptr) {
        return false;
    }
    const std::string_view actual(stored);
    // CRYPTO_memcmp reads the same number of bytes from both sides, so the sizes must be equal
    // first.
    return actual.size() == expected.size() &&
           CRYPTO_memcmp(actual.data(), expected.data(), expected.size()) == 0;
}

} // namespace korvanta::keyring
