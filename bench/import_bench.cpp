// An import of 10,000 books end to end (read the file twice, store and list every book)
// through the import handler, against the private server, beside LOAD DATA LOCAL INFILE of the
// same rows into the same table.
//
//   eval "$(scripts/db-server start)" && build/tomekit_import_bench [books]
//
// It dies on any failure, and exits with 1 unless every book was stored and listed.

#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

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
#include "term/memory_screen.h"

namespace {

using namespace tomekit;
using Clock = std::chrono::steady_clock;

using bench::Account;
using bench::Die;

void WriteBooks(const std::filesystem::path& path, int n) {
  std::ofstream out(path, std::ios::binary);
  out << "title,author,authorlast,isbn-10,isbn-13,format,genre,publisher,series,volume,year,"
         "signed,description,notes,coverurl\n";
  for (int i = 0; i < n; ++i) {
    out << fmt::format(
        "The Collected Stories volume {0},Author {1},Author {1},{2:010},{3:013},Paperback,"
        "Fiction,Publisher {4},Series {4},{5},{6},{7},A description of book {0},notes {0},"
        "https://example.org/covers/{0}.jpg\n",
        i, i % 997, i, 9780000000000LL + i, i % 31, i % 12 + 1, 1900 + i % 120,
        i % 3 == 0 ? "yes" : "no");
  }
}

// The processor time of the process so far, every thread's, user and system.
double CPUSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  const auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 10'000;
  const Account account = bench::RequireAccount();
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
  const int showsBefore = screen.Shows();
  const double cpu0 = CPUSeconds();
  const auto t0 = Clock::now();
  (void)a.HandleEvent(app::NewEventAttemptImport(csv.string()));
  while (a.Importing()) (void)a.Turn();
  const double importSeconds = Seconds(Clock::now() - t0);
  const double importCPU = CPUSeconds() - cpu0;
  const int progressFrames = screen.Shows() - showsBefore - 1;
  std::size_t errors = 0;
  while (auto ev = screen.PollEvent()) {
    if (const auto* e = app::EventAs<app::EventError>(*ev)) {
      if (errors++ == 0) fmt::print(stderr, "first error: {}\n", e->Err().Message());
    }
  }
  const auto listed = static_cast<std::size_t>(a.Tree().titles->Count());

  // The same rows by the server's bulk loader.
  (void)bench::MigratedStore(account, viaLoad);
  const auto t1 = Clock::now();
  admin.Exec(fmt::format(
      "LOAD DATA LOCAL INFILE '{}' INTO TABLE {}.books CHARACTER SET utf8mb4 "
      "FIELDS TERMINATED BY ',' OPTIONALLY ENCLOSED BY '\"' LINES TERMINATED BY '\\n' "
      "IGNORE 1 LINES (title, authors, sortauthor, isbn10, isbn13, format, genre, publisher, "
      "series, volume, year, @signed, description, notes, coverurl) SET signed = (@signed = 'yes')",
      csv.string(), viaLoad));
  const double loadSeconds = Seconds(Clock::now() - t1);
  const std::string loaded = admin.Value("SELECT COUNT(*) FROM " + viaLoad + ".books");
  const std::string imported = admin.Value("SELECT COUNT(*) FROM " + viaImport + ".books");

  admin.Exec("DROP DATABASE " + viaImport);
  admin.Exec("DROP DATABASE " + viaLoad);
  std::filesystem::remove(csv);

  fmt::print("books:                 {}\n", n);
  fmt::print(
      "import (read, store, list): {:.3f} s, {:.0f} books/s; {} stored, {} listed, {} errors, "
      "{} progress frames\n",
      importSeconds, n / importSeconds, imported, listed, errors, progressFrames);
  fmt::print("  of it on the client's processors: {:.3f} s\n", importCPU);
  fmt::print("LOAD DATA LOCAL INFILE:     {:.3f} s, {:.0f} books/s; {} stored\n", loadSeconds,
             n / loadSeconds, loaded);
  fmt::print("import / LOAD DATA:         {:.1f}x the time\n", importSeconds / loadSeconds);
  return imported == std::to_string(n) && listed == static_cast<std::size_t>(n) && errors == 0 ? 0
                                                                                               : 1;
}
