#pragma once

// "Update them": the books of a file that are held already bring their values to the held
// books, for the popup's import and the import command alike.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "database/store.h"
#include "error/error.h"
#include "importer/csv.h"
#include "media/book.h"

namespace tomekit::imports {

// The flags a file says, one for each flag column its header has. A flag is never empty, so
// only these count as the file's: without an "owned" column every book read is owned, and that
// says nothing of the books held.
using GivenFlags = std::vector<bool media::Book::*>;
[[nodiscard]] GivenFlags FlagsGiven(const importer::BookReader& reader);

// The held readings, then the file's not held already: a dated reading is held when one of the
// same days is; a reading without dates is held when a held reading is left that no dated one
// of the file matched.
[[nodiscard]] std::vector<media::Reading> MergedReadings(const std::vector<media::Reading>& held,
                                                         const std::vector<media::Reading>& file);

// The held loans with the file's: a loan of the same borrower and day lent is the held one, which
// takes the file's due and return days (but a loan that came back stays back); an open
// loan of the file ends no held one but takes the place of the held open loan (the book is out to
// whom the newer file says); a past one goes before the held open loan. A book keeps at most one
// open loan, the last.
[[nodiscard]] std::vector<media::Loan> MergedLoans(const std::vector<media::Loan>& held,
                                                   const std::vector<media::Loan>& file);

// The held book with the file's values: each field the file's book holds a value in (not
// media::EmptyValue; a flag only when given) replaces the held one; the tags are the held ones
// then the file's new ones (a tag of the same letters in another case is the same); the readings
// are MergedReadings, the loans MergedLoans. The ID stays the held book's.
[[nodiscard]] media::Book Updated(const media::Book& held, const media::Book& file,
                                  const GivenFlags& given);

// The changes of a batch: the held book as it was and as it becomes, and each one's line.
struct Updates {
  std::vector<std::pair<media::Book, media::Book>> changes;
  std::vector<std::int64_t> lines;
};

// Takes out of books (and their lines) those that heldIDs says are held (heldIDs[row] the ID
// of the held book, 0 for none, where books[i] is row first + i of the file) and that find still
// finds, each into updates as its held book updated. A book held that a row of the batch
// updated already is updated again from there. The others stay, in their order.
void TakeUpdates(std::vector<media::Book>& books, std::vector<std::int64_t>& lines,
                 std::size_t first, std::span<const std::int64_t> heldIDs,
                 const std::function<std::optional<media::Book>(std::int64_t)>& find,
                 const GivenFlags& given, Updates& updates);

// Saves the changes with the store's batch method; a stop set meanwhile ends it as StoreBatch's
// does.
[[nodiscard]] Status UpdateBatch(database::Store& store,
                                 std::span<const std::pair<media::Book, media::Book>> changes,
                                 database::BatchResult& result, const std::atomic<bool>& stop);

}  // namespace tomekit::imports
