#include "ui/editable_text_line.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "term/text.h"

namespace tomekit::ui {

namespace {

namespace key = term::key;

bool isScalarValue(std::int32_t r) {
  return r >= 0 && r <= 0x10FFFF && (r < 0xD800 || r > 0xDFFF);
}

bool isBlank(char32_t c) {
  return c == U' ' || c == U'\t';
}

constexpr char32_t ctrl(char c) {
  return static_cast<char32_t>(c & 0x1F);
}

}  // namespace

EditableTextLine::EditableTextLine(const std::string& initialText)
    : text(term::DecodeUTF8Escaped(initialText)) {}

std::shared_ptr<EditableTextLine> NewEditableTextLine(const std::string& initialText) {
  return std::make_shared<EditableTextLine>(initialText);
}

void EditableTextLine::SetSize(std::int64_t x, std::int64_t y, std::int64_t /*h*/, std::int64_t w) {
  this->x = x;
  this->y = y;
  h = 1;
  this->w = w;
}

void EditableTextLine::SetText(const std::string& t) {
  text = term::DecodeUTF8Escaped(t);
  used = weigh(text);
  offset = 0;
  ResetCursor(text.empty());
}

std::size_t EditableTextLine::weigh(std::u32string_view part) const {
  if (weight == nullptr) return 0;
  std::size_t sum = 0;
  for (const char32_t c : part) sum += weight(c);
  return sum;
}

bool EditableTextLine::weighedRight() const {
  // Walked only while short, so that the check costs a long text no more than a short one.
  return text.size() > 1024 || used == weigh(text);
}

void EditableTextLine::SetLimit(std::size_t m, Weight w) {
  weight = w;
  most = m;
  used = weigh(text);
  hitLimit = false;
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
  if (term::IsControl(c)) return;
  if (weight != nullptr) {
    const std::size_t w = weight(c);
    if (used + w > most) {
      hitLimit = true;
      return;
    }
    used += w;
  }
  text.insert(cursor(), 1, c);
  ++cursorPos;
  assert(weighedRight());
}

void EditableTextLine::Insert(std::u32string_view pasted) {
  while (!pasted.empty() && (pasted.back() == U'\n' || pasted.back() == U'\r')) {
    pasted.remove_suffix(1);
  }
  hitLimit = false;
  std::u32string clean;
  clean.reserve(pasted.size());
  for (const char32_t c : pasted) {
    const char32_t k = c == U'\n' || c == U'\r' || c == U'\t' ? U' ' : c;
    if (term::IsControl(k)) continue;
    if (weight != nullptr) {
      // Cut where the next character would not fit; the rest of the paste is left out.
      const std::size_t w = weight(k);
      if (used + w > most) {
        hitLimit = true;
        break;
      }
      used += w;
    }
    clean.push_back(k);
  }
  text.insert(cursor(), clean);
  cursorPos += static_cast<std::int64_t>(clean.size());
  assert(weighedRight());
}

void EditableTextLine::erase(std::size_t from, std::size_t to) {
  if (to <= from) return;
  used -= weigh(std::u32string_view(text).substr(from, to - from));
  text.erase(from, to - from);
  assert(weighedRight());
  if (cursor() >= to) {
    cursorPos -= static_cast<std::int64_t>(to - from);
  } else if (cursor() > from) {
    cursorPos = static_cast<std::int64_t>(from);
  }
}

void EditableTextLine::DeleteAtCursor() {
  if (cursorPos > length()) cursorPos = length();
  if (cursorPos == 0) return;
  erase(term::GlyphStart(text, cursor()), cursor());
}

std::size_t EditableTextLine::wordLeft() const {
  std::size_t p = cursor();
  while (p > 0 && !term::IsWordCharacter(text[p - 1])) --p;
  while (p > 0 && term::IsWordCharacter(text[p - 1])) --p;
  return p;
}

std::size_t EditableTextLine::wordRight() const {
  std::size_t p = cursor();
  while (p < text.size() && !term::IsWordCharacter(text[p])) ++p;
  while (p < text.size() && term::IsWordCharacter(text[p])) ++p;
  return p;
}

bool EditableTextLine::HandleKey(const term::KeyEvent& ev) {
  hitLimit = false;
  const bool word = ev.Has(term::mod::Alt) || ev.Has(term::mod::Ctrl);
  const std::size_t at = cursor();
  switch (ev.Key()) {
    case key::Left:
      if (word) {
        cursorPos = static_cast<std::int64_t>(wordLeft());
      } else if (at > 0) {
        cursorPos = static_cast<std::int64_t>(term::GlyphStart(text, at));
      }
      return true;
    case key::Right:
      if (word) {
        cursorPos = static_cast<std::int64_t>(wordRight());
      } else if (at < text.size()) {
        cursorPos = static_cast<std::int64_t>(term::GlyphEnd(text, at));
      }
      return true;
    case key::Home:
      ResetCursor(true);
      return true;
    case key::End:
      ResetCursor(false);
      return true;
    case key::Backspace:
    case key::Backspace2:
      DeleteAtCursor();
      return true;
    case key::Delete:
      if (at < text.size()) erase(at, term::GlyphEnd(text, at));
      return true;
    case key::Rune:
      if (ev.Has(term::mod::Alt) || ev.Has(term::mod::Ctrl) || term::IsControl(ev.Rune())) {
        return false;
      }
      InsertAtCursor(static_cast<std::int32_t>(ev.Rune()));
      return true;
    default:
      break;
  }
  // Control keys arrive with their control character as the key code.
  if (ev.Key() == static_cast<int>(ctrl('A'))) {
    ResetCursor(true);
  } else if (ev.Key() == static_cast<int>(ctrl('E'))) {
    ResetCursor(false);
  } else if (ev.Key() == static_cast<int>(ctrl('U'))) {
    erase(0, at);
  } else if (ev.Key() == static_cast<int>(ctrl('K'))) {
    erase(at, text.size());
  } else if (ev.Key() == static_cast<int>(ctrl('W'))) {
    std::size_t p = at;
    while (p > 0 && isBlank(text[p - 1])) --p;
    while (p > 0 && !isBlank(text[p - 1])) --p;
    erase(p, at);
  } else {
    return false;
  }
  return true;
}

// Moves the window as little as brings the cursor's cell into view, and while the text's end is
// in view shows as much of the text before it as fits. Walks only the glyphs near the window.
void EditableTextLine::scrollToCursor() {
  if (cursorPos > length()) cursorPos = length();
  const std::size_t at = cursor();
  if (offset > text.size()) offset = text.size();
  if (w <= 0) {
    offset = at;
    return;
  }
  if (at < offset) offset = at;
  // The cells from offset to the cursor, with the cursor's own cell, must fit in w.
  std::int64_t used = 1;
  std::size_t p = at;
  while (p > offset) {
    const std::size_t start = term::GlyphStart(text, p);
    const std::int64_t gw = term::GlyphWidth(text, start);
    if (used + gw > w) break;
    used += gw;
    p = start;
  }
  if (p > offset) {
    offset = p;
    return;
  }
  // Room left after the cursor: the cells up to the end of the text, counted no further than the
  // width. The cell after the end stays kept for the cursor wherever it is, so that moving the
  // cursor inside the window never moves the window.
  std::int64_t after = 0;
  for (std::size_t q = at; q < text.size() && used + after <= w; q = term::GlyphEnd(text, q)) {
    after += term::GlyphWidth(text, q);
  }
  while (offset > 0) {
    const std::size_t start = term::GlyphStart(text, offset);
    const std::int64_t gw = term::GlyphWidth(text, start);
    if (used + after + gw > w) break;
    used += gw;
    offset = start;
  }
}

void EditableTextLine::Draw(const Canvas& canvas) {
  if (!visible) return;
  scrollToCursor();
  std::int64_t col = 0;
  std::int64_t cursorCol = 0;
  for (std::size_t i = offset; i < text.size() && col < w;) {
    const std::size_t end = term::GlyphEnd(text, i);
    const term::Glyph g = term::GlyphAt(text, i, end);
    if (col + g.width > w) break;
    if (i < cursor()) cursorCol = col + g.width;
    canvas.SetContent(x + col, y, g.ch, g.combining, style);
    col += g.width;
    i = end;
  }
  if (!showCursor) return;
  canvas.ShowCursor(x + cursorCol, y);
}

}  // namespace tomekit::ui
