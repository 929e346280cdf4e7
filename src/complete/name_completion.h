#pragma once

#include <string_view>
#include <vector>

#include "complete/path_completion.h"

namespace tomekit::complete {

// Completes a name typed from the names known (each once, in any order), as Tab completes a path:
// the text grown to the one name it starts, or to the part all the names it starts share; the
// candidates when two or more. ASCII letters match either case; what is completed is the names'
// own spelling.
Completion CompleteName(std::string_view typed, const std::vector<std::string_view>& names);

}  // namespace tomekit::complete
