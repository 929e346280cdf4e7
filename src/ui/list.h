#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/ui.h"

namespace tomekit::ui {

struct ListKeyValue {
  std::int64_t Key = 0;
  std::string Value;
};

// One text per row with a "<" one cell after the selected item's text. The list shows a window
// of h rows onto its items and moves that window on Draw so that the selected item is in view;
// a text too wide for the list is cut with "…" so that its mark stays inside the w columns.
// Drawing touches only the visible rows, however many items there are.
class List : public Widget {
 public:
  List(std::vector<ListKeyValue> listItems, std::int64_t initialSelected);

  void Draw(term::Screen& screen) override;
  void SetSize(std::int64_t x, std::int64_t y, std::int64_t h, std::int64_t w) override;

  [[nodiscard]] std::int64_t Selected() const { return selected; }
  // Not checked against the items: callers keep it inside them.
  void SetSelected(std::int64_t i) { selected = i; }
  [[nodiscard]] const std::vector<ListKeyValue>& ListMembers() const { return listItems; }
  // Replaces the items; the selection keeps its index.
  void SetMembers(std::vector<ListKeyValue> items) { listItems = std::move(items); }
  // The selected item's Key; 0 for an empty list or a selection outside the items.
  [[nodiscard]] std::int64_t SelectedID() const;

  // The selected item's text in reverse video as well as marked (a terminal without colours).
  void SetReverseSelection(bool on) { reverseSelection = on; }
  // Index of the item on the list's first row, as the last Draw left it.
  [[nodiscard]] std::int64_t Offset() const { return offset; }

 private:
  void scrollToSelection();

  std::int64_t selected;
  std::vector<ListKeyValue> listItems;
  std::int64_t offset = 0;
  bool reverseSelection = false;
};

std::shared_ptr<List> NewList(std::vector<ListKeyValue> listItems, std::int64_t initialSelected);

}  // namespace tomekit::ui
