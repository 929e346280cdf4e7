#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "media/book.h"
#include "media/fields.h"

namespace tomekit::changelog {

// The change log: every change the program makes to the collection is written as rows of the
// store's change_log table, in the transaction that makes it. A change is one thing a user did
// (a field saved, a book added or deleted, an import, an undo); it is one row or several, the
// first of which names it (its group is its own ID) and the others point at it.

// What a user did, as the history names it.
enum class ChangeKind : std::uint8_t {
  Add,     // a book added by hand
  Edit,    // fields of one book saved (a row, a lending, a return, a status step)
  Delete,  // a book deleted
  Import,  // a file imported: its new books and, with "(u)pdate them", the books it updated
  Update,  // held books updated from a file without new books
  Undo,    // a change taken back (reverts names it)
  Redo,    // an undone change made again (reverts names it)
};

// What one row did to one book (or, for an import's rows, to a run of books).
enum class Op : std::uint8_t {
  Add,     // the book came to be: after holds it whole (EncodeBook), or, for an import's rows
           // and a run's (LogRows), nothing and books lists the IDs stored
  Edit,    // one field: before and after are its EditValue
  Delete,  // the book went: before holds it whole, or, for a run's rows, books lists the IDs
           // and before holds their encodings in that order (SplitBooks)
};

[[nodiscard]] std::string_view KindWord(ChangeKind k);  // "add", "edit", … as the table keeps it
[[nodiscard]] std::optional<ChangeKind> ParseKind(std::string_view word);
[[nodiscard]] std::string_view OpWord(Op op);  // "add", "edit", "delete"
[[nodiscard]] std::optional<Op> ParseOp(std::string_view word);

// A run of IDs from first to last in steps of step (the server's auto_increment_increment).
struct IdRun {
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::int64_t step = 1;
  bool operator==(const IdRun&) const = default;
};
// IDs in ascending order as runs: "5-900,902,1001-1999/2".
[[nodiscard]] std::string FormatIds(std::span<const std::int64_t> ids);
[[nodiscard]] Result<std::vector<std::int64_t>> ParseIds(std::string_view text);

// One row of the log as the store reads it.
struct LogRow {
  std::int64_t id = 0;
  std::int64_t group = 0;  // the ID of the change's first row (id itself for that row)
  std::string at{};        // "2026-12-20 14:03:05", the server's time
  std::string who{};       // the connection's user and the host it came from: "anna@localhost"
  std::string session{};   // the instance that wrote it (Store::Session)
  ChangeKind kind = ChangeKind::Edit;  // the change's kind, the same on each of its rows
  std::string label{};                 // an import's file name; empty for the others
  std::int64_t reverts = 0;  // for Undo and Redo: the group of the change taken back or made again
  Op op = Op::Edit;
  std::int64_t book = 0;  // the book's ID; for an import's Add row the first of books
  std::string books{};    // an import's Add row: the IDs stored (FormatIds); empty otherwise
  std::string field{};    // an Edit row: the field's csv name
  std::optional<std::string> before{};
  std::optional<std::string> after{};
  [[nodiscard]] bool Head() const { return id == group; }
};

// What a change is to do, for Store::ApplyChange (an undo, a redo): each item in order, each
// only where the book still holds the item's before.
struct LogItem {
  Op op = Op::Edit;
  std::int64_t book = 0;
  std::string field{};                  // Edit: the field's csv name
  std::optional<std::string> before{};  // Edit: the value it must hold; Delete: the book whole
  std::optional<std::string> after{};   // Edit: the value it gets; Add: the book whole
};

// A change's run of at least kRunFrom adds or deletes, one after the other, goes to the log as
// rows of up to kRunBooks books (and about kRunBytes of encodings) each: the undo of a large
// import writes a hundred rows, not a row a book. The others go as a row an item.
inline constexpr std::size_t kRunFrom = 8;
inline constexpr std::size_t kRunBooks = 1000;
inline constexpr std::size_t kRunBytes = std::size_t{1} << 20;
// The rows that log items (no ID, group or kind yet). The items of a run name distinct books.
[[nodiscard]] std::vector<LogRow> LogRows(std::span<const LogItem> items);
// The encodings a run's Delete row holds, in the order of its books.
[[nodiscard]] std::vector<std::string_view> SplitBooks(std::string_view before);

// The book as one text that DecodeBook reads back as it was, ID aside: a line a field,
// "csvname<TAB>EditValue" with backslash, tab, line feed and carriage return escaped.
[[nodiscard]] std::string EncodeBook(const media::Book& b);
// Fields it does not name keep a new book's values; a name it does not know is skipped (a later
// version's field).
[[nodiscard]] Result<media::Book> DecodeBook(std::string_view text);

// Where a look at the log starts: rows above the highest ID seen, and the IDs below it not seen
// yet. A row's ID is given when its transaction inserts it, but the row is seen when that
// transaction commits, so a row with a lower ID can appear after a higher one was read: the gap
// is asked again until it fills or is older than the time a transaction may take.
class LogCursor {
 public:
  // Starts above last (the highest ID when the collection was read). The server gives IDs in
  // steps of step (its auto_increment_increment): only the IDs of that series are awaited.
  explicit LogCursor(std::int64_t last = 0, std::int64_t step = 1)
      : last_(last), step_(step < 1 ? 1 : step) {}
  [[nodiscard]] std::int64_t Last() const { return last_; }
  // The IDs below Last() still awaited.
  [[nodiscard]] std::vector<std::int64_t> Holes() const;
  // The rows of a look, with the time it was made (seconds, any steady clock): the holes they
  // fill go, the gaps they leave become holes, holes older than kHoleSeconds go.
  void Saw(std::span<const std::int64_t> ids, double now);
  static constexpr double kHoleSeconds = 60;
  // At most this many holes are kept (the newest): a look stays one short query.
  static constexpr std::size_t kMaxHoles = 256;
  // Invariants: the holes ascend, each below last_ and in the series; at most kMaxHoles; none
  // older than kHoleSeconds after Saw.
  void CheckInvariants() const;

 private:
  std::int64_t last_;
  std::int64_t step_;
  struct Hole {
    std::int64_t id;
    double since;
  };
  std::vector<Hole> holes_;  // ascending IDs
};

}  // namespace tomekit::changelog
