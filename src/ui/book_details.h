#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/book.h"
#include "term/event.h"
#include "ui/editable_text_line.h"
#include "ui/ui.h"
#include "ui/wrap.h"

namespace tomekit::ui {

// One row: key, separator and value one after the other, each placed by the cells the texts
// before it take. Not a Drawable: its SetSize takes only the start.
class KeyValue : public Rectangle {
 public:
  KeyValue(std::string key, std::string separator, std::string value);

  // Sets the start; the height becomes 1 and the width the row's cells.
  void SetSize(std::int64_t x, std::int64_t y);
  void SetStyle(term::Style style) { this->style = style; }
  // On the part of the canvas the row covers.
  void Draw(const Canvas& canvas);

 private:
  std::string key;
  std::string value;
  std::string separator;
  term::Style style;
  bool visible = true;
};

KeyValue NewKeyValue(std::string key, std::string separator, std::string value);

// One row of the book pane: its label, the value as shown, and whether a long value wraps over
// the rows below (Description and Notes) or is cut with "…".
struct DetailRow {
  std::string label;
  std::string value;
  bool wraps = false;
};

// The rows of a book, in the pane's order.
std::vector<DetailRow> DetailRows(const media::Book& book);

// The labelled rows of one book inside its rectangle (h rows, w cells): every text cut at the
// right edge with "…", two cells kept at the right for the selection's mark; Description and
// Notes wrap at word boundaries, a line break in them starting a new row. One row is selected;
// when the rows do not fit, the pane scrolls so that the selected row is in view. The book is
// shared, so it stays valid when the collection it came from is replaced.
//
// The lines, the scroll and the open row's editor are laid out when what decides them changes
// (the size, the book, the selected row, a row opened or closed); Draw draws them as they are.
// Invariants after a layout: lines hold every row of the book in order, firstLine[r] is row r's
// first line (and firstLine.back() the number of lines), the selected row is inside the rows and
// its lines are in view as far as h allows.
class BookDetails : public Widget {
 public:
  explicit BookDetails(std::shared_ptr<const media::Book> book);
  void Draw(const Canvas& canvas) override;
  void SetSize(std::int64_t x, std::int64_t y, std::int64_t h, std::int64_t w) override;
  // The selection keeps its index (inside the rows) across books.
  void SetBook(std::shared_ptr<const media::Book> book);
  // The book shown, or nullptr.
  [[nodiscard]] const media::Book* Book() const { return book.get(); }

  // Up and Down move the selection, within the rows; true for them, false for any other key.
  bool HandleKey(const term::KeyEvent& key);
  [[nodiscard]] std::int64_t RowCount() const;
  [[nodiscard]] std::int64_t SelectedRow() const { return selected; }
  // Kept inside the rows.
  void SelectRow(std::int64_t row);
  // Whether the selected row is marked: with "<" one cell after its text, as the list marks its
  // selection, and in reverse video too when SetReverseSelection(true) (a terminal without
  // colours). Off after construction: the pane shows no mark while the list has the focus.
  void SetSelectionVisible(bool on) { markSelection = on; }
  void SetReverseSelection(bool on) { reverseSelection = on; }
  // The first line shown.
  [[nodiscard]] std::int64_t Offset() const { return offset; }

  // Shows the editor in place of the selected row's value, after its label, as one line as wide
  // as the rest of the row; the owner passes it the keys. CloseRow shows the value again.
  void OpenRow(std::shared_ptr<EditableTextLine> editor);
  void CloseRow();
  [[nodiscard]] bool RowOpen() const { return editor != nullptr; }

 private:
  void layout();

  struct Line {
    GlyphLine glyphs;
    std::size_t row;
  };
  std::shared_ptr<const media::Book> book;
  std::vector<Line> lines;
  std::vector<std::int64_t> firstLine;
  std::shared_ptr<EditableTextLine> editor;
  std::int64_t selected = 0;
  std::int64_t offset = 0;
  bool markSelection = false;
  bool reverseSelection = false;
};

std::shared_ptr<BookDetails> NewBookDetails(std::shared_ptr<const media::Book> book);

}  // namespace tomekit::ui
