#include "term/signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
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

// A handler on another thread sets the flag, the loop takes it, and only then the byte lands: the
// pipe is readable with the flag down, and the byte must still be taken (the loop would otherwise
// wake on the pipe for ever). The late write is made here through a second opening of the pipe.
TEST(SignalPipeTest, AByteThatLandsAfterTheFlagWasTakenIsStillTaken) {
  auto pipe = SignalPipe::Install();
  ASSERT_TRUE(pipe) << pipe.error().Message();
  raise(SIGWINCH);
  EXPECT_EQ((*pipe)->Take(), (std::vector<int>{SIGWINCH}));
  const std::string path = "/proc/self/fd/" + std::to_string((*pipe)->ReadFd());
  const int late = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(late, 0);
  const auto byte = static_cast<unsigned char>(SIGCONT);
  ASSERT_EQ(::write(late, &byte, 1), 1);
  ::close(late);
  EXPECT_FALSE(SignalPending());
  EXPECT_EQ((*pipe)->Take(), (std::vector<int>{SIGCONT}));
  EXPECT_TRUE((*pipe)->Take().empty());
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
