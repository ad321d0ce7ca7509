/*
 * Gives each page its fixed text and symbol name as views of string literals, which stay valid for
 * the whole run; a value outside the listed cases gets the discovery page's answers.
 */
#include "model/Page.h"

namespace korvanta::pages {

std::string_view rawValue(Page page) noexcept {
    switch (page) {
    case Page::discovery:
        return "Variables";
    case Page::vault:
        return "Vault";
    case Page::activity:
        return "Activity";
    case Page::sources:
        return "Sources";
    }
    return "Variables";
}

std::string_view symbol(Page page) noexcept {
    switch (page) {
    case Page::discovery:
        return "magnifyingglass";
    case Page::vault:
        return "lock.shield";
    case Page::activity:
        return "clock.arrow.circlepath";
    case Page::sources:
        return "folder";
    }
    return "magnifyingglass";
}

} // namespace korvanta::pages
