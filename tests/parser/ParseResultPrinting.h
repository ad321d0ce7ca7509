#pragma once

#include "parser/EnvParser.h"

#include <gtest/gtest.h>
#include <ostream>

namespace korvanta {

// Readable failure output for the parser's records. Only the parser's own test data reaches
// these printers; none of it is a real secret.
inline void PrintTo(const ParsedAssignment& assignment, std::ostream* out) {
    *out << "line " << assignment.line << ": " << assignment.name
         << (assignment.keyBlock ? " (key block) = " : " = ")
         << ::testing::PrintToString(assignment.value);
}

inline void PrintTo(const ParseResult& result, std::ostream* out) {
    *out << "{assignments: " << ::testing::PrintToString(result.assignments)
         << ", skipped lines: " << ::testing::PrintToString(result.skippedLines) << "}";
}

} // namespace korvanta
