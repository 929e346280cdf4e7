/*
 * Turns a pane's key table into the aligned text of the help popup. HelpLines names each key
 * through KeyName, gathers keys with equal help text into one row, then pads the key column once
 * the widest row is known.
 */
#include "app/help.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

#include "term/event.h"
#include "term/text.h"
#include "unicode/utf8.h"

namespace tomekit::app {

std::string KeyName(int key, char32_t rune) {
  namespace k = term::key;
  switch (key) {
    case k::Up:
      return "Up";
    case k::Down:
      return "Down";
    case k::Left:
      return "Left";
    case k::Right:
      return "Right";
    case k::Home:
      return "Home";
    case k::End:
      return "End";
    case k::PageUp:
      return "PgUp";
    case k::PageDown:
      return "PgDn";
    case k::Enter:
      return "Enter";
    case k::Escape:
      return "Esc";
    case k::Delete:
      return "Delete";
    case k::Tab:
      return "Tab";
    case k::Backspace:
    case k::Backspace2:
      return "Backspace";
    case k::Rune: {
      std::string out;
      unicode::AppendUTF8(out, rune);
      return out;
    }
    // Key 3 gives 'A' + 3 - 1, so "Ctrl-C"; codes outside 1 to 26 show as a plain number.
    default:
      // The other control keys by their letter, as the terminal sends them.
      if (key > 0 && key < 27) return std::string("Ctrl-") + static_cast<char>('A' + key - 1);
      return "key " + std::to_string(key);
  }
}

std::vector<std::string> HelpLines(std::span<const KeyBinding> bindings) {
  std::vector<std::pair<std::string, std::string_view>> rows;  // keys, help
  for (const KeyBinding& b : bindings) {
    const std::string name = KeyName(b.key, b.rune);
    // Compares the text itself, so bindings need not be neighbours in the table to share a row;
    // the row stays where its first key put it.
    const auto same = std::ranges::find(rows, std::string_view(b.help),
                                        &std::pair<std::string, std::string_view>::second);
    if (same != rows.end()) {
      same->first += ", " + name;
    } else {
      rows.emplace_back(name, b.help);
    }
  }
  std::int64_t widest = 0;
  // Measured in screen cells, not bytes, since a rune's name may take several bytes.
  for (const auto& r : rows) widest = std::max(widest, term::DisplayWidth(r.first));
  std::vector<std::string> lines;
  lines.reserve(rows.size());
  for (const auto& [keys, help] : rows) {
    std::string line = keys;
    // With "Up, Down" as the widest at 8 cells, "Esc" gets 8 - 3 + 2 = 7 spaces.
    line.append(static_cast<std::size_t>(widest - term::DisplayWidth(keys) + 2), ' ');
    line += help;
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace tomekit::app
