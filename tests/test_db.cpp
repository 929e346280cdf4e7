/*
 * Gives database tests a scratch database per test on a real MySQL-protocol server, plus an admin
 * connection for inspecting it from outside the store under test. SetUp reads the account from
 * environment variables, creates a uniquely named database and keeps the admin connection;
 * TearDown drops the database through that same connection. Stores made by the fixture connect
 * separately to the same database, so a test can compare what the store did with what the admin
 * session sees. AdminConnection reports errors as values, and the fixture's wrappers turn them
 * into test failures.
 */
#include "test_db.h"

#include <fmt/format.h>
#include <mysql.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <random>

#include "database/file_tree.h"

namespace tomekit::testdb {
namespace {

std::optional<std::string> Env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

Error LastError(MYSQL* m) {
  return Error(fmt::format("Error {} ({}): {}", mysql_errno(m), mysql_sqlstate(m), mysql_error(m)));
}

// Process id, a per-process counter and a random 32-bit value keep parallel test processes apart,
// for example tomekit_test_4120_0_00c3f19a. The name holds only letters, digits and underscores,
// so callers can put it into SQL unquoted.
std::string UniqueDatabaseName() {
  static std::atomic<int> counter{0};
  std::random_device seed;
  return fmt::format("tomekit_test_{}_{}_{:08x}", getpid(), counter++, seed());
}

}  // namespace

std::optional<Account> AccountFromEnvironment(const std::string& prefix) {
  auto user = Env((prefix + "DBUSER").c_str());
  auto pass = Env((prefix + "DBPASS").c_str());
  auto host = Env((prefix + "DBHOST").c_str());
  auto port = Env((prefix + "DBPORT").c_str());
  // The password may be empty but its variable must exist; the other three must be set and
  // non-empty.
  if (!user || !pass || !host || !port || user->empty() || host->empty() || port->empty()) {
    return std::nullopt;
  }
  return Account{*user, *pass, *host, *port};
}

Result<AdminConnection> AdminConnection::Open(const Account& account, const std::string& db) {
  MYSQL* m = mysql_init(nullptr);
  if (m == nullptr) return Fail("mysql_init: out of memory");
  // Without this, the client library would use a Unix socket for the host "localhost" and ignore
  // the port. Options take effect only if set before mysql_real_connect.
  unsigned int protocol = MYSQL_PROTOCOL_TCP;
  mysql_options(m, MYSQL_OPT_PROTOCOL, &protocol);
  mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  const unsigned int port = static_cast<unsigned int>(std::stoul(account.port));
  if (mysql_real_connect(m, account.host.c_str(), account.user.c_str(), account.pass.c_str(),
                         db.empty() ? nullptr : db.c_str(), port, nullptr, 0) == nullptr) {
    // The message is copied out of the handle before mysql_close frees it.
    Error e = LastError(m);
    mysql_close(m);
    return std::unexpected(std::move(e));
  }
  return AdminConnection(m);
}

// The handle has a single owner: the source is left with null, so its destructor doesn't close the
// connection a second time.
AdminConnection::AdminConnection(AdminConnection&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

AdminConnection& AdminConnection::operator=(AdminConnection&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) mysql_close(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

AdminConnection::~AdminConnection() {
  if (handle_ != nullptr) mysql_close(handle_);
}

Status AdminConnection::Exec(std::string_view sql) {
  auto rows = Query(sql);
  if (!rows) return std::unexpected(rows.error());
  return {};
}

// Buffers the whole result on the client, so the connection is free for the next statement on
// return. SQL NULL becomes nullopt, distinct from an empty string.
Result<std::vector<AdminConnection::Row>> AdminConnection::Query(std::string_view sql) {
  // The explicit length matters because a string_view need not be null-terminated.
  if (mysql_real_query(handle_, sql.data(), sql.size()) != 0)
    return std::unexpected(LastError(handle_));
  std::vector<Row> rows;
  MYSQL_RES* res = mysql_store_result(handle_);
  if (res == nullptr) {
    // A null result is normal for statements such as INSERT or DROP, which have no columns. A
    // non-zero field count means rows were expected and fetching them failed.
    if (mysql_field_count(handle_) != 0) return std::unexpected(LastError(handle_));
    return rows;
  }
  const unsigned int columns = mysql_num_fields(res);
  while (MYSQL_ROW row = mysql_fetch_row(res)) {
    const unsigned long* lengths = mysql_fetch_lengths(res);
    Row r;
    for (unsigned int i = 0; i < columns; ++i) {
      if (row[i] == nullptr) {
        r.emplace_back(std::nullopt);
      } else {
        // Using the reported length keeps values that contain zero bytes whole.
        r.emplace_back(std::string(row[i], lengths[i]));
      }
    }
    rows.push_back(std::move(r));
  }
  mysql_free_result(res);
  return rows;
}

// Returns the first column of the first row. An empty result is an error, while SQL NULL comes
// back as the text "NULL".
Result<std::string> AdminConnection::Value(std::string_view sql) {
  auto rows = Query(sql);
  if (!rows) return std::unexpected(rows.error());
  if (rows->empty() || rows->front().empty()) return Fail("no rows");
  return rows->front().front().value_or("NULL");
}

// Describes each column and each index part as one line of text, such as "index t PRIMARY 0 1 id".
// The fixed ordering lets two schemas be compared as plain vectors. CONCAT_WS skips NULL
// arguments, so IFNULL puts "-" in place of a missing default to keep the fields aligned.
Result<std::vector<std::string>> SchemaOf(AdminConnection& admin, const std::string& db) {
  const std::string columns = fmt::format(
      "SELECT CONCAT_WS(' ', 'column', TABLE_NAME, ORDINAL_POSITION, COLUMN_NAME, COLUMN_TYPE, "
      "IS_NULLABLE, IFNULL(COLUMN_DEFAULT, '-'), EXTRA) FROM information_schema.COLUMNS "
      "WHERE TABLE_SCHEMA = '{}' ORDER BY TABLE_NAME, ORDINAL_POSITION",
      db);
  const std::string indexes = fmt::format(
      "SELECT CONCAT_WS(' ', 'index', TABLE_NAME, INDEX_NAME, NON_UNIQUE, SEQ_IN_INDEX, "
      "COLUMN_NAME) FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = '{}' "
      "ORDER BY TABLE_NAME, INDEX_NAME, SEQ_IN_INDEX",
      db);
  std::vector<std::string> out;
  for (const std::string& sql : {columns, indexes}) {
    auto rows = admin.Query(sql);
    if (!rows) return std::unexpected(rows.error());
    for (const auto& row : *rows) out.push_back(row.at(0).value_or("NULL"));
  }
  return out;
}

// Picks the highest connection id on the database other than the admin's own, so with several
// stores open it finds the newest. Gives an empty string if there is none or the query fails.
std::string StoreConnectionId(AdminConnection& admin, const std::string& db) {
  auto id = admin.Value("SELECT ID FROM information_schema.PROCESSLIST WHERE DB = '" + db +
                        "' AND ID <> CONNECTION_ID() ORDER BY ID DESC LIMIT 1");
  return id.value_or("");
}

void DatabaseTest::SetUp() {
  account_ = AccountFromEnvironment(prefix_);
  if (!account_) {
    // With this variable set to 1, a missing account fails the test instead of skipping it, so a
    // run that must cover the database can't pass without one.
    if (Env("TOMEKIT_TEST_REQUIRE_DB") == "1") {
      GTEST_FAIL() << fmt::format(
          "{0}DBUSER, {0}DBPASS, {0}DBHOST and {0}DBPORT must be set (scripts/test starts the "
          "servers; eval \"$(scripts/db-server start)\" gives TOMEKIT_TEST_DB*)",
          prefix_);
    }
    GTEST_SKIP() << "no test database server (" << prefix_
                 << "DB*): scripts/test starts the servers";
  }
  auto admin = AdminConnection::Open(*account_, "");
  ASSERT_TRUE(admin) << admin.error().Message();
  dbName_ = UniqueDatabaseName();
  ASSERT_TRUE(admin->Exec("DROP DATABASE IF EXISTS " + dbName_));
  const auto created = admin->Exec("CREATE DATABASE " + dbName_ +
                                   " CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci");
  ASSERT_TRUE(created) << created.error().Message();
  // Makes the new database the default, so tests can use unqualified table names.
  ASSERT_TRUE(admin->Exec("USE " + dbName_));
  admin_ = std::move(*admin);
}

void DatabaseTest::TearDown() {
  // GoogleTest calls TearDown even after SetUp skipped or failed, when admin_ may still be empty.
  if (admin_ && !dbName_.empty()) {
    const auto dropped = admin_->Exec("DROP DATABASE IF EXISTS " + dbName_);
    EXPECT_TRUE(dropped) << dropped.error().Message();
  }
  admin_.reset();
}

// Closes the old session before opening a new one, with the test database as its default again.
void DatabaseTest::ReopenAdmin() {
  admin_.reset();
  auto admin = AdminConnection::Open(*account_, dbName_);
  ASSERT_TRUE(admin) << admin.error().Message();
  admin_ = std::move(*admin);
}

// ASSERT_TRUE leaves only this function; the calling test carries on after a failure unless it
// checks for one.
void DatabaseTest::Exec(std::string_view sql) {
  const auto done = admin_->Exec(sql);
  ASSERT_TRUE(done) << sql << ": " << done.error().Message();
}

std::vector<AdminConnection::Row> DatabaseTest::Query(std::string_view sql) {
  auto rows = admin_->Query(sql);
  EXPECT_TRUE(rows) << sql << ": " << rows.error().Message();
  return rows ? std::move(*rows) : std::vector<AdminConnection::Row>{};
}

std::string DatabaseTest::Value(std::string_view sql) {
  auto value = admin_->Value(sql);
  EXPECT_TRUE(value) << sql << ": " << value.error().Message();
  return value.value_or("");
}

// Returns null after recording a failure, so callers must check before using the store.
std::unique_ptr<database::MySQL> DatabaseTest::NewStore() {
  auto store = database::NewMySQLConnection(account_->user, account_->pass, account_->host,
                                            account_->port, dbName_);
  EXPECT_TRUE(store) << store.error().Message();
  return store ? std::move(*store) : nullptr;
}

std::unique_ptr<database::MySQL> DatabaseTest::NewMigratedStore() {
  auto store = NewStore();
  if (!store) return store;
  const auto prepared = store->PrepareDatabase();
  EXPECT_TRUE(prepared) << prepared.error().Message();
  const auto run = store->RunMigrations();
  EXPECT_TRUE(run.status) << run.status.error().Message();
  return store;
}

// Measures the store's own session from inside: a temporary migration makes the store's connection
// write its id and session counters into a table that the admin connection then reads. The
// migrations table must already exist.
SessionCounts DatabaseTest::StoreSession(database::MySQL& store) {
  Exec(
      "CREATE TABLE IF NOT EXISTS session_probe (connection BIGINT, transactions BIGINT, "
      "prepares BIGINT, selects BIGINT)");
  Exec("DELETE FROM session_probe");
  const std::string latest = Value("SELECT COALESCE(MAX(id), 0) FROM migrations");
  // One above the highest recorded id, so the probe isn't taken as already applied: 7 gives 8, and
  // an empty table gives 1.
  const std::int64_t id = std::stoll(latest) + 1;
  database::MemoryFileTree tree;
  tree.AddFile(fmt::format("migrations/mysql/{}-probe.sql", id),
               "INSERT INTO session_probe SELECT CONNECTION_ID(), "
               "(SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS WHERE "
               "VARIABLE_NAME = 'COM_BEGIN'), "
               "(SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS WHERE "
               "VARIABLE_NAME = 'COM_STMT_PREPARE'), "
               "(SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS WHERE "
               "VARIABLE_NAME = 'COM_SELECT')");
  const database::MigrationRun run = store.RunMigrations(tree);
  EXPECT_TRUE(run.status) << run.status.error().Message();
  EXPECT_EQ(run.migrationsRun, 1);
  // Removes the probe's record so the migrations table looks as before and a later call can reuse
  // the id.
  Exec(fmt::format("DELETE FROM migrations WHERE id = {}", id));
  const auto rows = Query("SELECT connection, transactions, prepares, selects FROM session_probe");
  if (rows.size() != 1 || !rows[0][0] || !rows[0][1] || !rows[0][2] || !rows[0][3]) {
    ADD_FAILURE() << "the probe left " << rows.size() << " rows";
    return {};
  }
  // The probe's own transaction is not counted.
  return {*rows[0][0], std::stoll(*rows[0][1]) - 1, std::stoll(*rows[0][2]),
          std::stoll(*rows[0][3])};
}

}  // namespace tomekit::testdb
