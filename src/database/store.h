#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "changelog/log.h"
#include "error/error.h"
#include "media/book.h"
#include "media/fields.h"

namespace tomekit::database {

// What a bulk insert did: an ID for every book given (0 for a book not stored), the books the
// server refused with its reason, and whether it stopped early because it was asked to.
struct BatchResult {
  std::vector<std::int64_t> ids;
  std::vector<std::pair<std::size_t, Error>> refused;  // index into the books, the server's error
  std::size_t stored = 0;
  bool cancelled = false;
  // False when the IDs cannot be trusted to be the server's (the collection must be read again).
  bool idsKnown = true;
};

// Whether after holds another value than before in the field f.
[[nodiscard]] inline bool FieldChanged(const media::Book& before, const media::Book& after,
                                       const media::Field& f) {
  return !media::SameValue(before, after, f);
}

// Called between two batches with the books handled so far; returning false stops the insert
// there, with every batch before it committed.
using BatchProgress = std::function<bool(std::size_t handled)>;

// Called about every 50 ms while a statement waits for the server, with how long it has waited so
// far; returning false stops the wait (the connection is closed; what was sent may still be done).
using WaitHook = std::function<bool(std::chrono::milliseconds waited)>;

// A book's own identifier, made by the program when it is new: "xxxxxxxx-xxxx-4xxx-yxxx-x...".
[[nodiscard]] std::string NewBookUID();
// n of them, from one read of the random source.
[[nodiscard]] std::vector<std::string> NewBookUIDs(std::size_t n);

// Tests a store can make of a book on its own side, so that a filter's reading sends only the
// books that may match. Each test lets through more books than the filter's word it comes from,
// never fewer: a book passes a Contains when one of its places holds the value, compared with the
// text's ASCII letters lowered, or when one of them is not all ASCII (the filter's folding of
// other text is the program's own); and a Range when the number is inside it or the text it is
// read from is not plain digits.
struct BookQuery {
  struct Contains {
    // Columns of the books table; the Tags field stands for the book's tags and the Loans field
    // for its loans' borrowers.
    std::vector<const media::Field*> places;
    // Lower case; bytes from 0x20 up. Empty: some place is not empty. Holding a byte outside
    // ASCII: only a place that is not all ASCII can hold it.
    std::string value;
  };
  struct Range {
    const media::Field* field = nullptr;  // pages, rating (quarter stars) or year
    std::int64_t low = 0, high = 0;       // both included
  };
  std::vector<Contains> contains;
  std::vector<Range> ranges;
  // False: the caller looks at no tags, readings or loans, and the books may come without them.
  bool lists = true;

  [[nodiscard]] bool Everything() const { return contains.empty() && ranges.empty(); }
};

// What the program asks of the book store once the schema is current. The MySQL store is the
// real one; the screen's and the flows' tests use an in-memory one.
class Store {
 public:
  virtual ~Store() = default;
  [[nodiscard]] virtual Result<std::vector<media::Book>> GetAllBooks() = 0;
  // How many books the table holds: what a load in slices says it is loading.
  [[nodiscard]] virtual Result<std::int64_t> CountBooks() = 0;
  // What the server's statistics take the table to hold, known at once where a count takes a
  // moment at a million books; none where there are no such statistics.
  [[nodiscard]] virtual Result<std::optional<std::int64_t>> EstimateBooks() {
    return std::optional<std::int64_t>();
  }
  // The next slice of a load: up to limit books with IDs above after, in ID order, appended to
  // out. Slices read one after the other, each after the last ID of the one before, read every
  // book once however the table changes between them (keyset paging). Returns how many it added.
  [[nodiscard]] virtual Result<std::size_t> GetBooksAfter(std::int64_t after, std::size_t limit,
                                                          std::vector<media::Book>& out) = 0;
  // Returns the ID the store gave the book.
  [[nodiscard]] virtual Result<std::int64_t> AddBook(const media::Book& b) = 0;
  // The same, with the identifier the caller made for it: given again after a lost answer, it
  // returns the ID of the book stored the first time instead of storing it twice.
  [[nodiscard]] virtual Result<std::int64_t> AddBookWithUID(const media::Book& b,
                                                            std::string_view uid) = 0;
  // Saves an edit of the book with after.ID (before.ID is the same): only the fields in which
  // after differs from before (the book as this program last read it) are written, so a change
  // that another instance made meanwhile to any other field stays; and only when each of those
  // fields still holds before's value: when another instance changed one of them meanwhile,
  // nothing is written and the error is a conflict (Conflicted). An error when no such book.
  [[nodiscard]] virtual Status UpdateBook(const media::Book& before, const media::Book& after) = 0;
  [[nodiscard]] virtual Status DeleteBook(std::int64_t id) = 0;
  // Deletes the book only when the store holds it as shown (every field the same); a conflict
  // (Conflicted) when another instance changed it since, an error when it is gone.
  [[nodiscard]] virtual Status DeleteShownBook(const media::Book& shown) = 0;
  // Saves many edits as UpdateBook saves one (each writes only the fields that changed, and a
  // book changed elsewhere meanwhile is refused as a conflict), in file order; result.stored
  // counts the books saved and result.refused names the ones the server refused. The error, when
  // there is one, ended the run. This one saves them one by one; the server's store does it in
  // batches.
  [[nodiscard]] virtual Status UpdateBooks(
      std::span<const std::pair<media::Book, media::Book>> changes, BatchResult& result,
      const BatchProgress& progress) {
    for (std::size_t i = 0; i < changes.size(); ++i) {
      if (progress && i % 1000 == 0 && i > 0 && !progress(i)) {
        result.cancelled = true;
        return {};
      }
      if (Status s = UpdateBook(changes[i].first, changes[i].second); !s) {
        if (!Refused()) return s;
        result.refused.emplace_back(i, std::move(s.error()));
        continue;
      }
      ++result.stored;
    }
    return {};
  }
  // Stores many books in file order, in batches committed one by one, so that a crash loses at
  // most the batch in flight. A book the server refuses is reported and the rest stored. The
  // error, when there is one, ended the insert (the connection was lost): result holds what was
  // committed before it.
  [[nodiscard]] virtual Status AddBooks(std::span<const media::Book> books, BatchResult& result,
                                        const BatchProgress& progress) = 0;

  // What the table holds now: the book with this ID, or with this identifier; nullopt when there
  // is none.
  [[nodiscard]] virtual Result<std::optional<media::Book>> GetBook(std::int64_t id) = 0;
  [[nodiscard]] virtual Result<std::optional<media::Book>> FindBookByUID(std::string_view uid) = 0;
  // Whether the last change that failed may have been made all the same: its answer did not come
  // (a time-out, a connection cut, a wait stopped), so only reading the book again tells.
  [[nodiscard]] virtual bool AnswerLost() const { return false; }
  // Whether the server refused the last change that failed with an error of its own (a value too
  // long for its column): the statement ran and left the table as it was.
  [[nodiscard]] virtual bool Refused() const { return false; }
  // Whether the last change that failed found the book changed elsewhere since the program read
  // it (UpdateBook, DeleteShownBook, ApplyChange): nothing was written.
  [[nodiscard]] virtual bool Conflicted() const { return false; }
  virtual void SetWaitHook(const WaitHook& /*hook*/) {}

  // --- The change log (changelog/log.h) ---
  // Every change above writes its rows to the log in its own transaction. A call makes a change of
  // its own (AddBook an Add, UpdateBook an Edit, DeleteBook a Delete, AddBooks an Import,
  // UpdateBooks an Update), unless a group is open: then every row written until CloseGroup is
  // one change of the group's kind and label (an import's batches and its updates, which are
  // many calls).
  virtual void OpenGroup(changelog::ChangeKind kind, std::string label) = 0;
  virtual void CloseGroup() = 0;
  // This instance's own mark on the rows it writes, made when the store is made.
  [[nodiscard]] virtual const std::string& Session() const = 0;
  // The connection's user and the host it came from ("anna@localhost"), as the log's rows have it.
  [[nodiscard]] virtual Result<std::string> Who() = 0;
  // The highest ID of the log (0 when empty): where a look at it starts after a full read.
  [[nodiscard]] virtual Result<std::int64_t> LastLogID() = 0;
  // The server's auto_increment_increment: the step of the log's IDs.
  [[nodiscard]] virtual Result<std::int64_t> LogIDStep() { return 1; }
  // The rows with IDs above after or among also, in ID order, at most limit: one indexed query,
  // nothing read when nothing changed. Their before and after are left out (a look needs only
  // which books changed; an undone import's rows hold whole books).
  [[nodiscard]] virtual Result<std::vector<changelog::LogRow>> LogAfter(
      std::int64_t after, std::span<const std::int64_t> also, std::size_t limit) = 0;
  // Every row of the change that starts with the row group, in ID order.
  [[nodiscard]] virtual Result<std::vector<changelog::LogRow>> LogGroup(std::int64_t group) = 0;
  // The first rows of the changes below the ID before (0: all), newest first, at most limit;
  // only those with who when it is not empty.
  [[nodiscard]] virtual Result<std::vector<changelog::LogRow>> LogHeads(std::int64_t before,
                                                                        std::size_t limit,
                                                                        std::string_view who) = 0;
  // The newest row above the ID after that touches the book (any field when field is empty, else
  // that field or the whole book), of another change than exceptGroup; nullopt when none.
  [[nodiscard]] virtual Result<std::optional<changelog::LogRow>> LaterChange(
      std::int64_t book, std::string_view field, std::int64_t after, std::int64_t exceptGroup) = 0;
  // The books with these IDs that the store holds, in ID order (for a change seen in the log).
  [[nodiscard]] virtual Result<std::vector<media::Book>> GetBooks(
      std::span<const std::int64_t> ids) = 0;
  // Makes the items as one change of kind (Undo or Redo) reverting the group reverts, in one
  // transaction: an Edit sets the field to after where it holds before; an Add puts the book back
  // with its ID, tags, readings and loans where no book has that ID; a Delete removes the book
  // where it is held as before says. When one item finds the book otherwise, nothing is changed
  // and the error is a conflict (Conflicted) naming the item's book.
  [[nodiscard]] virtual Status ApplyChange(changelog::ChangeKind kind, std::int64_t reverts,
                                           std::span<const changelog::LogItem> items) = 0;
  // Deletes up to batch rows of the changes that are both older than days and not among the keep
  // newest changes; returns how many it deleted (0: nothing left to prune).
  [[nodiscard]] virtual Result<std::size_t> PruneLog(std::size_t keep, int days,
                                                     std::size_t batch) = 0;

  // --- Reading only the books a filter may show ---
  // The books that pass every test of q, with their tags, readings and loans, in ID order: at
  // least every book the filter q was made from matches, and maybe more (the filter decides).
  // This one reads every book.
  [[nodiscard]] virtual Result<std::vector<media::Book>> GetBooksWhere(const BookQuery& /*q*/) {
    return GetAllBooks();
  }
};

}  // namespace tomekit::database
