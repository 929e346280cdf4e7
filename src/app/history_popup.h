#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/screen_tree.h"
#include "ui/box.h"
#include "ui/list.h"
#include "ui/ui.h"

namespace tomekit::app {

// The history's lines, newest first, one a row with the selected one marked (ui::List), and in
// the last column the marks that more lies above ("▲") or below ("▼"), as the statistics have.
class HistoryList : public ui::Widget {
 public:
  HistoryList();
  void Draw(const ui::Canvas& canvas) override;
  void SetSize(std::int64_t x, std::int64_t y, std::int64_t h, std::int64_t w) override;
  void SetStyle(term::Style style) override;
  [[nodiscard]] ui::List& Lines() { return *list_; }
  [[nodiscard]] const ui::List& Lines() const { return *list_; }
  // The cells a line may take: the width less the mark's column and the selection's mark.
  [[nodiscard]] std::int64_t LineWidth() const { return w - 3; }
  // The selection moved by n rows (a page: the height less one), kept inside the lines.
  void MoveBy(std::int64_t n);
  void MovePages(std::int64_t pages);

 private:
  std::shared_ptr<ui::List> list_;
};

// The history popup's hints: u, the scroll keys and the two that close it.
[[nodiscard]] std::vector<ui::Hint> HistoryHints();
// Puts the history's widgets in the tree, hidden.
void AddHistoryPopup(ScreenTree& tree, const ui::Palette& palette);
// Centred, as wide as 120 cells or the screen less a column on each side, as high as the screen
// less two rows above and below.
void PlaceHistoryPopup(const ScreenTree& tree, term::Size screen);

}  // namespace tomekit::app
