// An import of 10,000 books end to end (read the file twice, store and list every book)
// through the import handler, against the private server, beside LOAD DATA LOCAL INFILE of the
// same rows into the same table; then the store's work alone for as many books as a reader's
// Goodreads file has (status, rating, review, pages, dates, three shelves and one or two
// readings each), AddBooks beside LOAD DATA of the same books' rows without their lists.
//
//   eval "$(scripts/db-server start)" && build/tomekit_import_bench [books [reader's books]]
//
// It dies on any failure, and exits with 1 unless every book was stored and listed.

#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/events.h"
#include "app/main_loop.h"
#include "app/state.h"
#include "bench_db.h"
#include "database/mysql.h"
#include "media/book.h"
#include "media/date.h"
#include "media/fields.h"
#include "term/memory_screen.h"

namespace {

using namespace tomekit;
using Clock = std::chrono::steady_clock;

using bench::Account;
using bench::Die;

// Writes a header and n rows, which both the import and the first LOAD DATA read. The column order
// is therefore tied to the column list of that statement, where author goes to authors and
// authorlast to sortauthor: a column moved here must move there too.
void WriteBooks(const std::filesystem::path& path, int n) {
  std::ofstream out(path, std::ios::binary);
  out << "title,author,authorlast,isbn-10,isbn-13,format,genre,publisher,series,volume,year,"
         "signed,description,notes,coverurl\n";
  for (int i = 0; i < n; ++i) {
    // No value holds a comma or a quote, so nothing is quoted. Row 1000, for example, has Author 3
    // (1000 % 997), ISBNs 0000001000 and 9780000001000, Publisher 8 and Series 8 (1000 % 31),
    // volume 5, year 1940 and signed "no", as 1000 leaves 1 when divided by 3.
    out << fmt::format(
        "The Collected Stories volume {0},Author {1},Author {1},{2:010},{3:013},Paperback,"
        "Fiction,Publisher {4},Series {4},{5},{6},{7},A description of book {0},notes {0},"
        "https://example.org/covers/{0}.jpg\n",
        i, i % 997, i, 9780000000000LL + i, i % 31, i % 12 + 1, 1900 + i % 120,
        i % 3 == 0 ? "yes" : "no");
  }
}

// A Goodreads reader's books: the fields its export fills, three shelves, one or two readings.
std::vector<media::Book> ReaderBooks(int n) {
  // A book takes three neighbours from this array, wrapping at its end. With eight distinct names
  // the three always differ, so no book carries the same tag twice.
  static constexpr std::array<const char*, 8> kShelves = {
      "to-read", "favourites",  "fantasy",  "book-club",
      "history", "owned-ebook", "classics", "science-fiction"};
  std::vector<media::Book> books(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    media::Book& b = books[static_cast<std::size_t>(i)];
    b.Title = fmt::format("The Collected Stories volume {}", i);
    b.Authors = {fmt::format("Author {}", i % 997)};
    b.SortAuthor = b.Authors[0];
    b.ISBN10 = fmt::format("{:010}", i);
    b.ISBN13 = fmt::format("{:013}", 9780000000000LL + i);
    b.Format = "Paperback";
    b.Publisher = fmt::format("Publisher {}", i % 31);
    b.Year = fmt::format("{}", 1900 + i % 120);
    // The cast takes values 1 to 4 in turn and never 0.
    b.Status = static_cast<media::ReadStatus>(1 + i % 4);
    b.Owned = i % 5 != 0;
    // Every third book has 0, which WriteBookRows writes as NULL. The others get 4, 8, 12, 16 or
    // 20: book 4 gets 4 * (1 + 4) = 20.
    b.Rating = i % 3 == 0 ? 0 : 4 * (1 + i % 5);
    // Three books in four keep an empty review. The text uses a colon and no comma, because
    // WriteBookRows writes it unquoted.
    if (i % 4 == 0) b.Review = fmt::format("A review of book {}: slower in the middle", i);
    b.Pages = 100 + i % 700;
    b.Added = media::AddDays(media::Date{2015, 1, 1}, i % 3000);
    // Book 6 takes indices 6, 7 and 0: classics, science-fiction and to-read.
    for (int t = 0; t < 3; ++t) b.Tags.emplace_back(kShelves[static_cast<std::size_t>(i + t) % 8]);
    const media::Date started = media::AddDays(media::Date{2010, 1, 1}, i % 4000);
    b.Readings.push_back({started, media::AddDays(started, 14)});
    // Even books get a second reading that starts 400 days after the first one started and has an
    // empty second date, so the store also sees a reading with only one date.
    if (i % 2 == 0) b.Readings.push_back({media::AddDays(started, 400), {}});
  }
  return books;
}

// The books' own rows, as LOAD DATA takes them (no value holds a comma).
void WriteBookRows(const std::filesystem::path& path, const std::vector<media::Book>& books) {
  std::ofstream out(path, std::ios::binary);
  for (const media::Book& b : books) {
    // The fourteen values follow the column order of the second LOAD DATA in main. Only the first
    // author is written, which is enough because ReaderBooks gives each book exactly one. A
    // missing rating or review becomes \N, which LOAD DATA reads as NULL; an empty field would not
    // be read so.
    out << fmt::format("{},{},{},{},{},{},{},{},{},{},{},{},{},{}\n", b.Title, b.Authors[0],
                       b.SortAuthor, b.ISBN10, b.ISBN13, b.Format, b.Publisher, b.Year,
                       media::StatusWord(b.Status), b.Owned ? 1 : 0,
                       b.Rating == 0 ? "\\N" : media::FormatRating(b.Rating),
                       b.Review.empty() ? "\\N" : b.Review, b.Pages, media::FormatDate(b.Added));
  }
}

// The processor time of the process so far, every thread's, user and system.
double CPUSeconds() {
  // RUSAGE_SELF covers this process only, so the work of the database server is not in the figure.
  // As the threads are added up, it can exceed the elapsed time.
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  const auto s = [](const timeval& t) {
    // Whole seconds plus microseconds: 2 s and 500,000 us give 2.5.
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return s(u.ru_utime) + s(u.ru_stime);
}

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

}  // namespace

// Each way of storing gets a freshly migrated database of its own, so none meets rows left by
// another. Files, books and tables are prepared before the matching clock starts, and the counts
// are read after it stops, so the times hold the storing alone.
int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 10'000;
  const Account account = bench::RequireAccount();
  // The process ID in the database and file names keeps two runs at the same time apart.
  const std::string tag = std::to_string(getpid());
  const std::string viaImport = "tomekit_bench_import_" + tag;
  const std::string viaLoad = "tomekit_bench_load_" + tag;
  const std::filesystem::path csv =
      std::filesystem::temp_directory_path() / ("tomekit-bench-" + tag + ".csv");
  WriteBooks(csv, n);

  bench::Admin admin(account, "", true);
  admin.Exec("CREATE DATABASE " + viaImport + " CHARACTER SET utf8mb4");
  admin.Exec("CREATE DATABASE " + viaLoad + " CHARACTER SET utf8mb4");

  // The import as the user runs it: Enter in the popup, one turn.
  auto store = bench::MigratedStore(account, viaImport);
  term::MemoryScreen<app::Event> screen(100, 30);
  app::State state;
  app::SetCollection(state, std::make_shared<collection::Collection>());
  app::App a(screen, state, *store, csv.parent_path().string());
  a.FirstFrame();
  (void)a.HandleEvent(app::NewEventOpenImport());
  while (screen.Pending() > 0) (void)a.Turn();
  // Taken once the popup is open and its events are used up, so the frames drawn for opening it
  // are not counted as progress.
  const int showsBefore = screen.Shows();
  // Processor time is read just before the clock starts and again just after it stops, so it spans
  // slightly more than the timed import.
  const double cpu0 = CPUSeconds();
  const auto t0 = Clock::now();
  (void)a.HandleEvent(app::NewEventAttemptImport(csv.string()));
  while (a.Importing()) (void)a.Turn();
  const double importSeconds = Seconds(Clock::now() - t0);
  const double importCPU = CPUSeconds() - cpu0;
  // One of the frames shown since is left out as not being progress: from 3 shows to 15, the
  // result is 11.
  const int progressFrames = screen.Shows() - showsBefore - 1;
  std::size_t errors = 0;
  // Takes the events still queued without handing them to the app. Errors among them are counted,
  // but only the first is printed, so that a failure repeated for many books does not flood the
  // terminal.
  while (auto ev = screen.PollEvent()) {
    if (const auto* e = app::EventAs<app::EventError>(*ev)) {
      if (errors++ == 0) fmt::print(stderr, "first error: {}\n", e->Err().Message());
    }
  }
  // Counts the rows of the title list itself, so a book that was stored but never listed shows up
  // as a difference from n.
  const auto listed = static_cast<std::size_t>(a.Tree().titles->Count());

  // The same rows by the server's bulk loader.
  (void)bench::MigratedStore(account, viaLoad);
  const auto t1 = Clock::now();
  // LOCAL makes the client read the file and send it to the server. IGNORE 1 LINES skips the
  // header, and the yes or no of the file passes through @signed, because the column is set from
  // the comparison: 1 for yes, 0 for anything else.
  admin.Exec(fmt::format(
      "LOAD DATA LOCAL INFILE '{}' INTO TABLE {}.books CHARACTER SET utf8mb4 "
      "FIELDS TERMINATED BY ',' OPTIONALLY ENCLOSED BY '\"' LINES TERMINATED BY '\\n' "
      "IGNORE 1 LINES (title, authors, sortauthor, isbn10, isbn13, format, genre, publisher, "
      "series, volume, year, @signed, description, notes, coverurl) SET signed = (@signed = 'yes')",
      csv.string(), viaLoad));
  const double loadSeconds = Seconds(Clock::now() - t1);
  const std::string loaded = admin.Value("SELECT COUNT(*) FROM " + viaLoad + ".books");
  const std::string imported = admin.Value("SELECT COUNT(*) FROM " + viaImport + ".books");

  // The store's work in a reader's import: the books with their lists, against the books' rows
  // alone by the bulk loader.
  const int readerBooks = argc > 2 ? std::atoi(argv[2]) : n;
  const std::vector<media::Book> reader = ReaderBooks(readerBooks);
  std::size_t listRows = 0;
  // The number of list rows the store must hold afterwards. For 10,000 books it is 30,000 tags and
  // 15,000 readings, 45,000 in all.
  for (const media::Book& b : reader) listRows += b.Tags.size() + b.Readings.size();
  const std::string viaStore = "tomekit_bench_store_" + tag;
  const std::string viaRows = "tomekit_bench_rows_" + tag;
  admin.Exec("CREATE DATABASE " + viaStore + " CHARACTER SET utf8mb4");
  admin.Exec("CREATE DATABASE " + viaRows + " CHARACTER SET utf8mb4");
  auto readerStore = bench::MigratedStore(account, viaStore);
  database::BatchResult added;
  const auto t2 = Clock::now();
  if (auto s = readerStore->AddBooks(reader, added, database::BatchProgress{}); !s) {
    Die(s.error().Message());
  }
  const double addSeconds = Seconds(Clock::now() - t2);
  // The same books without their lists, for what the lists cost.
  std::vector<media::Book> bare = reader;
  // Cleared in a copy and before the clock starts, so the two AddBooks runs differ in the lists
  // alone and the gap between their times is what the lists cost.
  for (media::Book& b : bare) {
    b.Tags.clear();
    b.Readings.clear();
  }
  const std::string viaBare = "tomekit_bench_bare_" + tag;
  admin.Exec("CREATE DATABASE " + viaBare + " CHARACTER SET utf8mb4");
  auto bareStore = bench::MigratedStore(account, viaBare);
  const auto tBare = Clock::now();
  if (auto s = bareStore->AddBooks(bare, added, database::BatchProgress{}); !s) {
    Die(s.error().Message());
  }
  const double bareSeconds = Seconds(Clock::now() - tBare);
  admin.Exec("DROP DATABASE " + viaBare);
  (void)bench::MigratedStore(account, viaRows);
  const std::filesystem::path rows =
      std::filesystem::temp_directory_path() / ("tomekit-bench-rows-" + tag + ".csv");
  WriteBookRows(rows, reader);
  const auto t3 = Clock::now();
  // Unlike the first file, this one has no header and no quoting, so there is no IGNORE or
  // ENCLOSED clause. The default escape character must stay in force for \N to mean NULL.
  admin.Exec(fmt::format(
      "LOAD DATA LOCAL INFILE '{}' INTO TABLE {}.books CHARACTER SET utf8mb4 "
      "FIELDS TERMINATED BY ',' LINES TERMINATED BY '\\n' (title, authors, sortauthor, isbn10, "
      "isbn13, format, publisher, year, status, owned, rating, review, pages, added)",
      rows.string(), viaRows));
  const double rowsSeconds = Seconds(Clock::now() - t3);
  const std::string storedReader = admin.Value("SELECT COUNT(*) FROM " + viaStore + ".books");
  // Tags and readings are summed on the server into one number, to be compared with listRows.
  const std::string storedLists =
      admin.Value(fmt::format("SELECT (SELECT COUNT(*) FROM {0}.book_tags) + (SELECT COUNT(*) "
                              "FROM {0}.book_readings)",
                              viaStore));
  const std::string loadedRows = admin.Value("SELECT COUNT(*) FROM " + viaRows + ".books");

  // The counts have been read into strings by now, so the databases can go before the report is
  // printed.
  admin.Exec("DROP DATABASE " + viaImport);
  admin.Exec("DROP DATABASE " + viaLoad);
  admin.Exec("DROP DATABASE " + viaStore);
  admin.Exec("DROP DATABASE " + viaRows);
  std::filesystem::remove(csv);
  std::filesystem::remove(rows);

  fmt::print("books:                 {}\n", n);
  fmt::print(
      "import (read, store, list): {:.3f} s, {:.0f} books/s; {} stored, {} listed, {} errors, "
      "{} progress frames\n",
      importSeconds, n / importSeconds, imported, listed, errors, progressFrames);
  fmt::print("  of it on the client's processors: {:.3f} s\n", importCPU);
  fmt::print("LOAD DATA LOCAL INFILE:     {:.3f} s, {:.0f} books/s; {} stored\n", loadSeconds,
             n / loadSeconds, loaded);
  fmt::print("import / LOAD DATA:         {:.1f}x the time\n", importSeconds / loadSeconds);
  fmt::print("reader's books:             {}, with {} tag and reading rows\n", readerBooks,
             listRows);
  fmt::print("AddBooks with the lists:    {:.3f} s, {:.0f} books/s; {} stored, {} list rows\n",
             addSeconds, readerBooks / addSeconds, storedReader, storedLists);
  fmt::print("AddBooks without them:      {:.3f} s, {:.0f} books/s\n", bareSeconds,
             readerBooks / bareSeconds);
  fmt::print("LOAD DATA of the books:     {:.3f} s, {:.0f} books/s; {} stored\n", rowsSeconds,
             readerBooks / rowsSeconds, loadedRows);
  // The AddBooks time here includes the tag and reading rows, which the bulk load leaves out; the
  // ratio is not for equal work.
  fmt::print("AddBooks / LOAD DATA:       {:.1f}x the time\n", addSeconds / rowsSeconds);
  // The server's counts arrive as text, so the expected numbers are turned into text for the
  // comparison.
  const bool readerStored = storedReader == std::to_string(readerBooks) &&
                            storedLists == std::to_string(listRows) &&
                            loadedRows == std::to_string(readerBooks);
  return imported == std::to_string(n) && listed == static_cast<std::size_t>(n) && errors == 0 &&
                 readerStored
             ? 0
             : 1;
}
