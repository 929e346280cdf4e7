/*
 * Fits a message made of pieces into one row by planning widths before building any text.
 * FitMessage measures the pieces, takes cells away in a fixed order of concessions until the sum
 * fits, and only then has ShortenMiddle and CutRight produce the text. MessageLine keeps the
 * result in fitted_, which both SetMessage and SetSize recompute through layout, so Shown and Draw
 * use the stored fit. When there is none, Shown cuts the joined text on the right instead.
 */
#include "ui/message.h"

#include <algorithm>
#include <utility>

#include "term/text.h"
#include "ui/cells.h"

namespace tomekit::ui {

namespace {

// A name is first shortened to this, before anything else gives way.
constexpr std::int64_t kShortName = 16;

// Marks are written right after their base character, so a cut between glyphs never parts a letter
// from its accents.
std::string Encode(std::span<const term::Glyph> glyphs) {
  std::u32string out;
  for (const term::Glyph& g : glyphs) {
    out += g.ch;
    out += g.combining;
  }
  return term::EncodeUTF8(out);
}

}  // namespace

std::string CutRight(const std::string& text, std::int64_t cells) {
  if (term::DisplayWidth(text) <= cells) return text;
  if (cells <= 0) return {};
  const auto glyphs = term::Glyphs(text);
  std::int64_t used = 0;
  // One cell is held back for "…": at 10 cells, nine go to text. A wide glyph that would overrun
  // is dropped whole, which can leave the result a cell narrower.
  std::size_t n = 0;
  while (n < glyphs.size() && used + glyphs[n].width <= cells - 1) used += glyphs[n++].width;
  return Encode(std::span(glyphs).first(n)) + "…";
}

std::string ShortenMiddle(const std::string& text, std::int64_t cells) {
  if (term::DisplayWidth(text) <= cells) return text;
  // A start, "…" and an end need at least one cell each.
  if (cells < 3) return CutRight(text, cells);
  const auto glyphs = term::Glyphs(text);
  // The start gets the odd cell: it names the file, the end its kind.
  const std::int64_t tailCells = (cells - 1) / 2;
  // 23 cells give 11 to either end; 16 give 8 to the start and 7 to the end.
  const std::int64_t headCells = cells - 1 - tailCells;
  std::int64_t used = 0;
  std::size_t head = 0;
  while (head < glyphs.size() && used + glyphs[head].width <= headCells)
    used += glyphs[head++].width;
  used = 0;
  // Stopping at head keeps both ends from showing the same glyph.
  std::size_t tail = glyphs.size();
  while (tail > head && used + glyphs[tail - 1].width <= tailCells) used += glyphs[--tail].width;
  return Encode(std::span(glyphs).first(head)) + "…" + Encode(std::span(glyphs).subspan(tail));
}

std::string JoinMessage(std::span<const MessagePiece> pieces) {
  std::string out;
  for (const MessagePiece& p : pieces) out += p.text;
  return out;
}

std::optional<std::string> FitMessage(std::span<const MessagePiece> pieces, std::int64_t cells) {
  const std::size_t n = pieces.size();
  std::vector<std::int64_t> full(n);
  for (std::size_t i = 0; i < n; ++i) full[i] = term::DisplayWidth(pieces[i].text);
  std::vector<std::int64_t> width = full;  // the cells each piece is given
  std::size_t kept = n;                    // pieces from here on are left out, "…" in their place
  const auto total = [&] {
    // The "…" that replaces dropped pieces takes a cell of its own.
    std::int64_t sum = kept < n ? 1 : 0;
    for (std::size_t i = 0; i < kept; ++i) sum += width[i];
    return sum;
  };
  const auto shortenNames = [&](std::int64_t floor) {
    // The last name gives way first, and only by the excess that remains. A name no wider than
    // floor keeps its full width.
    for (std::size_t i = kept; i-- > 0;) {
      if (pieces[i].give != Give::Middle) continue;
      const std::int64_t excess = total() - cells;
      if (excess <= 0) return;
      const std::int64_t least = std::min(floor, full[i]);
      width[i] -= std::min(excess, std::max<std::int64_t>(width[i] - least, 0));
    }
  };
  if (total() > cells) shortenNames(kShortName);
  for (std::size_t i = kept; i-- > 0 && total() > cells;) {
    if (pieces[i].give != Give::Right) continue;
    // Cut, when what is left of it still says something; otherwise left out.
    const std::int64_t left = width[i] - (total() - cells);
    // A 12-cell note in a row 2 cells over keeps 10; at 12 over it gets 0 and is skipped below.
    width[i] = left >= 4 ? left : 0;
  }
  // Stops before index 0, so the first piece is never dropped, even a Tail one.
  for (std::size_t i = kept; i-- > 1 && total() > cells;) {
    if (pieces[i].give == Give::Tail) kept = i;
  }
  if (total() > cells) shortenNames(kShortestName);
  if (total() > cells) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < kept; ++i) {
    const MessagePiece& p = pieces[i];
    if (width[i] == full[i]) {
      out += p.text;
    } else if (p.give == Give::Middle) {
      out += ShortenMiddle(p.text, width[i]);
    } else if (width[i] > 0) {
      out += CutRight(p.text, width[i]);
    }
  }
  if (kept < n) out += "…";
  return out;
}

void MessageLine::SetSize(std::int64_t x, std::int64_t y, std::int64_t /*h*/, std::int64_t w) {
  this->x = x;
  this->y = y;
  h = 1;
  this->w = w;
  layout();
}

void MessageLine::SetMessage(Message message) {
  message_ = std::move(message);
  const std::string joined = JoinMessage(message_);
  text_ = padded_ ? " " + joined + " " : joined;
  layout();
}

bool MessageLine::FitsIn(std::int64_t cells) const {
  return FitMessage(message_, room(cells)).has_value();
}

void MessageLine::layout() {
  fitted_ = FitMessage(message_, room(w));
}

std::string MessageLine::Shown() const {
  const std::string inner = fitted_ ? *fitted_ : CutRight(JoinMessage(message_), room(w));
  return padded_ ? " " + inner + " " : inner;
}

void MessageLine::Draw(const Canvas& canvas) {
  if (!visible || w <= 0 || message_.empty()) return;
  // The two blanks alone would fill a narrower row.
  if (padded_ && w < 3) return;
  internal::PutTextCut(canvas, x, y, Shown(), w, style);
}

}  // namespace tomekit::ui
