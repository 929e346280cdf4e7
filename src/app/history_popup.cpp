/*
 * Shows the history as a scrolling list inside a centred popup. AddHistoryPopup builds the widgets
 * hidden and without a size, and PlaceHistoryPopup sizes the box for the screen. HistoryList
 * passes drawing and selection on to a ui::List and keeps the last column for its scroll marks.
 */
#include "app/history_popup.h"

#include <algorithm>

namespace tomekit::app {

HistoryList::HistoryList() : list_(ui::NewList({}, 0)) {}

void HistoryList::SetSize(std::int64_t x, std::int64_t y, std::int64_t h, std::int64_t w) {
  this->x = x;
  this->y = y;
  this->h = h;
  this->w = w;
  // One column less than the widget, so that lines never run under the marks.
  list_->SetSize(x, y, h, std::max<std::int64_t>(w - 1, 0));
}

void HistoryList::SetStyle(term::Style style) {
  this->style = style;
  list_->SetStyle(style);
}

void HistoryList::Draw(const ui::Canvas& canvas) {
  if (!visible || h <= 0 || w <= 1) return;
  ui::DrawChild(canvas, *list_);
  // The list placed its window as it drew.
  if (list_->Offset() > 0) canvas.SetContent(x + w - 1, y, U'▲', style);
  // With 25 lines and a height of 10, offset 14 still draws the mark and offset 15 does not.
  if (list_->Offset() + h < list_->Count()) canvas.SetContent(x + w - 1, y + h - 1, U'▼', style);
}

void HistoryList::MoveBy(std::int64_t n) {
  // An empty list gives 0 rather than -1, which keeps the clamp's bounds in order.
  const std::int64_t last = std::max<std::int64_t>(list_->Count() - 1, 0);
  list_->SetSelected(std::clamp<std::int64_t>(list_->Selected() + n, 0, last));
}

void HistoryList::MovePages(std::int64_t pages) {
  // A height of 10 moves 9 rows, leaving one row in common; a height of 0 or 1 still moves one.
  MoveBy(pages * std::max<std::int64_t>(h - 1, 1));
}

std::vector<ui::Hint> HistoryHints() {
  return {{"(u)ndo it", "(u)", 0},
          {"˄˅ PgUp PgDn Home End scroll", "˄˅ scroll", 1},
          {"(esc)/(q) close", "(q)", 0}};
}

void AddHistoryPopup(ScreenTree& tree, const ui::Palette& palette) {
  tree.historyList = std::make_shared<HistoryList>();
  tree.historyList->SetStyle(palette.active);
  tree.historyList->Lines().SetReverseSelection(palette.reverseSelection);
  tree.historyPopup = ui::NewBox(
      "history", {},
      {ui::Content{ui::Offsets{.Top = 1, .Bottom = 2, .Left = 2, .Right = 3}, tree.historyList}},
      palette.active.Bold(), false);
  tree.historyPopup->SetHints(HistoryHints());
  tree.historyPopup->SetVisible(false);
}

// A 100 by 30 screen gives a box of 98 by 26 at column 1, row 2.
void PlaceHistoryPopup(const ScreenTree& tree, term::Size screen) {
  const std::int64_t w = std::clamp<std::int64_t>(screen.width - 2, 1, 120);
  const std::int64_t h = std::max<std::int64_t>(screen.height - 4, 3);
  const std::int64_t x = std::max<std::int64_t>((screen.width - w) / 2, 0);
  const std::int64_t y = std::max<std::int64_t>((screen.height - h) / 2, 0);
  // On a screen under 3 rows the minimum height would overshoot, so it is cut to the screen here.
  tree.historyPopup->SetSize(x, y, std::min(h, screen.height), w);
}

}  // namespace tomekit::app
