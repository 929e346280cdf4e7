#include "ui/box.h"

#include <algorithm>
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

std::string joinItems(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ' ';
    out += items[i];
  }
  return out;
}

}  // namespace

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

void PaddedText::Draw(term::Screen& screen) {
  if (text.empty()) return;
  if (!visible) return;
  screen.SetContent(x, y, U' ', style);
  const std::int64_t end = internal::PutText(screen, x + 1, y, text, style);
  screen.SetContent(end, y, U' ', style);
}

Box::Box(std::string title, const std::vector<std::string>& menuItems, Contents contents,
         term::Style initialStyle, bool cascade)
    : title(NewPaddedText(std::move(title))),
      menuItems(NewPaddedText(joinItems(menuItems))),
      contents(std::move(contents)),
      cascade(cascade) {
  style = initialStyle;
}

void Box::SetHints(const std::vector<std::string>& items) {
  menuItems = NewPaddedText(joinItems(items));
  menuItems->SetStyle(style);
  menuItems->SetSize(x + 2, y + h - 1, 0, 0);
}

void Box::SetTitle(std::string text) {
  title = NewPaddedText(std::move(text));
  title->SetStyle(style);
  title->SetSize(x + 2, y, 0, 0);
}

std::shared_ptr<Box> NewBox(std::string title, std::vector<std::string> menuItems,
                            Contents contents, term::Style initialStyle, bool cascade) {
  return std::make_shared<Box>(std::move(title), std::move(menuItems), std::move(contents),
                               initialStyle, cascade);
}

void Box::SetSize(std::int64_t x, std::int64_t y, std::int64_t h, std::int64_t w) {
  this->x = x;
  this->y = y;
  this->h = h;
  this->w = w;
  title->SetSize(x + 2, y, 0, 0);
  menuItems->SetSize(x + 2, y + h - 1, 0, 0);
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

void Box::Draw(term::Screen& screen) {
  if (!visible) return;
  // The loops skip what lies off the screen, which would discard it anyway: a huge rectangle
  // costs no more than the screen.
  const term::Size size = screen.GetSize();
  const std::int64_t firstCol = std::max<std::int64_t>(x + 1, 0);
  const std::int64_t lastCol = std::min<std::int64_t>(x + w - 2, size.width - 1);
  const std::int64_t firstRow = std::max<std::int64_t>(y + 1, 0);
  const std::int64_t lastRow = std::min<std::int64_t>(y + h - 2, size.height - 1);
  if (!transparent) {
    for (std::int64_t col = firstCol; col <= lastCol; ++col) {
      for (std::int64_t row = firstRow; row <= lastRow; ++row) {
        screen.SetContent(col, row, U' ', style);
      }
    }
  }
  if (w >= 3) {
    for (std::int64_t m = firstCol; m <= lastCol; ++m) {
      screen.SetContent(m, y, kHorizontal, style);
      screen.SetContent(m, y + h - 1, kHorizontal, style);
    }
  }
  if (h >= 3) {
    for (std::int64_t m = firstRow; m <= lastRow; ++m) {
      screen.SetContent(x, m, kVertical, style);
      screen.SetContent(x + w - 1, m, kVertical, style);
    }
  }
  // Always all four, in this order: on a box of one column or row a later corner replaces an
  // earlier one.
  screen.SetContent(x, y, kTopLeft, style);
  screen.SetContent(x + w - 1, y, kTopRight, style);
  screen.SetContent(x, y + h - 1, kBottomLeft, style);
  screen.SetContent(x + w - 1, y + h - 1, kBottomRight, style);
  if (title) title->Draw(screen);
  if (menuItems) menuItems->Draw(screen);
  for (const Content& c : contents) c.Container->Draw(screen);
}

}  // namespace tomekit::ui
