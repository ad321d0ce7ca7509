/*
 * Rebuilds 16-bit units from a byte stream and joins surrogate pairs, holding at most one spare
 * byte and one waiting high surrogate between calls. Bytes go through decode() in file order, and
 * one finish() closes the text.
 */
#include "scanner/TextDecoding.h"

#include "records/Secret.h"
#include "records/Utf8.h"

namespace korvanta {
namespace {

constexpr char kUndecodable = '\xFF';

bool isHigh(std::uint16_t value) {
    return value >= 0xD800 && value <= 0xDBFF;
}

bool isLow(std::uint16_t value) {
    return value >= 0xDC00 && value <= 0xDFFF;
}

} // namespace

void Utf16Decoder::decode(std::string_view bytes, std::string& out) {
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (!haveByte_) {
            byte_ = byte;
            haveByte_ = true;
            continue;
        }
        haveByte_ = false;
        const auto value =
            static_cast<std::uint16_t>(bigEndian_ ? (byte_ << 8) | byte : (byte << 8) | byte_);
        unit(value, out);
    }
}

void Utf16Decoder::unit(std::uint16_t value, std::string& out) {
    if (highSurrogate_ != 0) {
        // The waiting half is cleared first, so it is used once whether or not a partner follows.
        // 0xD83D then 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        const std::uint16_t high = highSurrogate_;
        highSurrogate_ = 0;
        if (isLow(value)) {
            const char32_t codePoint =
                0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (value - 0xDC00);
            std::string encoded;
            utf8::append(encoded, codePoint);
            appendWiping(out, encoded);
            wipe(encoded);
            return;
        }
        // Only the waiting half is lost: `value` still goes through the checks below, so 0xD800
        // then 0x0041 gives 0xFF and "A".
        appendWiping(out, std::string_view(&kUndecodable, 1));
    }
    if (isHigh(value)) {
        highSurrogate_ = value;
        return;
    }
    if (isLow(value)) {
        appendWiping(out, std::string_view(&kUndecodable, 1));
        return;
    }
    std::string encoded;
    utf8::append(encoded, value);
    appendWiping(out, encoded);
    wipe(encoded);
}

bool Utf16Decoder::finish(std::string& out) {
    if (!haveByte_ && highSurrogate_ == 0) {
        return false;
    }
    // A spare byte and a waiting surrogate left together still yield one marker.
    haveByte_ = false;
    highSurrogate_ = 0;
    appendWiping(out, std::string_view(&kUndecodable, 1));
    return true;
}

} // namespace korvanta
