#pragma once

#include <cstdint>
#include <string_view>

#include "term/style.h"

namespace tomekit::term {

struct Size {
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// The drawing side of a terminal: a grid of cells, the cursor, the frame sent out. The widgets see
// only this (through ui::Canvas); the input and job control are term::Input's. Implemented by the
// ncurses screen and the in-memory surface of the tests.
class Surface {
 public:
  virtual ~Surface() = default;

  // Every cell to a blank in the default style.
  virtual void Clear() = 0;
  [[nodiscard]] virtual Size GetSize() const = 0;
  // Sets the cell at column x, row y. A character of display width 2 covers the cell to its right
  // as well; combining holds zero-width marks shown on the same cell. Cells outside the surface
  // are ignored. Control characters must not be passed (the text helpers replace them).
  virtual void SetContent(std::int64_t x, std::int64_t y, char32_t mainc,
                          std::u32string_view combining, Style style) = 0;
  void SetContent(std::int64_t x, std::int64_t y, char32_t mainc, Style style) {
    SetContent(x, y, mainc, {}, style);
  }
  virtual void ShowCursor(std::int64_t x, std::int64_t y) = 0;
  virtual void HideCursor() = 0;
  // Sends the cells changed since the last Show or Sync.
  virtual void Show() = 0;
  // Repaints every cell.
  virtual void Sync() = 0;
  virtual void Beep() = 0;
  // False on a terminal without colours, or when the user asked for none (NO_COLOR set and not
  // empty): styles must then show with attributes alone.
  [[nodiscard]] virtual bool HasColors() const { return true; }
};

}  // namespace tomekit::term
