#pragma once

#include "models/Observation.h"
#include "records/Uuid.h"
#include "records/VariableMetadata.h"

#include <array>
#include <optional>
#include <string_view>

namespace korvanta {

// The four pages of the main window, in sidebar order.
enum class Page { discovery, vault, activity, sources };

namespace pages {

inline constexpr std::array<Page, 4> allCases{Page::discovery, Page::vault, Page::activity,
                                              Page::sources};

// The sidebar title, which is also the page's identity: "Variables", "Vault", ...
std::string_view rawValue(Page page) noexcept;
// The symbol the sidebar shows beside the title, e.g. "magnifyingglass".
std::string_view symbol(Page page) noexcept;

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
