// The change log's cost in the MySQL store, on the private server: a save of one field as it was
// before the log (one UPDATE, committed on its own) beside the save now (the book read and locked,
// its field checked, the UPDATE, the log row, the commit); an import of 100,000 books (three tags
// and two readings each) with its log rows; and the undo of that import (100,000 deletes, each
// checked against the book as held) and its redo (100,000 books put back with their IDs and
// lists) with ApplyChange.
//
//   eval "$(scripts/db-server start)"
//   taskset -c 0,1 build/tomekit_change_log_bench
//
// TOMEKIT_BENCH_BOOKS changes the import's size. Without TOMEKIT_TEST_DB* (or TOMEKIT_DB*) in the
// environment it fails. It works in the database tomekit_log_bench, made afresh and dropped at
// the end.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <mysql.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_db.h"
#include "changelog/log.h"
#include "database/mysql.h"
#include "media/book.h"
#include "media/date.h"

namespace {

using tomekit::database::BatchResult;
using tomekit::database::MySQL;
namespace bench = tomekit::bench;
namespace changelog = tomekit::changelog;
namespace media = tomekit::media;
using Clock = std::chrono::steady_clock;

constexpr const char* kDatabase = "tomekit_log_bench";
int kBooks = 100000;
bench::Account account;

void Fresh() {
  bench::Admin admin(account);
  admin.Exec(fmt::format("DROP DATABASE IF EXISTS {}", kDatabase));
  admin.Exec(fmt::format("CREATE DATABASE {} CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci",
                         kDatabase));
}

// A reader's book of about 300 bytes, with three tags and two readings.
std::vector<media::Book> Books(int n) {
  std::vector<media::Book> books(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    media::Book& b = books[static_cast<std::size_t>(i)];
    b.Title = fmt::format("The Hidden Archive of Salt {}", i);
    b.Authors = {"Ingrid Okafor"};
    b.SortAuthor = "Okafor";
    b.ISBN13 = fmt::format("978{:010}", i);
    b.Format = "Paperback";
    b.Genre = "Fiction";
    b.Publisher = "Harbour Press";
    b.Year = std::to_string(1950 + i % 70);
    b.Description = fmt::format(
        "Book {} of a sprawling story told across three generations and two continents.", i);
    b.Status = media::ReadStatus::Read;
    b.Rating = 1 + i % 20;
    b.Tags = {"to-read", "favourites", "book-club"};
    b.Readings = {{media::Date{2021, 3, 1}, media::Date{2021, 3, 15}},
                  {media::Date{}, media::Date{2023, 1, 20}}};
  }
  return books;
}

// The save before the log: one prepared UPDATE of the column, committed on its own, as the store
// sent it for a change of one field.
void BM_SaveOneFieldPlain(benchmark::State& state) {
  Fresh();
  auto store = bench::MigratedStore(account, kDatabase);
  const auto id = store->AddBook(Books(1).front());
  if (!id) bench::Die(id.error().Message());
  store.reset();
  MYSQL* m = mysql_init(nullptr);
  const unsigned int protocol = MYSQL_PROTOCOL_TCP;
  mysql_options(m, MYSQL_OPT_PROTOCOL, &protocol);
  if (mysql_real_connect(m, account.host.c_str(), account.user.c_str(), account.pass.c_str(),
                         kDatabase, static_cast<unsigned int>(std::stoul(account.port)), nullptr,
                         CLIENT_FOUND_ROWS) == nullptr) {
    bench::Die(mysql_error(m));
  }
  MYSQL_STMT* stmt = mysql_stmt_init(m);
  const std::string sql = "UPDATE books SET year = ? WHERE id = ?";
  if (mysql_stmt_prepare(stmt, sql.data(), sql.size()) != 0) bench::Die(mysql_stmt_error(stmt));
  char year[5] = "1900";
  unsigned long length = 4;
  long long book = *id;
  MYSQL_BIND params[2]{};
  params[0].buffer_type = MYSQL_TYPE_STRING;
  params[0].buffer = year;
  params[0].buffer_length = 4;
  params[0].length = &length;
  params[1].buffer_type = MYSQL_TYPE_LONGLONG;
  params[1].buffer = &book;
  int n = 0;
  for (auto _ : state) {
    year[3] = static_cast<char>('0' + n++ % 10);
    if (mysql_stmt_bind_param(stmt, params) != 0 || mysql_stmt_execute(stmt) != 0) {
      bench::Die(mysql_stmt_error(stmt));
    }
  }
  mysql_stmt_close(stmt);
  mysql_close(m);
}

// The save now, through the store.
void BM_SaveOneFieldLogged(benchmark::State& state) {
  Fresh();
  auto store = bench::MigratedStore(account, kDatabase);
  const auto id = store->AddBook(Books(1).front());
  if (!id) bench::Die(id.error().Message());
  auto held = store->GetBook(*id);
  if (!held || !*held) bench::Die("the book was not stored");
  media::Book before = **held;
  int n = 0;
  for (auto _ : state) {
    media::Book after = before;
    after.Year = fmt::format("190{}", n++ % 10);
    if (after.Year == before.Year) after.Year = "1899";
    if (auto saved = store->UpdateBook(before, after); !saved) bench::Die(saved.error().Message());
    before = std::move(after);
  }
}

// The import with its log rows (one a batch transaction).
void BM_Import(benchmark::State& state) {
  const std::vector<media::Book> books = Books(kBooks);
  for (auto _ : state) {
    state.PauseTiming();
    Fresh();
    auto store = bench::MigratedStore(account, kDatabase);
    BatchResult result;
    state.ResumeTiming();
    if (auto added = store->AddBooks(books, result, {}); !added) {
      bench::Die(added.error().Message());
    }
    if (result.stored != books.size()) bench::Die("not every book was stored");
    state.PauseTiming();
    state.counters["log_rows"] =
        std::stod(bench::Admin(account, kDatabase).Value("SELECT COUNT(*) FROM change_log"));
    state.ResumeTiming();
  }
}

// The undo of the import and its redo, timed apart (the counters) and together.
void BM_UndoRedoImport(benchmark::State& state) {
  const std::vector<media::Book> books = Books(kBooks);
  double undo = 0;
  double redo = 0;
  for (auto _ : state) {
    Fresh();
    auto store = bench::MigratedStore(account, kDatabase);
    BatchResult result;
    if (auto added = store->AddBooks(books, result, {}); !added) {
      bench::Die(added.error().Message());
    }
    auto held = store->GetBooks(result.ids);
    if (!held || held->size() != books.size()) bench::Die("the books were not read back");
    std::vector<changelog::LogItem> deletes;
    std::vector<changelog::LogItem> adds;
    deletes.reserve(held->size());
    adds.reserve(held->size());
    for (const media::Book& b : *held) {
      std::string whole = changelog::EncodeBook(b);
      deletes.push_back({.op = changelog::Op::Delete, .book = b.ID, .before = whole});
      adds.push_back({.op = changelog::Op::Add, .book = b.ID, .after = std::move(whole)});
    }
    const auto started = Clock::now();
    if (auto s = store->ApplyChange(changelog::ChangeKind::Undo, 1, deletes); !s) {
      bench::Die(s.error().Message());
    }
    const auto undone = Clock::now();
    if (auto s = store->ApplyChange(changelog::ChangeKind::Redo, 2, adds); !s) {
      bench::Die(s.error().Message());
    }
    const auto redone = Clock::now();
    undo = std::chrono::duration<double>(undone - started).count();
    redo = std::chrono::duration<double>(redone - undone).count();
    state.SetIterationTime(undo + redo);
  }
  state.counters["undo_s"] = undo;
  state.counters["redo_s"] = redo;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  account = bench::RequireAccount();
  if (const char* n = std::getenv("TOMEKIT_BENCH_BOOKS"); n != nullptr) kBooks = std::atoi(n);
  if (kBooks < 1) bench::Die("TOMEKIT_BENCH_BOOKS must be a positive number");
  benchmark::RegisterBenchmark("BM_SaveOneFieldPlain", BM_SaveOneFieldPlain)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_SaveOneFieldLogged", BM_SaveOneFieldLogged)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark(fmt::format("BM_Import/{}", kBooks).c_str(), BM_Import)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  benchmark::RegisterBenchmark(fmt::format("BM_UndoRedoImport/{}", kBooks).c_str(),
                               BM_UndoRedoImport)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(1);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::Admin(account).Exec(fmt::format("DROP DATABASE IF EXISTS {}", kDatabase));
  return 0;
}
