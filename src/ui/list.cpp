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

namespace {

// Two blanks between columns; a year is four digits.
constexpr std::int64_t kColumnGap = 2;
constexpr std::int64_t kYearWidth = 4;

}  // namespace

List::Columns List::ColumnsAt(std::int64_t w, bool authorFirst) {
  Columns c;
  if (w < kColumnsFrom) {
    c.textWidth = w;
    return c;
  }
  // The author three tenths of the width, between 12 and 30 cells; the title takes the rest.
  const std::int64_t author = std::clamp<std::int64_t>(w * 3 / 10, 12, 30);
  const std::int64_t text = w - author - kYearWidth - 2 * kColumnGap;
  c.textWidth = text;
  c.authorWidth = author;
  c.year = w - kYearWidth;
  c.yearWidth = kYearWidth;
  if (authorFirst) {
    c.author = 0;
    c.text = author + kColumnGap;
  } else {
    c.text = 0;
    c.author = text + kColumnGap;
  }
  return c;
}

void List::Draw(const Canvas& canvas) {
  if (!visible) return;
  if (h <= 0) return;
  scrollToSelection();
  const std::int64_t n = Count();
  const std::int64_t end = offset + std::min(h, n - offset);  // offset + h could overflow
  Columns c;
  c.textWidth = w;
  if (source->HasColumns()) c = ColumnsAt(w, source->AuthorFirst());
  for (std::int64_t i = offset; i < end; ++i) {
    const std::int64_t row = y + (i - offset);
    const auto at = static_cast<std::size_t>(i);
    const term::Style st = i == selected && reverseSelection ? style.Reverse() : style;
    // At most the column less 2 cells, so that the mark, one cell after the text, still falls
    // inside it.
    std::int64_t marked = 0;
    if (const std::string_view mark = source->MarkAt(at); !mark.empty() && c.textWidth > 4) {
      marked = internal::PutTextCut(canvas, x + c.text, row, mark, c.textWidth - 2, st);
      if (marked < c.textWidth - 2) canvas.SetContent(x + c.text + marked, row, U' ', st);
      ++marked;
    }
    const std::int64_t cells =
        marked + internal::PutTextCut(canvas, x + c.text + marked, row, source->TextAt(at),
                                      c.textWidth - 2 - marked, st);
    if (i == selected) canvas.SetContent(x + c.text + cells + 1, row, U'<', style);
    if (!c.Shown()) continue;
    internal::PutTextCut(canvas, x + c.author, row, source->AuthorAt(at), c.authorWidth, st);
    internal::PutTextCut(canvas, x + c.year, row, source->YearAt(at), c.yearWidth, st);
  }
}

}  // namespace tomekit::ui
