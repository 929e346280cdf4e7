#pragma once

// The second private server that scripts/test starts with TLS (scripts/db-server start --tls), for
// the tests that need encryption or pause the server. Its tests hold a CTest resource lock, so no
// other test uses it while one pauses it.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "database/mysql.h"
#include "test_db.h"

namespace tomekit::testdb {

// TOMEKIT_TEST_TLS_DBUSER, _DBPASS, _DBHOST, _DBPORT, the server's CA (_CA), a CA that signed
// nothing (_OTHERCA) and its pid file (_PIDFILE).
struct SecondServer {
  Account account;
  std::string ca;
  std::string otherCA;
  std::string pidFile;

  static std::optional<SecondServer> FromEnvironment() {
    const auto env = [](const char* name) -> std::string {
      const char* v = std::getenv(name);
      return v == nullptr ? "" : v;
    };
    SecondServer s{{env("TOMEKIT_TEST_TLS_DBUSER"), env("TOMEKIT_TEST_TLS_DBPASS"),
                    env("TOMEKIT_TEST_TLS_DBHOST"), env("TOMEKIT_TEST_TLS_DBPORT")},
                   env("TOMEKIT_TEST_TLS_CA"),
                   env("TOMEKIT_TEST_TLS_OTHERCA"),
                   env("TOMEKIT_TEST_TLS_PIDFILE")};
    if (s.account.user.empty() || s.account.host.empty() || s.account.port.empty() ||
        s.ca.empty() || s.otherCA.empty() || s.pidFile.empty()) {
      return std::nullopt;
    }
    return s;
  }

  [[nodiscard]] pid_t Pid() const {
    std::ifstream in(pidFile);
    long pid = 0;
    in >> pid;
    return static_cast<pid_t>(pid);
  }
};

// Whether every thread of the process has come to a stop: a stop signal is taken by each thread
// on its own, some time after kill() returned.
inline bool AllThreadsStopped(pid_t pid) {
  const std::filesystem::path tasks = fmt::format("/proc/{}/task", pid);
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream in(task.path() / "stat");
    std::string stat;
    std::getline(in, stat);
    // "pid (name) S ...": the state follows the name's closing parenthesis.
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return false;
    const char state = stat[close + 2];
    if (state != 'T' && state != 't') return false;
  }
  return !error;
}

// Stops the server's process (SIGSTOP) for its lifetime: it keeps its sockets and answers nothing.
class Paused {
 public:
  explicit Paused(pid_t pid) : pid_(pid) {
    ok_ = pid_ > 0 && kill(pid_, SIGSTOP) == 0;
    for (int i = 0; ok_ && !AllThreadsStopped(pid_) && i < 500; ++i) usleep(10'000);
  }
  ~Paused() { Resume(); }
  Paused(const Paused&) = delete;
  Paused& operator=(const Paused&) = delete;
  [[nodiscard]] bool Ok() const { return ok_; }
  void Resume() {
    if (ok_) kill(pid_, SIGCONT);
    ok_ = false;
  }

 private:
  pid_t pid_;
  bool ok_ = false;
};

// A fresh database on the second server for each test, dropped afterwards.
class SecondServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = SecondServer::FromEnvironment();
    if (!server_) {
      const char* require = std::getenv("TOMEKIT_TEST_REQUIRE_DB");
      if (require != nullptr && std::string(require) == "1") {
        GTEST_FAIL() << "TOMEKIT_TEST_TLS_* must be set: scripts/test starts the TLS server";
      }
      GTEST_SKIP() << "no TLS test server (scripts/test starts one)";
    }
    auto admin = AdminConnection::Open(server_->account, "");
    ASSERT_TRUE(admin) << admin.error().Message();
    db_ = fmt::format("tomekit_second_{}_{}", getpid(), ++counter_);
    ASSERT_TRUE(admin->Exec("DROP DATABASE IF EXISTS " + db_));
    ASSERT_TRUE(admin->Exec("CREATE DATABASE " + db_ +
                            " CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci"));
    ASSERT_TRUE(admin->Exec("USE " + db_));
    admin_ = std::move(*admin);
  }

  void TearDown() override {
    if (admin_) {
      const auto dropped = admin_->Exec("DROP DATABASE IF EXISTS " + db_);
      EXPECT_TRUE(dropped) << dropped.error().Message();
    }
    admin_.reset();
  }

  [[nodiscard]] const SecondServer& Server() const { return *server_; }
  [[nodiscard]] const std::string& DB() const { return db_; }
  [[nodiscard]] AdminConnection& Admin() { return *admin_; }

  [[nodiscard]] Result<std::unique_ptr<database::MySQL>> NewStore(
      const database::ConnectOptions& options, const std::string& host = "") const {
    const Account& a = server_->account;
    return database::NewMySQLConnection(a.user, a.pass, host.empty() ? a.host : host, a.port, db_,
                                        options);
  }

  // Waits until no connection but the admin's uses the database, so that whatever the server
  // received has run.
  void WaitForOtherSessionsToEnd() {
    for (int i = 0; i < 500; ++i) {
      auto left = admin_->Value("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = '" +
                                db_ + "' AND ID <> CONNECTION_ID()");
      if (left && *left == "0") return;
      usleep(20'000);
    }
    FAIL() << "the store's sessions did not end";
  }

 private:
  static inline int counter_ = 0;
  std::optional<SecondServer> server_;
  std::optional<AdminConnection> admin_;
  std::string db_;
};

}  // namespace tomekit::testdb
