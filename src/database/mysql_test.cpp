/*
 * Exercises the parts of the MySQL store that work without a running server. Migration handling is
 * covered in pieces: parsing a file name into number and name, splitting a script into statements,
 * and comparing the embedded scripts with those on disk. The remaining tests cover a store that
 * cannot reach a server: a bad port fails when the store is made, a refused connection only at the
 * first call that needs it, and a null connection at every call tried.
 */
#include "database/mysql.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "database/file_tree.h"

namespace tomekit::database {
namespace {

// The number is the text before the first "-", and the name is the rest with one lower-case ".sql"
// taken off its end. So "7-a.sql.sql" keeps "a.sql", and "2-remove.SQL" keeps its suffix.
TEST(ParseMigrationFileName, NumberAndName) {
  struct Case {
    std::string filename;
    std::int64_t id;
    std::string name;
  };
  const Case cases[] = {
      {"01-init.sql", 1, "init"},
      {"03-add-childrens-column.sql", 3, "add-childrens-column"},
      {"2-remove.SQL", 2, "remove.SQL"},
      {"4-notes.txt", 4, "notes.txt"},
      {"5-.sql", 5, ""},
      {"6-", 6, ""},
      {"7-a.sql.sql", 7, "a.sql"},
      {"+8-plus.sql", 8, "plus"},
      {"-9-x.sql", 0, ""},  // the first "-" splits off an empty number
      {"9223372036854775807-max.sql", 9223372036854775807, "max"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filename);
    const auto parsed = parseMigrationFileName(c.filename);
    // This row's id and name are never compared: a leading "-" is the separator and not a sign, so
    // parsing has to fail rather than give minus nine.
    if (c.filename == "-9-x.sql") {
      ASSERT_FALSE(parsed);
      continue;
    }
    // The streamed error is evaluated only when the assertion fails, which matters because error()
    // may not be called on a result that holds a value.
    ASSERT_TRUE(parsed) << parsed.error().Message();
    EXPECT_EQ(parsed->id, c.id);
    EXPECT_EQ(parsed->name, c.name);
  }
}

// The number is checked before the missing "-" is reported: "init.sql" and "07.sql" are taken
// whole as numbers and fail as such, while "7" parses and only then fails for want of a "-".
// 9223372036854775808 is one above the largest int64, so it is out of range and not a syntax
// error.
TEST(ParseMigrationFileName, Errors) {
  struct Case {
    std::string filename;
    std::string message;
  };
  const Case cases[] = {
      {"init.sql", "parsing migration number \"init.sql\" of \"init.sql\": invalid syntax"},
      {"x1-init.sql", "parsing migration number \"x1\" of \"x1-init.sql\": invalid syntax"},
      {"1a-init.sql", "parsing migration number \"1a\" of \"1a-init.sql\": invalid syntax"},
      {" 1-init.sql", "parsing migration number \" 1\" of \" 1-init.sql\": invalid syntax"},
      {"", "parsing migration number \"\" of \"\": invalid syntax"},
      {"+-x", "parsing migration number \"+\" of \"+-x\": invalid syntax"},
      {"9223372036854775808-big.sql",
       "parsing migration number \"9223372036854775808\" of \"9223372036854775808-big.sql\": "
       "value out of range"},
      {"7", "migration file name \"7\" has no \"-\" between its number and name"},
      {"07.sql", "parsing migration number \"07.sql\" of \"07.sql\": invalid syntax"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filename);
    const auto parsed = parseMigrationFileName(c.filename);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().Message(), c.message);
  }
}

// Each part loses its closing semicolon and the white space around it, and a part with nothing but
// space or ordinary comments is dropped. A comment next to a statement stays in that statement's
// text, so "-- one; two" is returned together with the SELECT 1 below it.
TEST(SplitStatements, AtSemicolonsOutsideQuotesAndComments) {
  using Parts = std::vector<std::string>;
  struct Case {
    std::string label;
    std::string sql;
    Parts parts;
  };
  const Case cases[] = {
      {"one, no semicolon", "CREATE TABLE t (x INT)", {"CREATE TABLE t (x INT)"}},
      {"one, a semicolon after it",
       "ALTER TABLE b DROP COLUMN o;\n",
       {"ALTER TABLE b DROP COLUMN o"}},
      {"two, trimmed",
       "  ALTER TABLE b ADD COLUMN c INT;\n\tALTER TABLE b ADD UNIQUE KEY k (c) ;  ",
       {"ALTER TABLE b ADD COLUMN c INT", "ALTER TABLE b ADD UNIQUE KEY k (c)"}},
      {"empty parts", ";; \n;", {}},
      {"nothing", "", {}},
      {"quoted semicolons",
       "INSERT INTO t VALUES ('a;b', \"c;d\", 'it''s;', 'back\\';slash');SELECT `x;y`",
       {"INSERT INTO t VALUES ('a;b', \"c;d\", 'it''s;', 'back\\';slash')", "SELECT `x;y`"}},
      {"comments",
       "-- one; two\nSELECT 1; # three; four\n/* five;\nsix */ SELECT 2",
       {"-- one; two\nSELECT 1", "# three; four\n/* five;\nsix */ SELECT 2"}},
      {"only comments between",
       "SELECT 1; -- gone; really\n /* ; */ ;SELECT 2",
       {"SELECT 1", "SELECT 2"}},
      {"two dashes without a space are no comment",
       "SELECT 1--1; SELECT 2",
       {"SELECT 1--1", "SELECT 2"}},
      {"an open quote runs to the end", "SELECT 'a; b", {"SELECT 'a; b"}},
      {"a comment the server runs is a statement",
       "/*!40101 SET x = 1 */;/*M!100100 SET y = 2 */;",
       {"/*!40101 SET x = 1 */", "/*M!100100 SET y = 2 */"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(SplitStatements(c.sql), c.parts);
  }
}

TEST(EmbeddedMigrations, ListingAndBytes) {
  const FileTree& tree = EmbeddedMigrations();
  const auto top = tree.ReadDir("migrations");
  ASSERT_TRUE(top) << top.error().Message();
  EXPECT_EQ(*top, (std::vector<DirEntry>{{"mysql", EntryKind::Directory}}));

  const auto entries = tree.ReadDir("migrations/mysql");
  ASSERT_TRUE(entries) << entries.error().Message();
  // The whole list is compared, order included, so a new migration has to be added here as well.
  EXPECT_EQ(*entries, (std::vector<DirEntry>{{"01-init.sql", EntryKind::File},
                                             {"02-remove-onloan.sql", EntryKind::File},
                                             {"03-add-childrens-column.sql", EntryKind::File},
                                             {"04-add-uid-column.sql", EntryKind::File},
                                             {"05-add-reading-life.sql", EntryKind::File},
                                             {"06-add-loans.sql", EntryKind::File},
                                             {"07-add-change-log.sql", EntryKind::File}}));

  const auto init = tree.ReadFile("migrations/mysql/01-init.sql");
  ASSERT_TRUE(init);
  // The exact size, with the ending checked below, catches even a newline added after the last
  // bracket.
  EXPECT_EQ(init->size(), 482U);
  EXPECT_TRUE(init->starts_with("CREATE TABLE IF NOT EXISTS books(\n    id INT NOT NULL"));
  EXPECT_TRUE(init->ends_with("    PRIMARY KEY (id)\n)"));

  const auto onloan = tree.ReadFile("migrations/mysql/02-remove-onloan.sql");
  ASSERT_TRUE(onloan);
  EXPECT_EQ(*onloan, "ALTER TABLE books DROP COLUMN onloan;");

  const auto childrens = tree.ReadFile("migrations/mysql/03-add-childrens-column.sql");
  ASSERT_TRUE(childrens);
  EXPECT_EQ(*childrens,
            "ALTER TABLE `books`\nADD COLUMN `childrens` tinyint(1) NOT NULL DEFAULT 0");
  // 20 bytes up to and including the newline, then 52 for the second line.
  EXPECT_EQ(childrens->size(), 72U);

  // Byte for byte what lies in the source tree.
  for (const DirEntry& e : *entries) {
    SCOPED_TRACE(e.Name);
    // Binary mode keeps the stream from translating line ends, which would hide a difference in
    // bytes.
    std::ifstream in(std::string(TOMEKIT_MIGRATIONS_SOURCE_DIR) + "/" + e.Name, std::ios::binary);
    ASSERT_TRUE(in);
    std::ostringstream disk;
    disk << in.rdbuf();
    EXPECT_EQ(*tree.ReadFile("migrations/mysql/" + e.Name), disk.str());
  }
}

TEST(NewMySQLConnection, ContactsNothingAndChecksThePort) {
  // Port 1 on loopback is closed: making the store must still succeed, since nothing is sent.
  EXPECT_TRUE(NewMySQLConnection("u", "p", "127.0.0.1", "1", "db"));

  // 0 and 65536 lie just outside the range on either side; "33 06" and "3306x" show that digits at
  // the start are not enough, and the last value is too large for 32 bits.
  for (const std::string port : {"", "abc", "0", "65536", "-1", "33 06", "3306x", "99999999999"}) {
    SCOPED_TRACE(port);
    const auto store = NewMySQLConnection("u", "p", "127.0.0.1", port, "db");
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().Message(),
              "invalid port \"" + port + "\": must be a number from 1 to 65535");
  }
}

TEST(NewMySQLConnection, ConnectionFailureNamesTheAddressButNotThePassword) {
  // The password holds "@", ":" and "/", the separators of an address, so it would show up if it
  // were ever mixed into one. A numeric host makes the client use TCP, where "localhost" could
  // mean a Unix socket.
  auto store = NewMySQLConnection("someone", "s3cret@:/", "127.0.0.1", "1", "db");
  ASSERT_TRUE(store);
  // Making the store sent nothing, so the refused connection first shows here.
  const auto prepared = (*store)->PrepareDatabase();
  ASSERT_FALSE(prepared);
  const std::string& message = prepared.error().Message();
  // Only the start is compared, because the reason after the code is worded by the client library
  // and the system.
  EXPECT_TRUE(message.starts_with("connecting to 127.0.0.1:1: Error 2002 (HY000): ")) << message;
  EXPECT_EQ(message.find("s3cret"), std::string::npos) << message;
}

// The null ConnectionPtr stands for a store that was never connected; each call has to return the
// same error instead of using the pointer.
TEST(Guard, AStoreWithoutAConnectionSendsNothing) {
  MySQL s(ConnectionPtr{}, "books", "migrations", "migrations/mysql");
  const std::string want = "uninitialized mysql client";
  EXPECT_EQ(s.PrepareDatabase().error().Message(), want);
  EXPECT_EQ(s.GetLatestMigration().error().Message(), want);
  // RunMigrations reports its counts beside the status, so both must still be 0 when it fails
  // before doing any work.
  const MigrationRun run = s.RunMigrations();
  EXPECT_EQ(run.latestMigrationRan, 0);
  EXPECT_EQ(run.migrationsRun, 0);
  EXPECT_EQ(run.status.error().Message(), want);
  EXPECT_EQ(s.GetAllBooks().error().Message(), want);
  EXPECT_EQ(s.AddBook(media::Book{}).error().Message(), want);
  // The error is made directly and wraps no other, so it has no cause.
  EXPECT_EQ(s.PrepareDatabase().error().Cause(), nullptr);
}

}  // namespace
}  // namespace tomekit::database
