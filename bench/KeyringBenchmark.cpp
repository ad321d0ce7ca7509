// Listing 1,000 keyring items through the store, beside the bare libsecret search the store
// builds on and an independent client (secret-tool) listing the same items. Run it inside
// tests/support/keyring-session.sh (bench/keyring-list.sh does), never against a real keyring.

#include "records/VariableMetadata.h"
#include "vault/KeyringVault.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <libsecret/secret.h>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// Sets how many items are stored, the exact count the store's list must return, and the factor
// that turns iterations into items per second.
constexpr int kItems = 1000;
// Both the direct search and secret-tool match on this name, so items under other service names
// stay out of the results. It goes unquoted into a shell command, so it must stay free of spaces
// and shell characters.
const std::string kService = "local.korvanta.variables.bench";

struct ObjectUnref {
    void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
using Service = std::unique_ptr<SecretService, ObjectUnref>;

Service openService() {
    GError* error = nullptr;
    // Opens a new service object, with neither a session nor the collections loaded up front.
    Service service(secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE,
                                             nullptr, &error));
    if (!service) {
        g_clear_error(&error);
        throw std::runtime_error("no Secret Service");
    }
    return service;
}

// Items written straight through libsecret: saving through the store would list all items
// before every write.
void fillKeyring() {
    // Google Benchmark may call a benchmark function several times while it settles on an
    // iteration count. A second fill would add another 1,000 items under fresh ids, and the count
    // check in KeyringVaultList would fail.
    static bool filled = false;
    if (filled) {
        return;
    }
    const auto service = openService();
    const auto when = korvanta::fromReferenceSeconds(800000000.5);
    for (int i = 0; i < kItems; ++i) {
        // The random id becomes the account attribute, which keeps every attribute set distinct;
        // libsecret would update an existing item if the attributes matched. Names count down,
        // from TOKEN_1000 at i = 0 to TOKEN_1 at i = 999.
        const korvanta::VariableMetadata record{korvanta::Uuid::random(),
                                                "TOKEN_" + std::to_string(kItems - i),
                                                "Bench",
                                                korvanta::EnvironmentScope::development,
                                                korvanta::VariableKind::secret,
                                                when,
                                                when};
        const auto account = record.id.toString();
        const auto json = record.toJson();
        const auto label = "Korvanta \u00B7 Bench \u00B7 " + record.name;
        // The table has no destroy functions and only borrows its keys and values, so account and
        // json must outlive the store call.
        GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(attributes, const_cast<char*>("service"),
                            const_cast<char*>(kService.c_str()));
        g_hash_table_insert(attributes, const_cast<char*>("account"),
                            const_cast<char*>(account.c_str()));
        g_hash_table_insert(attributes, const_cast<char*>("generic"),
                            const_cast<char*>(json.c_str()));
        // A length of -1 means the text is null-terminated.
        SecretValue* value = secret_value_new("bench-value", -1, "text/plain");
        GError* error = nullptr;
        const gboolean stored =
            secret_service_store_sync(service.get(), nullptr, attributes, SECRET_COLLECTION_DEFAULT,
                                      label.c_str(), value, nullptr, &error);
        // Released before the result is checked, so the throw below leaks neither object.
        secret_value_unref(value);
        g_hash_table_unref(attributes);
        if (!stored) {
            g_clear_error(&error);
            throw std::runtime_error("could not store a bench item");
        }
    }
    filled = true;
}

void KeyringVaultList(benchmark::State& state) {
    fillKeyring();
    korvanta::KeyringVault vault(kService);
    for (auto _ : state) {
        auto records = vault.list();
        if (records.size() != kItems) {
            state.SkipWithError("wrong item count");
            break;
        }
        benchmark::DoNotOptimize(records);
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

// The floor: one search that builds an item object (with its properties) per item.
void LibsecretSearchAttributesOnly(benchmark::State& state) {
    fillKeyring();
    for (auto _ : state) {
        // Opened inside the loop, so each iteration also pays for reaching the service.
        const auto service = openService();
        GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(attributes, const_cast<char*>("service"),
                            const_cast<char*>(kService.c_str()));
        // Asks for all matches instead of the first, and neither unlocks items nor loads their
        // secrets.
        GList* items = secret_service_search_sync(service.get(), nullptr, attributes,
                                                  SECRET_SEARCH_ALL, nullptr, nullptr);
        g_hash_table_unref(attributes);
        benchmark::DoNotOptimize(g_list_length(items));
        g_list_free_full(items, g_object_unref);
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

// An independent client listing the same items (it also reads every secret).
void SecretToolSearchAll(benchmark::State& state) {
    fillKeyring();
    const auto command = "secret-tool search --all service " + kService + " >/dev/null 2>&1";
    for (auto _ : state) {
        // Each iteration includes starting a shell and the client. A missing secret-tool also
        // gives a non-zero status.
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("secret-tool failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

} // namespace

// Wall time is used in all three cases because much of the work happens in other processes, which
// this process's CPU time would not show.
BENCHMARK(KeyringVaultList)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LibsecretSearchAttributesOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SecretToolSearchAll)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
