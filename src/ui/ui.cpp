/*
 * Divides a container's rectangle among its children and draws them. SetSize stores the rectangle
 * first and then picks a layout routine by the layout method; the routines read the stored fields,
 * so they depend on that order. Draw relies on the rectangles the children report and computes
 * none of its own.
 */
#include "ui/ui.h"

#include <utility>

namespace tomekit::ui {

Drawable::~Drawable() = default;

Container::Container(Contents contents, std::int64_t layoutMethod)
    : layoutMethod(layoutMethod), contents(std::move(contents)) {}

std::shared_ptr<Container> NewContainer(Contents contents, std::int64_t layoutMethod) {
  return std::make_shared<Container>(std::move(contents), layoutMethod);
}

void Container::SetSize(std::int64_t x, std::int64_t y, std::int64_t h, std::int64_t w) {
  this->x = x;
  this->y = y;
  this->h = h;
  this->w = w;
  // layoutEven divides by the number of children, so an empty container stops here, its rectangle
  // already recorded.
  if (contents.empty()) return;
  switch (layoutMethod) {
    case LayoutHorizontalEven:
      layoutEven(true);
      break;
    case LayoutVerticalEven:
      layoutEven(false);
      break;
    case LayoutHorizontalPercent:
      layoutPercent(true);
      break;
    case LayoutVerticalPercent:
      layoutPercent(false);
      break;
    default:
      layoutUnmanaged();
      break;
  }
}

void Container::layoutEven(bool horizontal) {
  const auto n = static_cast<std::int64_t>(contents.size());
  const std::int64_t length = horizontal ? w : h;
  const std::int64_t base = length / n;
  std::int64_t extra = length % n;
  std::int64_t carry = 0;
  for (std::int64_t r = 0; r < n; ++r) {
    // carry counts the extra cells given to earlier children: 80 over three is base 26 and extra
    // 2, so the sizes are 27, 27, 26 and the starts 0, 27, 54.
    const std::int64_t start = r * base + carry;
    std::int64_t size = base;
    if (extra > 0) {
      size = base + 1;
      --extra;
      ++carry;
    }
    Drawable& child = *contents[static_cast<std::size_t>(r)].Container;
    if (horizontal) {
      child.SetSize(x + start, y, h, size);
    } else {
      child.SetSize(x, y + start, size, w);
    }
  }
}

void Container::layoutPercent(bool horizontal) {
  std::int64_t total = 0;
  // A weight below one counts as one here, which keeps the divisor above zero, while the share
  // below uses the raw weight: 0, 1, 1 over 30 give 0, 10, 20.
  for (const Content& c : contents) total += c.Offsets.Percent > 0 ? c.Offsets.Percent : 1;
  const std::int64_t length = horizontal ? w : h;
  std::int64_t carry = 0;
  for (std::size_t r = 0; r < contents.size(); ++r) {
    // In this order and in double precision: 7/10 * 90 is 62.99999999999999 and must give 62.
    const double ratio =
        static_cast<double>(contents[r].Offsets.Percent) / static_cast<double>(total);
    const auto share = static_cast<std::int64_t>(static_cast<double>(length) * ratio);
    // Shares are cut to whole cells, so the last child takes what is left: weights 1 and 2 over 80
    // give 26 and 54, not 26 and 53.
    const std::int64_t size = r + 1 == contents.size() ? length - carry : share;
    Drawable& child = *contents[r].Container;
    if (horizontal) {
      child.SetSize(x + carry, y, h, size);
    } else {
      child.SetSize(x, y + carry, size, w);
    }
    carry += share;
  }
}

void Container::layoutUnmanaged() {
  for (const Content& c : contents) {
    c.Container->SetSize(x + c.Offsets.Left, y + c.Offsets.Top, h - c.Offsets.Bottom,
                         w - c.Offsets.Right);
  }
}

void Container::Draw(const Canvas& canvas) {
  if (!visible) return;
  for (const Content& c : contents) DrawChild(canvas, *c.Container);
}

}  // namespace tomekit::ui
