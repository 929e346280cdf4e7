#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "collection/match.h"
#include "collection/order.h"
#include "collection/parts.h"
#include "media/book.h"

namespace tomekit::collection {

// The books of the collection, patched in place as the store changes them, and the view: the
// books shown, in the order shown.
//
// Books sit in slots numbered in the order of their IDs, which is the order the store hands them
// out in: a new book gets a slot after every other, a deleted one leaves its slot empty. So a book
// is found by a binary search of the slots, the "added" order is the slot order, and a book's slot
// never moves while it is held (the view keeps slot numbers, not copies).
class Collection {
 public:
  using Slot = std::uint32_t;

  Collection() = default;
  // Takes the books as the store loaded them, in any order.
  explicit Collection(std::vector<media::Book> books);
  Collection(const Collection&) = delete;
  Collection& operator=(const Collection&) = delete;

  // Books held.
  [[nodiscard]] std::size_t Size() const noexcept { return live_; }
  // The book with this ID, or nullptr. Valid until the next change of the collection.
  [[nodiscard]] const media::Book* Find(std::int64_t id) const;

  // Adds a book that the store has just given its ID. A book of that ID already held is replaced.
  void Add(media::Book book);
  // Adds books the store has just stored, as one change.
  void AddAll(std::vector<media::Book> books);
  // Adds one batch of the books an import has just stored, as AddAll does, at the cost of the
  // batch when each is newer than every book held. In the added order the view takes them at
  // once; in another they join the order and the view at the call with last set, so that an
  // import of many batches sorts once (any other change, the filter's or the order's included,
  // puts them in place first).
  void AddBatch(std::vector<media::Book> books, bool last);
  // Replaces the book with the same ID; false when there is none.
  bool Update(const media::Book& book);
  // Removes the book with this ID; false when there is none.
  bool Remove(std::int64_t id);

  // Every book held, in ID order, whatever the view shows.
  [[nodiscard]] std::vector<const media::Book*> All() const;

  // The view: the books the filter matches, in the order chosen. Both hold across every change
  // above, which puts a new or changed book where it belongs.
  //
  // The filter as typed; blanks only, or nothing, shows every book. A text that only narrows the
  // last one (the reader typed on) looks at the books shown; a filter whose view was kept (see
  // Prepare) takes it; any other looks at every book.
  void SetFilter(std::string_view text);
  [[nodiscard]] const std::string& Filter() const noexcept { return filter_; }
  // Sorts every book by the order's key once; later changes are put in place by a binary search.
  void SetOrder(Order o);
  [[nodiscard]] Order CurrentOrder() const noexcept { return order_; }
  // Work for the next key, done while the reader has not typed it yet, a slice at a time; true
  // while there is more. It looks up where the filter's last word stands in each book shown, so
  // that a letter typed on at its end is decided without reading any book, and costs what a
  // filter of single letters does; then, unless kept already, it makes the view of the filter
  // with its last character deleted. A filter changed before the work is done reads only the
  // books not looked at yet.
  bool Prepare();
  // How a pass of the filter or an order over every book is split between threads; the
  // machine's cores unless set.
  void SetSplit(Split s) noexcept { split_ = s; }

  [[nodiscard]] std::size_t ShownCount() const noexcept { return view_.size(); }
  [[nodiscard]] const media::Book& ShownAt(std::size_t i) const { return at(view_[i]); }
  // Where the book with this ID stands in the view, if it is shown.
  [[nodiscard]] std::optional<std::size_t> PositionOf(std::int64_t id) const;

  // Changes with every change to the books or the view, so that whoever draws them knows when to
  // look again.
  [[nodiscard]] std::uint64_t Version() const noexcept { return version_; }

 private:
  static constexpr std::size_t kChunkBits = 12;
  static constexpr std::size_t kChunk = std::size_t{1} << kChunkBits;

  [[nodiscard]] const media::Book& at(Slot s) const;
  [[nodiscard]] media::Book& at(Slot s);
  [[nodiscard]] std::optional<Slot> slotOf(std::int64_t id) const;
  // Whether the filter matches the book in s.
  [[nodiscard]] bool shown(Slot s) const;
  // Where s stands in the view (or would stand).
  [[nodiscard]] std::size_t viewPlace(Slot s) const;
  // Where s stands (or would stand) in v, which is in the view's order.
  [[nodiscard]] std::size_t placeIn(const std::vector<Slot>& v, Slot s) const;
  void insertInto(std::vector<Slot>& v, Slot s) const;
  void eraseFrom(std::vector<Slot>& v, Slot s) const;
  [[nodiscard]] std::string keyOf(Slot s) const;
  // Puts the books that AddBatch left out of the order into it and the view.
  void settle();
  // Every book held, in order_ (not Added), into ordered_. titlePlaces, when order_ is Author,
  // holds each slot's place in the title order of the same books.
  void sortAll(std::span<const std::uint32_t> titlePlaces = {});
  Slot append(media::Book book);
  // Makes books, in ID order with no ID twice, the slots from 0, and drops all that named the
  // slots before.
  void takeBase(std::vector<media::Book> books);
  // Every slot held or emptied, in order_: the slot order for Added (kNoSlot for an empty one),
  // ordered_ otherwise.
  [[nodiscard]] std::size_t orderedCount() const;
  [[nodiscard]] Slot orderedAt(std::size_t i) const;
  // Puts every held book into fresh slots in ID order and rebuilds the view; for books that come
  // out of ID order, and to drop empty slots once they are many.
  void rebuild(std::vector<media::Book> extra);
  void rebuildView();
  // Puts into out the slots among slotAt(0..n-1) whose books m matches, in that order; slotAt
  // gives kNoSlot for an empty one. inPlace: out is what slotAt reads.
  // typedOn, when not empty, is a letter or more typed at the end of the last word that follow_
  // was prepared for: a book prepared and lacking its first byte there is not shown, nor read.
  template <class SlotAt>
  void keepShown(const Matcher& m, std::size_t n, SlotAt slotAt, std::vector<Slot>& out,
                 bool inPlace, std::string_view typedOn = {}) const;
  // The followers looked up for s, or 0.
  [[nodiscard]] std::uint32_t followOf(Slot s) const { return s < follow_.size() ? follow_[s] : 0; }
  // Drops what was prepared for s, whose book changed.
  void forget(Slot s);
  // Drops the views kept for earlier filters, which a change of the books or the order makes
  // wrong.
  void forgetKept();
  static constexpr Slot kNoSlot = ~Slot{0};

  // Slots [0, base_.size()) are base_, the books the collection was made with; later slots live
  // in fixed-size chunks, so that adding never moves a book.
  std::vector<media::Book> base_;
  std::vector<std::unique_ptr<media::Book[]>> chunks_;
  std::vector<std::int64_t> ids_;     // per slot, ascending; an empty slot keeps its ID
  std::vector<bool> empty_;           // per slot
  std::vector<std::uint64_t> marks_;  // per slot: Marks of the book
  std::vector<Slot> view_;
  std::string filter_;
  Matcher matcher_;
  Order order_ = Order::Added;
  // Every held book's slot in order_, when that is not Added (whose order is the slots').
  std::vector<Slot> ordered_;
  // Per slot: the Followers of followWord_ in its book, or 0 where not looked up yet.
  std::vector<std::uint32_t> follow_;
  std::string followWord_;      // empty: follow_ holds nothing
  std::size_t followNext_ = 0;  // places of the view before it have been prepared
  // The views of the filters the reader typed on from (and of a shorter one, see Shorter), oldest
  // first, so that deleting what was typed since looks at no book. Bounded: they hold at most
  // half as many slots as there are (or a few thousand); the oldest go first.
  struct Kept {
    std::vector<std::string> words;
    std::vector<Slot> view;
  };
  std::vector<Kept> kept_;
  std::size_t keptSlots_ = 0;
  // The view of the filter with its last character deleted, made while no key waits when it is
  // not kept already (after a paste, say), a slice of the books at a time; it joins kept_ when
  // done. It counts towards the same bound.
  struct Shorter {
    Matcher matcher;
    std::vector<Slot> view;
    std::size_t next = 0;  // places of the order (or slots) looked at
  };
  std::optional<Shorter> shorter_;
  bool shorterWeighed_ = false;  // whether the filter's shorter one was looked at
  // Sheds the oldest views kept until keptSlots_ + more fits the bound.
  void makeRoom(std::size_t more);
  [[nodiscard]] std::size_t keptBound() const;
  bool prepareFollowers();
  bool prepareShorter();
  std::size_t live_ = 0;
  std::uint64_t version_ = 0;
  // Books added by AddBatch are held but not yet in ordered_ and view_ (never in the added order).
  bool unsorted_ = false;
  Split split_ = Split::ForMachine();
};

}  // namespace tomekit::collection
