// Feeds arbitrary bytes to the environment-file parser in each grammar and stops at the first
// broken invariant.

#include "parser/EnvParser.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

using korvanta::EnvParser;
using korvanta::Grammar;
using korvanta::ParseResult;
using Kind = korvanta::EnvParser::Verdict::Kind;

namespace {

void require(bool holds) {
    if (!holds) {
        __builtin_trap();
    }
}

bool isNameStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool matchesNamePattern(std::string_view name) {
    return !name.empty() && isNameStart(name.front()) &&
           std::all_of(name.begin(), name.end(),
                       [](char c) { return isNameStart(c) || (c >= '0' && c <= '9'); });
}

// The whole-text line split written out the plain way, independently of the parser's own:
// a line ends at LF, at CR LF or at a lone CR, and the empty piece after a final break is not
// a line.
std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            lines.emplace_back();
        } else {
            lines.back() += text[i];
        }
    }
    if (lines.back().empty()) {
        lines.pop_back();
    }
    return lines;
}

bool ascending(const std::vector<std::size_t>& numbers, bool strictly) {
    if (strictly) {
        return std::adjacent_find(numbers.begin(), numbers.end(), std::greater_equal<>()) ==
               numbers.end();
    }
    return std::is_sorted(numbers.begin(), numbers.end());
}

// Collects verdicts and checks what each one must hold when it is told.
struct Collector {
    std::string_view text;
    std::size_t lines = 0;
    ParseResult result;

    void operator()(const EnvParser::Verdict& verdict) {
        require(verdict.line >= 1 && verdict.line <= lines);
        if (verdict.kind == Kind::skipped) {
            result.skippedLines.push_back(verdict.line);
            return;
        }
        require(verdict.value.find('\0') == std::string_view::npos);
        if (verdict.kind == Kind::keyBlock) {
            require(verdict.value.find("-----BEGIN ") != std::string_view::npos);
        } else {
            require(matchesNamePattern(verdict.name));
            // A value within one line is taken from the text as it stands.
            require(verdict.value.find('\n') != std::string_view::npos ||
                    text.find(verdict.value) != std::string_view::npos);
        }
        result.assignments.push_back({std::string(verdict.name), std::string(verdict.value),
                                      verdict.line, verdict.kind == Kind::keyBlock});
    }
};

void checkGrammar(std::string_view text, const std::vector<std::string>& lines, Grammar grammar) {
    const ParseResult whole = EnvParser::parse(text, grammar);

    // Fed line by line; halfway a copy of the stream goes on on its own and must agree.
    Collector fed{text, lines.size(), {}};
    EnvParser::Stream stream(grammar);
    const std::size_t half = lines.size() / 2;
    for (std::size_t i = 0; i < half; ++i) {
        stream.feed(lines[i], i + 1, fed);
    }
    Collector copied = fed;
    EnvParser::Stream copy = stream;
    for (std::size_t i = half; i < lines.size(); ++i) {
        stream.feed(lines[i], i + 1, fed);
        copy.feed(lines[i], i + 1, copied);
    }
    stream.finish(fed);
    copy.finish(copied);
    require(fed.result == whole);
    require(copied.result == whole);

    std::vector<std::size_t> assigned;
    for (const auto& assignment : whole.assignments) {
        assigned.push_back(assignment.line);
    }
    require(ascending(assigned, grammar == Grammar::dotenv));
    require(ascending(whole.skippedLines, true));
    if (grammar == Grammar::dotenv) {
        // One line of a .env file is one verdict at most.
        std::vector<std::size_t> both;
        std::set_intersection(assigned.begin(), assigned.end(), whole.skippedLines.begin(),
                              whole.skippedLines.end(), std::back_inserter(both));
        require(both.empty());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> lines = splitLines(text);
    for (const Grammar grammar : {Grammar::dotenv, Grammar::shell, Grammar::fish}) {
        checkGrammar(text, lines, grammar);
    }
    return 0;
}
