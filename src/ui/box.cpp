#include "ui/box.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "term/text.h"
#include "ui/cells.h"

namespace tomekit::ui {

namespace {

constexpr char32_t kHorizontal = U'\u2500';
constexpr char32_t kVertical = U'\u2502';
constexpr char32_t kTopLeft = U'\u250C';
constexpr char32_t kTopRight = U'\u2510';
constexpr char32_t kBottomLeft = U'\u2514';
constexpr char32_t kBottomRight = U'\u2518';

std::string join(const std::vector<Hint>& hints, const std::vector<int>& form) {
  // form: 0 left out, 1 short, 2 full.
  std::string out;
  for (std::size_t i = 0; i < hints.size(); ++i) {
    if (form[i] == 0) continue;
    if (!out.empty()) out += ' ';
    out += form[i] == 2 || hints[i].shortText.empty() ? hints[i].text : hints[i].shortText;
  }
  return out;
}

// Indexes from the least important hint to the most important.
std::vector<std::size_t> leastImportantFirst(const std::vector<Hint>& hints) {
  std::vector<std::size_t> order(hints.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = order.size() - 1 - i;
  std::stable_sort(order.begin(), order.end(), [&hints](std::size_t a, std::size_t b) {
    return hints[a].priority > hints[b].priority;
  });
  return order;
}

}  // namespace

std::string FitHints(const std::vector<Hint>& hints, std::int64_t cells) {
  std::vector<int> form(hints.size(), 2);
  auto fits = [&] { return term::DisplayWidth(join(hints, form)) <= cells; };
  if (fits()) return join(hints, form);
  const std::vector<std::size_t> order = leastImportantFirst(hints);
  // Hints of the least important kind give way first, in short form and then altogether, so
  // that the others keep their full forms wherever those fit.
  for (std::size_t i = 0; i < hints.size(); ++i) {
    if (hints[i].priority >= kMinorHint) form[i] = 1;
  }
  for (const std::size_t i : order) {
    if (fits() || hints[i].priority < kMinorHint) break;
    form[i] = 0;
  }
  if (fits()) return join(hints, form);
  std::ranges::fill(form, 2);
  for (const std::size_t i : order) {
    form[i] = 1;
    if (fits()) break;
  }
  for (const std::size_t i : order) {
    if (fits()) break;
    form[i] = 0;
  }
  // The most important hints get their full forms back while they fit.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    if (form[*it] != 1) continue;
    form[*it] = 2;
    if (!fits()) form[*it] = 1;
  }
  return join(hints, form);
}

PaddedText::PaddedText(std::string text) : text(std::move(text)) {}

std::shared_ptr<PaddedText> NewPaddedText(std::string text) {
  return std::make_shared<PaddedText>(std::move(text));
}

void PaddedText::SetSize(std::int64_t x, std::int64_t y, std::int64_t /*h*/, std::int64_t /*w*/) {
  this->x = x;
  this->y = y;
  h = 1;
  w = term::DisplayWidth(text) + 2;
}

Rect PaddedText::Bounds() const {
  return Rect{x, y, h, std::min(w, maxWidth)};
}

void PaddedText::Draw(const Canvas& canvas) {
  if (text.empty()) return;
  if (!visible) return;
  if (maxWidth < 3) return;
  canvas.SetContent(x, y, U' ', style);
  const std::int64_t used = internal::PutTextCut(canvas, x + 1, y, text, maxWidth - 2, style);
  canvas.SetContent(x + 1 + used, y, U' ', style);
}

Box::Box(std::string title, std::vector<Hint> hints, Contents contents, term::Style initialStyle,
         bool cascade)
    : title(NewPaddedText(std::move(title))),
      menuItems(NewPaddedText("")),
      hints(std::move(hints)),
      contents(std::move(contents)),
      cascade(cascade) {
  style = initialStyle;
  menuItems->SetText(FitHints(this->hints, INT64_MAX));
}

void Box::SetTitle(std::string text) {
  title = NewPaddedText(std::move(text));
  title->SetStyle(style);
  title->SetSize(x + 2, y, 0, 0);
  title->SetMaxWidth(w - 3);
}

std::shared_ptr<Box> NewBox(std::string title, std::vector<std::string> menuItems,
                            Contents contents, term::Style initialStyle, bool cascade) {
  std::vector<Hint> hints;
  hints.reserve(menuItems.size());
  for (std::string& item : menuItems) hints.push_back(Hint{std::move(item), {}, 0});
  return std::make_shared<Box>(std::move(title), std::move(hints), std::move(contents),
                               initialStyle, cascade);
}

void Box::SetHints(std::vector<Hint> hints) {
  this->hints = std::move(hints);
  menuItems->SetText(FitHints(this->hints, w - 5));
}

void Box::SetSize(std::int64_t x, std::int64_t y, std::int64_t h, std::int64_t w) {
  this->x = x;
  this->y = y;
  this->h = h;
  this->w = w;
  // A title or hint line runs from two cells in to the cell before the right corner: its text
  // has w - 5 cells between its blanks.
  title->SetSize(x + 2, y, 0, 0);
  title->SetMaxWidth(w - 3);
  menuItems->SetText(FitHints(hints, w - 5));
  menuItems->SetSize(x + 2, y + h - 1, 0, 0);
  menuItems->SetMaxWidth(w - 3);
  for (const Content& c : contents) {
    c.Container->SetSize(x + c.Offsets.Left, y + c.Offsets.Top, h - c.Offsets.Bottom,
                         w - c.Offsets.Right);
  }
}

void Box::SetStyle(term::Style style) {
  this->style = style;
  title->SetStyle(style);
  menuItems->SetStyle(style);
  if (!cascade) return;
  for (const Content& c : contents) c.Container->SetStyle(style);
}

void Box::Draw(const Canvas& canvas) {
  if (!visible) return;
  // The loops cover only what the canvas holds, which would leave the rest alone anyway: a huge
  // rectangle costs no more than the screen.
  const Rect clip = canvas.Clip();
  const std::int64_t firstCol = std::max<std::int64_t>(x + 1, clip.x);
  const std::int64_t lastCol = std::min<std::int64_t>(x + w - 2, clip.x + clip.w - 1);
  const std::int64_t firstRow = std::max<std::int64_t>(y + 1, clip.y);
  const std::int64_t lastRow = std::min<std::int64_t>(y + h - 2, clip.y + clip.h - 1);
  if (!transparent) {
    for (std::int64_t col = firstCol; col <= lastCol; ++col) {
      for (std::int64_t row = firstRow; row <= lastRow; ++row) {
        canvas.SetContent(col, row, U' ', style);
      }
    }
  }
  if (w >= 3) {
    for (std::int64_t m = firstCol; m <= lastCol; ++m) {
      canvas.SetContent(m, y, kHorizontal, style);
      canvas.SetContent(m, y + h - 1, kHorizontal, style);
    }
  }
  if (h >= 3) {
    for (std::int64_t m = firstRow; m <= lastRow; ++m) {
      canvas.SetContent(x, m, kVertical, style);
      canvas.SetContent(x + w - 1, m, kVertical, style);
    }
  }
  // Always all four, in this order: on a box of one column or row a later corner replaces an
  // earlier one.
  canvas.SetContent(x, y, kTopLeft, style);
  canvas.SetContent(x + w - 1, y, kTopRight, style);
  canvas.SetContent(x, y + h - 1, kBottomLeft, style);
  canvas.SetContent(x + w - 1, y + h - 1, kBottomRight, style);
  if (title) DrawChild(canvas, *title);
  if (menuItems) DrawChild(canvas, *menuItems);
  for (const Content& c : contents) DrawChild(canvas, *c.Container);
}

}  // namespace tomekit::ui
