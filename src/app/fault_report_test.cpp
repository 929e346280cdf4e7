#include "app/fault_report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <any>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tomekit::app {

// Outside the anonymous namespace, so that their names are exported and the trace can show them;
// the flag keeps the compiler from folding them into their callers. An optimised build moves a
// throw into a ".cold" part that has no exported name (the trace shows its offset then, for
// addr2line), so the thrower keeps its throw in its own body.
volatile bool throwNow = true;
volatile int afterThrow = 0;
[[gnu::noinline, gnu::optimize("no-reorder-blocks-and-partition")]] int ThrowsForTheTrace() {
  if (throwNow) throw std::runtime_error("thrown deep inside");
  return afterThrow + 1;
}
[[gnu::noinline]] int CallsTheThrower() {
  const int n = ThrowsForTheTrace();
  afterThrow = n;
  return n;
}

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

struct Outcome {
  std::string out;
  int status = -1;  // the exit status, or -(signal number) when killed by a signal
};

struct ChildBody {
  bool debug;
  const std::function<int()>* body;
};

// The child's body runs on a thread of its own: the test framework's catch-all above a test would
// take the exception first, and nothing catches above a thread's entry, as nothing does above main.
void* RunReported(void* arg) {
  const auto* child = static_cast<const ChildBody*>(arg);
  const int rc = RunWithFaultReport(
      child->debug, [] { std::fputs("finalised\n", stdout); }, *child->body);
  std::fflush(stdout);
  _exit(rc);
}

// Runs the body under the fault report in a child process whose standard output is a pipe. The
// finalise step writes "finalised" so the test sees it ran, and in which order.
Outcome RunChild(bool debug, const std::function<int()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], STDOUT_FILENO);
    close(fds[1]);
    ChildBody child{debug, &body};
    pthread_t thread{};
    if (pthread_create(&thread, nullptr, &RunReported, &child) != 0) _exit(99);
    pthread_join(thread, nullptr);
    _exit(98);
  }
  close(fds[1]);
  Outcome o;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
    o.out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  o.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -WTERMSIG(wstatus);
  return o;
}

volatile int sink = 0;
volatile bool deeper = true;  // never cleared; keeps the compiler from seeing an endless call
int Recurse(int n) {
  volatile char pad[1024];
  pad[0] = static_cast<char>(n);
  sink = sink + pad[0];
  return deeper ? Recurse(n + 1) + pad[0] : 0;
}

TEST(FaultReportTest, ReportsAndEndsByTheKindOfFault) {
  struct Case {
    const char* name;
    bool debug;
    std::function<int()> body;
    std::string out;  // the whole output, or its start when trace is set
    int status;
    bool trace = false;
  };
  const std::vector<Case> cases = {
      {"a normal end", false, [] { return 0; }, "", 0},
      {"the body's own status", false, [] { return 1; }, "", 1},
      {"a wrong kind under a key", false,
       [] { return std::any_cast<int>(std::any(std::string("x"))); },
       "finalised\nfatal panic; bad any_cast\n", 2},
      {"an index out of range", false, [] { return std::vector<int>{}.at(3); },
       "finalised\nfatal panic; vector::_M_range_check: __n (which is 3) >= this->size() (which "
       "is 0)\n",
       2},
      {"something that is no std::exception", false, []() -> int { throw 42; },
       "finalised\nfatal panic; exception of type i\n", 2},
      {"an exception with the stack trace", true, []() -> int { throw std::runtime_error("boom"); },
       "finalised\nfatal panic; boom\nstacktrace: \n", 2, true},
      {"a segmentation fault", false,
       [] {
         raise(SIGSEGV);
         return 0;
       },
       "fatal panic; signal SIGSEGV: segmentation violation\n", 2},
      {"a segmentation fault with the stack trace", true,
       [] {
         raise(SIGSEGV);
         return 0;
       },
       "fatal panic; signal SIGSEGV: segmentation violation\nstacktrace: \n", 2, true},
      {"a bus error", false,
       [] {
         raise(SIGBUS);
         return 0;
       },
       "fatal panic; signal SIGBUS: bus error\n", 2},
      {"a floating-point error", false,
       [] {
         raise(SIGFPE);
         return 0;
       },
       "fatal panic; signal SIGFPE: floating-point exception\n", 2},
      {"an abort", false,
       [] {
         std::abort();
         return 0;
       },
       "fatal panic; signal SIGABRT: abort\n", 2},
      {"an exception on another thread", false,
       [] {
         std::thread([] { throw std::runtime_error("from the other thread"); }).join();
         return 0;
       },
       "finalised\nfatal panic; from the other thread\n", 2},
      {"std::terminate without an exception", false,
       [] {
         std::terminate();
         return 0;
       },
       "fatal panic; signal SIGABRT: abort\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = RunChild(c.debug, c.body);
    EXPECT_EQ(o.status, c.status);
    if (c.trace) {
      EXPECT_THAT(o.out, StartsWith(c.out));
      EXPECT_GT(o.out.size(), c.out.size() + 10);  // some frames
      EXPECT_EQ(o.out.back(), '\n');
    } else {
      EXPECT_EQ(o.out, c.out);
    }
  }
}

TEST(FaultReportTest, TheTraceShowsWhereTheExceptionWasThrown) {
  const Outcome o = RunChild(true, [] { return CallsTheThrower(); });
  EXPECT_EQ(o.status, 2);
  EXPECT_THAT(o.out, StartsWith("finalised\nfatal panic; thrown deep inside\nstacktrace: \n"));
  // Both frames are gone once the stack has unwound to a handler.
  EXPECT_THAT(o.out, HasSubstr("ThrowsForTheTrace"));
  EXPECT_THAT(o.out, HasSubstr("CallsTheThrower"));
}

TEST(FaultReportTest, AStackOverflowIsReportedToo) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reports a stack overflow itself";
#endif
  const Outcome o = RunChild(false, [] { return Recurse(0); });
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.out, "fatal panic; signal SIGSEGV: segmentation violation\n");
}

TEST(FaultReportTest, TheEarlierHandlersComeBackAfterTheBody) {
  struct sigaction before {};
  sigaction(SIGSEGV, nullptr, &before);
  const std::terminate_handler terminateBefore = std::get_terminate();
  EXPECT_EQ(RunWithFaultReport(
                false, [] {}, [] { return 0; }),
            0);
  struct sigaction after {};
  sigaction(SIGSEGV, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  EXPECT_EQ(std::get_terminate(), terminateBefore);
}

}  // namespace
}  // namespace tomekit::app
