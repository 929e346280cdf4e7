// The duplicate check of an import against a million books held: every book of a file of
// 100,000 (half of them held) looked up, by ISBN or, for a file without ISBNs, by title and first
// author. The same figure with nothing held is the check an import into an empty collection
// skips.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_size.h"
#include "collection/collection.h"
#include "collection/duplicates.h"
#include "media/book.h"

namespace {

using namespace tomekit;

media::Book Book(std::int64_t i, bool isbn) {
  media::Book b;
  b.ID = i + 1;
  b.Title = "The Collected Stories, volume " + std::to_string(i);
  b.Authors = {"Author " + std::to_string(i % 997)};
  if (isbn) b.ISBN13 = std::to_string(9780000000000LL + i);
  return b;
}

void BM_DuplicateCheck(benchmark::State& state) {
  const bool isbn = state.range(0) != 0;
  const std::int64_t held = state.range(1);
  std::vector<media::Book> books;
  books.reserve(static_cast<std::size_t>(held));
  for (std::int64_t i = 0; i < held; ++i) books.push_back(Book(i, true));
  const collection::Collection c(std::move(books));
  std::vector<media::Book> file;
  file.reserve(100'000);
  for (std::int64_t i = 0; i < 100'000; ++i) file.push_back(Book(held - 50'000 + i, isbn));
  std::size_t found = 0;
  for (auto _ : state) {
    const std::vector<bool> h = collection::HeldAlready(c, file);
    found = static_cast<std::size_t>(std::count(h.begin(), h.end(), true));
  }
  state.counters["held"] = static_cast<double>(found);
}
BENCHMARK(BM_DuplicateCheck)
    ->ArgNames({"isbn", "held"})
    ->Args({1, bench::Books(1'000'000)})
    ->Args({0, bench::Books(1'000'000)})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
