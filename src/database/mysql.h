#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "database/connect_options.h"
#include "database/file_tree.h"
#include "error/error.h"
#include "media/book.h"

namespace tomekit::database {

// The outcome of RunMigrations: the numbers are meaningful also when status holds an error.
struct MigrationRun {
  std::int64_t latestMigrationRan = 0;
  std::int64_t migrationsRun = 0;
  Status status;
};

class Connection;

// Counts of what the store did on the wire, for tests.
struct StoreCounters {
  std::int64_t connects = 0;
  std::int64_t prepares = 0;
  std::int64_t transactions = 0;
};

// The book store. Every value travels as a parameter of a statement prepared on the server; only
// the three constant names below are ever written into SQL text.
class MySQL {
 public:
  MySQL(std::unique_ptr<Connection> connection, std::string tableName, std::string versionTable,
        std::string migrationsDirectory);
  ~MySQL();
  MySQL(const MySQL&) = delete;
  MySQL& operator=(const MySQL&) = delete;

  // Connects now, so that a server that cannot be reached is reported once, after one
  // time-out at most; every statement connects by itself when it needs to.
  [[nodiscard]] Status Connect();
  [[nodiscard]] Status PrepareDatabase();
  [[nodiscard]] Result<std::int64_t> GetLatestMigration();
  // Runs the embedded migrations.
  [[nodiscard]] MigrationRun RunMigrations();
  // Runs the migrations found in tree under migrationsDirectory.
  [[nodiscard]] MigrationRun RunMigrations(const FileTree& tree);
  [[nodiscard]] Result<std::vector<media::Book>> GetAllBooks();
  [[nodiscard]] Status AddBook(const media::Book& b);

  [[nodiscard]] StoreCounters Counters() const;

 private:
  [[nodiscard]] bool HasConnection() const { return connection_ != nullptr; }
  [[nodiscard]] bool CanMigrate() const {
    return HasConnection() && !versionTable_.empty() && !migrationsDirectory_.empty();
  }

  std::unique_ptr<Connection> connection_;
  const std::string tableName_;
  const std::string versionTable_;
  const std::string migrationsDirectory_;
  const std::string addBookStatement_;
};

// Makes a store for the given account and database; contacts nothing (the connection is made at
// the first statement). The values go to the client apart, so any character works in them.
// options choose the encryption and the time-outs of every connection it makes.
[[nodiscard]] Result<std::unique_ptr<MySQL>> NewMySQLConnection(
    const std::string& user, const std::string& pass, const std::string& host,
    const std::string& port, const std::string& db, const ConnectOptions& options = {});

// For tests of the guard: a store that lacks one of its parts.
enum class MissingPart { Connection, VersionTable, MigrationsDirectory };
[[nodiscard]] Result<std::unique_ptr<MySQL>> NewIncompleteMySQLForTesting(
    MissingPart missing, const std::string& user, const std::string& pass, const std::string& host,
    const std::string& port, const std::string& db);

struct MigrationName {
  std::int64_t id = 0;
  std::string name;
};

// "01-init.sql" gives 1 and "init": the number before the first "-", the rest less ".sql".
[[nodiscard]] Result<MigrationName> parseMigrationFileName(std::string_view filename);

}  // namespace tomekit::database
