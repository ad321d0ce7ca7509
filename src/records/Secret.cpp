#include "records/Secret.h"

#include <algorithm>
#include <openssl/crypto.h>

namespace korvanta {

void wipe(void* data, std::size_t size) noexcept {
    if (data != nullptr && size > 0) {
        OPENSSL_cleanse(data, size);
    }
}

void wipe(std::string& text) noexcept {
    // The whole capacity, so bytes left behind by an earlier, longer content go too.
    text.resize(text.capacity());
    wipe(text.data(), text.size());
    text.clear();
}

void appendWiping(std::string& buffer, std::string_view piece) {
    const std::size_t needed = buffer.size() + piece.size();
    if (needed > buffer.capacity()) {
        std::string bigger;
        bigger.reserve(std::max(needed, buffer.capacity() * 2));
        bigger.append(buffer);
        wipe(buffer);
        buffer.swap(bigger);
    }
    buffer.append(piece);
}

Secret Secret::copyOf(std::string_view value) {
    Secret secret;
    appendWiping(secret.value_, value);
    return secret;
}

Secret& Secret::operator=(Secret&& other) noexcept {
    if (this != &other) {
        wipe(value_);
        value_ = std::move(other.value_);
        wipe(other.value_);
    }
    return *this;
}

} // namespace korvanta
