#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ui/ui.h"

namespace tomekit::ui {

// A text wrapped over the rows of its rectangle (see WrapText). When it needs more rows than it
// has, the last row ends with "…". Nothing is drawn outside the rectangle.
class Paragraph : public Widget {
 public:
  explicit Paragraph(std::string text);
  void Draw(term::Screen& screen) override;
  void SetSize(std::int64_t x, std::int64_t y, std::int64_t h, std::int64_t w) override;
  void SetText(std::string t) { text = std::move(t); }
  [[nodiscard]] const std::string& Text() const { return text; }
  // The rows the text takes when wrapped at `width` cells.
  [[nodiscard]] std::int64_t RowsAt(std::int64_t width) const;

 private:
  std::string text;
};

std::shared_ptr<Paragraph> NewParagraph(std::string text);

}  // namespace tomekit::ui
