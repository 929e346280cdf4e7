#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "media/book.h"
#include "ui/editable_text_line.h"
#include "ui/ui.h"

namespace tomekit::ui {

// One row: key, separator and value one after the other, each placed by the cells the texts
// before it take. Not a Drawable: its SetSize takes only the start.
class KeyValue : public Rectangle {
 public:
  KeyValue(std::string key, std::string separator, std::string value);

  // Sets the start; the height becomes 1 and the width the row's cells.
  void SetSize(std::int64_t x, std::int64_t y);
  void SetStyle(term::Style style) { this->style = style; }
  void Draw(term::Screen& screen);

 private:
  std::string key;
  std::string value;
  std::string separator;
  term::Style style;
  bool visible = true;
};

KeyValue NewKeyValue(std::string key, std::string separator, std::string value);

// The labelled rows of one book, in the field table's details order, at most h - 2 of them. The
// book is shared, so it stays valid while shown whatever happens to the collection. One row may
// be selected (marked with "<" after it, as the list marks its selection) and opened: its value is
// then the given line editor.
class BookDetails : public Widget {
 public:
  explicit BookDetails(std::shared_ptr<const media::Book> book);

  void Draw(term::Screen& screen) override;
  void SetSize(std::int64_t x, std::int64_t y, std::int64_t h, std::int64_t w) override;

  void SetBook(std::shared_ptr<const media::Book> book) { this->book = std::move(book); }
  // The book shown, or nullptr.
  [[nodiscard]] const media::Book* Book() const { return book.get(); }

  // The selected row, from 0 in the details order; -1 for none.
  void SetSelectedRow(std::int64_t row) { selectedRow = row; }
  [[nodiscard]] std::int64_t SelectedRow() const { return selectedRow; }
  [[nodiscard]] std::int64_t RowCount() const;
  // Draws editor in the selected row's place of the value until CloseRow.
  void OpenRow(std::shared_ptr<EditableTextLine> editor) { this->editor = std::move(editor); }
  void CloseRow() { editor.reset(); }
  [[nodiscard]] bool RowOpen() const { return editor != nullptr; }

 private:
  std::shared_ptr<const media::Book> book;
  std::int64_t selectedRow = -1;
  std::shared_ptr<EditableTextLine> editor;
};

std::shared_ptr<BookDetails> NewBookDetails(std::shared_ptr<const media::Book> book);

}  // namespace tomekit::ui
