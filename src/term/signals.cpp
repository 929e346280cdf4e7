#include "term/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "error/system.h"

namespace tomekit::term {

namespace {

// Set by the handler, which may run on any thread; read by the loop.
std::atomic<int> gWriteFd{-1};
std::atomic<bool> gPending{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

constexpr std::array kScreenSignals{SIGTSTP, SIGCONT, SIGWINCH};

void onSignal(int sig) {
  const int savedErrno = errno;
  gPending.store(true);
  const int fd = gWriteFd.load();
  if (fd >= 0) {
    // A full pipe drops the byte; the pending flag still says that something arrived.
    const auto byte = static_cast<unsigned char>(sig);
    (void)!::write(fd, &byte, 1);
  }
  errno = savedErrno;
}

}  // namespace

bool IsEndSignal(int sig) {
  return std::find(kEndSignals.begin(), kEndSignals.end(), sig) != kEndSignals.end();
}

bool SignalPending() noexcept {
  return gPending.load(std::memory_order_relaxed);
}

Result<std::unique_ptr<SignalPipe>> SignalPipe::Install() {
  if (gWriteFd.load() >= 0) return Fail("signals: the signal pipe is already installed");
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    return Fail("signals: pipe: " + SystemReason(errno));
  }
  std::unique_ptr<SignalPipe> pipe(new SignalPipe(fds[0], fds[1]));
  gPending.store(false);
  gWriteFd.store(fds[1]);
  const auto take = [&pipe](int sig) {
    Saved s{sig, {}};
    if (sigaction(sig, nullptr, &s.old) != 0 || s.old.sa_handler == SIG_IGN) return false;
    struct sigaction sa {};
    sa.sa_handler = &onSignal;
    sigfillset(&sa.sa_mask);  // one handler at a time: the bytes keep the order of arrival
    // Restarted calls keep the rest of the program (the MySQL client above all) unaware of the
    // signal; the screen's poll is never restarted and so wakes.
    sa.sa_flags = SA_RESTART;
    if (sigaction(sig, &sa, nullptr) != 0) return false;
    pipe->saved_.push_back(s);
    return true;
  };
  for (const int sig : kEndSignals) take(sig);
  pipe->canStop_ = take(SIGTSTP);
  for (const int sig : kScreenSignals) {
    if (sig != SIGTSTP) take(sig);
  }
  return pipe;
}

SignalPipe::~SignalPipe() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) sigaction(it->sig, &it->old, nullptr);
  gWriteFd.store(-1);
  std::vector<int> late = Take();
  write_.Reset();
  read_.Reset();
  for (const int sig : late) {
    if (IsEndSignal(sig)) ::raise(sig);
  }
}

std::vector<int> SignalPipe::Take() {
  std::vector<int> sigs;
  // The pipe is read whatever the flag says: a handler on another thread may set the flag, have
  // it taken here, and write its byte only after; a flag that kept that byte out would leave the
  // pipe readable with nothing ever taking it.
  gPending.store(false);
  std::array<unsigned char, 64> buf{};
  for (;;) {
    const ssize_t n = ::read(read_.Get(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sigs.insert(sigs.end(), buf.begin(), buf.begin() + n);
  }
  return sigs;
}

void SignalPipe::Stop() {
  if (!canStop_) return;
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  struct sigaction ours {};
  sigaction(SIGTSTP, &dfl, &ours);
  // In an orphaned process group the kernel discards the stop and raise returns at once.
  ::raise(SIGTSTP);
  sigaction(SIGTSTP, &ours, nullptr);
}

void EndBySignal(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
  // Not reached for an end signal; kept for a status of the same meaning all the same.
  _exit(128 + sig);
}

}  // namespace tomekit::term
