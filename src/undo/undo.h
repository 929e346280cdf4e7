#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "changelog/log.h"
#include "database/store.h"
#include "error/error.h"

namespace tomekit::undo {

// A change on a user's stack: its first row, and the group whose rows last made (or, on the
// redo side, took back) its effect: the change itself, its latest redo or its latest undo. A
// later change is one above that group.
struct Entry {
  changelog::LogRow change;
  std::int64_t last = 0;
};

// What u takes back next and what Ctrl-R makes again, worked out from the first rows of one
// user's changes, oldest to newest: a plain change goes on done and clears undone; an undo of the
// top of done moves it to undone; a redo of the top of undone moves it back. Undos and redos of
// other changes (from the history) leave the stack as it is.
class Stack {
 public:
  // Reads the first rows the log has gained since the last call, in pages of kPage (all of them
  // at the first call), and applies them.
  [[nodiscard]] Status Refresh(database::Store& store);
  // One first row, newer than every one applied before.
  void Apply(const changelog::LogRow& head);
  // From now on only the changes of this instance (session) and those made before it started
  // (IDs up to since) are applied: another instance of the same account and host, running
  // meanwhile, keeps its own stack, so u never takes back what someone at the other terminal did
  // a moment ago.
  void Own(std::string session, std::int64_t since) { owner_ = Owner{std::move(session), since}; }
  [[nodiscard]] const Entry* ToUndo() const { return done_.empty() ? nullptr : &done_.back(); }
  [[nodiscard]] const Entry* ToRedo() const { return undone_.empty() ? nullptr : &undone_.back(); }
  [[nodiscard]] std::size_t Done() const { return done_.size(); }
  [[nodiscard]] std::size_t Undone() const { return undone_.size(); }
  static constexpr std::size_t kPage = 1000;
  // Invariants: every entry's last is at or above its change; seen_ is at or above every entry's
  // last; done's changes ascend.
  void CheckInvariants() const;

 private:
  struct Owner {
    std::string session;
    std::int64_t since = 0;
  };
  std::optional<Owner> owner_;
  std::optional<std::string> who_;
  std::int64_t seen_ = 0;  // the newest first row applied
  std::vector<Entry> done_;
  std::vector<Entry> undone_;
};

// What an undo or a redo came to: whether it was made, the words for the list's bottom edge
// ("undone: Year of Dune 1966 → 1965", "not undone: anna@host changed Year of Dune at 12-20
// 14:05"), and the books it changed, for the collection to read again.
struct Outcome {
  bool made = false;
  std::string message;
  std::vector<std::int64_t> books{};
};

// Takes back the change x whose effect the group last made: the inverse of x's rows, newest
// first, unless a later change stands in the way.
[[nodiscard]] Result<Outcome> UndoChange(database::Store& store, const changelog::LogRow& x,
                                         std::int64_t last);
// Makes x again: the inverse of the rows of the undo undoGroup that took it back.
[[nodiscard]] Result<Outcome> RedoChange(database::Store& store, const changelog::LogRow& x,
                                         std::int64_t undoGroup);
// The stack's top, taken back or made again; "nothing to undo" and "nothing to redo" when empty.
[[nodiscard]] Result<Outcome> Undo(database::Store& store, Stack& stack);
[[nodiscard]] Result<Outcome> Redo(database::Store& store, Stack& stack);

// Whether u asks before undoing x: an import or an update from a file, many books at once.
[[nodiscard]] bool AsksFirst(const changelog::LogRow& x);
// The question before undoing it: "Undo the import of 1,204 books from
// goodreads_library_export.csv?"
[[nodiscard]] Result<std::string> UndoQuestion(database::Store& store, const changelog::LogRow& x);

// A change as a line of the history, at most width cells: "12-20 14:03 anna@host: Dune: Year
// 1965 → 1966", "…: added Dune", "…: imported 1,204 books from x.csv", "…: undid …"; values cut
// with "…" to fit; a change of several rows names its first and how many more.
[[nodiscard]] Result<std::string> HistoryLine(database::Store& store, const changelog::LogRow& x,
                                              std::int64_t width);

// "2026-12-20 14:03:05" as "12-20 14:03".
[[nodiscard]] std::string ShortTime(std::string_view at);

}  // namespace tomekit::undo
