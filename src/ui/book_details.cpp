#include "ui/book_details.h"

#include <algorithm>
#include <cassert>
#include <optional>
#include <string_view>
#include <utility>

#include "media/fields.h"
#include "media/isbn.h"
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

std::vector<DetailRow> DetailRows(const media::Book& b) {
  std::vector<DetailRow> rows;
  rows.reserve(media::kFieldCount);
  for (const media::Field* f : media::DetailsOrder()) {
    // The long texts (TEXT columns, of no fixed size) wrap; the rest stay on one row.
    const bool wraps = f->kind == media::FieldKind::Text && f->size == 0;
    std::string value = media::DisplayValue(b, *f);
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

std::int64_t BookDetails::RowCount() const {
  return static_cast<std::int64_t>(media::DetailsOrder().size());
}

void BookDetails::SelectRow(std::int64_t row) {
  selected = std::clamp<std::int64_t>(row, 0, RowCount() - 1);
  layout();
}

bool BookDetails::HandleKey(const term::KeyEvent& ev) {
  if (ev.Key() == term::key::Up) {
    SelectRow(selected - 1);
    return true;
  }
  if (ev.Key() == term::key::Down) {
    SelectRow(selected + 1);
    return true;
  }
  return false;
}

void BookDetails::OpenRow(std::shared_ptr<EditableTextLine> e) {
  editor = std::move(e);
  layout();
}

void BookDetails::CloseRow() {
  editor.reset();
  layout();
}

void BookDetails::layout() {
  lines.clear();
  firstLine.clear();
  if (!book) return;
  // Two cells at the right for the mark, as the list keeps them.
  const std::int64_t room = std::max<std::int64_t>(w - 2, 1);
  std::int64_t editorPrefix = 0;
  const std::vector<DetailRow> rows = DetailRows(*book);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    firstLine.push_back(static_cast<std::int64_t>(lines.size()));
    const DetailRow& row = rows[r];
    const std::string prefix = row.label + ": ";
    if (editor && static_cast<std::int64_t>(r) == selected) {
      lines.push_back({term::Glyphs(prefix), r});
      editorPrefix = term::DisplayWidth(prefix);
    } else if (row.wraps) {
      for (GlyphLine& g : WrapText(prefix + row.value, room)) lines.push_back({std::move(g), r});
    } else {
      // A line break in a one-line value shows as its picture.
      lines.push_back({term::Glyphs(prefix + row.value), r});
    }
  }
  firstLine.push_back(static_cast<std::int64_t>(lines.size()));
  const auto total = static_cast<std::int64_t>(lines.size());
  selected = std::clamp<std::int64_t>(selected, 0, static_cast<std::int64_t>(rows.size()) - 1);
  const std::int64_t first = firstLine[static_cast<std::size_t>(selected)];
  const std::int64_t last = firstLine[static_cast<std::size_t>(selected) + 1] - 1;
  if (first < offset) offset = first;
  if (h > 0 && last >= offset + h) offset = std::min(first, last - h + 1);
  offset = std::clamp<std::int64_t>(offset, 0, std::max<std::int64_t>(total - h, 0));
  assert(firstLine.size() == rows.size() + 1 && firstLine.back() == total);
  assert(h <= 0 || (first >= offset && first < offset + h));
  if (editor) {
    // After the label, or over the end of a label that the pane cuts; on the selected row's line.
    const std::int64_t start = std::min(editorPrefix, room - 1);
    editor->SetSize(x + start, y + (first - offset), 1, room - start);
  }
}

void BookDetails::Draw(const Canvas& canvas) {
  if (!book) return;
  if (!visible) return;
  if (h <= 0 || w <= 0) return;
  const std::int64_t room = std::max<std::int64_t>(w - 2, 1);
  const auto total = static_cast<std::int64_t>(lines.size());
  const std::int64_t last = firstLine[static_cast<std::size_t>(selected) + 1] - 1;
  for (std::int64_t i = offset; i < total && i < offset + h; ++i) {
    const Line& line = lines[static_cast<std::size_t>(i)];
    const std::int64_t row = y + (i - offset);
    const bool isSelected = static_cast<std::int64_t>(line.row) == selected;
    const term::Style st =
        isSelected && markSelection && reverseSelection ? style.Reverse() : style;
    const std::int64_t used = internal::PutGlyphsCut(canvas, x, row, line.glyphs, room, st);
    if (editor && isSelected) {
      DrawChild(canvas, *editor);
      continue;
    }
    if (isSelected && markSelection && i == last) canvas.SetContent(x + used + 1, row, U'<', style);
  }
}

}  // namespace tomekit::ui
