#pragma once

// Internal to the widgets: putting a text's glyphs into consecutive cells.

#include <cstdint>
#include <span>
#include <string_view>

#include "term/screen.h"
#include "term/text.h"

namespace tomekit::ui::internal {

// Sets the glyphs into row y from column x; returns the column after the last one.
inline std::int64_t PutGlyphs(term::Screen& screen, std::int64_t x, std::int64_t y,
                              std::span<const term::Glyph> glyphs, term::Style style) {
  for (const term::Glyph& g : glyphs) {
    screen.SetContent(x, y, g.ch, g.combining, style);
    x += g.width;
  }
  return x;
}

inline std::int64_t PutText(term::Screen& screen, std::int64_t x, std::int64_t y,
                            std::string_view text, term::Style style) {
  const auto glyphs = term::Glyphs(text);
  return PutGlyphs(screen, x, y, glyphs, style);
}

}  // namespace tomekit::ui::internal
