#pragma once

// The third private server that scripts/test starts, with --auto-increment-increment=2 and
// --auto-increment-offset=2 (the numbering of a multi-primary setup), for the tests of the IDs
// an import gets and for the tests that kill the server. Its tests hold a CTest resource lock,
// so no other test uses it while one kills it.

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "test_db.h"

namespace tomekit::testdb {

// A fresh database on the third server for each test (TOMEKIT_TEST_AI_DBUSER, _DBPASS, _DBHOST,
// _DBPORT; its pid file in TOMEKIT_TEST_AI_PIDFILE), dropped afterwards with the databases the
// test made besides.
class AiServerTest : public DatabaseTest {
 protected:
  AiServerTest() : DatabaseTest("TOMEKIT_TEST_AI_") {}

  void TearDown() override {
    for (const std::string& db : extra_) {
      const auto dropped = Admin().Exec("DROP DATABASE IF EXISTS " + db);
      EXPECT_TRUE(dropped) << dropped.error().Message();
    }
    DatabaseTest::TearDown();
  }

  // A further empty database, dropped with the test's.
  [[nodiscard]] std::string NewDatabase(const std::string& suffix) {
    std::string db = DBName() + "_" + suffix;
    extra_.push_back(db);
    Exec("DROP DATABASE IF EXISTS " + db);
    Exec("CREATE DATABASE " + db + " CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci");
    return db;
  }

  // Kills the server (SIGKILL: no shutdown, as in a crash or a power cut), starts it again with
  // the same command line and waits until it takes connections. The admin connection is made
  // again; every other connection is gone.
  void KillAndRestart() {
    const char* pidFile = std::getenv("TOMEKIT_TEST_AI_PIDFILE");
    ASSERT_NE(pidFile, nullptr) << "TOMEKIT_TEST_AI_PIDFILE is not set";
    pid_t pid = 0;
    {
      std::ifstream in(pidFile);
      long value = 0;
      in >> value;
      pid = static_cast<pid_t>(value);
    }
    ASSERT_GT(pid, 0) << "no pid in " << pidFile;
    std::vector<std::string> args;
    {
      std::ifstream in(fmt::format("/proc/{}/cmdline", pid), std::ios::binary);
      const std::string line((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
      for (std::size_t start = 0; start < line.size();) {
        const auto end = line.find('\0', start);
        args.push_back(line.substr(start, end - start));
        start = end == std::string::npos ? line.size() : end + 1;
      }
    }
    ASSERT_FALSE(args.empty()) << "no server with pid " << pid;
    ASSERT_EQ(kill(pid, SIGKILL), 0) << "kill " << pid << ": " << std::strerror(errno);
    ASSERT_TRUE(WaitUntil([pid] { return Gone(pid); })) << "the server did not die";

    // What the server leaves behind that keeps a new one from starting, as scripts/db-server
    // clears it.
    for (const std::string& a : args) {
      for (const std::string_view option : {"--pid-file=", "--socket="}) {
        if (a.starts_with(option)) (void)unlink(a.substr(option.size()).c_str());
      }
    }
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Its own session and none of the test's descriptors: CTest waits for the test's output
      // to close, and the server outlives the test.
      setsid();
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      close_range(3, ~0U, 0);
      execv(argv[0], argv.data());
      _exit(127);
    }
    const bool up = WaitUntil(
        [&] {
          int status = 0;
          if (waitpid(child, &status, WNOHANG) == child) return true;  // ended: reported below
          return AdminConnection::Open(TestAccount(), "").has_value();
        },
        std::chrono::seconds(120));
    ASSERT_TRUE(up) << "the server did not take connections again";
    ASSERT_EQ(kill(child, 0), 0) << "the server stopped during start-up; see its log";
    ReopenAdmin();
  }

 private:
  // Polls done every 20 ms until it is true, for limit at most.
  template <typename Done>
  static bool WaitUntil(Done done, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // Whether the process has ended: gone, or a zombie (of this process, which restarted it, when
  // it is killed a second time).
  static bool Gone(pid_t pid) {
    int status = 0;
    (void)waitpid(pid, &status, WNOHANG);
    if (kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::ifstream in(fmt::format("/proc/{}/stat", pid));
    std::string stat;
    std::getline(in, stat);
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
  }

  std::vector<std::string> extra_;
};

}  // namespace tomekit::testdb
