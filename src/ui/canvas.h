#pragma once

#include <cstdint>
#include <string_view>

#include "term/style.h"
#include "term/surface.h"

namespace tomekit::ui {

// A rectangle of cells: column, row, height, width (height before width, as SetSize takes them).
// A height or width of 0 or less holds no cell.
struct Rect {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t h = 0;
  std::int64_t w = 0;

  [[nodiscard]] bool Empty() const { return h <= 0 || w <= 0; }
  [[nodiscard]] bool Contains(std::int64_t col, std::int64_t row) const;
  // The cells both hold; an empty rectangle when they share none.
  [[nodiscard]] Rect Intersect(const Rect& other) const;
  bool operator==(const Rect&) const = default;
};

// The part of a drawing surface one widget draws on. Coordinates are the surface's own, so a
// widget draws where SetSize placed it; a cell outside the canvas's rectangle is left alone,
// which lets a widget draw its texts whole and still never draw over its neighbours. A parent
// gives each child the sub-canvas of the child's rectangle (see DrawChild).
// Invariants: the rectangle lies inside the surface, and a sub-canvas's inside its parent's.
class Canvas {
 public:
  // The whole surface.
  explicit Canvas(term::Surface& surface);

  // The part of r inside this canvas.
  [[nodiscard]] Canvas Sub(const Rect& r) const;
  [[nodiscard]] const Rect& Clip() const { return clip_; }
  [[nodiscard]] bool Contains(std::int64_t x, std::int64_t y) const { return clip_.Contains(x, y); }

  // Sets the cell when it is inside. A wide character is drawn only when both its cells are
  // inside; a cell inside of one cut by the edge gets a blank in the style, as a terminal shows
  // half a wide character.
  void SetContent(std::int64_t x, std::int64_t y, char32_t mainc, std::u32string_view combining,
                  term::Style style) const;
  void SetContent(std::int64_t x, std::int64_t y, char32_t mainc, term::Style style) const {
    SetContent(x, y, mainc, {}, style);
  }
  // Shows the terminal's cursor at the cell when it is inside; a cell outside leaves it as it is.
  void ShowCursor(std::int64_t x, std::int64_t y) const;
  void HideCursor() const;

 private:
  Canvas(term::Surface* surface, Rect clip);

  term::Surface* surface_;
  Rect clip_;
};

}  // namespace tomekit::ui
