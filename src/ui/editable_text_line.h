#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "term/event.h"
#include "ui/ui.h"

namespace tomekit::ui {

// The one line editor of the program: a line of text with a cursor, edited with the shell's keys
// (HandleKey) and pasted text (Insert). Positions count characters (code points); the keys move
// and delete whole glyphs (a letter with its marks, an emoji family), never half of one.
// Invariant: 0 <= CursorPos() <= the number of characters.
//
// A line may be limited (SetLimit): the characters it holds, each weighed as the limit says, never
// grow past the most it allows; a typed character that does not fit is not taken, a paste is cut
// where it stops fitting. Invariant: used == the weights of the text's characters added up, and
// used <= the most unless the text was given longer (SetText keeps what it is given whole).
//
// The owner gives the width: the line shows w cells of its text, and when the text is wider it
// scrolls sideways so that the cursor (with a cell of its own at the end) stays in view. Drawing
// and every key cost the visible cells, not the text's length.
//
// A line may hold several lines (SetMultiline): a text area, edited with the same keys. Enter
// and a pasted line break (LF, CR LF or CR) insert a line break, Up and Down move between the
// rows keeping to the column they started from, and the line keys keep to the line the cursor is
// on (Home, End, Ctrl-A, Ctrl-E, Ctrl-U, Ctrl-K, Ctrl-W); Backspace at a line's start and Delete
// at its end join two lines. The text wraps over as many rows as it needs at the width (at
// blanks, a word wider than a row between its glyphs), each line's last row keeping a cell for
// the cursor after its end. A key costs the line it changes and the rows drawn.
// Invariants of a text area: rowStart holds the first character of every row in increasing order,
// from 0; a line (the text between two breaks) starts a row, a break never lies inside one.
class EditableTextLine : public Widget {
 public:
  explicit EditableTextLine(const std::string& initialText);
  // Draws the visible part of the text and, unless SetCursorVisible(false) was called, shows the
  // terminal's cursor at the cursor's cell. The line never hides the cursor.
  void Draw(const Canvas& canvas) override;
  // Keeps x, y and w; the height is 1, or a text area's rows (wrapped again at a new width).
  void SetSize(std::int64_t x, std::int64_t y, std::int64_t h, std::int64_t w) override;
  // Replaces the text; the cursor goes to its end.
  void SetText(const std::string& t);
  // The text as it was given and edited: a byte that is not valid UTF-8 is one character, drawn
  // as U+FFFD, and comes back unchanged.
  [[nodiscard]] std::string Text() const;
  [[nodiscard]] const std::u32string& Characters() const { return text; }

  // The editing keys: Left, Right, Home, End, Ctrl-A, Ctrl-E, Backspace, Delete, Ctrl-U (to the
  // start), Ctrl-K (to the end), Ctrl-W (the word before, up to a blank), Alt or Ctrl with Left
  // and Right (a word of letters and digits), and a typed character. True when the key was the
  // editor's; every other key (Enter, Esc, Tab, Up...) is left to the owner. A control
  // character is never inserted.
  bool HandleKey(const term::KeyEvent& key);
  // Inserts the text before the cursor in one go (a paste): line breaks and tabs become a blank,
  // a trailing line break is dropped, other control characters are left out. A text area keeps
  // every line break, as LF.
  void Insert(std::u32string_view pasted);

  // Makes the line a text area (see above), its line breaks as LF. Off after construction.
  void SetMultiline(bool on);
  [[nodiscard]] bool Multiline() const { return multiline; }
  // The rows the text takes: 1 but in a text area.
  [[nodiscard]] std::int64_t Rows() const;
  // The row the cursor is on, from 0.
  [[nodiscard]] std::int64_t CursorRow() const;
  // In a text area, moves the cursor n rows down (up when negative), to the column it started
  // from or the row's end; past the first or the last row, to the text's start or end.
  void MoveRows(std::int64_t n);

  // What a character weighs against a limit: 1 for a character counted, its UTF-8 bytes for a
  // limit in bytes, 0 for one that is dropped before the text is kept (a hyphen in an ISBN).
  using Weight = std::size_t (*)(char32_t c);
  // Limits the line to `most`, each character weighed by weight. Only later keys and pastes are
  // held to it.
  void SetLimit(std::size_t most, Weight weight);
  // True when the last key or paste lost characters to the limit.
  [[nodiscard]] bool HitLimit() const { return hitLimit; }

  void ResetCursor(bool beginning);
  // Moves by i characters, kept inside the text.
  void MoveCursor(std::int64_t i);
  // Inserts r before the cursor (an invalid scalar value as U+FFFD); the cursor follows it. A
  // control character is not inserted.
  void InsertAtCursor(std::int32_t r);
  // Removes the glyph before the cursor, as a backspace does.
  void DeleteAtCursor();
  // With false, Draw leaves the terminal's cursor where it is. True after construction.
  void SetCursorVisible(bool visible) { showCursor = visible; }
  [[nodiscard]] std::int64_t CursorPos() const { return cursorPos; }
  [[nodiscard]] bool CursorVisible() const { return showCursor; }

 private:
  [[nodiscard]] std::int64_t length() const { return static_cast<std::int64_t>(text.size()); }
  [[nodiscard]] std::size_t cursor() const { return static_cast<std::size_t>(cursorPos); }
  void erase(std::size_t from, std::size_t to);
  [[nodiscard]] std::size_t wordLeft() const;
  [[nodiscard]] std::size_t wordRight() const;
  void scrollToCursor();
  // Only a text area keeps rows: all of them wrapped again, or those of the lines around a change
  // at `from` that replaced `removed` characters by `inserted`.
  void wrapAll();
  void rewrap(std::size_t from, std::size_t removed, std::size_t inserted);
  void wrapLine(std::size_t start, std::size_t end, std::vector<std::size_t>& out) const;
  [[nodiscard]] std::size_t rowEnd(std::size_t row) const;  // before its line break
  [[nodiscard]] std::size_t lineStart() const;
  [[nodiscard]] std::size_t lineEnd() const;
  // Glyph boundaries that never join a line break with what follows it.
  [[nodiscard]] std::size_t glyphEnd(std::size_t i) const;
  [[nodiscard]] std::size_t glyphStart(std::size_t i) const;
  [[nodiscard]] std::int64_t columnOf(std::size_t row, std::size_t at) const;
  bool insertOne(char32_t c);
  void drawRows(const Canvas& canvas);

  [[nodiscard]] std::size_t weigh(std::u32string_view part) const;
  [[nodiscard]] bool weighedRight() const;

  std::u32string text;  // code points, so that the cursor indexes it directly
  std::int64_t cursorPos = 0;
  Weight weight = nullptr;  // no limit without one
  std::size_t most = 0;
  std::size_t used = 0;  // the text's weight, kept as the text changes: a key costs no walk of it
  bool hitLimit = false;
  std::size_t offset = 0;
  bool showCursor = true;
  bool multiline = false;
  std::vector<std::size_t> rowStart;  // a text area's rows
  std::int64_t goal = -1;             // the column Up and Down keep to while they follow each other
};

std::shared_ptr<EditableTextLine> NewEditableTextLine(const std::string& initialText);

}  // namespace tomekit::ui
