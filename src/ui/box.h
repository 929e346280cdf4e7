#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/ui.h"

namespace tomekit::ui {

// One row of text with a blank cell on either side. Its width counts terminal cells: a wide
// character takes two.
class PaddedText : public Widget {
 public:
  explicit PaddedText(std::string text);

  void Draw(term::Screen& screen) override;
  // Keeps x and y; the height is 1 and the width the text's cells + 2.
  void SetSize(std::int64_t x, std::int64_t y, std::int64_t h, std::int64_t w) override;

  [[nodiscard]] const std::string& Text() const { return text; }

 private:
  std::string text;
};

std::shared_ptr<PaddedText> NewPaddedText(std::string text);

// A frame of light box-drawing lines with a title in its top edge, key hints in its bottom edge
// and its children inside.
class Box : public Widget {
 public:
  Box(std::string title, const std::vector<std::string>& menuItems, Contents contents,
      term::Style initialStyle, bool cascade);

  // Fill, edges, corners, title, key hints, children, in that order; nothing when not visible.
  void Draw(term::Screen& screen) override;
  void SetSize(std::int64_t x, std::int64_t y, std::int64_t h, std::int64_t w) override;
  // The frame, title and key hints take the style; the children too when the box cascades.
  void SetStyle(term::Style style) override;
  // Replaces the key hints, joined as the constructor joins them.
  void SetHints(const std::vector<std::string>& items);
  // Replaces the title.
  void SetTitle(std::string title);
  // A transparent box leaves the cells inside its frame as they were.
  void SetTransparent(bool transparent) { this->transparent = transparent; }

  [[nodiscard]] bool Transparent() const { return transparent; }
  [[nodiscard]] bool Cascade() const { return cascade; }
  [[nodiscard]] const Contents& Children() const { return contents; }

 private:
  std::shared_ptr<Drawable> title;
  std::shared_ptr<Drawable> menuItems;
  Contents contents;
  bool cascade;
  bool transparent = false;
};

// menuItems are joined with one space between neighbours into the key-hint line.
std::shared_ptr<Box> NewBox(std::string title, std::vector<std::string> menuItems,
                            Contents contents, term::Style initialStyle, bool cascade);

}  // namespace tomekit::ui
