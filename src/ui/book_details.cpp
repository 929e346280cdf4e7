#include "ui/book_details.h"

#include <algorithm>
#include <cassert>
#include <optional>
#include <string_view>
#include <utility>

#include "media/fields.h"
#include "media/isbn.h"
#include "media/lending.h"
#include "term/text.h"
#include "ui/cells.h"
#include "ui/wrap.h"

namespace tomekit::ui {

KeyValue::KeyValue(std::string key, std::string separator, std::string value)
    : key(std::move(key)), value(std::move(value)), separator(std::move(separator)) {}

KeyValue NewKeyValue(std::string key, std::string separator, std::string value) {
  return KeyValue(std::move(key), std::move(separator), std::move(value));
}

void KeyValue::SetSize(std::int64_t x, std::int64_t y) {
  this->x = x;
  this->y = y;
  h = 1;
  w = term::DisplayWidth(key) + term::DisplayWidth(separator) + term::DisplayWidth(value);
}

void KeyValue::Draw(const Canvas& parent) {
  if (!visible) return;
  const Canvas canvas = parent.Sub(Rect{x, y, h, w});
  // Each part starts where the cells of the one before end, so a wide character leaves no gap.
  std::int64_t col = internal::PutText(canvas, x, y, key, style);
  col = internal::PutText(canvas, col, y, separator, style);
  internal::PutText(canvas, col, y, value, style);
}

namespace {

// An ISBN is kept as it was given, a wrong check digit too; its row tells which digit it should
// have. Nothing for a value of no ISBN's shape, or for a placeholder of one digit repeated.
std::string CheckDigitNote(std::string_view value) {
  const std::string cleaned = media::CleanISBN(value);
  const std::optional<char> check = media::ISBNCheckDigit(cleaned);
  if (!check || *check == cleaned.back() || media::OneDigitRepeated(cleaned)) return {};
  return std::string(" (check digit should be ") + *check + ")";
}

}  // namespace

std::vector<DetailRow> DetailRows(const media::Book& b, media::Date today) {
  std::vector<DetailRow> rows;
  rows.reserve(media::kFieldCount);
  for (const media::Field* f : media::DetailsOrder()) {
    // The texts of several lines wrap; the rest stay on one row unless selected.
    const bool wraps = f->multiline;
    std::string value = f->kind == media::FieldKind::Loans ? media::DisplayLoans(b.Loans, today)
                                                           : media::DisplayValue(b, *f);
    if (f->text == &media::Book::ISBN10 || f->text == &media::Book::ISBN13)
      value += CheckDigitNote(value);
    rows.push_back(DetailRow{std::string(f->label), std::move(value), wraps});
  }
  return rows;
}

BookDetails::BookDetails(std::shared_ptr<const media::Book> book) : book(std::move(book)) {
  layout();
}

std::shared_ptr<BookDetails> NewBookDetails(std::shared_ptr<const media::Book> book) {
  return std::make_shared<BookDetails>(std::move(book));
}

void BookDetails::SetSize(std::int64_t x, std::int64_t y, std::int64_t h, std::int64_t w) {
  this->x = x;
  this->y = y;
  this->h = h;
  this->w = w;
  layout();
}

void BookDetails::SetBook(std::shared_ptr<const media::Book> b) {
  book = std::move(b);
  layout();
}

void BookDetails::SetToday(media::Date d) {
  if (d == today) return;
  today = d;
  layout();
}

std::int64_t BookDetails::RowCount() const {
  return static_cast<std::int64_t>(media::DetailsOrder().size());
}

void BookDetails::SelectRow(std::int64_t row) {
  selected = std::clamp<std::int64_t>(row, 0, RowCount() - 1);
  layout();
}

std::int64_t BookDetails::firstOf(std::size_t r) const {
  const std::int64_t first = firstLine[r];
  return static_cast<std::int64_t>(r) > selected ? first + areaRows : first;
}

std::int64_t BookDetails::lastOfSelected() const {
  return firstOf(static_cast<std::size_t>(selected) + 1) - 1;
}

std::int64_t BookDetails::LineCount() const {
  return static_cast<std::int64_t>(lines.size()) + areaRows;
}

void BookDetails::SetSelectionVisible(bool on) {
  if (on == markSelection) return;
  markSelection = on;
  layout();
}

std::string BookDetails::ScrollText() const {
  const std::int64_t total = LineCount();
  if (!markSelection || h <= 0 || total <= h) return {};
  return std::to_string(std::min(offset + h, total)) + "/" + std::to_string(total);
}

void BookDetails::Down() {
  if (firstLine.empty()) return;
  if (h > 0 && lastOfSelected() >= offset + h) {
    offset = std::min(offset + h, lastOfSelected() - h + 1);
    return;
  }
  SelectRow(selected + 1);
}

void BookDetails::Up() {
  if (firstLine.empty()) return;
  if (h > 0 && firstOf(static_cast<std::size_t>(selected)) < offset) {
    offset = std::max(offset - h, firstOf(static_cast<std::size_t>(selected)));
    return;
  }
  SelectRow(selected - 1);
}

void BookDetails::PageDown() {
  if (firstLine.empty() || h <= 0) return;
  if (lastOfSelected() >= offset + h) offset = std::min(offset + h, lastOfSelected() - h + 1);
}

void BookDetails::PageUp() {
  if (firstLine.empty() || h <= 0) return;
  const std::int64_t first = firstOf(static_cast<std::size_t>(selected));
  if (first < offset) offset = std::max(offset - h, first);
}

bool BookDetails::HandleKey(const term::KeyEvent& ev) {
  if (editor) {
    const bool plain = ev.Modifiers() == term::mod::None;
    if (editor->Multiline() && plain &&
        (ev.Key() == term::key::PageUp || ev.Key() == term::key::PageDown)) {
      // The cursor a screenful of rows up or down; the pane follows it.
      const std::int64_t rows = std::max<std::int64_t>(h - 1, 1);
      editor->MoveRows(ev.Key() == term::key::PageUp ? -rows : rows);
    } else if (!editor->HandleKey(ev)) {
      return false;
    }
    placeEditor();
    return true;
  }
  switch (ev.Key()) {
    case term::key::Up:
      Up();
      return true;
    case term::key::Down:
      Down();
      return true;
    case term::key::PageUp:
      PageUp();
      return true;
    case term::key::PageDown:
      PageDown();
      return true;
    default:
      return false;
  }
}

void BookDetails::OpenRow(std::shared_ptr<EditableTextLine> e) {
  editor = std::move(e);
  layout();
}

void BookDetails::CloseRow() {
  editor.reset();
  layout();
}

void BookDetails::Paste(std::u32string_view text) {
  if (!editor) return;
  editor->Insert(text);
  placeEditor();
}

void BookDetails::EditorChanged() {
  if (editor) placeEditor();
}

void BookDetails::layout() {
  lines.clear();
  firstLine.clear();
  areaRows = 0;
  if (!book) return;
  // Two cells at the right for the mark, as the list keeps them.
  const std::int64_t room = std::max<std::int64_t>(w - 2, 1);
  const std::vector<DetailRow> rows = DetailRows(*book, today);
  selected = std::clamp<std::int64_t>(selected, 0, static_cast<std::int64_t>(rows.size()) - 1);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    firstLine.push_back(static_cast<std::int64_t>(lines.size()));
    const DetailRow& row = rows[r];
    const bool whole = markSelection && static_cast<std::int64_t>(r) == selected;
    const std::string prefix = row.label + ": ";
    if (editor && static_cast<std::int64_t>(r) == selected) {
      lines.push_back({term::Glyphs(editor->Multiline() ? row.label + ":" : prefix), r});
    } else if (row.wraps || whole) {
      // A line break in a one-line value shows as its picture, wrapped or not.
      for (GlyphLine& g : WrapText(prefix + row.value, room, row.wraps)) {
        lines.push_back({std::move(g), r});
      }
    } else {
      lines.push_back({term::Glyphs(prefix + row.value), r});
    }
  }
  firstLine.push_back(static_cast<std::int64_t>(lines.size()));
  assert(firstLine.size() == rows.size() + 1);
  placeEditor();
}

void BookDetails::placeEditor() {
  if (firstLine.empty()) return;
  const std::int64_t room = std::max<std::int64_t>(w - 2, 1);
  const std::int64_t label = firstLine[static_cast<std::size_t>(selected)];
  areaRows = 0;
  if (editor && editor->Multiline()) {
    // Wrapped at the pane's width first: that decides its rows.
    editor->SetSize(x, y, editor->Rows(), room);
    areaRows = editor->Rows();
  }
  const std::int64_t total = LineCount();
  const std::int64_t first = firstOf(static_cast<std::size_t>(selected));
  const std::int64_t last = lastOfSelected();
  if (h > 0) {
    if (last - first + 1 <= h) {
      // The whole row in view, moved as little as that needs.
      if (first < offset) offset = first;
      if (last >= offset + h) offset = last - h + 1;
    } else {
      // A taller row keeps the view inside it: entered from above it shows its start, from below
      // its end.
      offset = std::clamp(offset, first, last - h + 1);
    }
    if (areaRows > 0) {
      const std::int64_t cursor = label + 1 + editor->CursorRow();
      if (cursor < offset) offset = cursor;
      if (cursor >= offset + h) offset = cursor - h + 1;
    }
  }
  offset = std::clamp<std::int64_t>(offset, 0, std::max<std::int64_t>(total - h, 0));
  assert(h <= 0 || (offset <= last && offset + h > first));
  if (!editor) return;
  if (areaRows > 0) {
    editor->SetSize(x, y + (label + 1 - offset), areaRows, room);
    return;
  }
  // After the label, or over the end of a label that the pane cuts; on the selected row's line.
  std::int64_t prefix = 0;
  for (const term::Glyph& g : lines[static_cast<std::size_t>(label)].glyphs) prefix += g.width;
  const std::int64_t start = std::min(prefix, room - 1);
  editor->SetSize(x + start, y + (label - offset), 1, room - start);
}

void BookDetails::Draw(const Canvas& canvas) {
  if (!book) return;
  if (!visible) return;
  if (h <= 0 || w <= 0) return;
  const std::int64_t room = std::max<std::int64_t>(w - 2, 1);
  const std::int64_t total = LineCount();
  const std::int64_t last = lastOfSelected();
  // The text area's rows come after the open row's label; the editor draws them.
  const std::int64_t areaStart = firstLine[static_cast<std::size_t>(selected)] + 1;
  for (std::int64_t i = offset; i < total && i < offset + h; ++i) {
    if (i >= areaStart && i < areaStart + areaRows) continue;
    const std::int64_t at = areaRows > 0 && i >= areaStart ? i - areaRows : i;
    const Line& line = lines[static_cast<std::size_t>(at)];
    const std::int64_t row = y + (i - offset);
    const bool isSelected = static_cast<std::int64_t>(line.row) == selected;
    const term::Style st =
        isSelected && markSelection && reverseSelection ? style.Reverse() : style;
    const std::int64_t used = internal::PutGlyphsCut(canvas, x, row, line.glyphs, room, st);
    if (isSelected && markSelection && !editor && i == last) {
      canvas.SetContent(x + used + 1, row, U'<', style);
    }
  }
  if (editor) DrawChild(canvas, *editor);
}

void ScrollMark::SetSize(std::int64_t x, std::int64_t y, std::int64_t /*h*/, std::int64_t w) {
  this->x = x;
  this->y = y;
  h = 1;
  this->w = w;
}

void ScrollMark::Draw(const Canvas& canvas) {
  if (!visible || !details) return;
  const std::string text = details->ScrollText();
  if (text.empty()) return;
  // " 12/40 " ends one cell of the edge before the corner, as the title starts one after it.
  const std::string padded = " " + text + " ";
  const std::int64_t cells = term::DisplayWidth(padded);
  const std::int64_t start = x + w - 2 - cells;
  if (start < x + 1) return;
  internal::PutText(canvas, start, y, padded, style);
}

}  // namespace tomekit::ui
