// The cost of one key press in the list: the Down key's turn (key handler, refresh, draw, show)
// and the turn of the EventLoadBook it posts, on an 80x24 in-memory screen. It must not grow with
// the collection: the list's items are rebuilt only when the collection is replaced, only the
// visible rows are drawn, and a book is found by its ID without walking the collection.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "app/state.h"
#include "database/memory_store.h"
#include "media/book.h"
#include "term/event.h"
#include "term/memory_screen.h"

namespace {

using namespace tomekit;

app::Collection Books(std::int64_t n) {
  std::vector<media::Book> books(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) {
    media::Book& b = books[static_cast<std::size_t>(i)];
    b.ID = i + 1;
    b.Title = "The Collected Stories, volume " + std::to_string(i);
    b.Authors = {"Frank Herbert"};
    b.Year = "1965";
  }
  return std::make_shared<collection::Collection>(std::move(books));
}

void BM_DownKeyTurn(benchmark::State& st) {
  const std::int64_t n = st.range(0);
  term::MemoryScreen screen(80, 24);
  app::State state;
  app::SetCollection(state, Books(n));
  database::MemoryStore store;  // never asked: nothing here changes the collection
  app::App a(screen, state, store, "/home/reader");
  a.FirstFrame();
  while (screen.Pending() > 0) (void)a.Turn();  // the first EventLoadBook indexes the collection

  const term::KeyEvent down(term::key::Down, 0);
  ui::List& list = *a.Tree().titles;
  for (auto _ : st) {
    if (list.Selected() == n - 1) list.SetSelected(0);
    (void)a.HandleEvent(down);  // posts EventLoadBook
    (void)a.Turn();             // shows the book
  }
  benchmark::DoNotOptimize(screen.At(2, 1));
  st.counters["books"] = static_cast<double>(n);
}
BENCHMARK(BM_DownKeyTurn)->Arg(1'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
