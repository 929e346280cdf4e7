#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace tomekit::importer {

// Faults fresh memory in on a thread of its own, ahead of the thread that is about to fill it.
// Reading a large file into books spends much of its time in the kernel supplying fresh pages;
// with a core to spare, that work overlaps the reading.
//
// The thread writes one zero byte to each page, as the first write to fresh memory would, and
// takes the kernel's page fault for it; nothing but the page being faulted in is locked, so the
// filling thread's own faults and allocations go on meanwhile. Pages handed over with Add belong
// to the prefaulter until they are claimed back: the caller must neither write to them nor unmap
// them before Claim (or Stop) covering them returns.
class Prefaulter {
 public:
  using Ticket = std::uint64_t;

  Prefaulter() = default;
  Prefaulter(const Prefaulter&) = delete;
  Prefaulter& operator=(const Prefaulter&) = delete;
  ~Prefaulter() { Stop(); }

  // Queues the whole pages inside [p, p + n), whose contents do not matter yet (fresh or unused
  // memory). The ticket claims them back.
  Ticket Add(void* p, std::size_t n);
  // Takes back the pages of ticket t: waits for a page in progress, drops the rest.
  void Claim(Ticket t);
  // Takes back everything and ends the thread.
  void Stop();

 private:
  struct Range {
    Ticket ticket;
    char* begin;
    char* end;
  };
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Range> queue_;
  Ticket next_ = 0;
  Ticket busy_ = 0;              // the ticket whose pages are being touched outside the lock
  std::atomic<Ticket> done_{0};  // the last ticket finished; those before it are done or claimed
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace tomekit::importer
