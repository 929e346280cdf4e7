#include "importer/prefault.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <system_error>

namespace tomekit::importer {
namespace {

// Pages touched per turn of the lock, so that Claim never waits for more than a few faults.
constexpr std::size_t kPagesPerTurn = 16;

std::uintptr_t PageSize() {
  static const auto size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

}  // namespace

Prefaulter::Ticket Prefaulter::Add(void* p, std::size_t n) {
  const std::uintptr_t page = PageSize();
  const auto from = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t begin = (from + page - 1) & ~(page - 1);
  const std::uintptr_t end = (from + n) & ~(page - 1);
  const std::lock_guard lock(mutex_);
  const Ticket ticket = ++next_;
  if (end <= begin || stop_) return ticket;  // nothing to do: the caller has it back at once
  queue_.push_back({ticket, reinterpret_cast<char*>(begin), reinterpret_cast<char*>(end)});
  if (!thread_.joinable()) {
    // The thread takes no signals sent to the process: they stay with the thread that handles
    // them. A fault of its own still reaches the program's fault report.
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigdelset(&all, fault);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      // No thread to spare: the filling thread faults its pages in itself.
      stop_ = true;
      queue_.clear();
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
  wake_.notify_one();
  return ticket;
}

void Prefaulter::Claim(Ticket t) {
  // Tickets are worked through in order, so one at or below the last finished is not pending.
  if (done_.load(std::memory_order_acquire) >= t) return;
  std::unique_lock lock(mutex_);
  std::erase_if(queue_, [t](const Range& r) { return r.ticket == t; });
  idle_.wait(lock, [&] { return busy_ != t; });
}

void Prefaulter::Stop() {
  {
    std::unique_lock lock(mutex_);
    stop_ = true;
    queue_.clear();
    wake_.notify_one();
    idle_.wait(lock, [this] { return busy_ == 0; });
  }
  if (thread_.joinable()) thread_.join();
}

void Prefaulter::Run() {
  const std::uintptr_t page = PageSize();
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (stop_) return;
    Range& next = queue_.front();
    const Ticket ticket = next.ticket;
    char* const begin = next.begin;
    char* const end = std::min(next.end, begin + kPagesPerTurn * page);
    next.begin = end;
    const bool last = next.begin == next.end;
    if (last) queue_.pop_front();
    busy_ = ticket;
    lock.unlock();
    for (char* p = begin; p < end; p += page) *static_cast<volatile char*>(p) = 0;
    lock.lock();
    busy_ = 0;
    if (last) done_.store(ticket, std::memory_order_release);
    idle_.notify_all();
  }
}

}  // namespace tomekit::importer
