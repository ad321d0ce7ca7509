#pragma once

#include "inventory/Observation.h"
#include "records/EnumTexts.h"
#include "records/Uuid.h"
#include "records/VariableMetadata.h"

#include <array>
#include <optional>
#include <string_view>

namespace korvanta {

// The four pages of the main window, in sidebar order.
enum class Page { discovery, vault, activity, sources };

// The sidebar title, which is also the page's identity: "Variables", "Vault", ...
inline constexpr EnumTexts<Page, 4> kPageTitles{{{{Page::discovery, "Variables"},
                                                  {Page::vault, "Vault"},
                                                  {Page::activity, "Activity"},
                                                  {Page::sources, "Sources"}}},
                                                "Variables"};
// The symbol the sidebar shows beside the title, e.g. "magnifyingglass".
inline constexpr EnumTexts<Page, 4> kPageSymbols{{{{Page::discovery, "magnifyingglass"},
                                                   {Page::vault, "lock.shield"},
                                                   {Page::activity, "clock.arrow.circlepath"},
                                                   {Page::sources, "folder"}}},
                                                 "magnifyingglass"};

namespace pages {

inline constexpr std::array<Page, 4> all = kPageTitles.values();
constexpr std::string_view title(Page page) noexcept {
    return kPageTitles.text(page);
}
constexpr std::string_view symbol(Page page) noexcept {
    return kPageSymbols.text(page);
}

} // namespace pages

// Asks the window to present the variable editor. Every request has its own id, so two requests
// for the same variable are two different requests. With neither field present the editor
// creates a new variable.
struct EditorRequest {
    Uuid id = Uuid::random();
    // Replacing the value of a stored variable; its id and createdAt are kept.
    std::optional<VariableMetadata> existing;
    // Copying a value found by a scan; the value is read from the file again when saving.
    std::optional<Observation> observation;

    bool operator==(const EditorRequest&) const = default;
};

} // namespace korvanta
