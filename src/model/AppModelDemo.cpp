/*
 * Fills the model with made-up content: variables are saved through the vault, while the report
 * and its index are assigned straight to the members a finished scan also sets. The order matters,
 * since the index is built from report_ and sources_ and labels paths through sourceLabel, which
 * reads sources_. Exceptions from the vault or from recording are swallowed, so the rest of the
 * sample still appears.
 */
#include "model/AppModel.h"
#include "model/InventoryIndex.h"

#include <exception>
#include <utility>

namespace korvanta {

// Sample data for demo mode, all in memory: five stored variables, two sources, a small
// inventory and two events.
void AppModel::seedDemo() {
    struct DemoVariable {
        const char* name;
        const char* project;
        EnvironmentScope scope;
        VariableKind kind;
    };
    static constexpr DemoVariable kVariables[] = {
        {"DATABASE_URL", "Atlas", EnvironmentScope::development, VariableKind::secret},
        {"STRIPE_SECRET_KEY", "Atlas", EnvironmentScope::development, VariableKind::secret},
        {"API_BASE_URL", "Atlas", EnvironmentScope::development, VariableKind::config},
        {"GITHUB_TOKEN", "Studio", EnvironmentScope::preview, VariableKind::secret},
        {"LOG_LEVEL", "Studio", EnvironmentScope::development, VariableKind::config},
    };
    for (const DemoVariable& demo : kVariables) {
        const Timestamp created = now();
        VariableMetadata metadata{Uuid::random(), demo.name, demo.project, demo.scope,
                                  demo.kind,      created,   created};
        // The try sits inside the loop, so one failed save skips that variable and the next is
        // still attempted.
        try {
            vault_->save(metadata,
                         demo.kind == VariableKind::secret ? "fabricated-sample-x" : "demo");
        } catch (const std::exception&) {
            // Demo data is best effort.
        }
    }

    const std::string atlas = "/Demo/Projects/Atlas";
    const std::string studio = "/Demo/Projects/Studio";
    sources_ = {atlas, studio};
    // Signalled without persistSources, which chooseSources and removeSource call after changing
    // the list.
    emit sourcesChanged();

    const auto observation = [](std::string name, std::string source, std::size_t line,
                                std::vector<Risk> risks) {
        return Observation{std::move(name), std::move(source), line, std::move(risks),
                           "demo",          std::nullopt};
    };
    ScanReport report;
    report.observations = {
        observation("STRIPE_SECRET_KEY", atlas + "/.env.local", 3,
                    {Risk::permissions, Risk::plaintext}),
        observation("NEXT_PUBLIC_API_KEY", atlas + "/.env", 8,
                    {Risk::publicSecret, Risk::tracked, Risk::plaintext}),
        observation("DATABASE_URL", atlas + "/.env.local", 1, {Risk::plaintext}),
        observation("LOG_LEVEL", studio + "/.env", 2, {}),
    };
    // The four observations lie in three distinct files: Atlas's .env.local holds two of them.
    report.filesScanned = 3;
    report_ = std::move(report);
    inventoryIndex_ = std::make_shared<const InventoryIndex>(
        report_, reuseGroups_, [this](const std::string& path) { return sourceLabel(path); },
        sources_);
    emit reportChanged();
    // scan() returns early while demo_ is set, so it doesn't replace this report.
    setHasScanned(true);

    // Both entries share one try: if the first throws, the second is not recorded.
    try {
        record(AuditAction::scanCompleted, "Sample inventory", "Demo data · no files scanned");
        record(AuditAction::saved, "DATABASE_URL", "Demo data · Atlas / Development");
    } catch (const std::exception&) {
        // Demo data is best effort.
    }
}

} // namespace korvanta
