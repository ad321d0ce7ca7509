#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvanta {

// Variables that the dynamic loader, a shell or an interpreter acts on: stored, they change
// what a launched program runs, not only what it reads. They are delivered as stored; the
// interfaces say so wherever one is saved or launched.
namespace actingNames {

// What the variable makes happen ("the dynamic loader loads the libraries it names into the
// program"), or nothing for a name nobody acts on. Names are compared exactly, as the loader
// and shells compare them.
std::optional<std::string_view> effectOf(std::string_view name);

// One sentence for a person: "LD_PRELOAD changes what the launched program runs: the dynamic
// loader …", with the name as given (the caller makes it safe to show).
std::string notice(std::string_view shownName, std::string_view effect);

} // namespace actingNames
} // namespace korvanta
