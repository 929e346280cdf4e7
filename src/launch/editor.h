#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"

namespace tomekit::launch {

// The words of a command line as a shell splits a plain one, with nothing expanded: at blanks
// (spaces, tabs, line breaks); '...' takes everything up to the next quote as it is, "..." too but
// for a backslash before ", \, $, ` or a line break, which takes that character; outside quotes a
// backslash takes the next character as it is. An unterminated quote or a backslash at the end is
// an error.
[[nodiscard]] Result<std::vector<std::string>> SplitCommandLine(std::string_view line);

// The commands to try for the user's editor, in turn: the words of $VISUAL, else of $EDITOR (an
// empty value counts as none), else sensible-editor and then vi (the second tried only when the
// first is not found). visual and editor are the variables' values, or nullptr.
[[nodiscard]] Result<std::vector<std::vector<std::string>>> EditorCommands(const char* visual,
                                                                           const char* editor);

// Opens the text in the user's editor (see EditorCommands, from the environment) and returns it as
// the editor left it: written to a temporary file of its own (mkstemp, mode 0600, in the temporary
// directory), the editor run on it with the terminal as its standard input and output and waited
// for, the file read back and removed. The editor is run directly, never through a shell; the
// caller hands the terminal over first. One line break at the end that the editor added (vi ends
// every file with one) is taken off when the text had none. An editor that is not found, fails
// or is killed, or a file that cannot be written or read back, is an error and the text is lost
// to nothing: the caller keeps its own.
[[nodiscard]] Result<std::string> EditText(std::string_view text);

}  // namespace tomekit::launch
