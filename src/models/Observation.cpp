/*
 * Builds an observation's text id and keeps its risks free of duplicates in order of first
 * addition.
 */
#include "models/Observation.h"

#include <algorithm>

namespace korvanta {

std::string Observation::id() const {
    std::string text;
    const std::string number = std::to_string(line);
    // The extra 2 covers both colons, so the appends need no further allocation.
    text.reserve(source.size() + number.size() + name.size() + 2);
    text.append(source).append(":").append(number).append(":").append(name);
    return text;
}

bool Observation::hasRisk(Risk risk) const noexcept {
    return std::find(risks.begin(), risks.end(), risk) != risks.end();
}

void Observation::addRisk(Risk risk) {
    if (!hasRisk(risk)) {
        risks.push_back(risk);
    }
}

} // namespace korvanta
