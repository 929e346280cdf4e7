#pragma once

// The steps of an import that need no screen, for the popup's import and the import command
// alike: the books an answer about duplicates leaves out, what a batch stored comes to, the rows
// refused in the order of their lines, the refused rows' log and the summary.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "database/store.h"
#include "error/error.h"
#include "importer/csv.h"
#include "importer/text_stream.h"
#include "media/book.h"

namespace tomekit::imports {

// n with a comma between each three digits: "1,234,567".
[[nodiscard]] std::string FormatCount(std::size_t n);

// Removes from books (and their lines) those flagged in duplicate, where books[i] is row first + i
// of the file; the order stays. The count removed.
std::size_t DropHeld(std::vector<media::Book>& books, std::vector<std::int64_t>& lines,
                     std::size_t first, const std::vector<bool>& duplicate);

// Stores books in the store's batches; a stop set meanwhile ends it at the next commit, once the
// batch has begun.
[[nodiscard]] Status StoreBatch(database::Store& store, std::span<const media::Book> books,
                                database::BatchResult& result, const std::atomic<bool>& stop);

// Keeps the books of a batch that the store numbered, each with its ID (result.ids[i] for
// books[i]), for the collection.
void KeepStored(std::vector<media::Book>& books, const database::BatchResult& result);

// What an import did, for its summary.
struct Tally {
  std::string path;
  std::string dialect;
  importer::Encoding encoding = importer::Encoding::UTF8;
  std::size_t rows = 0;
  std::size_t stored = 0;
  std::size_t skipped = 0;
  std::size_t updated = 0;  // books held that took the file's values
  std::size_t badCheckDigits = 0;
  bool cancelled = false;
  // The rows the server refused: the row's line, the server's reason.
  std::vector<std::pair<std::int64_t, Error>> refused;
  // What the reader told: the rows it refused, how the file is separated, the flag values not
  // understood.
  importer::ReadResult read;

  [[nodiscard]] std::size_t Refused() const { return refused.size() + read.refused.size(); }
};

// A piece of a summary, and how it may give way where the summary must be shortened to fit.
struct SummaryPart {
  enum class Fit : std::uint8_t {
    Whole,   // a count: stays whole
    Middle,  // the file's name: shortened in its middle
    Right,   // a note: cut on its right, or left out
  };
  std::string text;
  Fit fit = Fit::Whole;
};

// "books.csv (Goodreads, Windows-1252): 3 read, 2 stored, 1 updated, 1 skipped, 1 refused,
// cancelled": the
// file's name, where its books came from when not from tomekit's own file, then the counts; in
// pieces, and joined.
[[nodiscard]] std::vector<SummaryPart> SummaryParts(const Tally& t);
[[nodiscard]] std::string Summary(const Tally& t);

// "line 4: <why>" for every row refused, the reader's and the server's, in the order of their
// lines.
[[nodiscard]] std::vector<std::string> RefusedLines(const Tally& t);

// Writes the refused rows' log (the file's path, then the lines) in tomekit's state directory
// under a name of its own: a new file, never one that is there already (a name, or a link,
// planted under it), readable by its owner alone. The path it took.
[[nodiscard]] Result<std::string> WriteRefusedLog(const std::string& path,
                                                  const std::vector<std::string>& lines);

}  // namespace tomekit::imports
