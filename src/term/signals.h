#pragma once

#include <array>
#include <csignal>
#include <memory>
#include <vector>

#include "error/error.h"
#include "error/system.h"

namespace tomekit::term {

// The signals whose default action ends the process. While the screen holds the terminal they end
// it as well, with the same status (128 + n as a shell shows it), but only after the terminal has
// been given back.
inline constexpr std::array kEndSignals{SIGTERM, SIGHUP,    SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2,
                                        SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ};

[[nodiscard]] bool IsEndSignal(int sig);

// Whether a signal has arrived that the screen has not acted on yet: one atomic load, cheap
// enough for a loop that works long between two polls of the screen.
[[nodiscard]] bool SignalPending() noexcept;

// The signals the screen takes over while it holds the terminal: the end signals above, the stop
// and continue pair, and the change of window size. Their handler only notes the signal and writes
// its number to a pipe that the screen's event loop watches, so that no byte goes to the terminal
// in the middle of a frame and nothing but async-signal-safe calls runs in the handler.
// One at a time; a signal that was ignored when the pipe was installed stays ignored (nohup, a
// job started in the background by a shell without job control).
class SignalPipe {
 public:
  [[nodiscard]] static Result<std::unique_ptr<SignalPipe>> Install();
  // Puts the earlier dispositions back. An end signal that arrived and was not taken is delivered
  // again then, so none is lost.
  ~SignalPipe();
  SignalPipe(const SignalPipe&) = delete;
  SignalPipe& operator=(const SignalPipe&) = delete;

  // Readable when a signal has arrived.
  [[nodiscard]] int ReadFd() const { return read_.Get(); }
  // The signals that arrived since the last Take, in order of arrival.
  [[nodiscard]] std::vector<int> Take();
  // Stops the process as SIGTSTP's default action would and returns once it is continued; returns
  // at once when stopping was ignored at installation (nothing would ever continue it).
  void Stop();

 private:
  SignalPipe(int read, int write) : read_(read), write_(write) {}
  struct Saved {
    int sig = 0;
    struct sigaction old {};
  };
  UniqueFd read_;
  UniqueFd write_;
  std::vector<Saved> saved_;
  bool canStop_ = false;
};

// Ends the process by sig's default action, as if the signal had never been caught. The caller has
// given the terminal back first.
[[noreturn]] void EndBySignal(int sig);

}  // namespace tomekit::term
