#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/ui.h"

namespace tomekit::ui {

// One row of text with a blank cell on either side. Its width counts terminal cells: a wide
// character takes two.
class PaddedText : public Drawable {
 public:
  explicit PaddedText(std::string text);

  void Draw(term::Screen& screen) override;
  // Keeps x and y; the height is 1 and the width the text's cells + 2.
  void SetSize(std::int64_t x, std::int64_t y, std::int64_t h, std::int64_t w) override;
  void SetStyle(term::Style style) override { this->style = style; }
  void SetVisible(bool visible) override { this->visible = visible; }

  [[nodiscard]] const std::string& Text() const { return text; }
  [[nodiscard]] bool Visible() const { return visible; }
  [[nodiscard]] term::Style Style() const { return style; }
  [[nodiscard]] std::int64_t X() const { return x; }
  [[nodiscard]] std::int64_t Y() const { return y; }
  [[nodiscard]] std::int64_t H() const { return h; }
  [[nodiscard]] std::int64_t W() const { return w; }

 private:
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t h = 0;
  std::int64_t w = 0;
  std::string text;
  term::Style style;
  bool visible = true;
};

std::shared_ptr<PaddedText> NewPaddedText(std::string text);

// A frame of light box-drawing lines with a title in its top edge, key hints in its bottom edge
// and its children inside.
class Box : public Drawable {
 public:
  Box(std::string title, const std::vector<std::string>& menuItems, Contents contents,
      term::Style initialStyle, bool cascade);

  // Fill, edges, corners, title, key hints, children, in that order; nothing when not visible.
  void Draw(term::Screen& screen) override;
  void SetSize(std::int64_t x, std::int64_t y, std::int64_t h, std::int64_t w) override;
  // The frame, title and key hints take the style; the children too when the box cascades.
  void SetStyle(term::Style style) override;
  void SetVisible(bool visible) override { this->visible = visible; }
  // A transparent box leaves the cells inside its frame as they were.
  void SetTransparent(bool transparent) { this->transparent = transparent; }

  [[nodiscard]] bool Visible() const { return visible; }
  [[nodiscard]] bool Transparent() const { return transparent; }
  [[nodiscard]] bool Cascade() const { return cascade; }
  [[nodiscard]] term::Style Style() const { return style; }
  [[nodiscard]] std::int64_t X() const { return x; }
  [[nodiscard]] std::int64_t Y() const { return y; }
  [[nodiscard]] std::int64_t H() const { return h; }
  [[nodiscard]] std::int64_t W() const { return w; }
  [[nodiscard]] const Contents& Children() const { return contents; }

 private:
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t h = 0;
  std::int64_t w = 0;
  std::shared_ptr<Drawable> title;
  std::shared_ptr<Drawable> menuItems;
  Contents contents;
  term::Style style;
  bool cascade;
  bool visible = true;
  bool transparent = false;
};

// menuItems are joined with one space between neighbours into the key-hint line.
std::shared_ptr<Box> NewBox(std::string title, std::vector<std::string> menuItems,
                            Contents contents, term::Style initialStyle, bool cascade);

}  // namespace tomekit::ui
