#pragma once

#include <climits>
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

  // Draws at most the cells SetMaxWidth allows, the text cut with "…" to fit between its blanks;
  // nothing when fewer than three cells are allowed.
  void Draw(const Canvas& canvas) override;
  // As wide as the text and its blanks, or as SetMaxWidth allows when that is less.
  [[nodiscard]] Rect Bounds() const override;
  // Keeps x and y; the height is 1 and the width the text's cells + 2.
  void SetSize(std::int64_t x, std::int64_t y, std::int64_t h, std::int64_t w) override;
  void SetText(std::string text) { this->text = std::move(text); }
  // The most cells the padded text may take, blanks included; no limit after construction.
  void SetMaxWidth(std::int64_t cells) { maxWidth = cells; }

  [[nodiscard]] const std::string& Text() const { return text; }

 private:
  std::string text;
  std::int64_t maxWidth = INT64_MAX;
};

// One key hint of a box's bottom edge: its text, a shorter form for narrow boxes (the text
// itself when empty) and a priority (0 is kept longest).
struct Hint {
  std::string text;
  std::string shortText;
  int priority = 0;
};

// Hints of this priority or a higher number are the minor ones: they give way, short and then
// left out, before any other hint is shortened.
inline constexpr int kMinorHint = 3;

// The hints that fit in `cells` cells, joined by one blank, in their order. When all of them do
// not fit in full, hints take their short forms, the least important (the highest priority
// number, the later among equals) first; when that is not enough, the least important are left
// out; then whatever room is left gives the most important hints their full forms back.
std::string FitHints(const std::vector<Hint>& hints, std::int64_t cells);

std::shared_ptr<PaddedText> NewPaddedText(std::string text);

// A frame of light box-drawing lines with a title in its top edge, key hints in its bottom edge
// and its children inside.
class Box : public Widget {
 public:
  Box(std::string title, std::vector<Hint> hints, Contents contents, term::Style initialStyle,
      bool cascade);

  // Fill, edges, corners, title, key hints, children, in that order; nothing when not visible.
  void Draw(const Canvas& canvas) override;
  // Places the title, fits the key hints to the width and places them, and gives every child its
  // rectangle (the margin rule of Offsets).
  void SetSize(std::int64_t x, std::int64_t y, std::int64_t h, std::int64_t w) override;
  // The frame, title and key hints take the style; the children too when the box cascades.
  void SetStyle(term::Style style) override;
  // Replaces the key hints, fitted to the box's width as it is now and again at every SetSize.
  void SetHints(std::vector<Hint> hints);
  [[nodiscard]] const std::vector<Hint>& Hints() const { return hints; }
  // The hint line as SetHints or SetSize last fitted it.
  [[nodiscard]] const std::string& HintLine() const { return menuItems->Text(); }
  // Replaces the title.
  void SetTitle(std::string title);
  [[nodiscard]] const std::string& Title() const { return title->Text(); }
  // A transparent box leaves the cells inside its frame as they were.
  void SetTransparent(bool transparent) { this->transparent = transparent; }

  [[nodiscard]] bool Transparent() const { return transparent; }
  [[nodiscard]] bool Cascade() const { return cascade; }
  [[nodiscard]] const Contents& Children() const { return contents; }

 private:
  std::shared_ptr<PaddedText> title;
  std::shared_ptr<PaddedText> menuItems;
  std::vector<Hint> hints;
  Contents contents;
  bool cascade;
  bool transparent = false;
};

// menuItems are joined with one space between neighbours into the key-hint line; when they do not
// fit, the later ones are left out first. SetHints gives them short forms and priorities.
std::shared_ptr<Box> NewBox(std::string title, std::vector<std::string> menuItems,
                            Contents contents, term::Style initialStyle, bool cascade);

}  // namespace tomekit::ui
