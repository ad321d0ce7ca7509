/*
 * Runs the keyring probe as a child process in environments where no Secret Service can be
 * reached, and compares everything it prints with one expected transcript. probe() spawns the
 * child, drains its output and then checks its exit status. The second test also starts a private
 * dbus-daemon and has to learn its address before the probe can be pointed at it.
 */
#include "process/ChildProcess.h"
#include "support/KeyringTool.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <variant>

namespace korvanta {
namespace {

using testing::TempDir;

// Compared as a whole string, so the order list, save, value, remove counts, and an extra or
// missing line fails the test too.
const std::string kEveryOperationWithoutService = "list -25291\n"
                                                  "save -25291\n"
                                                  "value -25291\n"
                                                  "remove -25291\n";

// Returns what has arrived so far at end of output or on a read error, which look the same to the
// caller. With untilNewline it stops at the first chunk that completes a line, so the text may run
// past that newline.
std::string readAll(posix::FileDescriptor& fd, bool untilNewline = false) {
    std::string text;
    char buffer[512];
    for (;;) {
        const auto count = ::read(fd.get(), buffer, sizeof buffer);
        if (count <= 0) {
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(count));
        if (untilNewline && text.find('\n') != std::string::npos) {
            return text;
        }
    }
}

posix::ChildProcess spawn(const posix::ChildSpec& spec) {
    auto spawned = posix::ChildProcess::spawn(spec);
    if (auto* error = std::get_if<std::error_code>(&spawned)) {
        throw std::system_error(*error, spec.executable);
    }
    return std::move(std::get<posix::ChildProcess>(spawned));
}

// What the probe prints when run in exactly this environment.
std::string probe(const std::vector<std::string>& environment) {
    // The output is read to its end before the wait, so a child with text still to write is not
    // left blocked.
    auto child = spawn({KORVANTA_KEYRING_PROBE, {testing::testServiceName()}, environment});
    auto output = readAll(child.output());
    // A fatal ASSERT needs a function returning void, so this one only records the failure and the
    // output is still returned.
    EXPECT_EQ(child.wait(), 0) << "the probe did not finish";
    return output;
}

TEST(KeyringVaultUnavailableTest, WithoutASessionBusEveryOperationFailsAtOnce) {
    TempDir runtime;
    // No address, and a runtime folder without a bus socket that GLib could fall back to.
    EXPECT_EQ(probe({"XDG_RUNTIME_DIR=" + runtime.path()}), kEveryOperationWithoutService);
    // Here an address is given, but nothing has created a socket at that path.
    EXPECT_EQ(probe({"XDG_RUNTIME_DIR=" + runtime.path(),
                     "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (runtime / "no-bus")}),
              kEveryOperationWithoutService);
}

TEST(KeyringVaultUnavailableTest, ABusWithoutASecretServiceFailsAtOnce) {
    TempDir folder;
    // A bus that knows no service it could start, so nobody can own the Secret Service name.
    const auto config = folder.write(
        "bus.conf",
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>session</type><listen>unix:path=" +
            (folder / "bus") +
            "</listen><auth>EXTERNAL</auth>"
            "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
            "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    auto bus = spawn(
        {"/usr/bin/dbus-daemon", {"--config-file=" + config, "--nofork", "--print-address=1"}, {}});
    // The daemon keeps running with its output open, so reading to the end would block; the first
    // line is enough.
    auto address = readAll(bus.output(), true);
    // Without this stop, erase() below would be called with npos and throw.
    ASSERT_NE(address.find('\n'), std::string::npos) << "dbus-daemon printed no address";
    address.erase(address.find('\n'));

    EXPECT_EQ(probe({"XDG_RUNTIME_DIR=" + folder.path(), "DBUS_SESSION_BUS_ADDRESS=" + address}),
              kEveryOperationWithoutService);
}

} // namespace
} // namespace korvanta
