#pragma once

// The size of a benchmark's collection: its own figure, or TOMEKIT_BENCH_BOOKS where that is set,
// for a quick run that shows only that every benchmark still works (scripts/test).

#include <cstdint>
#include <cstdlib>
#include <string>

namespace tomekit::bench {

inline std::int64_t Books(std::int64_t n) {
  const char* v = std::getenv("TOMEKIT_BENCH_BOOKS");
  if (v == nullptr || *v == 0) return n;
  const long long set = std::atoll(v);
  return set > 0 ? set : n;
}

}  // namespace tomekit::bench
