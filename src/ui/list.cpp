#include "ui/list.h"

#include <algorithm>
#include <utility>

#include "term/text.h"
#include "ui/cells.h"

namespace tomekit::ui {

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

void List::Draw(const Canvas& canvas) {
  if (!visible) return;
  if (h <= 0) return;
  scrollToSelection();
  const std::int64_t n = Count();
  const std::int64_t end = offset + std::min(h, n - offset);  // offset + h could overflow
  for (std::int64_t i = offset; i < end; ++i) {
    const std::int64_t row = y + (i - offset);
    const term::Style st = i == selected && reverseSelection ? style.Reverse() : style;
    // At most w - 2 cells, so that the mark, one cell after the text, still falls inside w.
    const std::int64_t cells = internal::PutTextCut(
        canvas, x, row, source->TextAt(static_cast<std::size_t>(i)), w - 2, st);
    if (i == selected) canvas.SetContent(x + cells + 1, row, U'<', style);
  }
}

}  // namespace tomekit::ui
