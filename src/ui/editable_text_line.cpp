#include "ui/editable_text_line.h"

#include <utility>

#include "term/text.h"
#include "ui/cells.h"

namespace tomekit::ui {

namespace {

bool isScalarValue(std::int32_t r) {
  return r >= 0 && r <= 0x10FFFF && (r < 0xD800 || r > 0xDFFF);
}

}  // namespace

EditableTextLine::EditableTextLine(const std::string& initialText)
    : text(term::DecodeUTF8Escaped(initialText)) {}

std::shared_ptr<EditableTextLine> NewEditableTextLine(std::string initialText) {
  return std::make_shared<EditableTextLine>(std::move(initialText));
}

void EditableTextLine::SetSize(std::int64_t x, std::int64_t y, std::int64_t /*h*/,
                               std::int64_t /*w*/) {
  this->x = x;
  this->y = y;
  h = 1;
  w = term::DisplayWidthOfPrefix(text, text.size());
}

void EditableTextLine::SetText(const std::string& t) {
  text = term::DecodeUTF8Escaped(t);
  ResetCursor(text.empty());
}

std::string EditableTextLine::Text() const {
  return term::EncodeUTF8Escaped(text);
}

void EditableTextLine::ResetCursor(bool beginning) {
  cursorPos = beginning ? 0 : length();
}

void EditableTextLine::MoveCursor(std::int64_t i) {
  // Compared before adding, so that no i can overflow.
  if (i < -cursorPos) {
    cursorPos = 0;
  } else if (i > length() - cursorPos) {
    cursorPos = length();
  } else {
    cursorPos += i;
  }
}

void EditableTextLine::InsertAtCursor(std::int32_t r) {
  const char32_t c = isScalarValue(r) ? static_cast<char32_t>(r) : term::kReplacementCharacter;
  if (text.empty()) {
    text.assign(1, c);
    cursorPos = 1;
    return;
  }
  text.insert(static_cast<std::size_t>(cursorPos), 1, c);
  ++cursorPos;
}

void EditableTextLine::DeleteAtCursor() {
  if (text.empty()) {
    cursorPos = 0;
    return;
  }
  if (cursorPos == 0) return;
  text.erase(static_cast<std::size_t>(cursorPos - 1), 1);
  --cursorPos;
}

void EditableTextLine::Draw(term::Screen& screen) {
  if (!visible) return;
  internal::PutText(screen, x, y, term::EncodeUTF8(text), style);
  if (!showCursor) return;
  screen.ShowCursor(x + term::DisplayWidthOfPrefix(text, static_cast<std::size_t>(cursorPos)), y);
}

}  // namespace tomekit::ui
