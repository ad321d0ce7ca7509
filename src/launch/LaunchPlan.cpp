/*
 * Builds the environment a program is launched with and checks the program's path beforehand. The
 * environment starts from four base entries, and the variables of the requested project and scope
 * are then laid over them. Failures are thrown as GuardError, so a caller gets a complete
 * environment or none.
 */
#include "launch/LaunchPlan.h"

#include "records/GuardError.h"
#include "records/Validation.h"

#include <cstdlib>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace korvanta {

LaunchPlan::Environment LaunchPlan::environment(const std::vector<Variable>& variables,
                                                std::string_view project, EnvironmentScope scope,
                                                std::string_view home) {
    Environment result;
    result.emplace("PATH", Secret(std::string(kBasePath)));
    result.emplace("HOME", Secret(std::string(home)));
    result.emplace("TMPDIR", Secret(temporaryDirectory()));
    result.emplace("LANG", Secret(std::string(kLanguage)));
    // Holds names taken from `variables`, not the base ones, so a stored PATH replaces the base
    // PATH while a second stored PATH is a duplicate. The views point into `variables`, which
    // outlives the set.
    std::set<std::string_view> taken;
    for (const auto& [metadata, value] : variables) {
        if (metadata.project != project || metadata.scope != scope) {
            continue;
        }
        Validation::check(metadata, value.view());
        if (!taken.insert(metadata.name).second) {
            throw GuardError(GuardError::Kind::duplicate);
        }
        result.insert_or_assign(metadata.name, Secret::copyOf(value.view()));
    }
    return result;
}

std::string LaunchPlan::temporaryDirectory() {
    const char* value = std::getenv("TMPDIR");
    return value != nullptr && value[0] == '/' ? std::string(value) : std::string("/tmp");
}

void LaunchPlan::checkExecutable(const std::string& path) {
    struct stat status {};
    // The order matters: a relative path is refused before the file system is asked. stat follows
    // symbolic links, so a link to an executable regular file passes.
    const bool executable = path.starts_with('/') && ::stat(path.c_str(), &status) == 0 &&
                            S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
    if (!executable) {
        throw GuardError(GuardError::Kind::invalidExecutable);
    }
}

} // namespace korvanta
