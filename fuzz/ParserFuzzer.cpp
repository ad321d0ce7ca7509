// Feeds arbitrary bytes to the environment-file parser and stops at the first broken invariant.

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
using korvanta::ParseResult;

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

bool pointsInto(std::string_view whole, std::string_view part) {
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

// The whole-text line split written out the plain way, independently of the parser's own:
// every CR LF becomes LF, the text is cut at each LF, and the empty piece after a final LF
// is not a line.
std::vector<std::string> splitLines(std::string_view text) {
    std::string normalized;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        normalized += text[i];
    }
    std::vector<std::string> lines(1);
    for (const char c : normalized) {
        if (c == '\n') {
            lines.emplace_back();
        } else {
            lines.back() += c;
        }
    }
    if (!normalized.empty() && normalized.back() == '\n') {
        lines.pop_back();
    }
    return lines;
}

bool strictlyIncreasing(const std::vector<std::size_t>& numbers) {
    return std::adjacent_find(numbers.begin(), numbers.end(), std::greater_equal<>()) ==
           numbers.end();
}

void checkOneLine(EnvParser::Stream& stream, std::string_view line, std::size_t number,
                  ParseResult& totals) {
    // The copy-free verdict of a copy of the stream must agree with what consume reports.
    EnvParser::Stream probe = stream;
    const EnvParser::Verdict verdict = probe.judge(line);
    const ParseResult one = stream.consume(line, number);

    require(one.assignments.size() + one.skippedLines.size() <= 1);
    using Kind = EnvParser::Verdict::Kind;
    require((verdict.kind == Kind::assignment) == (one.assignments.size() == 1));
    require((verdict.kind == Kind::skipped) == (one.skippedLines.size() == 1));
    for (const auto& assignment : one.assignments) {
        require(assignment.line == number);
        require(matchesNamePattern(assignment.name));
        require(assignment.value.find('\0') == std::string::npos);
        require(line.find(assignment.value) != std::string_view::npos);
        require(pointsInto(line, verdict.name) && pointsInto(line, verdict.value));
        require(verdict.name == assignment.name && verdict.value == assignment.value);
        totals.assignments.push_back(assignment);
    }
    for (const std::size_t skipped : one.skippedLines) {
        require(skipped == number);
        totals.skippedLines.push_back(skipped);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ParseResult whole = EnvParser::parse(text);

    ParseResult fed;
    EnvParser::Stream stream;
    const std::vector<std::string> lines = splitLines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        checkOneLine(stream, lines[i], i + 1, fed);
    }
    require(fed == whole);

    std::vector<std::size_t> assigned;
    for (const auto& assignment : whole.assignments) {
        assigned.push_back(assignment.line);
    }
    require(strictlyIncreasing(assigned));
    require(strictlyIncreasing(whole.skippedLines));
    std::vector<std::size_t> both;
    std::set_intersection(assigned.begin(), assigned.end(), whole.skippedLines.begin(),
                          whole.skippedLines.end(), std::back_inserter(both));
    require(both.empty());
    return 0;
}
