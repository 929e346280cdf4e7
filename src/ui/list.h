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

// What a list shows: a number of items, each a key and a text, asked for only for the rows in
// view. The owner of the items implements it, so a list of a million books copies no title.
class ListSource {
 public:
  virtual ~ListSource() = default;
  [[nodiscard]] virtual std::size_t Count() const = 0;
  [[nodiscard]] virtual std::int64_t KeyAt(std::size_t i) const = 0;
  [[nodiscard]] virtual std::string_view TextAt(std::size_t i) const = 0;
  // Columns after the text for a list wide enough (List::kColumnsFrom): the first author and the
  // year. A source without them shows the text alone at any width.
  [[nodiscard]] virtual bool HasColumns() const { return false; }
  [[nodiscard]] virtual std::string_view AuthorAt(std::size_t /*i*/) const { return {}; }
  [[nodiscard]] virtual std::string_view YearAt(std::size_t /*i*/) const { return {}; }
  // The author's column comes before the text (a list in the authors' order).
  [[nodiscard]] virtual bool AuthorFirst() const { return false; }
  // A few cells drawn before the text, a blank after them (a book lent out: "↗"); none when empty.
  [[nodiscard]] virtual std::string_view MarkAt(std::size_t /*i*/) const { return {}; }
};

// Items held in a vector.
class VectorListSource : public ListSource {
 public:
  explicit VectorListSource(std::vector<ListKeyValue> items) : items_(std::move(items)) {}
  [[nodiscard]] std::size_t Count() const override { return items_.size(); }
  [[nodiscard]] std::int64_t KeyAt(std::size_t i) const override { return items_[i].Key; }
  [[nodiscard]] std::string_view TextAt(std::size_t i) const override { return items_[i].Value; }
  [[nodiscard]] const std::vector<ListKeyValue>& Items() const { return items_; }

 private:
  std::vector<ListKeyValue> items_;
};

// One text per row with a "<" one cell after the selected item's text. The list shows a window
// of h rows onto its items; the window follows the selection (and the items, which change under
// it) as it is drawn, so that the selected item is in view. A text too wide for the list is cut
// with "…" so that its mark stays inside the w columns. Drawing touches only the visible rows,
// however many items there are.
//
// From kColumnsFrom columns on, a source with columns shows the first author and the year in
// columns of their own after the text (the author before it when the source says so); each is cut
// with "…" at its column's width, and the mark still follows the text inside the text's column.
class List : public Widget {
 public:
  static constexpr std::int64_t kColumnsFrom = 60;
  // Where a row's pieces go at a width: offsets from x and widths in cells; all 0 when the row is
  // the text alone.
  struct Columns {
    std::int64_t text = 0, textWidth = 0;
    std::int64_t author = 0, authorWidth = 0;
    std::int64_t year = 0, yearWidth = 0;
    [[nodiscard]] bool Shown() const { return authorWidth > 0; }
  };
  [[nodiscard]] static Columns ColumnsAt(std::int64_t w, bool authorFirst);

  List(std::vector<ListKeyValue> listItems, std::int64_t initialSelected);
  List(std::shared_ptr<const ListSource> source, std::int64_t initialSelected);

  void Draw(const Canvas& canvas) override;
  void SetSize(std::int64_t x, std::int64_t y, std::int64_t h, std::int64_t w) override;

  [[nodiscard]] std::int64_t Selected() const { return selected; }
  // Not checked against the items: callers keep it inside them.
  void SetSelected(std::int64_t i) { selected = i; }
  // The items, when they were given as a vector; empty otherwise.
  [[nodiscard]] const std::vector<ListKeyValue>& ListMembers() const;
  // Replaces the items; the selection keeps its index.
  void SetMembers(std::vector<ListKeyValue> items);
  void SetSource(std::shared_ptr<const ListSource> source) { this->source = std::move(source); }
  [[nodiscard]] std::int64_t Count() const { return static_cast<std::int64_t>(source->Count()); }
  // The selected item's Key; 0 for an empty list or a selection outside the items.
  [[nodiscard]] std::int64_t SelectedID() const;

  // The selected item's text in reverse video as well as marked (a terminal without colours).
  void SetReverseSelection(bool on) { reverseSelection = on; }
  // Index of the item on the list's first row, as the last Draw left it.
  [[nodiscard]] std::int64_t Offset() const { return offset; }

 private:
  void scrollToSelection();

  std::int64_t selected;
  std::shared_ptr<const ListSource> source;
  std::int64_t offset = 0;
  bool reverseSelection = false;
};

std::shared_ptr<List> NewList(std::vector<ListKeyValue> listItems, std::int64_t initialSelected);

}  // namespace tomekit::ui
