// Two instances preparing one fresh database at the same time, against the private server.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "database/mysql.h"
#include "test_db.h"

namespace tomekit::database {
namespace {

using namespace std::chrono_literals;

// Asks until done holds, every few milliseconds, for at most bound; whether it held.
bool PollUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// A session that waits in GET_LOCK, as the server lists it.
struct LockWait {
  std::string connection;
  std::string statement;  // the server's number for the statement that waits
};

class SchemaLockTest : public testdb::DatabaseTest {
 protected:
  // The sessions on the test's database that wait for a named lock now.
  std::vector<LockWait> LockWaits(testdb::AdminConnection& c) {
    auto rows = c.Query(
        "SELECT ID, QUERY_ID FROM information_schema.PROCESSLIST WHERE STATE = 'User lock' AND "
        "DB = '" +
        DBName() + "' AND ID <> CONNECTION_ID()");
    std::vector<LockWait> waits;
    if (!rows) {
      ADD_FAILURE() << rows.error().Message();
      return waits;
    }
    for (const auto& row : *rows) waits.push_back({row[0].value_or(""), row[1].value_or("")});
    return waits;
  }

  // What one instance does at start-up, in a child process that waits for go to close first;
  // its error, if any, comes back through report.
  pid_t StartInstance(const int (&go)[2], const int (&report)[2]) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    close(go[1]);
    close(report[0]);
    char byte = 0;
    (void)!read(go[0], &byte, 1);
    const testdb::Account& a = TestAccount();
    std::string error;
    auto store = NewMySQLConnection(a.user, a.pass, a.host, a.port, DBName());
    if (!store) {
      error = store.error().Message();
    } else if (auto prepared = (*store)->PrepareDatabase(); !prepared) {
      error = "prepare: " + prepared.error().Message();
    } else if (auto run = (*store)->RunMigrations(); !run.status) {
      error = "migrate: " + run.status.error().Message();
    }
    if (!error.empty()) (void)!write(report[1], (error + "\n").data(), error.size() + 1);
    _exit(error.empty() ? 0 : 1);
  }
};

TEST_F(SchemaLockTest, TwoInstancesStartedTogetherOnAFreshDatabaseBothStart) {
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(fmt::format("round {}", round));
    Exec("DROP DATABASE " + DBName());
    Exec("CREATE DATABASE " + DBName() + " CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci");
    Exec("USE " + DBName());
    int go[2];
    int report[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(report), 0);
    const std::vector<pid_t> pids = {StartInstance(go, report), StartInstance(go, report)};
    close(report[1]);
    close(go[0]);
    close(go[1]);  // both read the end of the pipe at once
    std::string errors;
    char buf[512];
    for (ssize_t n; (n = read(report[0], buf, sizeof buf)) > 0;) {
      errors.append(buf, static_cast<std::size_t>(n));
    }
    close(report[0]);
    for (const pid_t pid : pids) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << errors;
    }
    EXPECT_EQ(Value("SELECT GROUP_CONCAT(id ORDER BY id) FROM migrations"), "1,2,3,4,5,6,7");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
                    "DATABASE() AND TABLE_NAME = 'books' AND COLUMN_NAME = 'childrens'"),
              "1");
  }
}

TEST_F(SchemaLockTest, ASecondInstanceWaitsForTheLockAndTheLockIsGoneAfterwards) {
  const std::string name = "tomekit-schema-" + DBName();
  auto holder = testdb::AdminConnection::Open(TestAccount(), DBName());
  ASSERT_TRUE(holder);
  ASSERT_EQ(*holder->Value("SELECT GET_LOCK('" + name + "', 0)"), "1");
  auto store = NewStore();
  // Released once the server lists the store's connection waiting for it.
  bool seenWaiting = false;
  std::thread release([&] {
    seenWaiting = PollUntil([&] { return !LockWaits(*holder).empty(); }, 8s);
    (void)holder->Value("SELECT RELEASE_LOCK('" + name + "')");
  });
  const auto prepared = store->PrepareDatabase();
  release.join();
  ASSERT_TRUE(prepared) << prepared.error().Message();
  EXPECT_TRUE(seenWaiting) << "the store never waited for the lock";
  const auto run = store->RunMigrations();
  ASSERT_TRUE(run.status) << run.status.error().Message();
  EXPECT_EQ(run.migrationsRun, 7);
  // Free again: the store gave it back on its own connection.
  EXPECT_EQ(Value("SELECT IS_FREE_LOCK('" + name + "')"), "1");
}

// The wait for the lock is longer than a short time-out, which must not end it as a lost
// connection: the server sends nothing while GET_LOCK waits.
TEST_F(SchemaLockTest, AWaitLongerThanTheTimeOutIsNoLostConnectionAndEndsOnItsOwn) {
  const std::string name = "tomekit-schema-" + DBName();
  auto holder = testdb::AdminConnection::Open(TestAccount(), DBName());
  ASSERT_TRUE(holder);
  ASSERT_EQ(*holder->Value("SELECT GET_LOCK('" + name + "', 0)"), "1");
  const testdb::Account& a = TestAccount();
  ConnectOptions options;
  options.timeout = std::chrono::seconds(1);
  auto store = NewMySQLConnection(a.user, a.pass, a.host, a.port, DBName(), options);
  ASSERT_TRUE(store) << store.error().Message();
  // The store waits in steps of half its time-out; released once the server has listed one
  // connection of the store waiting in five of them, two seconds of waiting at the least.
  std::set<std::string> connections;
  std::set<std::string> statements;
  bool waitedLong = false;
  std::thread release([&] {
    waitedLong = PollUntil(
        [&] {
          for (const LockWait& w : LockWaits(*holder)) {
            connections.insert(w.connection);
            statements.insert(w.statement);
          }
          return statements.size() >= 5;
        },
        8s);
    (void)holder->Value("SELECT RELEASE_LOCK('" + name + "')");
  });
  const auto prepared = (*store)->PrepareDatabase();
  release.join();
  ASSERT_TRUE(prepared) << prepared.error().Message();
  EXPECT_TRUE(waitedLong) << statements.size() << " waits seen";
  EXPECT_EQ(connections.size(), 1U);
  // The connection that waited is the one the store still has: it did not connect again.
  const std::string session = testdb::StoreConnectionId(Admin(), DBName());
  EXPECT_EQ(connections, std::set<std::string>{session});

  // Held for good: the wait ends after its own time, with its own message.
  ASSERT_EQ(*holder->Value("SELECT GET_LOCK('" + name + "', 0)"), "1");
  const auto refused = (*store)->PrepareDatabase();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(),
            "taking the schema lock: another instance held it for 8 s (still preparing the "
            "database?)");
  EXPECT_EQ(testdb::StoreConnectionId(Admin(), DBName()), session);
}

}  // namespace
}  // namespace tomekit::database
