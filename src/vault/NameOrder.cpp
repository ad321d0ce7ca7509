#include "vault/NameOrder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unicode/coll.h>
#include <unicode/locid.h>

namespace korvanta {
namespace {

std::unique_ptr<icu::Collator> fileBrowserCollator() {
    // The C and POSIX locales map to a collation that orders code points, upper case first;
    // names are then sorted with the language-neutral rules instead.
    const icu::Locale& locale = icu::Locale::getDefault();
    const bool posix = std::strcmp(locale.getVariant(), "POSIX") == 0;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(
        icu::Collator::createInstance(posix ? icu::Locale::getRoot() : locale, status));
    if (U_FAILURE(status) || !collator) {
        return nullptr;
    }
    // Secondary strength ignores letter case but still tells accented letters apart.
    collator->setStrength(icu::Collator::SECONDARY);
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    if (U_FAILURE(status)) {
        return nullptr;
    }
    return collator;
}

} // namespace

void sortByNameLikeFileBrowser(std::vector<VariableMetadata>& records) {
    const auto collator = fileBrowserCollator();
    if (!collator) {
        // Without collation data the plain byte order still gives a stable, usable list.
        std::stable_sort(records.begin(), records.end(),
                         [](const auto& a, const auto& b) { return a.name < b.name; });
        return;
    }
    std::stable_sort(records.begin(), records.end(), [&](const auto& a, const auto& b) {
        UErrorCode status = U_ZERO_ERROR;
        return collator->compareUTF8(a.name, b.name, status) == UCOL_LESS;
    });
}

} // namespace korvanta
