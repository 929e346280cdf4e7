#include "term/signals.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace tomekit::term {
namespace {

// The end of a child that runs body: its exit status, or -(signal number) when a signal ended it.
int InChild(void (*body)()) {
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

TEST(SignalPipeTest, SignalsArriveInOrderThroughThePipeAndTheDispositionsComeBack) {
  struct sigaction before {};
  sigaction(SIGUSR1, nullptr, &before);
  {
    auto pipe = SignalPipe::Install();
    ASSERT_TRUE(pipe) << pipe.error().Message();
    EXPECT_FALSE(SignalPipe::Install());  // one at a time
    EXPECT_FALSE(SignalPending());
    raise(SIGUSR1);
    raise(SIGWINCH);
    raise(SIGQUIT);
    EXPECT_TRUE(SignalPending());
    EXPECT_EQ((*pipe)->Take(), (std::vector<int>{SIGUSR1, SIGWINCH, SIGQUIT}));
    EXPECT_FALSE(SignalPending());
    EXPECT_TRUE((*pipe)->Take().empty());
  }
  struct sigaction after {};
  sigaction(SIGUSR1, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(SignalPipeTest, AnIgnoredSignalStaysIgnoredAndAnIgnoredStopDoesNotStop) {
  EXPECT_EQ(InChild([] {
              signal(SIGUSR2, SIG_IGN);
              signal(SIGTSTP, SIG_IGN);
              auto pipe = SignalPipe::Install();
              if (!pipe) _exit(3);
              raise(SIGUSR2);
              if (SignalPending()) _exit(4);
              (*pipe)->Stop();  // would never be continued: returns at once
              _exit(0);
            }),
            0);
}

TEST(SignalPipeTest, AnEndSignalNotTakenIsDeliveredWhenThePipeGoes) {
  EXPECT_EQ(InChild([] {
              auto pipe = SignalPipe::Install();
              if (!pipe) _exit(3);
              raise(SIGTERM);
              pipe->reset();
              _exit(0);
            }),
            -SIGTERM);
}

TEST(SignalPipeTest, EndBySignalEndsAsTheDefaultActionWouldEvenWhenCaught) {
  EXPECT_EQ(InChild([] {
              signal(SIGUSR1, [](int) {});
              EndBySignal(SIGUSR1);
            }),
            -SIGUSR1);
}

}  // namespace
}  // namespace tomekit::term
