#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "collection/match.h"
#include "collection/order.h"
#include "media/book.h"
#include "media/fields.h"

namespace tomekit::collection {

// A book as the collection holds it, read in place: valid until the next change of the collection.
class BookView {
 public:
  BookView(std::int64_t id, std::string_view record) : id_(id), record_(record) {}

  [[nodiscard]] std::int64_t ID() const noexcept { return id_; }
  // A field of kind Text.
  [[nodiscard]] std::string_view Text(const media::Field& f) const;
  [[nodiscard]] std::string_view Text(std::string media::Book::*text) const;
  [[nodiscard]] std::string_view Title() const;
  [[nodiscard]] std::size_t AuthorCount() const;
  [[nodiscard]] std::string_view Author(std::size_t i) const;
  [[nodiscard]] std::string_view SearchText() const;
  // A field as the record keeps it: a text as it is, a kind other than Authors and Flag as its
  // edit text (media::EditValue), so that a reader of many books parses only what it needs.
  [[nodiscard]] std::string_view Stored(const media::Field& f) const;
  // A field of kind Flag.
  [[nodiscard]] bool Flag(const media::Field& f) const;
  // Every field as Stored gives it, in the table's order, in one pass over the record: for a
  // reader of several fields of many books. A flag is its one byte ("\x01" true), the authors
  // their encoded list (read them with Author).
  [[nodiscard]] std::array<std::string_view, media::kFieldCount> StoredAll() const;
  [[nodiscard]] media::Book Book() const;

 private:
  std::int64_t id_;
  std::string_view record_;
};

// The books of the collection, patched in place as the store changes them, and the view: the
// books shown, in the order shown.
//
// Books sit in slots numbered in the order of their IDs, which is the order the store hands them
// out in: a new book gets a slot after every other, a deleted one leaves its slot empty (until
// empty slots are many, when the slots are laid out afresh). A book is found by a binary search
// of the slots, and the stored order is the slot order.
//
// Each book is one record of bytes: its search text (see SearchText) and the other texts a filter
// reads (see AppendOtherText), then its fields in the field table's order, each after its length.
// Beside it the book's numbers (BookNumbers), which a filter compares and some orders sort by. A
// filter reads the search texts; a sort makes every book's key from them (or the numbers) once;
// the view and each order are slot numbers.
//
// Invariants (CheckInvariants checks them, and every change asserts them in a debug build):
//  - ids_ ascend by slot; a slot is empty exactly when its record is; live_ counts the others;
//    masks_ holds each record's LetterMask (of its search text), numbers_ its book's
//    numbers (none for an empty slot).
//  - ordered_ holds every live slot once, sorted by key then slot (empty in the stored order);
//    the slots an AddBatch left out (from pendingFrom_ on) are the exception until settled.
//  - view_ holds exactly the live slots the filter matches, in the order (slot order for Stored);
//    its first keyed_ slots are those whose key does not start with kMissingKey.
// Reversed, the view shows its first keyed_ slots backwards, then the rest as they are: a book
// that lacks the order's field stays last whichever way the list reads.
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
  // The book with this ID.
  [[nodiscard]] std::optional<media::Book> Find(std::int64_t id) const;
  [[nodiscard]] bool Holds(std::int64_t id) const { return slotOf(id).has_value(); }

  // Adds a book that the store has just given its ID. A book of that ID already held is replaced.
  void Add(media::Book book);
  // Adds books the store has just stored, as one change.
  void AddAll(std::vector<media::Book> books);
  // Adds one batch of the books an import has just stored, as AddAll does. In the stored order
  // the view takes them at once; in another they join the order and the view at the call with
  // last set, so that an import of many batches sorts once (any other change, the filter's or
  // the order's included, puts them in place first).
  void AddBatch(std::vector<media::Book> books, bool last);
  // Replaces the book with the same ID; false when there is none.
  bool Update(const media::Book& book);
  // Removes the book with this ID; false when there is none.
  bool Remove(std::int64_t id);

  // Every book held, in ID order, whatever the view shows.
  [[nodiscard]] std::vector<BookView> All() const;

  // The view: the books the filter matches, in the order chosen. Both hold across every change
  // above, which puts a new or changed book where it belongs.
  //
  // The filter as typed (see Matcher); blanks only, or nothing, shows every book. A filter that
  // only narrows the last one (the reader typed on) looks at the books shown; any other at every
  // book.
  // today is the day overdue: counts from (the app's, so that tests fix it).
  void SetFilter(std::string_view text, media::Date today = {});
  [[nodiscard]] const std::string& Filter() const noexcept { return filter_; }
  [[nodiscard]] media::Date FilterDay() const noexcept { return filterDay_; }
  // Why the filter shows no book (a name that is no field's, a value that does not read); empty
  // when it reads.
  [[nodiscard]] const std::string& FilterError() const noexcept { return matcher_.Error(); }
  // Sorts every book by the order's key once; later changes are put in place by a binary search.
  void SetOrder(Order o);
  [[nodiscard]] Order CurrentOrder() const noexcept { return order_; }
  // The order read backwards (books without its field still last), or not: no sort.
  void SetReversed(bool reversed);
  [[nodiscard]] bool Reversed() const noexcept { return reversed_; }

  [[nodiscard]] std::size_t ShownCount() const noexcept { return view_.size(); }
  [[nodiscard]] media::Book ShownAt(std::size_t i) const {
    return viewOf(view_[shownIndex(i)]).Book();
  }
  // The book shown at i, read in place.
  [[nodiscard]] BookView Shown(std::size_t i) const { return viewOf(view_[shownIndex(i)]); }
  [[nodiscard]] std::int64_t ShownID(std::size_t i) const { return ids_[view_[shownIndex(i)]]; }
  // Valid until the next change of the collection.
  [[nodiscard]] std::string_view ShownTitle(std::size_t i) const {
    return viewOf(view_[shownIndex(i)]).Title();
  }
  // The numbers of the book shown at i (whether it is out, its due day).
  [[nodiscard]] const BookNumbers& ShownNumbers(std::size_t i) const {
    return numbers_[view_[shownIndex(i)]];
  }
  // Where the book with this ID stands in the view, if it is shown.
  [[nodiscard]] std::optional<std::size_t> PositionOf(std::int64_t id) const;

  // Changes with every change to the books or the view, so that whoever draws them knows when to
  // look again.
  [[nodiscard]] std::uint64_t Version() const noexcept { return version_; }

  // Whether the invariants above hold (the tests call it; so does a debug build after each
  // change). Reads every book: for tests.
  [[nodiscard]] bool CheckInvariants() const;

 private:
  static constexpr Slot kNoSlot = ~Slot{0};

  [[nodiscard]] BookView viewOf(Slot s) const { return {ids_[s], records_[s]}; }
  // Where the book shown at i stands in view_, and the other way round.
  [[nodiscard]] std::size_t shownIndex(std::size_t i) const noexcept {
    return reversed_ && i < keyed_ ? keyed_ - 1 - i : i;
  }
  [[nodiscard]] std::string_view searchOf(Slot s) const;
  [[nodiscard]] std::uint64_t maskOf(Slot s) const;
  // What m reads of the book in s: the numbers, and the texts only when m reads them.
  [[nodiscard]] Haystack haystackOf(const Matcher& m, Slot s) const;
  [[nodiscard]] std::optional<Slot> slotOf(std::int64_t id) const;
  [[nodiscard]] bool shown(Slot s) const { return matches(matcher_, s); }
  [[nodiscard]] bool matches(const Matcher& m, Slot s) const {
    return (masks_[s] & m.Needed()) == m.Needed() &&
           (m.MaskDecides() || m.Matches(haystackOf(m, s)));
  }
  // Keeps the slots of v that m matches, in their order; those that known (when given) marks are
  // kept without a look.
  void keepMatching(const Matcher& m, std::vector<Slot>& v,
                    const std::vector<bool>* known = nullptr) const;
  [[nodiscard]] std::string keyOf(Slot s) const;
  // The key of s in order_ (nothing for Stored), made from its search text or its numbers.
  void appendKey(Slot s, std::string& out) const;
  // Where s stands (or would stand) in v, which is in the view's order; key is s's key.
  [[nodiscard]] std::size_t placeIn(const std::vector<Slot>& v, Slot s,
                                    const std::string& key) const;
  // Puts s into, or takes it out of, the order and the view, as its book now is.
  void place(Slot s);
  void unplace(Slot s);
  Slot append(const media::Book& book);
  // Sorts books by ID; true when each is newer than every book held and none comes twice, so that
  // they go in after the books held as they are.
  [[nodiscard]] bool sortNewer(std::vector<media::Book>& books) const;
  // Puts the books that AddBatch left out into the order and the view.
  void settle();
  // Every live slot in order_ into ordered_.
  void sortAll();
  // The view made again from the order, by the filter; inView, when given, tells the slots shown
  // (so that no book is read); else known, when given, marks slots that match the filter for sure.
  void rebuildView(const std::vector<bool>* inView = nullptr,
                   const std::vector<bool>* known = nullptr);
  // Every held book (and extra) into fresh slots in ID order, the order and the view made again;
  // for books that come out of ID order, and to drop empty slots once they are many.
  void rebuild(std::vector<media::Book> extra);
  void compactIfSparse();
  // keyed_ counted again, by a binary search of the view.
  void countKeyed();
  // After every change: keyed_ made right, the invariants checked.
  void checked();

  std::vector<std::int64_t> ids_;     // per slot, ascending; an empty slot keeps its ID
  std::vector<std::string> records_;  // per slot; empty for an empty slot
  std::vector<std::uint64_t> masks_;  // per slot: the LetterMask of its search text
  std::vector<BookNumbers> numbers_;  // per slot
  std::size_t live_ = 0;
  std::vector<Slot> view_;
  std::string filter_;
  Matcher matcher_;
  Order order_ = Order::Stored;
  media::Date filterDay_;
  bool reversed_ = false;
  std::size_t keyed_ = 0;       // the view's books that hold the order's field
  std::vector<Slot> ordered_;   // every live slot in order_, when that is not Stored
  Slot pendingFrom_ = kNoSlot;  // the first slot an AddBatch left out of ordered_ and view_
  std::uint64_t version_ = 0;
};

}  // namespace tomekit::collection
