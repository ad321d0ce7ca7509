#include "cli/ModelSession.h"

#include "cli/Cli.h"
#include "vault/KeychainVault.h"

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>

namespace korvanta::cli {
namespace {

AppEnvironment withKeyringStore(AppEnvironment environment) {
    if (!environment.vault) {
        const char* service = std::getenv("KORVANTA_KEYRING_SERVICE");
        environment.vault = std::make_unique<KeychainVault>(
            service && *service ? std::string(service)
                                : std::string(KeychainVault::kDefaultService));
    }
    return environment;
}

} // namespace

ModelSession::ModelSession(AppEnvironment environment)
    : application_(argc_, argv_), model_(withKeyringStore(std::move(environment))) {}

int modelFailure(const AppModel& model, std::ostream& err) {
    if (model.error()) {
        err << "korvanta: " << *model.error() << "\n";
    } else if (model.auditFailure()) {
        err << "korvanta: " << *model.auditFailure() << "\n";
    } else {
        err << "korvanta: the operation did not finish.\n";
    }
    return exitFailure;
}

std::string lowered(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return result;
}

std::optional<EnvironmentScope> parseScope(std::string_view text) {
    for (const EnvironmentScope scope : scopes::allCases) {
        if (lowered(scopes::rawValue(scope)) == lowered(text)) {
            return scope;
        }
    }
    return std::nullopt;
}

} // namespace korvanta::cli
