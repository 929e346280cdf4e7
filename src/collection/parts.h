#pragma once

#include <sched.h>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace tomekit::collection {

// How a pass over many books is split: into at most Threads parts, each of at least Grain books,
// one per thread (the caller's among them). A pass over fewer books stays on the caller's thread.
struct Split {
  std::size_t Threads = 1;
  std::size_t Grain = 1;

  // A thread for each core this process may run on, up to eight: a pass over the books is bound
  // by memory, which more threads than that no longer make faster, and more threads than cores
  // only wait for each other.
  [[nodiscard]] static Split ForMachine() {
    std::size_t cores = std::thread::hardware_concurrency();
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
      cores = static_cast<std::size_t>(CPU_COUNT(&set));
    return {std::clamp<std::size_t>(cores, 1, 8), std::size_t{1} << 15};
  }

  // The books of one slice of work done between keys: a part of the least size for each thread,
  // a few milliseconds, so that a key that comes meanwhile waits no longer than that.
  [[nodiscard]] std::size_t Slice() const noexcept {
    return std::max<std::size_t>(Grain, 1) * std::max<std::size_t>(Threads, 1);
  }

  [[nodiscard]] std::size_t PartsFor(std::size_t n) const noexcept {
    return std::clamp<std::size_t>(n / std::max<std::size_t>(Grain, 1), 1,
                                   std::max<std::size_t>(Threads, 1));
  }
};

// The first item of part p of parts, when n items are split evenly.
[[nodiscard]] inline std::size_t PartStart(std::size_t n, std::size_t p, std::size_t parts) {
  return n / parts * p + std::min(p, n % parts);
}

// Runs f(p) for every part p of parts, the first on this thread and each other on a thread of
// its own, and returns once all have; an exception from any part is thrown here, after the join.
template <class F>
void RunParts(std::size_t parts, F&& f) {
  if (parts <= 1) {
    f(std::size_t{0});
    return;
  }
  std::vector<std::exception_ptr> failed(parts);
  {
    std::vector<std::jthread> threads;
    threads.reserve(parts - 1);
    const auto run = [&](std::size_t p) {
      try {
        f(p);
      } catch (...) {
        failed[p] = std::current_exception();
      }
    };
    for (std::size_t p = 1; p < parts; ++p) threads.emplace_back(run, p);
    run(0);
  }  // every thread joined here
  for (const std::exception_ptr& e : failed) {
    if (e) std::rethrow_exception(e);
  }
}

}  // namespace tomekit::collection
