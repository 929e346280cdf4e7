#pragma once

// Internal to the widgets: putting a text's glyphs into consecutive cells of a canvas (which
// leaves those outside it alone).

#include <cstdint>
#include <span>
#include <string_view>

#include "term/text.h"
#include "ui/canvas.h"

namespace tomekit::ui::internal {

// Sets the glyphs into row y from column x; returns the column after the last one.
inline std::int64_t PutGlyphs(const Canvas& canvas, std::int64_t x, std::int64_t y,
                              std::span<const term::Glyph> glyphs, term::Style style) {
  for (const term::Glyph& g : glyphs) {
    canvas.SetContent(x, y, g.ch, g.combining, style);
    x += g.width;
  }
  return x;
}

inline std::int64_t PutText(const Canvas& canvas, std::int64_t x, std::int64_t y,
                            std::string_view text, term::Style style) {
  const auto glyphs = term::Glyphs(text);
  return PutGlyphs(canvas, x, y, glyphs, style);
}

inline constexpr char32_t kEllipsis = U'\u2026';

// Sets the glyphs into at most `cells` cells of row y from column x; glyphs that do not fit are
// cut and the last cell shows "…" (one cell earlier when a wide glyph straddles the cut).
// Returns the cells used.
inline std::int64_t PutGlyphsCut(const Canvas& canvas, std::int64_t x, std::int64_t y,
                                 std::span<const term::Glyph> glyphs, std::int64_t cells,
                                 term::Style style) {
  if (cells <= 0) return 0;
  std::int64_t total = 0;
  for (const term::Glyph& g : glyphs) {
    total += g.width;
    if (total > cells) break;
  }
  if (total <= cells) return PutGlyphs(canvas, x, y, glyphs, style) - x;
  std::int64_t used = 0;
  std::size_t n = 0;
  while (n < glyphs.size() && used + glyphs[n].width <= cells - 1) used += glyphs[n++].width;
  PutGlyphs(canvas, x, y, glyphs.first(n), style);
  canvas.SetContent(x + used, y, kEllipsis, style);
  return used + 1;
}

inline std::int64_t PutTextCut(const Canvas& canvas, std::int64_t x, std::int64_t y,
                               std::string_view text, std::int64_t cells, term::Style style) {
  const auto glyphs = term::Glyphs(text);
  return PutGlyphsCut(canvas, x, y, glyphs, cells, style);
}

}  // namespace tomekit::ui::internal
