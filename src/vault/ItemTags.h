#pragma once

// The keyed tags that mark an item as written by the keyring store, for the store's
// implementation only.

#include "records/Secret.h"
#include "vault/ServiceConnection.h"

#include <optional>
#include <string>
#include <string_view>

namespace korvanta::keyring {

// The attributes that carry an item's tags: one over its record alone, so listing can check
// it without reading a secret, and one over its record and value, checked before a value is
// handed out.
inline constexpr const char* kRecordTag = "tag";
inline constexpr const char* kValueTag = "value-tag";

// The random key the tags are made with, kept as one item of its own under `service`
// (the store's service name with ".tag-key" after it), with the key in hexadecimal as its
// secret. Another program of the session can read it; it stops programs that write items
// under the store's name without it.
class TagKey {
public:
    // The stored key, or nothing when none was made yet. Two key items, or one that does not
    // hold a key, fail as a corrupt item.
    static std::optional<TagKey> load(ServiceConnection& connection, const std::string& service);
    // The stored key, made and stored first when there is none.
    static TagKey loadOrCreate(ServiceConnection& connection, const std::string& service);

    // Hexadecimal HMAC-SHA-256 tags over the record's stored text, and over the record's
    // text and the value.
    std::string recordTag(std::string_view record) const;
    std::string valueTag(std::string_view record, std::string_view value) const;

private:
    explicit TagKey(Secret key) : key_(std::move(key)) {}

    Secret key_;
};

std::string tagKeyService(const std::string& service);

// Compares two tags in time that does not depend on where they differ.
bool sameTag(std::string_view expected, const char* stored) noexcept;

} // namespace korvanta::keyring
