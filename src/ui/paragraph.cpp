#include "ui/paragraph.h"

#include <cassert>
#include <utility>

#include "ui/cells.h"
#include "ui/wrap.h"

namespace tomekit::ui {

Paragraph::Paragraph(std::string text) : text(std::move(text)) {}

std::shared_ptr<Paragraph> NewParagraph(std::string text) {
  return std::make_shared<Paragraph>(std::move(text));
}

void Paragraph::SetSize(std::int64_t x, std::int64_t y, std::int64_t h, std::int64_t w) {
  this->x = x;
  this->y = y;
  this->h = h;
  this->w = w;
  layout();
}

void Paragraph::SetText(std::string t) {
  text = std::move(t);
  layout();
}

void Paragraph::layout() {
  lines.clear();
  if (w > 0) lines = WrapText(text, w);
}

std::int64_t Paragraph::RowsAt(std::int64_t width) const {
  return static_cast<std::int64_t>(WrapText(text, width).size());
}

void Paragraph::Draw(const Canvas& canvas) {
  if (!visible || h <= 0 || w <= 0) return;
  assert(!lines.empty());
  const auto n = static_cast<std::int64_t>(lines.size());
  for (std::int64_t row = 0; row < h && row < n; ++row) {
    const GlyphLine& line = lines[static_cast<std::size_t>(row)];
    if (row == h - 1 && n > h) {
      // The rows end here: what is left is marked with "…" in the last cell that the line's text
      // leaves, or over its end when it fills the row.
      std::int64_t used = 0;
      for (const term::Glyph& g : line) used += g.width;
      if (used < w) {
        const std::int64_t end = internal::PutGlyphs(canvas, x, y + row, line, style);
        canvas.SetContent(end, y + row, internal::kEllipsis, style);
      } else {
        GlyphLine longer = line;
        longer.push_back(term::Glyph{U'x', {}, 1});  // forces the cut
        internal::PutGlyphsCut(canvas, x, y + row, longer, w, style);
      }
      break;
    }
    internal::PutGlyphsCut(canvas, x, y + row, line, w, style);
  }
}

}  // namespace tomekit::ui
