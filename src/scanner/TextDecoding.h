#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvanta {

// Turns UTF-16 (after its byte-order mark) into UTF-8 piece by piece, as a file is read. A unit
// that cannot be decoded (an unpaired surrogate, an odd byte at the end) becomes the byte 0xFF,
// which is never valid UTF-8, so the line that holds it is counted as not readable rather than
// read as something it does not say.
class Utf16Decoder {
public:
    explicit Utf16Decoder(bool bigEndian) : bigEndian_(bigEndian) {}

    // Appends the UTF-8 form of `bytes` to `out`; a unit or pair cut between two pieces is
    // carried over.
    void decode(std::string_view bytes, std::string& out);
    // The text ended: appends the marker for whatever is left unfinished. True when it did.
    bool finish(std::string& out);

private:
    void unit(std::uint16_t value, std::string& out);

    bool bigEndian_;
    bool haveByte_ = false;
    unsigned char byte_ = 0;
    std::uint16_t highSurrogate_ = 0;
};

} // namespace korvanta
