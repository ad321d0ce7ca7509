#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace korvanta::lines {

// Where the next line break at or after `from` starts: a line feed, or a carriage return
// (alone, or the first half of CR LF). npos when the text holds none. Two memchr calls, so
// long lines are searched at memory speed.
inline std::size_t nextBreak(std::string_view text, std::size_t from) noexcept {
    if (from >= text.size()) {
        return std::string_view::npos;
    }
    const char* start = text.data() + from;
    const std::size_t left = text.size() - from;
    const auto* feed = static_cast<const char*>(std::memchr(start, '\n', left));
    const std::size_t span = feed == nullptr ? left : static_cast<std::size_t>(feed - start);
    const auto* carriage = static_cast<const char*>(std::memchr(start, '\r', span));
    if (carriage != nullptr) {
        return static_cast<std::size_t>(carriage - text.data());
    }
    return feed == nullptr ? std::string_view::npos : static_cast<std::size_t>(feed - text.data());
}

// How many bytes the break at `at` takes: 2 for CR LF, else 1. A carriage return at the very
// end of `text` counts 1; a reader of pieces then skips a line feed that starts the next one.
inline std::size_t breakLength(std::string_view text, std::size_t at) noexcept {
    return text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
}

} // namespace korvanta::lines
