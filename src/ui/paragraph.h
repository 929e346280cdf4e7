#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/ui.h"
#include "ui/wrap.h"

namespace tomekit::ui {

// A text wrapped over the rows of its rectangle (see WrapText). When it needs more rows than it
// has, the last row ends with "…". Nothing is drawn outside the rectangle.
class Paragraph : public Widget {
 public:
  explicit Paragraph(std::string text);
  void Draw(const Canvas& canvas) override;
  // Wraps the text at the width (and SetText wraps it again).
  void SetSize(std::int64_t x, std::int64_t y, std::int64_t h, std::int64_t w) override;
  void SetText(std::string t);
  [[nodiscard]] const std::string& Text() const { return text; }
  // The rows the text takes when wrapped at `width` cells.
  [[nodiscard]] std::int64_t RowsAt(std::int64_t width) const;

 private:
  void layout();

  std::string text;
  std::vector<GlyphLine> lines;  // the text wrapped at w; invariant: empty while w <= 0
};

std::shared_ptr<Paragraph> NewParagraph(std::string text);

}  // namespace tomekit::ui
