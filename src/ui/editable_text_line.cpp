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
  const bool rewidth = w != this->w;
  this->w = w;
  if (multiline && rewidth) wrapAll();
  h = Rows();
}

namespace {

// A text area's line breaks: CR LF and CR as LF.
std::u32string withLineFeeds(std::u32string_view in) {
  std::u32string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == U'\r') {
      out.push_back(U'\n');
      if (i + 1 < in.size() && in[i + 1] == U'\n') ++i;
    } else {
      out.push_back(in[i]);
    }
  }
  return out;
}

}  // namespace

void EditableTextLine::SetText(const std::string& t) {
  text = term::DecodeUTF8Escaped(t);
  if (multiline) text = withLineFeeds(text);
  used = weigh(text);
  offset = 0;
  goal = -1;
  ResetCursor(text.empty());
  wrapAll();
}

void EditableTextLine::SetMultiline(bool on) {
  multiline = on;
  if (multiline) {
    text = withLineFeeds(text);
    used = weigh(text);
    cursorPos = std::min(cursorPos, length());
  }
  offset = 0;
  wrapAll();
  h = Rows();
}

std::int64_t EditableTextLine::Rows() const {
  return multiline ? static_cast<std::int64_t>(rowStart.size()) : 1;
}

std::int64_t EditableTextLine::CursorRow() const {
  if (!multiline) return 0;
  const auto after = std::upper_bound(rowStart.begin(), rowStart.end(), cursor());
  return static_cast<std::int64_t>(after - rowStart.begin()) - 1;
}

std::size_t EditableTextLine::rowEnd(std::size_t row) const {
  std::size_t end = row + 1 < rowStart.size() ? rowStart[row + 1] : text.size();
  if (end > rowStart[row] && text[end - 1] == U'\n') --end;
  return end;
}

std::size_t EditableTextLine::lineStart() const {
  if (!multiline) return 0;
  std::size_t p = cursor();
  while (p > 0 && text[p - 1] != U'\n') --p;
  return p;
}

std::size_t EditableTextLine::lineEnd() const {
  if (!multiline) return text.size();
  std::size_t p = cursor();
  while (p < text.size() && text[p] != U'\n') ++p;
  return p;
}

std::size_t EditableTextLine::glyphEnd(std::size_t i) const {
  // A mark after a line break starts the next line: it joins nothing before it.
  if (multiline && text[i] == U'\n') return i + 1;
  return term::GlyphEnd(text, i);
}

std::size_t EditableTextLine::glyphStart(std::size_t i) const {
  if (multiline && text[i - 1] == U'\n') return i - 1;
  const std::size_t start = term::GlyphStart(text, i);
  return multiline && text[start] == U'\n' ? start + 1 : start;
}

std::int64_t EditableTextLine::columnOf(std::size_t row, std::size_t at) const {
  std::int64_t col = 0;
  for (std::size_t i = rowStart[row]; i < at; i = glyphEnd(i)) col += term::GlyphWidth(text, i);
  return col;
}

namespace {

bool isRowBlank(char32_t c) {
  return c == U' ' || c == U'\t';
}

}  // namespace

// Greedy, at blanks: a word that does not fit starts the next row, one wider than a row is broken
// between its glyphs, a blank that does not fit starts the next row; the cell after the line's
// last character goes with its last word, so that the cursor has a cell there. Rows never start
// empty but the line's first.
void EditableTextLine::wrapLine(std::size_t start, std::size_t end,
                                std::vector<std::size_t>& out) const {
  const std::int64_t width = w > 0 ? w : INT64_MAX / 2;
  out.push_back(start);
  std::int64_t used = 0;
  std::size_t i = start;
  while (i < end) {
    if (isRowBlank(text[i])) {
      const std::int64_t gw = term::GlyphWidth(text, i);
      if (used + gw > width && used > 0) {
        out.push_back(i);
        used = 0;
      }
      used += gw;
      i = glyphEnd(i);
      continue;
    }
    std::size_t j = i;
    std::int64_t word = 0;
    while (j < end && !isRowBlank(text[j])) {
      word += term::GlyphWidth(text, j);
      j = glyphEnd(j);
    }
    const std::int64_t tail = j == end ? 1 : 0;
    if (used + word + tail <= width) {
      used += word;
      i = j;
      continue;
    }
    if (used > 0) {
      out.push_back(i);
      used = 0;
      if (word + tail <= width) {
        used = word;
        i = j;
        continue;
      }
    }
    for (std::size_t k = i; k < j; k = glyphEnd(k)) {
      const std::int64_t gw = term::GlyphWidth(text, k);
      if (used + gw > width && used > 0) {
        out.push_back(k);
        used = 0;
      }
      used += gw;
    }
    i = j;
  }
  if (used + 1 > width && used > 0) out.push_back(end);
}

void EditableTextLine::wrapAll() {
  rowStart.clear();
  goal = -1;
  if (!multiline) return;
  std::size_t p = 0;
  for (;;) {
    std::size_t q = p;
    while (q < text.size() && text[q] != U'\n') ++q;
    wrapLine(p, q, rowStart);
    if (q >= text.size()) break;
    p = q + 1;
  }
}

void EditableTextLine::rewrap(std::size_t from, std::size_t removed, std::size_t inserted) {
  if (!multiline) return;
  // The lines the change touched: from the start of the one it began in to the end of the one it
  // ended in; the rows before them stay, those after them move by the change's length.
  std::size_t start = from;
  while (start > 0 && text[start - 1] != U'\n') --start;
  std::size_t end = from + inserted;
  while (end < text.size() && text[end] != U'\n') ++end;
  const std::size_t oldEnd = end - inserted + removed;
  const auto lo = std::lower_bound(rowStart.begin(), rowStart.end(), start);
  const auto hi = std::upper_bound(lo, rowStart.end(), oldEnd);
  std::vector<std::size_t> fresh;
  for (std::size_t p = start;;) {
    std::size_t q = p;
    while (q < end && text[q] != U'\n') ++q;
    wrapLine(p, q, fresh);
    if (q >= end) break;
    p = q + 1;
  }
  for (auto it = hi; it != rowStart.end(); ++it) *it = *it - removed + inserted;
  const auto at = rowStart.erase(lo, hi);
  rowStart.insert(at, fresh.begin(), fresh.end());
  assert(!rowStart.empty() && rowStart.front() == 0);
  assert(text.size() > 4096 || std::is_sorted(rowStart.begin(), rowStart.end()));
}

void EditableTextLine::MoveRows(std::int64_t n) {
  if (!multiline || n == 0) return;
  const std::int64_t row = CursorRow();
  if (goal < 0) goal = columnOf(static_cast<std::size_t>(row), cursor());
  const std::int64_t target = row + n;
  if (target < 0) {
    cursorPos = 0;
    return;
  }
  if (target >= Rows()) {
    cursorPos = length();
    return;
  }
  const auto r = static_cast<std::size_t>(target);
  const std::size_t end = rowEnd(r);
  std::size_t i = rowStart[r];
  std::int64_t col = 0;
  while (i < end) {
    const std::int64_t gw = term::GlyphWidth(text, i);
    if (col + gw > goal) break;
    col += gw;
    i = glyphEnd(i);
  }
  // The end of a row that the wrap broke is the next row's start: the cursor stays on this one.
  if (i == end && r + 1 < rowStart.size() && rowStart[r + 1] == end && i > rowStart[r]) {
    i = glyphStart(end);
  }
  cursorPos = static_cast<std::int64_t>(i);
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
  insertOne(c);
}

bool EditableTextLine::insertOne(char32_t c) {
  if (weight != nullptr) {
    const std::size_t w = weight(c);
    if (used + w > most) {
      hitLimit = true;
      return false;
    }
    used += w;
  }
  const std::size_t at = cursor();
  text.insert(at, 1, c);
  ++cursorPos;
  rewrap(at, 0, 1);
  assert(weighedRight());
  return true;
}

void EditableTextLine::Insert(std::u32string_view pasted) {
  const std::u32string feeds = multiline ? withLineFeeds(pasted) : std::u32string();
  if (multiline) pasted = feeds;
  while (!multiline && !pasted.empty() && (pasted.back() == U'\n' || pasted.back() == U'\r')) {
    pasted.remove_suffix(1);
  }
  hitLimit = false;
  goal = -1;
  std::u32string clean;
  clean.reserve(pasted.size());
  for (const char32_t c : pasted) {
    const bool kept = multiline && c == U'\n';
    const char32_t k = !kept && (c == U'\n' || c == U'\r' || c == U'\t') ? U' ' : c;
    if (term::IsControl(k) && !kept) continue;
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
  const std::size_t at = cursor();
  text.insert(at, clean);
  cursorPos += static_cast<std::int64_t>(clean.size());
  rewrap(at, 0, clean.size());
  assert(weighedRight());
}

void EditableTextLine::erase(std::size_t from, std::size_t to) {
  if (to <= from) return;
  used -= weigh(std::u32string_view(text).substr(from, to - from));
  text.erase(from, to - from);
  rewrap(from, to - from, 0);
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
  erase(glyphStart(cursor()), cursor());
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
  const bool vertical = ev.Key() == key::Up || ev.Key() == key::Down;
  if (!vertical) goal = -1;
  if (multiline && ev.Modifiers() == term::mod::None) {
    switch (ev.Key()) {
      case key::Enter:
        insertOne(U'\n');
        return true;
      case key::Up:
        MoveRows(-1);
        return true;
      case key::Down:
        MoveRows(1);
        return true;
      default:
        break;
    }
  }
  switch (ev.Key()) {
    case key::Left:
      if (word) {
        cursorPos = static_cast<std::int64_t>(wordLeft());
      } else if (at > 0) {
        cursorPos = static_cast<std::int64_t>(glyphStart(at));
      }
      return true;
    case key::Right:
      if (word) {
        cursorPos = static_cast<std::int64_t>(wordRight());
      } else if (at < text.size()) {
        cursorPos = static_cast<std::int64_t>(glyphEnd(at));
      }
      return true;
    case key::Home:
      cursorPos = static_cast<std::int64_t>(lineStart());
      return true;
    case key::End:
      cursorPos = static_cast<std::int64_t>(lineEnd());
      return true;
    case key::Backspace:
    case key::Backspace2:
      DeleteAtCursor();
      return true;
    case key::Delete:
      if (at < text.size()) erase(at, glyphEnd(at));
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
    cursorPos = static_cast<std::int64_t>(lineStart());
  } else if (ev.Key() == static_cast<int>(ctrl('E'))) {
    cursorPos = static_cast<std::int64_t>(lineEnd());
  } else if (ev.Key() == static_cast<int>(ctrl('U'))) {
    erase(lineStart(), at);
  } else if (ev.Key() == static_cast<int>(ctrl('K'))) {
    erase(at, lineEnd());
  } else if (ev.Key() == static_cast<int>(ctrl('W'))) {
    const std::size_t start = lineStart();
    std::size_t p = at;
    while (p > start && isBlank(text[p - 1])) --p;
    while (p > start && !isBlank(text[p - 1])) --p;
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

void EditableTextLine::drawRows(const Canvas& canvas) {
  // Only the rows inside the canvas: a long text costs what shows.
  const Rect clip = canvas.Clip();
  const auto rows = static_cast<std::int64_t>(rowStart.size());
  const std::int64_t from = std::clamp<std::int64_t>(clip.y - y, 0, rows);
  const std::int64_t to = std::clamp<std::int64_t>(clip.y + clip.h - y, from, rows);
  for (std::int64_t k = from; k < to; ++k) {
    const auto r = static_cast<std::size_t>(k);
    const std::size_t end = rowEnd(r);
    std::int64_t col = 0;
    for (std::size_t i = rowStart[r]; i < end;) {
      const std::size_t next = glyphEnd(i);
      const term::Glyph g = term::GlyphAt(text, i, next);
      if (col + g.width > w) break;
      canvas.SetContent(x + col, y + k, g.ch, g.combining, style);
      col += g.width;
      i = next;
    }
  }
  if (!showCursor) return;
  const std::int64_t row = CursorRow();
  canvas.ShowCursor(x + columnOf(static_cast<std::size_t>(row), cursor()), y + row);
}

void EditableTextLine::Draw(const Canvas& canvas) {
  if (!visible) return;
  if (multiline) return drawRows(canvas);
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
