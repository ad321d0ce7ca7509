#include "records/Secret.h"

#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace korvanta {
namespace {

// The VmFlags line of the mapping in /proc/self/smaps that holds `address`; empty when none
// does.
std::string vmFlagsAt(std::uintptr_t address) {
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t begin = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> begin >> dash >> end && dash == '-') {
            inside = address >= begin && address < end;
        } else if (inside && line.starts_with("VmFlags:")) {
            return line;
        }
    }
    return {};
}

bool excludedFromDumps(std::uintptr_t address) {
    return (vmFlagsAt(address) + " ").find(" dd ") != std::string::npos;
}

TEST(SecretTest, WholePagesOfAGrownBufferStayOutOfCoreFiles) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::string text(5 * page, 'v');
    const auto firstWholePage = [page](const Secret& secret) {
        return (reinterpret_cast<std::uintptr_t>(secret.view().data()) + page - 1) & ~(page - 1);
    };

    const Secret copied = Secret::copyOf(text);
    EXPECT_TRUE(excludedFromDumps(firstWholePage(copied))) << vmFlagsAt(firstWholePage(copied));

    // Built piece by piece, as a value read from standard input or a file is.
    Secret built;
    for (std::size_t i = 0; i < 5; ++i) {
        appendWiping(built.buffer(), std::string_view(text).substr(i * page, page));
    }
    EXPECT_TRUE(excludedFromDumps(firstWholePage(built))) << vmFlagsAt(firstWholePage(built));
    EXPECT_TRUE(built.view() == copied.view());
}

} // namespace
} // namespace korvanta
