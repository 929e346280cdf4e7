// The book store on the private server: loading 100,000 books (each with three tags and two
// readings) with GetAllBooks against the mariadb command-line client reading the same tables over
// TCP, the program's own load (App::LoadBooks, in
// slices on an in-memory screen: its first frame and the whole list), and adding 10,000 books one
// at a time.
//
//   eval "$(scripts/db-server start)"
//   build/tomekit_store_bench
//
// Without TOMEKIT_TEST_DB* (or TOMEKIT_DB*) in the environment it skips. It works in the database
// tomekit_bench, which it makes afresh and drops at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <malloc.h>
#include <mysql.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "app/state.h"
#include "bench_db.h"
#include "collection/collection.h"
#include "database/mysql.h"
#include "media/book.h"
#include "term/forwarding_screen.h"

extern char** environ;

namespace {

using tomekit::database::MySQL;
namespace bench = tomekit::bench;

// TOMEKIT_BENCH_ROWS changes it, e.g. to 1000000.
int kLoadRows = 1000000;
// TOMEKIT_BENCH_ADDS changes it, e.g. to 10 for a quick run.
int kAddRows = 10000;
constexpr const char* kBenchDatabase = "tomekit_bench";
// What a load reads: the statement GetAllBooks sends, then every book's tags and readings.
constexpr const char* kAllBooksQuery =
    "SELECT\n\t\tid, title, authors, sortauthor, isbn10, isbn13, format, genre, publisher,\n\t\t"
    "series, volume, year, signed, description, notes, coverurl, childrens, status, owned, "
    "rating, review, location, pages, language, added\n\tFROM books ORDER BY id; "
    "SELECT book, tag FROM book_tags ORDER BY book, position; "
    "SELECT book, started, finished FROM book_readings ORDER BY book, position";
// TOMEKIT_BENCH_LISTS=0 loads books without tags and readings, as before they had any.
bool kLists = true;

bench::Account account;

// Runs SQL that the benchmark writes itself, on a connection of its own; the first value of the
// last statement goes to firstValue.
void Admin(const std::string& db, const std::vector<std::string>& statements,
           std::string* firstValue = nullptr) {
  bench::Admin admin(account, db);
  for (const std::string& s : statements) {
    if (firstValue != nullptr) {
      *firstValue = admin.Value(s);
    } else {
      admin.Exec(s);
    }
  }
}

std::unique_ptr<MySQL> OpenStore() {
  auto store = tomekit::database::NewMySQLConnection(account.user, account.pass, account.host,
                                                     account.port, kBenchDatabase);
  if (!store) return nullptr;
  return std::move(*store);
}

// Fresh database, migrated, with kLoadRows books of realistic sizes (about 310 bytes each).
bool PrepareLoadTable() {
  Admin("", {fmt::format("DROP DATABASE IF EXISTS {}", kBenchDatabase),
             fmt::format("CREATE DATABASE {} CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci",
                         kBenchDatabase)});
  auto store = OpenStore();
  if (!store || !store->PrepareDatabase() || !store->RunMigrations().status) return false;
  Admin(kBenchDatabase,
        {fmt::format(
            "INSERT INTO books (title, authors, sortauthor, isbn10, isbn13, format, genre, "
            "publisher, series, volume, year, signed, description, notes, coverurl, childrens) "
            "SELECT CONCAT('The ', ELT(1 + seq % 7, 'Silent', 'Hidden', 'Last', 'Broken', "
            "'Golden', 'Distant', 'Winter'), ' ', ELT(1 + seq % 5, 'Garden', 'River', 'Archive', "
            "'Lighthouse', 'Orchard'), ' of ', ELT(1 + seq % 4, 'Salt', 'Glass', 'Ash', 'Iron'), "
            "' ', seq), "
            "CONCAT(ELT(1 + seq % 6, 'Anna', 'Jonas', 'Maria', 'Pieter', 'Ingrid', 'Tomasz'), ' ', "
            "ELT(1 + seq % 8, 'Lindqvist', 'Okafor', 'Moreau', 'Kowalski', 'Tanaka', 'Haddad', "
            "'Brennan', 'Castillo'), IF(seq % 5 = 0, ';Ruth Abernathy', '')), "
            "ELT(1 + seq % 8, 'Lindqvist', 'Okafor', 'Moreau', 'Kowalski', 'Tanaka', 'Haddad', "
            "'Brennan', 'Castillo'), "
            "LPAD(seq, 10, '0'), CONCAT('978', LPAD(seq, 10, '0')), "
            "ELT(1 + seq % 3, 'Hardcover', 'Paperback', 'Ebook'), "
            "ELT(1 + seq % 4, 'Fiction', 'History', 'Science', 'Poetry'), "
            "ELT(1 + seq % 4, 'Harbour Press', 'Northwind Books', 'Meridian House', "
            "'Old Quay Publishing'), "
            "IF(seq % 3 = 0, CONCAT('Chronicles ', seq % 50), ''), IF(seq % 3 = 0, seq % 12, ''), "
            "1950 + seq % 70, seq % 9 = 0, "
            "CONCAT('Book ', seq, ' of a sprawling story told across three generations and two "
            "continents, with maps and an afterword.'), "
            "CONCAT('  shelf ', seq % 40, ', bought ', 2000 + seq % 24, '  '), "
            "CONCAT('https://covers.example.org/isbn/978', LPAD(seq, 10, '0'), '-L.jpg'), "
            "seq % 11 = 0 "
            "FROM seq_1_to_{}",
            kLoadRows)});
  if (!kLists) return true;
  // A reader's: some read and rated with a short review, most owned, three tags and two readings
  // for every book.
  Admin(kBenchDatabase,
        {"UPDATE books SET status = ELT(1 + id % 5, NULL, 'to-read', 'currently-reading', "
         "'read', 'did-not-finish'), owned = id % 7 <> 0, rating = IF(id % 3 = 0, NULL, "
         "(1 + id % 20) / 4), review = IF(id % 4 = 0, CONCAT('A review of book ', id, ', "
         "slower in the middle than its start promised.'), NULL), location = CONCAT('Shelf ', "
         "id % 30), pages = 100 + id % 700, language = ELT(1 + id % 3, 'English', 'German', "
         "'French'), added = DATE_ADD('2015-01-01', INTERVAL id % 3000 DAY)",
         "INSERT INTO book_tags (book, position, tag) SELECT id, p.seq, ELT(1 + (id + p.seq) % "
         "8, 'to-read', 'favourites', 'fantasy', 'book-club', 'history', 'owned-ebook', "
         "'classics', 'science-fiction') FROM books JOIN seq_0_to_2 p",
         "INSERT INTO book_readings (book, position, started, finished) SELECT id, p.seq, "
         "DATE_ADD('2010-01-01', INTERVAL (id + p.seq * 400) % 4000 DAY), IF(p.seq = 1 AND id % "
         "2 = 0, NULL, DATE_ADD('2010-01-15', INTERVAL (id + p.seq * 400) % 4000 DAY)) FROM books "
         "JOIN seq_0_to_1 p"});
  return true;
}

// The bytes of the table's values as text, which is what the client writes (less separators).
double DataBytes() {
  std::string value;
  Admin(kBenchDatabase,
        {"SELECT (SELECT SUM(LENGTH(id) + IFNULL(LENGTH(title), 0) + IFNULL(LENGTH(authors), 0) + "
         "IFNULL(LENGTH(sortauthor), 0) + IFNULL(LENGTH(isbn10), 0) + IFNULL(LENGTH(isbn13), 0) + "
         "IFNULL(LENGTH(format), 0) + IFNULL(LENGTH(genre), 0) + IFNULL(LENGTH(publisher), 0) + "
         "IFNULL(LENGTH(series), 0) + IFNULL(LENGTH(volume), 0) + IFNULL(LENGTH(year), 0) + 1 + "
         "IFNULL(LENGTH(description), 0) + IFNULL(LENGTH(notes), 0) + "
         "IFNULL(LENGTH(coverurl), 0) + 1 + IFNULL(LENGTH(status), 0) + 1 + "
         "IFNULL(LENGTH(rating), 0) + IFNULL(LENGTH(review), 0) + IFNULL(LENGTH(location), 0) + "
         "IFNULL(LENGTH(pages), 0) + IFNULL(LENGTH(language), 0) + IFNULL(LENGTH(added), 0)) "
         "FROM books) + (SELECT IFNULL(SUM(LENGTH(book) + LENGTH(tag)), 0) FROM book_tags) + "
         "(SELECT IFNULL(SUM(LENGTH(book) + IFNULL(LENGTH(started), 0) + "
         "IFNULL(LENGTH(finished), 0)), 0) FROM book_readings)"},
        &value);
  return value.empty() || value == "NULL" ? 0 : std::stod(value);
}

long StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  }
  return 0;
}

constexpr double kMiB = 1024.0 * 1024.0;

void BM_GetAllBooks(benchmark::State& state) {
  auto store = OpenStore();
  if (!store) {
    state.SkipWithError("cannot open the store");
    return;
  }
  // The program's start-up: every book read and made into the collection. Memory, measured once
  // on a warm connection: the peak resident set during the load and what the collection keeps
  // resident once the books read are gone.
  const auto load = [&]() -> std::optional<tomekit::collection::Collection> {
    auto books = store->GetAllBooks();
    if (!books) {
      state.SkipWithError(books.error().Message().c_str());
      return std::nullopt;
    }
    return std::optional<tomekit::collection::Collection>(std::in_place, std::move(*books));
  };
  if (!load()) return;
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak to the current resident set
  const long rssBefore = StatusKiB("VmRSS");
  std::size_t rows = 0;
  {
    const auto held = load();
    if (!held) return;
    rows = held->Size();
    malloc_trim(0);  // what the load needed only while it ran goes back first
    state.counters["peak_MiB"] = static_cast<double>(StatusKiB("VmHWM") - rssBefore) / 1024.0;
    state.counters["held_MiB"] = static_cast<double>(StatusKiB("VmRSS") - rssBefore) / 1024.0;
  }
  const double data = DataBytes();
  state.counters["data_MiB"] = data / kMiB;
  state.counters["peak_per_data"] = state.counters["peak_MiB"].value / (data / kMiB);
  state.counters["held_per_data"] = state.counters["held_MiB"].value / (data / kMiB);
  state.counters["rows"] = static_cast<double>(rows);

  for (auto _ : state) {
    const auto held = load();
    if (!held) return;
    benchmark::DoNotOptimize(held->Size());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows));
}

// A screen in memory that notes when the first frames are shown.
class TimedScreen : public tomekit::term::ForwardingScreen<tomekit::app::Event> {
 public:
  using Clock = std::chrono::steady_clock;
  TimedScreen() : ForwardingScreen(80, 24) {}
  void Show() override {
    inner.Show();
    shown.push_back(Clock::now());
  }
  std::vector<Clock::time_point> shown;
};

// The program's load, from the app's start: the first frame (before the count), the frame that
// says how many books load (the server's estimate, shown while the books are counted), and the
// collection built (the whole time). Compare the whole time
// with BM_MariadbClient's.
void BM_LoadBooks(benchmark::State& state) {
  auto store = OpenStore();
  if (!store) {
    state.SkipWithError("cannot open the store");
    return;
  }
  using Clock = TimedScreen::Clock;
  const auto ms = [](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
  };
  double firstFrame = 0;
  double countedFrame = 0;
  std::size_t rows = 0;
  for (auto _ : state) {
    TimedScreen screen;
    tomekit::app::State appState;
    const auto start = Clock::now();
    tomekit::app::App app(screen, appState, *store, "/");
    const auto loaded = app.LoadBooks();
    if (!loaded || *loaded) {
      state.SkipWithError(loaded ? "the load was ended" : loaded.error().Message().c_str());
      return;
    }
    rows = tomekit::app::GetCollection(appState).Size();
    if (screen.shown.size() >= 2) {
      firstFrame = std::max(firstFrame, ms(screen.shown[0] - start));
      countedFrame = std::max(countedFrame, ms(screen.shown[1] - start));
    }
  }
  state.counters["first_frame_ms"] = firstFrame;
  state.counters["counted_frame_ms"] = countedFrame;
  state.counters["rows"] = static_cast<double>(rows);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows));
}

// mariadb --batch --skip-column-names --protocol=tcp -e "<the same SELECT>" > /dev/null
void BM_MariadbClient(benchmark::State& state) {
  const std::string hostArg = "--host=" + account.host;
  const std::string portArg = "--port=" + account.port;
  const std::string userArg = "--user=" + account.user;
  std::vector<std::string> args = {
      "mariadb", "--no-defaults", "--batch", "--skip-column-names", "--protocol=tcp", hostArg,
      portArg,   userArg,         "-e",      kAllBooksQuery,        kBenchDatabase};
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The password goes through the environment, not the command line that ps shows.
  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) envStrings.emplace_back(*e);
  envStrings.push_back("MYSQL_PWD=" + account.pass);
  std::vector<char*> envp;
  envp.reserve(envStrings.size() + 1);
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

  long maxRssKiB = 0;
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawnp(&pid, "mariadb", &actions, nullptr, argv.data(), envp.data()) != 0) {
      state.SkipWithError("cannot run mariadb (install mariadb-client)");
      break;
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("mariadb failed");
      break;
    }
    maxRssKiB = std::max(maxRssKiB, usage.ru_maxrss);
  }
  posix_spawn_file_actions_destroy(&actions);
  state.counters["maxrss_MiB"] = static_cast<double>(maxRssKiB) / 1024.0;
  state.SetItemsProcessed(state.iterations() * kLoadRows);
}

void BM_AddBook(benchmark::State& state) {
  auto store = OpenStore();
  if (!store) {
    state.SkipWithError("cannot open the store");
    return;
  }
  tomekit::media::Book b;
  b.Title = "The Hidden Archive of Glass";
  b.Authors = {"Ingrid Tanaka", "Ruth Abernathy"};
  b.SortAuthor = "Tanaka";
  b.ISBN10 = "0000012345";
  b.ISBN13 = "9780000012345";
  b.Format = "Paperback";
  b.Genre = "Fiction";
  b.Publisher = "Meridian House";
  b.Year = "1994";
  b.Description = "A sprawling story told across three generations and two continents.";
  b.Notes = "shelf 12";
  b.CoverURL = "https://covers.example.org/isbn/9780000012345-L.jpg";
  for (auto _ : state) {
    state.PauseTiming();
    Admin(kBenchDatabase, {"SET FOREIGN_KEY_CHECKS = 0", "TRUNCATE TABLE book_tags",
                           "TRUNCATE TABLE book_readings", "TRUNCATE TABLE books"});
    state.ResumeTiming();
    for (int i = 0; i < kAddRows; ++i) {
      if (auto added = store->AddBook(b); !added) {
        state.SkipWithError(added.error().Message().c_str());
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kAddRows);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const auto found = bench::AccountFromEnvironment();
  if (!found) {
    std::fprintf(stderr,
                 "store_bench: skipped: no database server in the environment "
                 "(eval \"$(scripts/db-server start)\" first)\n");
    return 0;
  }
  account = *found;
  if (const char* rows = std::getenv("TOMEKIT_BENCH_ROWS"); rows != nullptr && *rows != 0) {
    kLoadRows = std::max(1, std::atoi(rows));
  }
  if (const char* adds = std::getenv("TOMEKIT_BENCH_ADDS"); adds != nullptr && *adds != 0) {
    kAddRows = std::max(1, std::atoi(adds));
  }
  if (const char* lists = std::getenv("TOMEKIT_BENCH_LISTS"); lists != nullptr && *lists == '0') {
    kLists = false;
  }
  if (!PrepareLoadTable()) {
    std::fprintf(stderr, "store_bench: cannot prepare the benchmark database\n");
    return 1;
  }
  benchmark::RegisterBenchmark(fmt::format("BM_GetAllBooks/{}", kLoadRows).c_str(), BM_GetAllBooks)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark(fmt::format("BM_LoadBooks/{}", kLoadRows).c_str(), BM_LoadBooks)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark(fmt::format("BM_MariadbClient/{}", kLoadRows).c_str(),
                               BM_MariadbClient)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark(fmt::format("BM_AddBook/{}", kAddRows).c_str(), BM_AddBook)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(3);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // TOMEKIT_BENCH_KEEP=1 leaves the table for looking at it with other clients.
  if (const char* keep = std::getenv("TOMEKIT_BENCH_KEEP"); keep == nullptr || *keep != '1') {
    Admin("", {fmt::format("DROP DATABASE IF EXISTS {}", kBenchDatabase)});
  }
  return 0;
}
