#include "records/Secret.h"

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

Secret& Secret::operator=(Secret&& other) noexcept {
    if (this != &other) {
        wipe(value_);
        value_ = std::move(other.value_);
        wipe(other.value_);
    }
    return *this;
}

} // namespace korvanta
