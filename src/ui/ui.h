#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "term/style.h"
#include "term/surface.h"
#include "ui/canvas.h"

namespace tomekit::ui {

// The element that has the focus, and the others.
inline constexpr term::Style StyleActive{term::Color::White, term::Color::Black, term::AttrNone};
inline constexpr term::Style StyleInactive{term::Color::Gray, term::Color::Black, term::AttrNone};

// How focus and selection look on a screen. With colours: the focused box white, the others
// grey, the selection marked by "<" alone. Without colours (see term::Surface::HasColors): the
// focused box's frame and title bold, the others plain, and the selected row in reverse video
// beside its mark.
struct Palette {
  term::Style active;
  term::Style inactive;
  bool reverseSelection = false;
};
constexpr Palette PaletteFor(bool colors) {
  if (colors) return Palette{StyleActive, StyleInactive, false};
  return Palette{term::Style{}.Bold(), term::Style{}, true};
}

// What every widget offers its container. Rectangles are passed as x, y, h, w: height before
// width.
//
// Two steps, kept apart: SetSize is the layout step, called when the size changes (a widget lays
// its content out again itself when that content changes: a new text, book or row); it places
// the children and fits the texts. Draw only draws, through the canvas of the widget's rectangle
// that its parent gives it (DrawChild), so nothing a widget draws lands outside Bounds(); a text
// too long for its pane is still cut with "…" where the user should see that it goes on.
class Drawable {
 public:
  virtual ~Drawable();
  // canvas: the widget's own rectangle, already cut to its parent's.
  virtual void Draw(const Canvas& canvas) = 0;
  virtual void SetSize(std::int64_t x, std::int64_t y, std::int64_t h, std::int64_t w) = 0;
  // The rectangle the last SetSize gave, as the widget takes it (a padded text as wide as its
  // text).
  [[nodiscard]] virtual Rect Bounds() const = 0;
  virtual void SetStyle(term::Style style) = 0;
  virtual void SetVisible(bool visible) = 0;
};

// The rectangle a widget was last given: x, y, h, w (column, row, height, width).
class Rectangle {
 public:
  [[nodiscard]] std::int64_t X() const { return x; }
  [[nodiscard]] std::int64_t Y() const { return y; }
  [[nodiscard]] std::int64_t H() const { return h; }
  [[nodiscard]] std::int64_t W() const { return w; }

 protected:
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t h = 0;
  std::int64_t w = 0;
};

// What every widget but the layout container shares: the contract, a rectangle, a style (the
// zero style is the terminal's default colours) and the visible flag.
class Widget : public Drawable, public Rectangle {
 public:
  [[nodiscard]] Rect Bounds() const override { return Rect{x, y, h, w}; }
  void SetStyle(term::Style style) override { this->style = style; }
  void SetVisible(bool visible) override { this->visible = visible; }
  [[nodiscard]] term::Style Style() const { return style; }
  [[nodiscard]] bool Visible() const { return visible; }

 protected:
  term::Style style;
  bool visible = true;
};

// Rows that scroll in a window: by n rows, stopping at either end, or by pages of the window's
// height less one row (PageBy(1), PageBy(-1)).
class Scrollable {
 public:
  virtual ~Scrollable() = default;
  virtual void ScrollBy(std::int64_t n) = 0;
  virtual void PageBy(std::int64_t pages) = 0;
};

// How a child sits in its parent: margins (parent (X, Y, H, W) gives the child
// (X + Left, Y + Top, H - Bottom, W - Right)) and the weight in the percent layouts.
struct Offsets {
  std::int64_t Top = 0;
  std::int64_t Bottom = 0;
  std::int64_t Left = 0;
  std::int64_t Right = 0;
  std::int64_t Percent = 0;
};

// One child of a container or box. The child is shared: whoever builds the tree keeps its own
// reference to it.
struct Content {
  ui::Offsets Offsets;
  std::shared_ptr<Drawable> Container;
};
using Contents = std::vector<Content>;

inline constexpr std::int64_t LayoutUnmanaged = 0;
inline constexpr std::int64_t LayoutHorizontalEven = 1;
inline constexpr std::int64_t LayoutVerticalEven = 2;
inline constexpr std::int64_t LayoutHorizontalPercent = 3;
inline constexpr std::int64_t LayoutVerticalPercent = 4;

// Divides its rectangle among its children by one of the layout methods; draws nothing of its
// own. Any unknown method lays out as LayoutUnmanaged.
class Container : public Rectangle {
 public:
  Container(Contents contents, std::int64_t layoutMethod);

  // Records the rectangle and gives every child, once and in order, its part of it.
  void SetSize(std::int64_t x, std::int64_t y, std::int64_t h, std::int64_t w);
  // Draws the children in order (a later one over an earlier one) when visible, each on its own
  // part of the canvas.
  void Draw(const Canvas& canvas);
  [[nodiscard]] Rect Bounds() const { return Rect{x, y, h, w}; }
  void SetVisible(bool visible) { this->visible = visible; }
  [[nodiscard]] bool Visible() const { return visible; }

  [[nodiscard]] std::int64_t LayoutMethod() const { return layoutMethod; }
  [[nodiscard]] const Contents& Children() const { return contents; }

 private:
  void layoutEven(bool horizontal);
  void layoutPercent(bool horizontal);
  void layoutUnmanaged();

  std::int64_t layoutMethod;
  Contents contents;
  bool visible = true;
};

std::shared_ptr<Container> NewContainer(Contents contents, std::int64_t layoutMethod);

// Draws the child on the part of the parent's canvas that its rectangle covers.
inline void DrawChild(const Canvas& parent, Drawable& child) {
  child.Draw(parent.Sub(child.Bounds()));
}
// Draws a widget at the top of the tree, on the part of the surface its rectangle covers.
inline void DrawOn(term::Surface& surface, Drawable& widget) {
  DrawChild(Canvas(surface), widget);
}
inline void DrawOn(term::Surface& surface, Container& container) {
  container.Draw(Canvas(surface).Sub(container.Bounds()));
}

}  // namespace tomekit::ui
