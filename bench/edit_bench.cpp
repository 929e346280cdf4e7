// A save and a delete as the user waits for them: from the key to the frame on an 80x24
// in-memory screen, with the round trip to the server (TOMEKIT_DB* name it, as for the program).
// Neither may grow with the collection: the collection is patched in place, never walked or
// copied.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "app/state.h"
#include "bench_db.h"
#include "database/mysql.h"
#include "term/event.h"
#include "term/memory_screen.h"

namespace {

using namespace tomekit;
namespace key = term::key;

// The books of the collection; the database holds only the rows the benchmark touches, which the
// server finds by their primary key whatever the table's size.
std::vector<media::Book> Books(std::int64_t n) {
  std::vector<media::Book> books(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) {
    media::Book& b = books[static_cast<std::size_t>(i)];
    b.ID = i + 1;
    b.Title = "The Collected Stories, volume " + std::to_string(i);
    b.Authors = {"Frank Herbert"};
  }
  return books;
}

struct Fixture {
  explicit Fixture(std::int64_t n)
      : account(bench::RequireAccount()),
        admin(account),
        db(fmt::format("tomekit_edit_bench_{}", n)),
        screen(80, 24) {
    Exec("DROP DATABASE IF EXISTS " + db);
    Exec("CREATE DATABASE " + db + " CHARACTER SET utf8mb4");
    store = bench::MigratedStore(account, db);
    app::SetCollection(state, std::make_shared<collection::Collection>(Books(n)));
    app = std::make_unique<app::App>(screen, state, *store, "/home/reader");
    app->FirstFrame();
    Settle();
  }
  ~Fixture() { Exec("DROP DATABASE IF EXISTS " + db); }
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;
  void Exec(const std::string& sql) { admin.Exec(sql); }
  void Settle() {
    while (screen.Pending() > 0) (void)app->Turn();
  }
  void Press(int code, char32_t rune = 0) {
    screen.InjectKey(code, rune);
    Settle();
  }

  bench::Account account;
  bench::Admin admin;
  std::string db;
  term::MemoryScreen<app::Event> screen;
  app::State state;
  std::unique_ptr<database::MySQL> store;
  std::unique_ptr<app::App> app;
};

// Enter on the open Title row: UpdateBook, the collection patched, the frame drawn.
void BM_SaveRow(benchmark::State& st) {
  const std::int64_t n = st.range(0);
  Fixture f(n);
  // The book in the middle of the list, stored under its ID with the title the list shows: a save
  // writes only over the value it was read with.
  const std::int64_t id = n / 2;
  f.Exec(fmt::format("INSERT INTO {}.books (id, title) VALUES ({}, '{}')", f.db, id,
                     app::GetCollection(f.state).Find(id)->Title));
  f.app->Tree().titles->SetSelected(
      static_cast<std::int64_t>(*app::GetCollection(f.state).PositionOf(id)));
  // A key down and up again, so that the pane follows the selection.
  f.Press(key::Down);
  f.Press(key::Up);
  f.Press(key::Enter, U'\r');  // the book pane
  // The title's last character becomes a and b in turn: every save stores a change of the same
  // size, however many iterations run.
  const std::size_t size = app::GetCollection(f.state).Find(id)->Title.size();
  char32_t last = U'a';
  for (auto _ : st) {
    st.PauseTiming();
    f.Press(key::Enter, U'\r');  // opens the row
    f.screen.InjectKey(key::Backspace2, 127);
    f.screen.InjectKey(key::Rune, last);
    f.Settle();
    st.ResumeTiming();
    f.Press(key::Enter, U'\r');  // saves it
    last = last == U'a' ? U'b' : U'a';
  }
  const std::optional<media::Book> b = app::GetCollection(f.state).Find(id);
  if (!b || b->Title.size() != size || (!b->Title.ends_with('a') && !b->Title.ends_with('b'))) {
    st.SkipWithError(
        ("the saves did not store the title: " + (b ? b->Title : std::string("none"))).c_str());
  }
  st.counters["books"] = static_cast<double>(n);
}

// y on the delete question: DeleteBook, the collection patched, the frame drawn.
void BM_Delete(benchmark::State& st) {
  const std::int64_t n = st.range(0);
  Fixture f(n);
  std::int64_t id = n / 2;
  for (auto _ : st) {
    st.PauseTiming();
    f.Exec(fmt::format("INSERT INTO {}.books (id, title) VALUES ({}, 'x')", f.db, id));
    f.app->Tree().titles->SetSelected(
        static_cast<std::int64_t>(*app::GetCollection(f.state).PositionOf(id)));
    f.Press(key::Rune, U'd');
    st.ResumeTiming();
    f.Press(key::Rune, U'y');
    ++id;
  }
  st.counters["books"] = static_cast<double>(n);
}

}  // namespace

int main(int argc, char** argv) {
  (void)bench::RequireAccount();
  for (const std::int64_t n : {1'000, 1'000'000}) {
    benchmark::RegisterBenchmark(fmt::format("BM_SaveRow/{}", n).c_str(), BM_SaveRow)
        ->Arg(n)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(fmt::format("BM_Delete/{}", n).c_str(), BM_Delete)
        ->Arg(n)
        ->Iterations(200)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
