// A process of its own for tests that need the keyring store under an environment they
// choose (no session bus, a bus without a Secret Service): GLib keeps its bus connection for
// the life of a process, so this cannot be done inside the test program.
//
// Usage: korvanta_keyring_probe SERVICE
// Runs each operation of a keyring store once and prints one line per operation: its name
// and "ok", the keyring status, or "error" for any other failure.

#include "records/GuardError.h"
#include "vault/KeyringVault.h"

#include <iostream>
#include <unistd.h>

namespace {

template <typename Operation>
void report(const char* name, Operation&& operation) {
    std::cout << name << ' ';
    try {
        operation();
        std::cout << "ok\n";
    } catch (const korvanta::GuardError& error) {
        if (error.kind() == korvanta::GuardError::Kind::keyring) {
            std::cout << error.status() << '\n';
        } else {
            std::cout << "error\n";
        }
    }
    std::cout.flush();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: korvanta_keyring_probe SERVICE\n";
        return 2;
    }
    // A hang ends the probe, and the test that waits for it sees the missing lines.
    ::alarm(30);
    using namespace korvanta;
    KeyringVault vault(argv[1]);
    const auto now = fromReferenceSeconds(800000000.0);
    const VariableMetadata record{
        Uuid::random(),       "API_KEY", "Atlas", EnvironmentScope::development,
        VariableKind::secret, now,       now};
    report("list", [&] { vault.list(); });
    report("save", [&] { vault.save(record, "v"); });
    report("value", [&] { vault.value(record.id); });
    report("remove", [&] { vault.remove(record.id); });
    return 0;
}
