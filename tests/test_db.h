#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/mysql.h"
#include "error/error.h"

struct st_mysql;

namespace tomekit::testdb {

// The account on the private test server, from TOMEKIT_TEST_DBUSER, TOMEKIT_TEST_DBPASS,
// TOMEKIT_TEST_DBHOST and TOMEKIT_TEST_DBPORT (another server's with another prefix than
// TOMEKIT_TEST_).
struct Account {
  std::string user;
  std::string pass;
  std::string host;
  std::string port;
};

// Nothing when the variables are absent (no server was started for the tests).
[[nodiscard]] std::optional<Account> AccountFromEnvironment(
    const std::string& prefix = "TOMEKIT_TEST_");

// A plain client connection for setting up and looking into a test database. Test code only: the
// SQL it runs is written by the tests themselves.
class AdminConnection {
 public:
  using Row = std::vector<std::optional<std::string>>;

  [[nodiscard]] static Result<AdminConnection> Open(const Account& account, const std::string& db);

  AdminConnection(AdminConnection&& other) noexcept;
  AdminConnection& operator=(AdminConnection&& other) noexcept;
  AdminConnection(const AdminConnection&) = delete;
  AdminConnection& operator=(const AdminConnection&) = delete;
  ~AdminConnection();

  [[nodiscard]] Status Exec(std::string_view sql);
  [[nodiscard]] Result<std::vector<Row>> Query(std::string_view sql);
  // The first column of the first row; NULL reads as "NULL".
  [[nodiscard]] Result<std::string> Value(std::string_view sql);

 private:
  explicit AdminConnection(st_mysql* handle) : handle_(handle) {}
  st_mysql* handle_ = nullptr;
};

// The schema of a database, one line for each table, column and index, for comparing two.
[[nodiscard]] Result<std::vector<std::string>> SchemaOf(AdminConnection& admin,
                                                        const std::string& db);

// The newest connection on db but the admin's own: the store's, in a test with one store.
[[nodiscard]] std::string StoreConnectionId(AdminConnection& admin, const std::string& db);

// What the server counted on a store's session, as that session's SESSION_STATUS shows it.
struct SessionCounts {
  std::string connection;
  std::int64_t transactions = -1;  // Com_begin
  std::int64_t prepares = -1;      // Com_stmt_prepare
  std::int64_t selects = -1;       // Com_select, prepared ones too
};

// A fresh, uniquely named database for each test, dropped afterwards. Skips the test when no
// server is configured, unless TOMEKIT_TEST_REQUIRE_DB=1 makes that a failure.
class DatabaseTest : public ::testing::Test {
 protected:
  // The server whose account the variables with this prefix give.
  explicit DatabaseTest(std::string prefix = "TOMEKIT_TEST_") : prefix_(std::move(prefix)) {}

  void SetUp() override;
  void TearDown() override;

  [[nodiscard]] const std::string& DBName() const { return dbName_; }
  [[nodiscard]] const Account& TestAccount() const { return *account_; }
  // Runs SQL in the test database; a failure fails the test.
  void Exec(std::string_view sql);
  [[nodiscard]] std::vector<AdminConnection::Row> Query(std::string_view sql);
  [[nodiscard]] std::string Value(std::string_view sql);
  [[nodiscard]] AdminConnection& Admin() { return *admin_; }
  // Opens the admin connection again (after the server was restarted), on the test database.
  void ReopenAdmin();

  // A store on the test database, as the program opens it.
  [[nodiscard]] std::unique_ptr<database::MySQL> NewStore();
  // A store on the test database that has run the embedded migrations.
  [[nodiscard]] std::unique_ptr<database::MySQL> NewMigratedStore();
  // Reads the counts on the store's own session: the store runs a migration of the test's,
  // numbered after the latest, that copies them into a table (its log row is removed again). The
  // counts are those from before the probe's own transaction; the prepares include the probe's
  // own on the session's first probe, so compare two probes on one session.
  [[nodiscard]] SessionCounts StoreSession(database::MySQL& store);

 private:
  std::string prefix_;
  std::optional<Account> account_;
  std::optional<AdminConnection> admin_;
  std::string dbName_;
};

}  // namespace tomekit::testdb
