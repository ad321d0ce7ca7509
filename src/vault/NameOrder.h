#pragma once

#include "records/VariableMetadata.h"

#include <vector>

namespace korvanta {

// Sorts records by name the way a file browser orders file names in the user's locale: letter
// case is ignored at first and runs of digits compare by numeric value, so TOKEN_1, token_2,
// TOKEN_10. Names that compare equal keep their order.
void sortByNameLikeFileBrowser(std::vector<VariableMetadata>& records);

} // namespace korvanta
