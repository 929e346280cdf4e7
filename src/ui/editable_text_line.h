#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ui/ui.h"

namespace tomekit::ui {

// One line of text with a cursor in it. Positions count characters (code points); the cursor is
// shown at x + the cells the characters before it take. Invariant: 0 <= CursorPos() <= the
// number of characters.
class EditableTextLine : public Widget {
 public:
  explicit EditableTextLine(const std::string& initialText);

  // Draws the text and, unless SetCursorVisible(false) was called, shows the terminal's cursor at
  // the cursor's cell. The line never hides the cursor.
  void Draw(term::Screen& screen) override;
  // Keeps x and y; the height is 1 and the width the text's cells at this moment.
  void SetSize(std::int64_t x, std::int64_t y, std::int64_t h, std::int64_t w) override;

  // Replaces the text; the cursor goes to its end.
  void SetText(const std::string& t);
  // The text as it was given and edited: a byte that is not valid UTF-8 is one character, drawn
  // as U+FFFD, and comes back unchanged.
  [[nodiscard]] std::string Text() const;
  void ResetCursor(bool beginning);
  // Moves by i characters, kept inside the text.
  void MoveCursor(std::int64_t i);
  // Inserts r before the cursor (an invalid scalar value as U+FFFD); the cursor follows it.
  void InsertAtCursor(std::int32_t r);
  // Removes the character before the cursor, as a backspace does.
  void DeleteAtCursor();
  // With false, Draw leaves the terminal's cursor where it is. True after construction.
  void SetCursorVisible(bool visible) { showCursor = visible; }

  [[nodiscard]] std::int64_t CursorPos() const { return cursorPos; }
  [[nodiscard]] bool CursorVisible() const { return showCursor; }

 private:
  [[nodiscard]] std::int64_t length() const { return static_cast<std::int64_t>(text.size()); }

  std::u32string text;  // code points, so that the cursor indexes it directly
  std::int64_t cursorPos = 0;
  bool showCursor = true;
};

std::shared_ptr<EditableTextLine> NewEditableTextLine(std::string initialText);

}  // namespace tomekit::ui
