#include "ui/list.h"

#include <algorithm>
#include <utility>

#include "term/text.h"
#include "ui/cells.h"

namespace tomekit::ui {

namespace {

// Draws the text into at most width - 2 cells, so that the mark, one cell after it, still falls
// inside the width; a text that does not fit is cut to width - 3 cells and "…" (one cell less when
// a wide character straddles the cut). Returns the cells drawn.
std::int64_t putCut(term::Screen& screen, std::int64_t x, std::int64_t y, std::int64_t width,
                    std::string_view text, term::Style style) {
  const auto glyphs = term::Glyphs(text);
  std::int64_t total = 0;
  for (const term::Glyph& g : glyphs) total += g.width;
  const std::int64_t room = width - 2;
  if (total <= room) return internal::PutGlyphs(screen, x, y, glyphs, style) - x;
  if (room <= 0) return 0;
  std::int64_t used = 0;
  std::size_t n = 0;
  while (n < glyphs.size() && used + glyphs[n].width <= room - 1) used += glyphs[n++].width;
  internal::PutGlyphs(screen, x, y, std::span(glyphs).first(n), style);
  screen.SetContent(x + used, y, internal::kEllipsis, style);
  return used + 1;
}

}  // namespace

List::List(std::vector<ListKeyValue> listItems, std::int64_t initialSelected)
    : selected(initialSelected), source(std::make_shared<VectorListSource>(std::move(listItems))) {}

List::List(std::shared_ptr<const ListSource> source, std::int64_t initialSelected)
    : selected(initialSelected), source(std::move(source)) {}

const std::vector<ListKeyValue>& List::ListMembers() const {
  static const std::vector<ListKeyValue> none;
  const auto* items = dynamic_cast<const VectorListSource*>(source.get());
  return items != nullptr ? items->Items() : none;
}

void List::SetMembers(std::vector<ListKeyValue> items) {
  source = std::make_shared<VectorListSource>(std::move(items));
}

std::shared_ptr<List> NewList(std::vector<ListKeyValue> listItems, std::int64_t initialSelected) {
  return std::make_shared<List>(std::move(listItems), initialSelected);
}

void List::SetSize(std::int64_t x, std::int64_t y, std::int64_t h, std::int64_t w) {
  this->x = x;
  this->y = y;
  this->h = h;
  this->w = w;
}

std::int64_t List::SelectedID() const {
  if (selected < 0 || selected >= Count()) return 0;
  return source->KeyAt(static_cast<std::size_t>(selected));
}

// Moves the window as little as brings the selection into view, and never leaves rows empty
// below the last item while items above are hidden (after the items shrink or the list grows).
void List::scrollToSelection() {
  const std::int64_t n = Count();
  if (selected >= 0 && selected < n) {
    if (selected < offset) {
      offset = selected;
    } else if (selected - offset >= h) {
      offset = selected - h + 1;
    }
  }
  offset = std::clamp<std::int64_t>(offset, 0, std::max<std::int64_t>(n - h, 0));
}

void List::Draw(term::Screen& screen) {
  if (!visible) return;
  if (h <= 0) return;
  scrollToSelection();
  const std::int64_t n = Count();
  const std::int64_t end = offset + std::min(h, n - offset);  // offset + h could overflow
  for (std::int64_t i = offset; i < end; ++i) {
    const std::int64_t row = y + (i - offset);
    const term::Style st = i == selected && reverseSelection ? style.Reverse() : style;
    const std::int64_t cells =
        putCut(screen, x, row, w, source->TextAt(static_cast<std::size_t>(i)), st);
    if (i == selected) screen.SetContent(x + cells + 1, row, U'<', style);
  }
}

}  // namespace tomekit::ui
