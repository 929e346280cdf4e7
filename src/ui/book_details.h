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
// today: the day the Loan row counts "overdue by N days" from (unknown: it does not).
std::vector<DetailRow> DetailRows(const media::Book& book, media::Date today = {});

// The labelled rows of one book inside its rectangle (h rows, w cells), two cells kept at the
// right for the selection's mark. The selected row shows whole, wrapped over as many lines as it
// needs; every other row is one line cut at the right edge with "…", but Description and Notes
// (the fields of several lines), which wrap at word boundaries, a line break in them starting a
// new line. When the rows do not fit, the pane scrolls so that the selected row is in view, or as
// much of it as the pane holds: a row taller than the pane is read a screenful at a time (Down and
// Up, PgDn and PgUp). The book is shared, so it stays valid when the collection it came from is
// replaced.
//
// The lines, the scroll and the open row's editor are laid out when what decides them changes
// (the size, the book, the selected row, a row opened or closed, a key or paste given to the
// editor); Draw draws them as they are. An open row of several lines is its label's line and the
// editor's rows below it, which the pane scrolls to keep the cursor in view.
// Invariants after a layout: lines hold every row of the book in order (the open row its label's
// line alone), firstLine[r] is row r's first line in lines (and firstLine.back() their number),
// areaRows is the open text area's rows (0 for none), the selected row is inside the rows, and the
// lines in view lie inside it or hold it whole, and the editor's cursor, when a row is open.
class BookDetails : public Widget {
 public:
  explicit BookDetails(std::shared_ptr<const media::Book> book);
  void Draw(const Canvas& canvas) override;
  void SetSize(std::int64_t x, std::int64_t y, std::int64_t h, std::int64_t w) override;
  // The selection keeps its index (inside the rows) across books.
  void SetBook(std::shared_ptr<const media::Book> book);
  // The day the Loan row counts from.
  void SetToday(media::Date today);
  // The book shown, or nullptr.
  [[nodiscard]] const media::Book* Book() const { return book.get(); }

  // With a row open, the key goes to its editor (Enter, Up, Down, PgUp and PgDn too when it is a
  // text area); otherwise Up and Down, PgUp and PgDn (see below). True when the key was taken.
  bool HandleKey(const term::KeyEvent& key);
  // Down goes on through the selected row a screenful at a time while it goes on below the pane,
  // then selects the row below; Up likewise upwards (a tall row entered from below shows its end).
  void Down();
  void Up();
  // A screenful further through the selected row, or back; nothing when it is all in view.
  void PageDown();
  void PageUp();
  [[nodiscard]] std::int64_t RowCount() const;
  [[nodiscard]] std::int64_t SelectedRow() const { return selected; }
  // Kept inside the rows.
  void SelectRow(std::int64_t row);
  // Whether the selected row is marked: with "<" one cell after its text, as the list marks its
  // selection, and in reverse video too when SetReverseSelection(true) (a terminal without
  // colours). Off after construction: the pane shows no mark while the list has the focus, nor
  // the selected row whole, nor how far down it is.
  void SetSelectionVisible(bool on);
  void SetReverseSelection(bool on) { reverseSelection = on; }
  // The first line shown.
  [[nodiscard]] std::int64_t Offset() const { return offset; }
  // The pane's lines, the open text area's rows included.
  [[nodiscard]] std::int64_t LineCount() const;
  // "12/40": the last line in view of all the lines; empty while they all fit, or while the
  // selection is not shown.
  [[nodiscard]] std::string ScrollText() const;

  // Shows the editor in place of the selected row's value: a line after its label as wide as the
  // rest of the row, or, for an editor of several lines, a text area below the label as wide as
  // the pane and as high as its rows. The owner passes the keys through HandleKey and Paste.
  // CloseRow shows the value again.
  void OpenRow(std::shared_ptr<EditableTextLine> editor);
  void CloseRow();
  [[nodiscard]] bool RowOpen() const { return editor != nullptr; }
  // A paste into the open row's editor.
  void Paste(std::u32string_view text);
  // The open row's editor changed otherwise (its text given anew): lays it out again.
  void EditorChanged();

 private:
  void layout();
  // The editor placed and the scroll kept on the selection (and on the editor's cursor).
  void placeEditor();
  // Row r's first line among all the lines (the text area's rows counted).
  [[nodiscard]] std::int64_t firstOf(std::size_t r) const;
  [[nodiscard]] std::int64_t lastOfSelected() const;

  struct Line {
    GlyphLine glyphs;
    std::size_t row;
  };
  std::shared_ptr<const media::Book> book;
  media::Date today;
  std::vector<Line> lines;
  std::vector<std::int64_t> firstLine;
  std::shared_ptr<EditableTextLine> editor;
  std::int64_t areaRows = 0;
  std::int64_t selected = 0;
  std::int64_t offset = 0;
  bool markSelection = false;
  bool reverseSelection = false;
};

std::shared_ptr<BookDetails> NewBookDetails(std::shared_ptr<const media::Book> book);

// How far down a book pane is, on the frame around it: its ScrollText at the right end of the
// frame's top edge, while the pane's lines do not all fit. Given the frame's rectangle, it takes
// its top edge.
class ScrollMark : public Widget {
 public:
  explicit ScrollMark(std::shared_ptr<const BookDetails> details) : details(std::move(details)) {}
  void Draw(const Canvas& canvas) override;
  void SetSize(std::int64_t x, std::int64_t y, std::int64_t h, std::int64_t w) override;

 private:
  std::shared_ptr<const BookDetails> details;
};

}  // namespace tomekit::ui
