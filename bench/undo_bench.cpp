// Undo and redo of an import of 100,000 books (three tags and a reading each) against the private
// server, each timed end to end of the engine's call: the stack read, the import's books read and
// checked, the one transaction that deletes them or puts them back whole.
//
//   eval "$(scripts/db-server start)" && build/tomekit_undo_bench [books]
//
// It dies on any failure, and exits with 1 unless the undo removed every book and the redo put
// every one back as it was.

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_db.h"
#include "changelog/log.h"
#include "database/mysql.h"
#include "media/book.h"
#include "undo/undo.h"

namespace {

using namespace tomekit;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

std::vector<media::Book> Books(int n) {
  std::vector<media::Book> books(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    media::Book& b = books[static_cast<std::size_t>(i)];
    b.Title = fmt::format("The Collected Stories volume {}", i);
    b.Authors = {fmt::format("Author {}", i % 5000)};
    b.Publisher = fmt::format("Publisher {}", i % 300);
    b.Year = std::to_string(1900 + i % 120);
    b.Tags = {"fiction", "stories", fmt::format("shelf-{}", i % 40)};
    b.Readings = {{media::Date{2020, static_cast<std::int8_t>(1 + i % 12),
                               static_cast<std::int8_t>(1 + i % 28)},
                   {}}};
  }
  return books;
}

std::size_t Count(database::Store& store) {
  auto n = store.CountBooks();
  if (!n) bench::Die(n.error().Message());
  return static_cast<std::size_t>(*n);
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 100'000;
  const bench::Account account = bench::RequireAccount();
  const std::string db = "tomekit_bench_undo_" + std::to_string(getpid());
  bench::Admin admin(account);
  admin.Exec("CREATE DATABASE " + db + " CHARACTER SET utf8mb4");
  auto store = bench::MigratedStore(account, db);

  store->OpenGroup(changelog::ChangeKind::Import, "books.csv");
  database::BatchResult stored;
  if (auto s = store->AddBooks(Books(n), stored, {}); !s) bench::Die(s.error().Message());
  store->CloseGroup();
  auto before = store->GetAllBooks();
  if (!before) bench::Die(before.error().Message());

  // As the program does it after a start: a new stack from the log.
  undo::Stack stack;
  auto t0 = Clock::now();
  auto undone = undo::Undo(*store, stack);
  const double undoSeconds = Seconds(Clock::now() - t0);
  if (!undone) bench::Die(undone.error().Message());
  const std::size_t left = Count(*store);

  undo::Stack again;
  t0 = Clock::now();
  auto redone = undo::Redo(*store, again);
  const double redoSeconds = Seconds(Clock::now() - t0);
  if (!redone) bench::Die(redone.error().Message());
  auto after = store->GetAllBooks();
  if (!after) bench::Die(after.error().Message());

  store.reset();
  admin.Exec("DROP DATABASE " + db);
  fmt::print("undo of an import of {} books: {:.2f} s ({})\n", n, undoSeconds, undone->message);
  fmt::print("redo of it: {:.2f} s ({})\n", redoSeconds, redone->message);
  fmt::print("target: under 2 s each\n");
  const bool whole = undone->made && redone->made && left == 0 && *after == *before;
  if (!whole) fmt::print(stderr, "the undo or the redo did not come out whole\n");
  return whole ? 0 : 1;
}
