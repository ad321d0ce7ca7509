#pragma once

#include "records/Secret.h"
#include "records/VariableMetadata.h"

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvanta {

// The complete environment of a launched program: a small fixed base plus exactly the
// variables of one project and scope. Nothing of this process's own environment is passed on.
class LaunchPlan {
public:
    LaunchPlan() = delete;

    using Variable = std::pair<VariableMetadata, Secret>;
    using Environment = std::map<std::string, Secret>;

    static constexpr std::string_view kBasePath =
        "/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin";
    static constexpr std::string_view kLanguage = "C.UTF-8";

    // Throws GuardError: a taken variable's validation error, or duplicate when two taken
    // variables share a name. Variables of other projects and scopes are neither taken nor
    // validated.
    static Environment environment(const std::vector<Variable>& variables, std::string_view project,
                                   EnvironmentScope scope, std::string_view home);

    // $TMPDIR when it is an absolute path, otherwise /tmp.
    static std::string temporaryDirectory();

    // Throws GuardError::invalidExecutable unless `path` is absolute and names a regular file
    // that the current user may execute.
    static void checkExecutable(const std::string& path);
};

} // namespace korvanta
