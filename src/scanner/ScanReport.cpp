/*
 * Groups a report's observations by value group in one pass, leaving out those that have none and
 * copying no observation.
 */
#include "scanner/ScanReport.h"

namespace korvanta {

std::map<Uuid, std::vector<const Observation*>> ScanReport::valueGroups() const {
    std::map<Uuid, std::vector<const Observation*>> groups;
    for (const auto& observation : observations) {
        if (observation.valueGroup) {
            groups[*observation.valueGroup].push_back(&observation);
        }
    }
    return groups;
}

} // namespace korvanta
