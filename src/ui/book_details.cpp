#include "ui/book_details.h"

#include <array>
#include <string_view>
#include <utility>

#include "media/fields.h"
#include "term/text.h"
#include "ui/cells.h"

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

void KeyValue::Draw(term::Screen& screen) {
  if (!visible) return;
  // Each part starts where the cells of the one before end, so a wide character leaves no gap.
  std::int64_t col = internal::PutText(screen, x, y, key, style);
  col = internal::PutText(screen, col, y, separator, style);
  internal::PutText(screen, col, y, value, style);
}

BookDetails::BookDetails(std::shared_ptr<const media::Book> book) : book(std::move(book)) {}

std::shared_ptr<BookDetails> NewBookDetails(std::shared_ptr<const media::Book> book) {
  return std::make_shared<BookDetails>(std::move(book));
}

void BookDetails::SetSize(std::int64_t x, std::int64_t y, std::int64_t h, std::int64_t w) {
  this->x = x;
  this->y = y;
  this->h = h;
  this->w = w;
}

std::int64_t BookDetails::RowCount() const {
  return static_cast<std::int64_t>(media::kFieldCount);
}

void BookDetails::Draw(term::Screen& screen) {
  if (!book) return;
  if (!visible) return;
  const std::int64_t rows = h - 2;
  if (rows <= 0) return;
  const auto& order = media::DetailsOrder();
  for (std::size_t i = 0; i < order.size() && static_cast<std::int64_t>(i) < rows; ++i) {
    const media::Field& f = *order[i];
    const std::int64_t row = y + static_cast<std::int64_t>(i);
    const bool selected = static_cast<std::int64_t>(i) == selectedRow;
    if (selected && editor) {
      std::int64_t col = internal::PutText(screen, x, row, f.label, style);
      col = internal::PutText(screen, col, row, ": ", style);
      editor->SetSize(col, row, 1, x + w - col);
      editor->Draw(screen);
      continue;
    }
    KeyValue kv = NewKeyValue(std::string(f.label), ": ", media::DisplayValue(*book, f));
    kv.SetSize(x, row);
    kv.SetStyle(style);
    kv.Draw(screen);
    if (selected) screen.SetContent(x + kv.W() + 1, row, U'<', style);
  }
}

}  // namespace tomekit::ui
