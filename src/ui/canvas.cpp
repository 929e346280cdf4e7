/*
 * Keeps SetContent and ShowCursor calls within one rectangle of surface cells. A root canvas
 * starts from the surface's size, and Sub intersects its argument with the current rectangle, so
 * nesting can only keep or shrink the area. Parent and child draw through the same raw pointer,
 * which the canvas does not own, so the surface must outlive them. HideCursor goes to the surface
 * without a check, as it names no cell.
 */
#include "ui/canvas.h"

#include <algorithm>
#include <cassert>
#include <limits>

#include "term/text.h"

namespace tomekit::ui {

namespace {

// The first column (or row) after a span; saturated, so that a huge rectangle cannot overflow.
std::int64_t end(std::int64_t start, std::int64_t length) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(start, length, &out)) {
    // Overflow needs start and length of the same sign, so the length's sign picks the limit.
    return length > 0 ? std::numeric_limits<std::int64_t>::max()
                      : std::numeric_limits<std::int64_t>::min();
  }
  return out;
}

// An empty inner passes wherever it lies, because Intersect may return an empty rectangle whose
// corner is outside outer.
bool inside(const Rect& inner, const Rect& outer) {
  return inner.Empty() || (inner.x >= outer.x && inner.y >= outer.y &&
                           end(inner.x, inner.w) <= end(outer.x, outer.w) &&
                           end(inner.y, inner.h) <= end(outer.y, outer.h));
}

}  // namespace

bool Rect::Contains(std::int64_t col, std::int64_t row) const {
  return col >= x && row >= y && col < end(x, w) && row < end(y, h);
}

Rect Rect::Intersect(const Rect& other) const {
  if (Empty() || other.Empty()) return Rect{x, y, 0, 0};
  const std::int64_t left = std::max(x, other.x);
  const std::int64_t top = std::max(y, other.y);
  const std::int64_t right = std::min(end(x, w), end(other.x, other.w));
  const std::int64_t bottom = std::min(end(y, h), end(other.y, other.h));
  // Columns 2..5 and 6..7 give left 6 and right 6, so rectangles that only touch share nothing.
  if (right <= left || bottom <= top) return Rect{left, top, 0, 0};
  return Rect{left, top, bottom - top, right - left};
}

Canvas::Canvas(term::Surface& surface) : surface_(&surface) {
  const term::Size size = surface.GetSize();
  clip_ = Rect{0, 0, std::max<std::int64_t>(size.height, 0), std::max<std::int64_t>(size.width, 0)};
}

Canvas::Canvas(term::Surface* surface, Rect clip) : surface_(surface), clip_(clip) {}

Canvas Canvas::Sub(const Rect& r) const {
  Canvas sub(surface_, clip_.Intersect(r));
  assert(inside(sub.clip_, clip_));
  return sub;
}

void Canvas::SetContent(std::int64_t x, std::int64_t y, char32_t mainc,
                        std::u32string_view combining, term::Style style) const {
  const bool here = Contains(x, y);
  if (term::CharWidth(mainc) == 2) {
    // The limit is tested first because x + 1 would overflow at the largest value.
    const bool right = x < std::numeric_limits<std::int64_t>::max() && Contains(x + 1, y);
    if (here && right) {
      surface_->SetContent(x, y, mainc, combining, style);
    } else if (here) {
      surface_->SetContent(x, y, U' ', style);
    } else if (right) {
      surface_->SetContent(x + 1, y, U' ', style);
    }
    return;
  }
  if (here) surface_->SetContent(x, y, mainc, combining, style);
}

void Canvas::ShowCursor(std::int64_t x, std::int64_t y) const {
  if (Contains(x, y)) surface_->ShowCursor(x, y);
}

void Canvas::HideCursor() const {
  surface_->HideCursor();
}

}  // namespace tomekit::ui
