#include "ui/book_details.h"

#include <array>
#include <string_view>
#include <utility>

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

void BookDetails::Draw(term::Screen& screen) {
  if (!book) return;
  if (!visible) return;
  const std::int64_t rows = h - 2;
  if (rows <= 0) return;
  const media::Book& b = *book;
  std::string authors;
  for (std::size_t i = 0; i < b.Authors.size(); ++i) {
    if (i > 0) authors += ", ";
    authors += b.Authors[i].view();
  }
  const std::array<std::pair<const char*, std::string_view>, 15> fields{{
      {"Title", b.Title},
      {"Authors", authors},
      {"Sort Author", b.SortAuthor},
      {"ISBN-10", b.ISBN10},
      {"ISBN-13", b.ISBN13},
      {"Format", b.Format},
      {"Genre", b.Genre},
      {"Publisher", b.Publisher},
      {"Series", b.Series},
      {"Volume", b.Volume},
      {"Year", b.Year},
      {"Signed", b.Signed ? "true" : "false"},
      {"Cover URL", b.CoverURL},
      {"Notes", b.Notes},
      {"Description", b.Description},
  }};
  for (std::size_t i = 0; i < fields.size() && static_cast<std::int64_t>(i) < rows; ++i) {
    const auto& [label, value] = fields[i];
    KeyValue row = NewKeyValue(label, ": ", std::string(value));
    row.SetSize(x, y + static_cast<std::int64_t>(i));
    row.SetStyle(style);
    row.Draw(screen);
  }
}

}  // namespace tomekit::ui
