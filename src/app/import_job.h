#pragma once

// The state of an import between two of its slices; for the main loop and the import flow.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/main_loop.h"
#include "collection/duplicates.h"
#include "database/store.h"
#include "error/error.h"
#include "importer/byte_stream.h"
#include "importer/csv.h"
#include "importer/text_stream.h"
#include "imports/update.h"
#include "media/book.h"

namespace tomekit::app {

// A batch handed to the store, and what the store did with it.
struct App::ImportStored {
  std::vector<media::Book> books;
  std::vector<std::int64_t> lines;
  database::BatchResult result;
  Status status;
  // The held books the batch updates, and what the store did with them.
  imports::Updates updates;
  database::BatchResult updateResult;
};

// An import from the Enter in the popup to its summary. Invariants: reader reads file; while
// phase is Index or Check, duplicate has one flag per row read so far, heldIDs the held book's ID
// (or 0) for each, and index is set exactly when books are held; in Store, rows is the count of
// the file's rows from the first reading; skip and update are not both set.
struct App::ImportJob {
  using Clock = std::chrono::steady_clock;
  enum class Phase : std::uint8_t {
    Index,  // the held books' keys, a slice at a time
    Check,  // the first reading: every row read, each book looked up when books are held
    Asked,  // waiting for the answer to the duplicate question
    Store,  // the second reading, a batch stored and listed at a time
  };

  // A batch of the second reading.
  struct Batch {
    std::vector<media::Book> books;
    std::vector<std::int64_t> lines;
    std::size_t first = 0;  // the row of its first book
    Result<importer::BookReader::Got> got;
  };

  using Stored = ImportStored;

  ImportJob(std::string p, importer::FileStream f) : path(std::move(p)), file(std::move(f)) {}
  ImportJob(const ImportJob&) = delete;
  ImportJob& operator=(const ImportJob&) = delete;
  // The batch read ahead is waited for before the reader goes.
  ~ImportJob() {
    if (ahead.valid()) ahead.wait();
    if (storing.valid()) storing.wait();
  }

  // The next batch of the second reading (on whichever thread asks).
  [[nodiscard]] Batch ReadBatch(std::size_t rows) const {
    Batch b;
    b.first = reader->Rows();
    b.got = reader->Next(b.books, b.lines, rows);
    return b;
  }

  std::string path;
  importer::FileStream file;
  std::unique_ptr<importer::BookReader> reader;
  Phase phase = Phase::Check;
  std::optional<collection::HeldIndex> index;
  // The batch in hand, and in Check how far it has been looked up.
  std::vector<media::Book> books;
  std::vector<std::int64_t> lines;
  std::size_t looked = 0;
  bool readAll = false;  // the reading in hand has ended
  std::vector<bool> duplicate;
  std::vector<std::int64_t> heldIDs;
  std::size_t duplicates = 0;
  std::size_t rows = 0;
  bool skip = false;
  bool update = false;        // the books held take the file's values
  imports::GivenFlags given;  // the flags the file says, for the update
  bool answered = false;      // the duplicates question answered: the import goes on once it closes
  // What the second reading did.
  std::size_t stored = 0;
  std::size_t skipped = 0;
  std::size_t updated = 0;
  std::vector<std::pair<std::int64_t, Error>> refused;  // the row's line, the server's reason
  bool idsKnown = true;
  bool cancelled = false;  // the store stopped before the end of a batch
  // What the first reading told of the file beside its books: the rows it refused, how it is
  // separated, the flag values not understood (importer::FileNotes, ValueNotes). Taken from the
  // reader once, when that reading ends or is cut short (notesTaken).
  importer::ReadResult read;
  bool notesTaken = false;
  std::string dialect;
  importer::Encoding encoding = importer::Encoding::UTF8;
  std::size_t badCheckDigits = 0;
  // The progress line shows once the import has run for a while.
  Clock::time_point start = Clock::now();
  // The batch after the one being stored, read meanwhile on a thread of its own, so that the
  // reading overlaps the server's work. Only that thread uses the reader while it is set.
  std::future<Batch> ahead;
  // The batch being stored, on a thread of its own, while this one lists the batch before: only
  // that thread uses the store while it is set. A batch is handed over once the one before is
  // stored, so that an error stops the import there, as the store's own batches do.
  std::future<Stored> storing;
  // Asks the store to stop at its next commit, once it has begun the batch (an import cancelled).
  std::atomic<bool> stop{false};
};

}  // namespace tomekit::app
