#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tomekit::complete {

// What Tab makes of the text before the cursor in a path line.
struct Completion {
  // The text before the cursor, completed: the name under the cursor grown to the one file or
  // directory it starts (a directory with "/" after it), or to the part that all candidates
  // share. Unchanged when nothing matches.
  std::string text;
  // The names that start with what was typed, sorted, a directory's with "/" after it; empty
  // unless there are two or more. A second Tab lists them.
  std::vector<std::string> candidates;
};

// Completes the file or directory name that ends the text before the cursor, looking in the
// directory that the text names up to its last "/" (the working directory when it has none). A
// "~" alone or before the first "/" stands for `home`; it stays in the text. Names that start
// with a dot are candidates only when the typed name starts with one. Reads the directory, never
// changes anything; a directory that cannot be read completes nothing.
Completion CompletePath(std::string_view beforeCursor, std::string_view home);

}  // namespace tomekit::complete
