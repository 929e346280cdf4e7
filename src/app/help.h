#pragma once

#include <span>
#include <string>
#include <vector>

#include "app/main_loop.h"

namespace tomekit::app {

// A key as the help names it: "Up", "PgDn", "Esc", or the character itself.
[[nodiscard]] std::string KeyName(int key, char32_t rune);

// One line per thing a pane's keys do, in the table's order: the keys that do it (joined by ", ")
// in a column as wide as the widest, then the help text.
[[nodiscard]] std::vector<std::string> HelpLines(std::span<const KeyBinding> bindings);

}  // namespace tomekit::app
