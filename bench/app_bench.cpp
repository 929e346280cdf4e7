// The cost of one key press in the list: the Down key's turn (key handler, refresh, draw, show)
// and the turn of the EventLoadBook it posts, on an 80x24 in-memory screen. It must not grow with
// the collection: the list's items are rebuilt only when the collection is replaced, only the
// visible rows are drawn, and a book is found by its ID without walking the collection.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "app/state.h"
#include "bench_size.h"
#include "database/memory_store.h"
#include "media/book.h"
#include "media/fields.h"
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

// The program's screen tree and turns over a collection, on an 80x24 in-memory screen, with the
// first frame drawn and its events handled. The store is never asked: nothing here stores a book.
struct Running {
  term::MemoryScreen<app::Event> screen;
  app::State state;
  database::MemoryStore store;
  std::unique_ptr<app::App> app;

  explicit Running(app::Collection books, std::int64_t width = 80, std::int64_t height = 24)
      : screen(width, height) {
    app::SetCollection(state, std::move(books));
    app = std::make_unique<app::App>(screen, state, store, "/home/reader");
    app->FirstFrame();
    Settle();
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  // Handles every event waiting (the first EventLoadBook indexes the collection).
  void Settle() {
    while (screen.Pending() > 0) (void)app->Turn();
  }
};

void BM_DownKeyTurn(benchmark::State& st) {
  const std::int64_t n = st.range(0);
  Running run(Books(n));
  app::App& a = *run.app;

  const term::KeyEvent down(term::key::Down, 0);
  ui::List& list = *a.Tree().titles;
  for (auto _ : st) {
    if (list.Selected() == n - 1) list.SetSelected(0);
    (void)a.HandleEvent(down);  // posts EventLoadBook
    (void)a.Turn();             // shows the book
  }
  benchmark::DoNotOptimize(run.screen.At(2, 1));
  st.counters["books"] = static_cast<double>(n);
}
BENCHMARK(BM_DownKeyTurn)->Arg(1'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

// A collection that looks like a library: titles, authors and series drawn from small lists (some
// with accents), so that a filter matches some books and not others, and the sort keys differ
// early and late.
// With readingLife, the fields the statistics read too: a status, a rating, tags, pages and
// readings ending over the last dozen years.
app::Collection Library(std::int64_t n, bool readingLife = false) {
  static const char* const kTitleWords[] = {"The",  "Night", "Émile",   "River",    "Garden",
                                            "of",   "Stars", "Winter",  "Straße",   "House",
                                            "Last", "A",     "Dune",    "Children", "Sea",
                                            "Iron", "Glass", "Kingdom", "Shadow",   "Voyage"};
  static const char* const kFirst[] = {"Frank", "Jane",   "Ursula",  "Émile", "Italo",
                                       "Toni",  "Haruki", "Gabriel", "Doris", "Chinua"};
  static const char* const kLast[] = {"Herbert", "Austen",   "Le Guin",  "Zola",
                                      "Calvino", "Morrison", "Murakami", "García Márquez",
                                      "Lessing", "Achebe",   "Brontë",   "Woolf"};
  std::uint64_t x = 88172645463325252ULL;
  const auto next = [&] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  std::vector<media::Book> books(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) {
    media::Book& b = books[static_cast<std::size_t>(i)];
    b.ID = i + 1;
    std::string title;
    const int words = 2 + static_cast<int>(next() % 4);
    for (int w = 0; w < words; ++w) {
      if (w > 0) title += ' ';
      title += kTitleWords[next() % std::size(kTitleWords)];
    }
    b.Title = title;
    const std::string last = kLast[next() % std::size(kLast)];
    b.Authors = {std::string(kFirst[next() % std::size(kFirst)]) + " " + last};
    b.SortAuthor = last;
    if (next() % 3 == 0) {
      b.Series = std::string(kTitleWords[next() % std::size(kTitleWords)]) + " Cycle";
      b.Volume = std::to_string(1 + next() % 12);
    }
    b.Publisher = next() % 2 == 0 ? "Gallimard" : "Penguin";
    b.Genre = next() % 2 == 0 ? "Novel" : "Poetry";
    b.ISBN13 = "978" + std::to_string(1000000000 + next() % 8999999999ULL);
    if (next() % 8 != 0) b.Year = std::to_string(1800 + next() % 224);
    // The reading life, as a reader who keeps it keeps it: some tags, most books rated, read or
    // meant to be, a few read twice.
    static const char* const kTags[] = {"sci-fi",      "classics", "favourites", "lent out",
                                        "signed copy", "poetry",   "book club",  "history"};
    std::string tags;
    for (int t = static_cast<int>(next() % 4); t > 0; --t) {
      tags += kTags[next() % std::size(kTags)];
      tags += ',';
    }
    b.Tags = media::SplitTags(tags);
    if (readingLife) b.Owned = next() % 6 != 0;
    b.Status = static_cast<media::ReadStatus>(next() % 5);
    b.Rating = next() % 4 == 0 ? 0 : static_cast<int>(1 + next() % 20);
    b.Pages = static_cast<int>(80 + next() % 900);
    b.Language = next() % 3 == 0 ? "Français" : "English";
    if (next() % 2 == 0) {
      b.Added = media::Date{static_cast<std::int16_t>(2015 + next() % 10),
                            static_cast<std::int8_t>(1 + next() % 12),
                            static_cast<std::int8_t>(1 + next() % 28)};
    }
    for (int r = static_cast<int>(next() % 3); r > 0; --r) {
      const media::Date end{static_cast<std::int16_t>(2010 + next() % 15),
                            static_cast<std::int8_t>(1 + next() % 12),
                            static_cast<std::int8_t>(1 + next() % 28)};
      b.Readings.push_back({media::Date{}, end});
    }
  }
  return std::make_shared<collection::Collection>(std::move(books));
}

void press(app::App& a, int code, char32_t rune = 0) {
  (void)a.HandleEvent(term::KeyEvent(code, rune));
}

// One key typed into or deleted from the filter, from the key to the frame on the screen. The
// first argument is the step: 0 the first letter ("" to "e", every book looked at), 1 the second
// ("e" to "em", the books "e" showed looked at), 2 a letter deleted ("em" to "e", every book looked
// at again), 3 a letter of a longer word ("herber" to "herbert"), 4 a second word ("herbert" to
// "herbert g", only the new word looked for), 5 a letter deleted ("emi" to "em"), 6 a letter
// deleted from a pasted filter ("emile" to "emil"), 7 a third letter ("em" to "emi").
void BM_FilterKey(benchmark::State& st) {
  const std::int64_t n = st.range(1);
  Running run(Library(n));
  app::App& a = *run.app;
  app::State& state = run.state;
  press(a, term::key::Rune, U'/');
  const struct {
    std::u32string before;
    int key;
    char32_t rune;
    bool paste = false;
  } steps[] = {{U"", term::key::Rune, U'e'},
               {U"e", term::key::Rune, U'm'},
               {U"em", term::key::Backspace2, 0},
               {U"herber", term::key::Rune, U't'},
               {U"herbert ", term::key::Rune, U'g'},
               {U"emi", term::key::Backspace2, 0},
               {U"emile", term::key::Backspace2, 0, true},
               {U"em", term::key::Rune, U'i'}};
  const auto& step = steps[st.range(0)];
  const collection::Collection& books = app::GetCollection(state);
  std::size_t shown = 0;
  for (auto _ : st) {
    st.PauseTiming();
    press(a, term::key::Escape);
    press(a, term::key::Rune, U'/');
    if (step.paste) {
      (void)a.HandleEvent(term::PasteEvent(step.before));
    } else {
      for (const char32_t c : step.before) press(a, term::key::Rune, c);
    }
    st.ResumeTiming();
    press(a, step.key, step.rune);
    shown = books.ShownCount();
  }
  st.counters["shown"] = static_cast<double>(shown);
}
// A set number of keys: the keys before each cost more than the key measured.
BENCHMARK(BM_FilterKey)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7}, {bench::Books(100'000), bench::Books(1'000'000)}})
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);

// One key typed into or deleted from a filter of field names, key to frame, beside the plain
// filter's steps above: 0 the last digit of a rating ("rating:>=" to "rating:>=4", every book's
// numbers looked at), 1 a letter of a tag ("tag:s" to "tag:sc", the books shown looked at), 2 that
// letter deleted (the others looked at), 3 the last digit of a range of years ("year:1900..200" to
// "year:1900..2000"), 4 a letter of a title ("title:nigh" to "title:night"), 5 the last digit of a
// year a reading ended ("read:202" to "read:2023": every book, the readings of those read twice
// read from their records), 6 a tag to leave out ("-tag:" to "-tag:l"), 7 a word after a status
// ("status:read " to "status:read e").
void BM_FilterFieldKey(benchmark::State& st) {
  const std::int64_t n = st.range(1);
  Running run(Library(n));
  app::App& a = *run.app;
  app::State& state = run.state;
  press(a, term::key::Rune, U'/');
  const struct {
    std::u32string before;
    int key;
    char32_t rune;
  } steps[] = {{U"rating:>=", term::key::Rune, U'4'},  {U"tag:s", term::key::Rune, U'c'},
               {U"tag:sc", term::key::Backspace2, 0},  {U"year:1900..200", term::key::Rune, U'0'},
               {U"title:nigh", term::key::Rune, U't'}, {U"read:202", term::key::Rune, U'3'},
               {U"-tag:", term::key::Rune, U'l'},      {U"status:read ", term::key::Rune, U'e'}};
  const auto& step = steps[st.range(0)];
  const collection::Collection& books = app::GetCollection(state);
  std::size_t shown = 0;
  for (auto _ : st) {
    st.PauseTiming();
    press(a, term::key::Escape);
    press(a, term::key::Rune, U'/');
    (void)a.HandleEvent(term::PasteEvent(step.before));
    st.ResumeTiming();
    press(a, step.key, step.rune);
    shown = books.ShownCount();
  }
  st.counters["shown"] = static_cast<double>(shown);
}
BENCHMARK(BM_FilterFieldKey)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7}, {bench::Books(100'000), bench::Books(1'000'000)}})
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);

long maxRSSKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// The s key: from the order before to the order given (1 title, 2 author, 3 series, 4 year,
// 5 rating, 6 read, 7 added), key to frame, with a filter kept or without; 8 is S, the order
// reversed (by title).
void BM_OrderKey(benchmark::State& st) {
  const std::int64_t n = st.range(2);
  Running run(Library(n));
  app::App& a = *run.app;
  app::State& state = run.state;
  if (st.range(1) != 0) {
    press(a, term::key::Rune, U'/');
    for (const char32_t c : std::u32string_view(U"a")) press(a, term::key::Rune, c);
    press(a, term::key::Enter);
  }
  const long before = maxRSSKiB();
  const bool reverse = st.range(0) == 8;
  for (auto _ : st) {
    st.PauseTiming();
    // Round to the order before the one measured.
    while (static_cast<int>(app::GetCollection(state).CurrentOrder()) !=
           (reverse ? 1 : st.range(0) - 1))
      press(a, term::key::Rune, U's');
    st.ResumeTiming();
    press(a, term::key::Rune, reverse ? U'S' : U's');
  }
  st.counters["peak_extra_MiB"] = static_cast<double>(maxRSSKiB() - before) / 1024.0;
}
BENCHMARK(BM_OrderKey)
    ->ArgsProduct({{1, 2, 3, 4, 5, 6, 7, 8},
                   {0, 1},
                   {bench::Books(100'000), bench::Books(1'000'000)}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The Down key's turns with a filter kept and an order set.
void BM_DownKeyFilteredSorted(benchmark::State& st) {
  const std::int64_t n = st.range(0);
  Running run(Library(n));
  app::App& a = *run.app;
  press(a, term::key::Rune, U's');
  press(a, term::key::Rune, U's');  // by author
  press(a, term::key::Rune, U'/');
  for (const char32_t c : std::u32string_view(U"night")) press(a, term::key::Rune, c);
  press(a, term::key::Enter);
  run.Settle();
  const term::KeyEvent down(term::key::Down, 0);
  ui::List& list = *a.Tree().titles;
  for (auto _ : st) {
    if (list.Selected() == list.Count() - 1) list.SetSelected(0);
    (void)a.HandleEvent(down);
    (void)a.Turn();
  }
  st.counters["shown"] = static_cast<double>(list.Count());
}
BENCHMARK(BM_DownKeyFilteredSorted)
    ->Arg(bench::Books(100'000))
    ->Arg(bench::Books(1'000'000))
    ->Unit(benchmark::kMicrosecond);

// The t key: the statistics of every book listed computed and drawn, key to frame on a 200x60
// in-memory screen; Esc closes the popup between two, out of the timing.
void BM_StatsKey(benchmark::State& st) {
  const std::int64_t n = st.range(0);
  Running run(Library(n, true), 200, 60);
  app::App& a = *run.app;
  a.SetToday([] { return media::Date{2026, 6, 1}; });
  for (auto _ : st) {
    press(a, term::key::Rune, U't');
    run.Settle();
    st.PauseTiming();
    press(a, term::key::Escape);
    run.Settle();
    st.ResumeTiming();
  }
  st.counters["books"] = static_cast<double>(n);
}
BENCHMARK(BM_StatsKey)
    ->Arg(bench::Books(100'000))
    ->Arg(bench::Books(1'000'000))
    ->Unit(benchmark::kMillisecond);

// The Down key's turns on a 200x60 screen, where the list shows the author and year columns; in
// the added order and in the author's (the author first).
void BM_DownKeyColumns(benchmark::State& st) {
  const std::int64_t n = st.range(0);
  Running run(Library(n), 200, 60);
  app::App& a = *run.app;
  if (st.range(1) != 0) {
    press(a, term::key::Rune, U's');
    press(a, term::key::Rune, U's');
    run.Settle();
  }
  const term::KeyEvent down(term::key::Down, 0);
  ui::List& list = *a.Tree().titles;
  for (auto _ : st) {
    if (list.Selected() == list.Count() - 1) list.SetSelected(0);
    (void)a.HandleEvent(down);
    (void)a.Turn();
  }
  benchmark::DoNotOptimize(run.screen.At(2, 1));
}
BENCHMARK(BM_DownKeyColumns)
    ->ArgsProduct({{bench::Books(1'000), bench::Books(1'000'000)}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// What the collection holds in memory: resident bytes after loading it (and giving back what
// malloc keeps spare), less those before, per book, with the books' text for comparison.
long residentKiB() {
  long pages = 0;
  long resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void BM_CollectionMemory(benchmark::State& st) {
  const std::int64_t n = st.range(0);
  for (auto _ : st) {
    malloc_trim(0);
    const long before = residentKiB();
    app::Collection books = Library(n);
    malloc_trim(0);
    const long after = residentKiB();
    std::size_t text = 0;
    for (const collection::BookView& b : books->All()) {
      const media::Book book = b.Book();
      for (const media::Field& f : media::kFields) {
        if (f.kind == media::FieldKind::Text) text += (book.*f.text).size();
      }
      for (const std::string& author : book.Authors) text += author.size() + 1;
    }
    st.counters["bytes_per_book"] =
        1024.0 * static_cast<double>(after - before) / static_cast<double>(n);
    st.counters["text_per_book"] = static_cast<double>(text) / static_cast<double>(n);
  }
}
BENCHMARK(BM_CollectionMemory)
    ->Arg(bench::Books(1'000'000))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
