/*
 * Makes, reads and writes 16-byte identifiers. Random bytes pass through fromRandomBytes, which
 * stamps the version and variant bits, while parse takes the bytes as written and doesn't check
 * those bits. Text from toString parses back to the same bytes.
 */
#include "records/Uuid.h"

#include "records/Hex.h"

#include <algorithm>
#include <openssl/rand.h>
#include <stdexcept>

namespace korvanta {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool isHyphenPosition(std::size_t i) {
    return i == 8 || i == 13 || i == 18 || i == 23;
}

} // namespace

Uuid Uuid::random() {
    std::array<std::uint8_t, 16> bytes{};
    // Anything but 1 means the bytes can't be relied on as random, so this throws rather than
    // return an identifier that might repeat.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        throw std::runtime_error("The system random source is unavailable.");
    }
    return fromRandomBytes(bytes.data());
}

Uuid Uuid::fromRandomBytes(const std::uint8_t* bytes) {
    Uuid uuid;
    std::copy(bytes, bytes + uuid.bytes.size(), uuid.bytes.begin());
    // The high half of byte 6 becomes 4 and the top two bits of byte 8 become 10: AB turns into
    // 4B, and FF into BF. The other 122 bits stay as given.
    uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x40);
    uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);
    return uuid;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36) {
        return std::nullopt;
    }
    Uuid uuid;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-') {
                return std::nullopt;
            }
            ++i;
            continue;
        }
        const int high = hex::digitValue(text[i]);
        // With 36 characters and digit groups of even length, i + 1 is within the text and a pair
        // never spans a hyphen.
        const int low = hex::digitValue(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        uuid.bytes[byte++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    return uuid;
}

std::string Uuid::toString() const {
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text.push_back('-');
        }
        text.push_back(kHexDigits[bytes[i] >> 4]);
        text.push_back(kHexDigits[bytes[i] & 0x0F]);
    }
    return text;
}

} // namespace korvanta
