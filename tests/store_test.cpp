// The book store against the private MariaDB server (scripts/db-server).
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <future>
#include <thread>

#include "database/file_tree.h"
#include "database/memory_store.h"
#include "database/mysql.h"
#include "media/book.h"
#include "media/date.h"
#include "media/fields.h"
#include "media/test_book.h"
#include "test_db.h"

namespace tomekit::database {
namespace {

using testdb::AdminConnection;
using testdb::StoreConnectionId;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Formats the current UTC day as YYYY-MM-DD, the text form of a DATE column. tm_year counts from
// 1900 and tm_mon from 0, hence the additions: 124, 1 and 29 become 2024-02-29.
std::string UtcToday() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  return fmt::format("{:04}-{:02}-{:02}", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
}

// Lets an expected row be written in braces next to the query it checks. A std::nullopt stands for
// an SQL NULL, so a NULL and an empty text stay different in a comparison.
AdminConnection::Row R(std::initializer_list<std::optional<std::string>> values) {
  return AdminConnection::Row(values);
}

// The sample book with an ID that no stored row is expected to have. A test that compares it with
// what the store returns must first set the ID to the one the row was given.
media::Book FullBook() {
  media::Book b = media::test_support::FullBook();
  b.ID = 99;  // never sent: the server numbers the row
  return b;
}

// The database, the admin connection and helpers such as NewStore, Exec, Query and Value come from
// the base class; deriving gives the tests a suite name of their own.
class StoreTest : public testdb::DatabaseTest {};

// Runs the embedded migrations on an empty database and then reads the schema back from
// information_schema. A new migration changes the numbers and lists below: the count, the names,
// the columns and the transactions.
TEST_F(StoreTest, FreshDatabaseRunsEveryMigration) {
  auto store = NewStore();
  ASSERT_TRUE(store);
  // The day is taken before and after the run, because a run that passes midnight UTC may log
  // either one.
  const std::string before = UtcToday();
  ASSERT_TRUE(store->PrepareDatabase());
  const MigrationRun run = store->RunMigrations();
  const std::string after = UtcToday();
  ASSERT_TRUE(run.status) << run.status.error().Message();
  EXPECT_EQ(run.latestMigrationRan, 7);
  EXPECT_EQ(run.migrationsRun, 7);
  // One for each migration, committed with its log row, and one after each schema statement that
  // is not a migration's last (it commits on its own), all on the store's one connection.
  const std::string session = testdb::StoreConnectionId(Admin(), DBName());
  // Read after the run and compared with the session the server listed: had the store connected
  // again on the way, the counters would belong to a new session and miss part of the work.
  const testdb::SessionCounts counts = StoreSession(*store);
  EXPECT_EQ(counts.connection, session);
  // Seven for the migrations and two for schema statements that have another statement after them
  // in their file: 7 + 2 = 9.
  EXPECT_EQ(counts.transactions, 9);

  const auto log = Query("SELECT id, name, datetime FROM migrations ORDER BY id");
  // An assertion and not an expectation, since the loop below indexes names by the number of log
  // rows and would read past its end if there were more.
  ASSERT_EQ(log.size(), 7U);
  const std::vector<std::string> names = {
      "init",      "remove-onloan", "add-childrens-column", "add-uid-column", "add-reading-life",
      "add-loans", "add-change-log"};
  // IDs start at 1 while the index starts at 0, so row 0 must be migration 1, "init".
  for (std::size_t i = 0; i < log.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(log[i][0], std::to_string(i + 1));
    EXPECT_EQ(log[i][1], names[i]);
    // A NULL day would be an empty optional, and the next line dereferences it.
    ASSERT_TRUE(log[i][2]);
    EXPECT_TRUE(*log[i][2] == before || *log[i][2] == after) << *log[i][2];
  }

  // Name, type and nullability are joined into one line for each column and compared in table
  // order, so a column that is added, moved or retyped by a migration shows up as a plain text
  // difference.
  const auto columns = Query(
      "SELECT COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE FROM information_schema.COLUMNS WHERE "
      "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'books' ORDER BY ORDINAL_POSITION");
  std::vector<std::string> described;
  described.reserve(columns.size());
  for (const auto& c : columns) described.push_back(*c[0] + " " + *c[1] + " " + *c[2]);
  EXPECT_THAT(
      described,
      ElementsAre("id int(11) NO", "title varchar(1024) YES", "authors varchar(1024) YES",
                  "sortauthor varchar(1024) YES", "isbn10 varchar(10) YES",
                  "isbn13 varchar(13) YES", "format varchar(255) YES", "genre varchar(255) YES",
                  "publisher varchar(255) YES", "series varchar(255) YES",
                  "volume varchar(255) YES", "year varchar(10) YES", "signed tinyint(1) YES",
                  "description text YES", "notes text YES", "coverurl varchar(1024) YES",
                  "childrens tinyint(1) NO", "uid char(36) YES",
                  "status enum('to-read','currently-reading','read','did-not-finish') YES",
                  "owned tinyint(1) NO", "rating decimal(3,2) YES", "review mediumtext YES",
                  "location varchar(255) YES", "pages int(10) unsigned YES",
                  "language varchar(255) YES", "added date YES"));
  // The lists, by book and position, go with their book.
  const auto lists = Query(
      "SELECT TABLE_NAME, GROUP_CONCAT(CONCAT(COLUMN_NAME, ' ', COLUMN_TYPE, ' ', IS_NULLABLE, ' "
      "', "
      "COLUMN_KEY) ORDER BY ORDINAL_POSITION) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
      "DATABASE() AND TABLE_NAME LIKE 'book\\_%' GROUP BY TABLE_NAME ORDER BY TABLE_NAME");
  // The pattern escapes its underscore, as a bare one matches any character and would let books in
  // as well. The two PRI columns form one key, so a position occurs once in a book. The UNI on
  // open_book is what limits a book to one open loan: a unique key accepts many NULLs but no
  // repeated value.
  EXPECT_THAT(lists, ElementsAre(R({"book_loans",
                                    "book int(11) NO PRI,position int(11) NO PRI,borrower "
                                    "varchar(255) NO ,lent date YES ,due date YES ,returned date "
                                    "YES ,open_book int(11) YES UNI"}),
                                 R({"book_readings",
                                    "book int(11) NO PRI,position int(11) NO PRI,started date YES "
                                    ",finished date YES "}),
                                 R({"book_tags",
                                    "book int(11) NO PRI,position int(11) NO PRI,tag "
                                    "varchar(255) NO MUL"})));
  // The cascade is what lets DeleteBook, and the plain DELETE statements in the tests below,
  // remove a book without first emptying its lists. Another delete rule would refuse the deletion
  // or leave rows behind.
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(CONCAT(TABLE_NAME, ' ', DELETE_RULE) ORDER BY TABLE_NAME) "
                  "FROM information_schema.REFERENTIAL_CONSTRAINTS WHERE CONSTRAINT_SCHEMA = "
                  "DATABASE() AND REFERENCED_TABLE_NAME = 'books'"),
            "book_loans CASCADE,book_readings CASCADE,book_tags CASCADE");
  // The column called datetime is of type DATE, which is why the log is compared with a day and
  // not with a time. The limit of 100 on name is used by the test of failing migrations.
  const auto version = Query(
      "SELECT COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, COLUMN_KEY FROM information_schema.COLUMNS "
      "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'migrations' ORDER BY ORDINAL_POSITION");
  EXPECT_THAT(version,
              ElementsAre(R({"id", "int(11)", "NO", "PRI"}), R({"name", "varchar(100)", "NO", ""}),
                          R({"datetime", "date", "YES", ""})));

  // No books is a success with an empty list, not an error.
  auto books = store->GetAllBooks();
  ASSERT_TRUE(books) << books.error().Message();
  EXPECT_TRUE(books->empty());
}

// A start on a database that is up to date must not write: no migration, no new log row and no
// transaction on the store's session.
TEST_F(StoreTest, SecondStartRunsNothingAndBeginsNoTransaction) {
  // The store made here is a temporary and is gone after this statement. What stays is the
  // migrated database, so the start that is checked comes from a store with no memory of the
  // first.
  ASSERT_TRUE(NewMigratedStore());
  auto store = NewStore();
  ASSERT_TRUE(store->PrepareDatabase());
  const MigrationRun run = store->RunMigrations();
  ASSERT_TRUE(run.status) << run.status.error().Message();
  // The latest number comes from the version table even when nothing ran, so a caller tells the
  // two cases apart by migrationsRun.
  EXPECT_EQ(run.latestMigrationRan, 7);
  EXPECT_EQ(run.migrationsRun, 0);
  EXPECT_EQ(StoreSession(*store).transactions, 0);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM migrations"), "7");
}

// A run goes on from the highest recorded number. The first tree holds migration 1 alone, so that
// run ends there, and the full tree then adds numbers 2 to 7.
TEST_F(StoreTest, StartsAfterTheLatestRecordedMigration) {
  auto store = NewStore();
  ASSERT_TRUE(store->PrepareDatabase());
  // Migration 1 applied earlier.
  MemoryFileTree first;
  // The content is the embedded file's own, because the later migrations change the table it
  // creates.
  first.AddFile("migrations/mysql/01-init.sql",
                *EmbeddedMigrations().ReadFile("migrations/mysql/01-init.sql"));
  const MigrationRun one = store->RunMigrations(first);
  ASSERT_TRUE(one.status) << one.status.error().Message();
  EXPECT_EQ(one.latestMigrationRan, 1);
  EXPECT_EQ(one.migrationsRun, 1);

  const MigrationRun rest = store->RunMigrations();
  ASSERT_TRUE(rest.status) << rest.status.error().Message();
  // The latest number is absolute and the count is relative to this run: from 1 to 7 makes 6
  // migrations.
  EXPECT_EQ(rest.latestMigrationRan, 7);
  EXPECT_EQ(rest.migrationsRun, 6);
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(id ORDER BY id) FROM migrations"), "1,2,3,4,5,6,7");
}

// The version table alone decides what runs. With 7 recorded by hand the run does nothing,
// although the schema was never made.
TEST_F(StoreTest, AHigherRecordedNumberStays) {
  auto store = NewStore();
  ASSERT_TRUE(store->PrepareDatabase());
  Exec("INSERT INTO migrations (id, name, datetime) VALUES (7, 'seven', NULL)");
  const auto latest = store->GetLatestMigration();
  ASSERT_TRUE(latest);
  EXPECT_EQ(*latest, 7);
  const MigrationRun run = store->RunMigrations();
  ASSERT_TRUE(run.status);
  EXPECT_EQ(run.latestMigrationRan, 7);
  EXPECT_EQ(run.migrationsRun, 0);
  // Shows that the recorded number was believed: no migration ran, so there is no books table.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
                  "DATABASE() AND TABLE_NAME = 'books'"),
            "0");
  EXPECT_EQ(StoreSession(*store).transactions, 0);
}

// Covers a database whose books table is there before anything is recorded. Migrations 1 to 7 all
// run over it and must cope with a table that has some of their changes already, or lacks a column
// they remove.
TEST_F(StoreTest, AnOlderBooksTableWithoutTheVersionTable) {
  Exec("CREATE TABLE books (id INT NOT NULL AUTO_INCREMENT, title VARCHAR(10), PRIMARY KEY (id))");
  Exec("INSERT INTO books (title) VALUES ('kept')");
  auto store = NewStore();
  ASSERT_TRUE(store->PrepareDatabase());
  const MigrationRun run = store->RunMigrations();
  // Migration 1 leaves the table as it is, and migration 2 finds onloan gone already, as after a
  // start cut off before it was recorded: each one is done, and the rows are kept.
  ASSERT_TRUE(run.status) << run.status.error().Message();
  EXPECT_EQ(run.latestMigrationRan, 7);
  EXPECT_EQ(run.migrationsRun, 7);
  // The row reads as title, childrens and owned joined: "kept", then 0, then 1, the values the new
  // columns gave the old row. CONCAT gives NULL if one part is NULL, so this also shows that both
  // flags are set.
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(CONCAT(title, childrens, owned)) FROM books"), "kept01");
  // Still 10 characters and not the 1024 of a fresh database, so the old table was kept and not
  // made anew.
  EXPECT_EQ(Value("SELECT COLUMN_TYPE FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
                  "DATABASE() AND TABLE_NAME = 'books' AND COLUMN_NAME = 'title'"),
            "varchar(10)");
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(id ORDER BY id) FROM migrations"), "1,2,3,4,5,6,7");
}

// Numbers must follow each other. With 1, 2 and 4 the run stops after 2 and reports success, and a
// second run stops at the same place without running anything.
TEST_F(StoreTest, AGapEndsTheRun) {
  MemoryFileTree tree;
  tree.AddFile("migrations/mysql/01-one.sql", "CREATE TABLE t1 (x INT)");
  tree.AddFile("migrations/mysql/02-two.sql", "CREATE TABLE t2 (x INT)");
  tree.AddFile("migrations/mysql/04-four.sql", "CREATE TABLE t4 (x INT)");
  auto store = NewStore();
  ASSERT_TRUE(store->PrepareDatabase());

  const MigrationRun fresh = store->RunMigrations(tree);
  ASSERT_TRUE(fresh.status) << fresh.status.error().Message();
  EXPECT_EQ(fresh.latestMigrationRan, 2);
  EXPECT_EQ(fresh.migrationsRun, 2);

  const MigrationRun again = store->RunMigrations(tree);
  ASSERT_TRUE(again.status);
  EXPECT_EQ(again.latestMigrationRan, 2);
  EXPECT_EQ(again.migrationsRun, 0);
  // Migration 4 was passed over, not run out of order. It can run only once a migration 3 has been
  // recorded.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
                  "DATABASE() AND TABLE_NAME = 't4'"),
            "0");
}

// Files are keyed by their number, so a second file with the same number takes the place of the
// first. Here 01-b.sql is run and logged as "b", and 01-a.sql leaves no trace.
TEST_F(StoreTest, TheLastOfTwoFilesWithOneNumberWins) {
  MemoryFileTree tree;
  tree.AddFile("migrations/mysql/01-a.sql", "CREATE TABLE a (x INT)");
  tree.AddFile("migrations/mysql/01-b.sql", "CREATE TABLE b (x INT)");
  auto store = NewStore();
  ASSERT_TRUE(store->PrepareDatabase());
  const MigrationRun run = store->RunMigrations(tree);
  ASSERT_TRUE(run.status) << run.status.error().Message();
  EXPECT_EQ(run.latestMigrationRan, 1);
  EXPECT_EQ(run.migrationsRun, 1);
  EXPECT_EQ(Value("SELECT name FROM migrations"), "b");
  // The list holds the tables of the whole database, so the missing "a" shows that the first
  // file's statement was not run at all.
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(TABLE_NAME ORDER BY TABLE_NAME) FROM "
                  "information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()"),
            "b,migrations");
}

// Each case has a good first migration and a second one that fails, in a statement or in writing
// its log row. The first must stay, the second must leave neither data nor a log row, and the
// server's message must come through as it is.
TEST_F(StoreTest, AFailingMigrationRollsBack) {
  Exec("CREATE TABLE pre (x INT)");
  // One character more than the 100 that the name column of the version table holds, so the
  // migration's own statements succeed and its log row is refused.
  const std::string longName(101, 'n');
  struct Case {
    std::string label;
    std::string secondFile;
    std::string secondContent;
    std::string error;
  };
  const Case cases[] = {
      {"statement fails", "02-bad.sql",
       "INSERT INTO pre VALUES (2);\nINSERT INTO nosuch VALUES (1);",
       "Error 1146 (42S02): Table '" + DBName() + ".nosuch' doesn't exist"},
      {"log row fails", "02-" + longName + ".sql", "INSERT INTO pre VALUES (2)",
       "Error 1406 (22001): Data too long for column 'name' at row 1"},
      // The schema statement commits on its own; the data after it is in the migration's
      // transaction still.
      {"log row fails after a schema statement", "02-" + longName + ".sql",
       "ALTER TABLE pre ADD COLUMN y INT; INSERT INTO pre (x) VALUES (2)",
       "Error 1406 (22001): Data too long for column 'name' at row 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts with nothing recorded and with pre empty, so that migration 1 runs again.
    // The table pre itself is kept between the cases; the column that the last case adds to it
    // disturbs none after it.
    Exec("DROP TABLE IF EXISTS migrations");
    Exec("DELETE FROM pre");
    MemoryFileTree tree;
    tree.AddFile("migrations/mysql/01-data.sql", "INSERT INTO pre VALUES (1)");
    // The tree holds both files, but the second number is reached only because the first one
    // succeeded.
    tree.AddFile("migrations/mysql/" + c.secondFile, c.secondContent);
    auto store = NewStore();
    ASSERT_TRUE(store->PrepareDatabase());
    const MigrationRun run = store->RunMigrations(tree);
    ASSERT_FALSE(run.status);
    EXPECT_EQ(run.status.error().Message(), c.error);
    // A failed run still reports what it finished: latest 1 and one migration run, next to the
    // error.
    EXPECT_EQ(run.latestMigrationRan, 1);
    EXPECT_EQ(run.migrationsRun, 1);
    // The first migration was committed with its log row; the second one's row went with the
    // roll-back, and it is not recorded.
    EXPECT_EQ(Value("SELECT GROUP_CONCAT(x) FROM pre"), "1");
    // The log agrees with the data: a start made after the failure would begin again at migration
    // 2.
    EXPECT_EQ(Value("SELECT GROUP_CONCAT(id) FROM migrations"), "1");
    // The store is usable afterwards.
    const auto latest = store->GetLatestMigration();
    // If the failed transaction were still open or its error still pending, this query on the same
    // store would not succeed.
    ASSERT_TRUE(latest) << latest.error().Message();
    EXPECT_EQ(*latest, 1);
  }
}

// Kind decides and not the extension: 02-b.txt counts, while the directory and the entry of
// another kind are passed over even with a number in front. Neither 03 entry counts, so the run
// ends at 2.
TEST_F(StoreTest, OnlyRegularFilesAreMigrations) {
  MemoryFileTree tree;
  tree.AddFile("migrations/mysql/01-a.sql", "CREATE TABLE a (x INT)");
  tree.AddFile("migrations/mysql/02-b.txt", "CREATE TABLE b (x INT)");
  tree.AddDirectory("migrations/mysql/03-sub");
  tree.AddFile("migrations/mysql/03-sub/03-inner.sql", "CREATE TABLE inner_t (x INT)");
  tree.AddOther("migrations/mysql/03-link.sql");
  // The name would fail to parse as a migration number. As it belongs to a directory, it must not
  // even be looked at.
  tree.AddDirectory("migrations/mysql/not-a-number");
  auto store = NewStore();
  ASSERT_TRUE(store->PrepareDatabase());
  const MigrationRun run = store->RunMigrations(tree);
  ASSERT_TRUE(run.status) << run.status.error().Message();
  EXPECT_EQ(run.latestMigrationRan, 2);
  EXPECT_EQ(run.migrationsRun, 2);
  // A .sql ending is cut from the logged name and another one is kept: 01-a.sql gives "a",
  // 02-b.txt gives "b.txt".
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(name ORDER BY id) FROM migrations"), "a,b.txt");
}

// File names are checked before a migration runs. The number is the text before the first dash, or
// the whole name if there is none, and it is parsed before the dash is asked for: "README" fails
// as a number, "4" passes that and fails for the missing dash.
TEST_F(StoreTest, ABadFileNameFailsBeforeAnythingRuns) {
  auto store = NewMigratedStore();
  ASSERT_TRUE(store);
  struct Case {
    std::string file;
    std::string error;
  };
  const Case cases[] = {
      {"README", "parsing migration number \"README\" of \"README\": invalid syntax"},
      {"x-4.sql", "parsing migration number \"x\" of \"x-4.sql\": invalid syntax"},
      {"4", "migration file name \"4\" has no \"-\" between its number and name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    MemoryFileTree tree;
    // A good file beside the bad one shows that one wrong name ends the whole run, and not just
    // its own migration.
    tree.AddFile("migrations/mysql/01-init.sql", "SELECT 1");
    tree.AddFile("migrations/mysql/" + c.file, "CREATE TABLE never (x INT)");
    const MigrationRun run = store->RunMigrations(tree);
    ASSERT_FALSE(run.status);
    EXPECT_EQ(run.status.error().Message(), c.error);
    // Zero although the database has 7 recorded: after such an error the numbers say nothing about
    // the database.
    EXPECT_EQ(run.latestMigrationRan, 0);
    EXPECT_EQ(run.migrationsRun, 0);
  }
}

// A tree whose files cannot be read.
class UnreadableTree : public FileTree {
 public:
  // Lists one well-named file, so that the run passes the check of names and gets as far as
  // reading it. Another directory fails with a different text, which would show in the expected
  // message.
  Result<std::vector<DirEntry>> ReadDir(std::string_view path) const override {
    if (path != "migrations/mysql") return Fail("open " + std::string(path) + ": no such dir");
    return std::vector<DirEntry>{{"01-a.sql", EntryKind::File}};
  }
  // Fails for any path and puts the path into the message, so the test can tell which file was
  // asked for.
  Result<std::string> ReadFile(std::string_view path) const override {
    return Fail("open " + std::string(path) + ": permission denied");
  }
};

// Two ways for the tree to fail: a file that is listed but cannot be read, and a directory that
// does not exist. Both must come back as errors and not as a run without migrations.
TEST_F(StoreTest, TreeErrorsComeBackWithZeroes) {
  auto store = NewStore();
  ASSERT_TRUE(store->PrepareDatabase());
  const MigrationRun unreadable = store->RunMigrations(UnreadableTree{});
  ASSERT_FALSE(unreadable.status);
  EXPECT_EQ(unreadable.status.error().Message(),
            "failure loading migration: open migrations/mysql/01-a.sql: permission denied");
  // The outer message adds where it happened, and the tree's own error is kept as the cause. The
  // pointer is checked first because the next line dereferences it.
  ASSERT_NE(unreadable.status.error().Cause(), nullptr);
  EXPECT_EQ(unreadable.status.error().Cause()->Message(),
            "open migrations/mysql/01-a.sql: permission denied");

  // An empty tree has no migrations directory, so listing it fails. That error is passed on
  // without the "failure loading migration" in front.
  const MigrationRun missing = store->RunMigrations(MemoryFileTree{});
  ASSERT_FALSE(missing.status);
  EXPECT_EQ(missing.status.error().Message(), "open migrations/mysql: file does not exist");
  EXPECT_EQ(missing.latestMigrationRan, 0);
  EXPECT_EQ(missing.migrationsRun, 0);
}

// One book with its fields filled and one with defaults go in and come back. The fresh table
// numbers them 1 and 2, and GetAllBooks returns them in that order.
TEST_F(StoreTest, BooksRoundTrip) {
  auto store = NewMigratedStore();
  ASSERT_TRUE(store);
  const media::Book full = FullBook();
  ASSERT_TRUE(store->AddBook(full));
  ASSERT_TRUE(store->AddBook(media::Book{}));

  auto books = store->GetAllBooks();
  ASSERT_TRUE(books) << books.error().Message();
  ASSERT_EQ(books->size(), 2U);
  media::Book want = full;
  want.ID = 1;
  EXPECT_EQ((*books)[0], want);
  media::Book empty;
  empty.ID = 2;
  empty.Authors = {""};  // an empty text is one empty name
  EXPECT_EQ((*books)[1], empty);
  // Authors share one text column, joined with semicolons and without spaces.
  EXPECT_EQ(Value("SELECT authors FROM books WHERE id = 1"), "Fyodor Dostoevsky;Richard Pevear");
  // Flags that are not set are stored as 0. A NULL in either column would make the whole CONCAT
  // NULL.
  EXPECT_EQ(Value("SELECT CONCAT(signed, childrens) FROM books WHERE id = 2"), "00");
}

// Authors are joined on writing and split on reading, so a semicolon within a name turns one
// author into two. Notes are stored as given and trimmed at both ends when read, by Unicode white
// space and not just ASCII.
TEST_F(StoreTest, AuthorsAndNotes) {
  auto store = NewMigratedStore();
  ASSERT_TRUE(store);
  struct Case {
    std::string label;
    std::vector<std::string> authors;
    std::string notes;
    std::string storedAuthors;
    std::vector<std::string> readAuthors;
    std::string readNotes;
  };
  const Case cases[] = {
      {"two authors", {"A", "B"}, "n", "A;B", {"A", "B"}, "n"},
      {"no authors", {}, "", "", {""}, ""},
      {"a name with a semicolon", {"A;B"}, "", "A;B", {"A", "B"}, ""},
      {"blanks kept in names", {" A ", "B "}, "", " A ;B ", {" A ", "B "}, ""},
      {"empty names kept", {"", "", "C"}, "", ";;C", {"", "", "C"}, ""},
      {"ascii white space", {"A"}, " \t\n\r\v\fread twice\n\n ", "A", {"A"}, "read twice"},
      {"unicode white space",
       {"A"},
       "\u00a0\u2003\u3000\u0085note\u2028\u2029\u202f\u205f",
       "A",
       {"A"},
       "note"},
      {"inner space kept", {"A"}, "  a \u00a0 b  ", "A", {"A"}, "a \u00a0 b"},
      {"zero-width space is not white space", {"A"}, "\u200bx\u200b", "A", {"A"}, "\u200bx\u200b"},
      {"only white space", {"A"}, " \u3000 ", "A", {"A"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Leaves one row for each case, so the queries below need no ID.
    Exec("DELETE FROM books");
    media::Book b;
    b.Title = c.label;
    b.Authors = c.authors;
    b.Notes = c.notes;
    ASSERT_TRUE(store->AddBook(b));
    // Read past the store, to tell a change made on writing from one made on reading.
    const auto stored = Query("SELECT authors, notes FROM books");
    ASSERT_EQ(stored.size(), 1U);
    EXPECT_EQ(stored[0][0], c.storedAuthors);
    EXPECT_EQ(stored[0][1], c.notes);  // stored unchanged
    auto books = store->GetAllBooks();
    ASSERT_TRUE(books) << books.error().Message();
    ASSERT_EQ(books->size(), 1U);
    EXPECT_EQ((*books)[0].Authors, c.readAuthors);
    EXPECT_EQ((*books)[0].Notes, c.readNotes);
  }
}

// NULL in a text, number, date or flag column must read as the field's default and not fail the
// load. The second book checks that the NULLs of one row do not carry over into the next.
TEST_F(StoreTest, NullsInNullableColumnsReadAsEmpty) {
  auto store = NewMigratedStore();
  ASSERT_TRUE(store);
  // A row as another client may write it: every nullable column NULL.
  Exec("INSERT INTO books (childrens) VALUES (1)");
  ASSERT_TRUE(store->AddBook(FullBook()));
  auto books = store->GetAllBooks();
  ASSERT_TRUE(books) << books.error().Message();
  ASSERT_EQ(books->size(), 2U);
  media::Book want;
  want.ID = 1;
  want.Authors = {""};
  // Childrens is the one value the insert gave. Owned is not set here, because the column's
  // default of 1 agrees with the default of Book.
  want.Childrens = true;
  EXPECT_EQ((*books)[0], want);
  EXPECT_EQ((*books)[1].Title, FullBook().Title);
}

// The estimate a load shows while it counts: the server's statistics of the store's own table,
// which ANALYZE TABLE brings up to the count for a table this small.
TEST_F(StoreTest, TheEstimateOfTheBooksIsTheServersStatisticsOfTheTable) {
  auto store = NewMigratedStore();
  ASSERT_TRUE(store);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(store->AddBook(FullBook()));
  // Without it the statistics may lag behind the inserts, as the server refreshes them on its own
  // schedule.
  Exec("ANALYZE TABLE books");
  auto estimate = store->EstimateBooks();
  ASSERT_TRUE(estimate) << estimate.error().Message();
  // The result wraps an optional, so a failed query and a missing estimate are separate outcomes.
  // Both have to be ruled out before the double dereference.
  ASSERT_TRUE(estimate->has_value());
  EXPECT_EQ(**estimate, 5);
}

// A load in slices reads what GetAllBooks reads, every book once and in ID order: long values
// (past the slice's column buffers), NULLs and flags read alike, a gap in the IDs and a book added
// between two slices after the last one read included, one deleted before it is read left out.
TEST_F(StoreTest, SlicesAfterAnIDReadEveryBookOnceInIDOrder) {
  auto store = NewMigratedStore();
  ASSERT_TRUE(store);
  media::Book longer = FullBook();
  // The text ends in something that differs from the filling, so a value cut at a buffer's end or
  // joined wrongly cannot pass for the whole.
  longer.Description = std::string(5000, 'd') + " — end";
  longer.Title = std::string(300, 't');
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(store->AddBook(FullBook()));
  ASSERT_TRUE(store->AddBook(longer));
  Exec("INSERT INTO books (id, childrens) VALUES (40, 2)");  // NULLs, and a gap before it
  ASSERT_TRUE(store->AddBook(media::Book{}));
  auto count = store->CountBooks();
  ASSERT_TRUE(count) << count.error().Message();
  // The rows now have the IDs 1, 2, 3, 4, 40 and 41: three sample books, the long one, the one
  // inserted by hand, and the empty one, numbered after the gap.
  EXPECT_EQ(*count, 6);
  auto all = store->GetAllBooks();
  ASSERT_TRUE(all) << all.error().Message();

  std::vector<media::Book> sliced;
  std::vector<std::size_t> sizes;
  // IDs start at 1, so 0 means from the beginning. Paging by the last ID and not by an offset is
  // what keeps a deletion between two slices from shifting the rows that follow.
  std::int64_t after = 0;
  for (;;) {
    // Appends to sliced and returns how many it added; 0 means there are no more. The vector must
    // keep its last book, as its ID is where the next slice starts.
    auto added = store->GetBooksAfter(after, 2, sliced);
    ASSERT_TRUE(added) << added.error().Message();
    sizes.push_back(*added);
    if (*added == 0) break;
    after = sliced.back().ID;
    // After the first slice has read 1 and 2, book 3 goes and a new book gets the ID 42. Both
    // changes lie ahead of the position reached, so the next slices must show them.
    if (sizes.size() == 1) {
      Exec("DELETE FROM books WHERE id = 3");
      ASSERT_TRUE(store->AddBook(FullBook()));
    }
  }
  // The slices are 1 and 2, then 4 and 40, then 41 and 42, then none. The last 0 is recorded too,
  // as it was added before the loop ended.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 2, 2, 0}));
  // The full list was read before the changes: without book 3 it has five books, and the slices
  // have those five and book 42 at the end.
  std::erase_if(*all, [](const media::Book& b) { return b.ID == 3; });
  ASSERT_EQ(sliced.size(), all->size() + 1);
  for (std::size_t i = 0; i < all->size(); ++i) EXPECT_EQ(sliced[i], (*all)[i]) << i;
  EXPECT_EQ(sliced[2].Description, longer.Description);
  // Index 3 is the fourth book read, after 1, 2 and 4. Its childrens value of 2 has to read as
  // true here as well.
  EXPECT_EQ(sliced[3].ID, 40);
  EXPECT_TRUE(sliced[3].Childrens);
  EXPECT_EQ(sliced.back().ID, 42);
  EXPECT_EQ(sliced.back().Title, FullBook().Title);
}

// TINYINT holds more than 0 and 1; the server's own rule for BOOLEAN is that non-zero is true.
TEST_F(StoreTest, AnyNonZeroFlagReadsAsTrue) {
  auto store = NewMigratedStore();
  ASSERT_TRUE(store);
  // A 2 and a -1 show that the flags are tested against zero, and neither compared with 1 nor
  // checked for being positive.
  Exec("INSERT INTO books (title, signed, childrens) VALUES ('two', 2, -1), ('zero', 0, 0)");
  Exec("INSERT INTO books (title, signed) VALUES ('null', NULL)");
  auto books = store->GetAllBooks();
  ASSERT_TRUE(books) << books.error().Message();
  ASSERT_EQ(books->size(), 3U);
  EXPECT_TRUE((*books)[0].Signed);
  EXPECT_TRUE((*books)[0].Childrens);
  EXPECT_FALSE((*books)[1].Signed);
  // A NULL flag reads as false, like 0.
  EXPECT_FALSE((*books)[2].Signed);
}

// Covers the life of a row: the ID from the insert, an edit of the fields, deletion, and the
// message when the row has gone. The first book stays beside the edited one to show that neither
// an edit nor a deletion reaches further than its ID.
TEST_F(StoreTest, AddReturnsTheIDUpdateAndDeleteReachOneRow) {
  auto store = NewMigratedStore();
  ASSERT_TRUE(store);
  const auto first = store->AddBook(FullBook());
  const auto second = store->AddBook(media::Book{});
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, 1);
  EXPECT_EQ(*second, 2);

  // Every field written, the other row untouched.
  media::Book changed;
  // The fields below get values unlike the defaults of Book, so a column left out of the update
  // would show in the comparison. Owned is set to false for the same reason, as true is its
  // default.
  changed.ID = *second;
  changed.Title = "Changed";
  changed.Authors = {"A", "B"};
  changed.SortAuthor = "A";
  changed.ISBN10 = "0306406152";
  changed.ISBN13 = "9780306406157";
  changed.Format = "Hardcover";
  changed.Genre = "Poetry";
  changed.Publisher = "P";
  changed.Series = "S";
  changed.Volume = "3";
  changed.Year = "1999";
  changed.Signed = true;
  changed.Description = "d";
  changed.Notes = "n";
  changed.CoverURL = "u";
  changed.Childrens = true;
  changed.Status = media::ReadStatus::ToRead;
  changed.Owned = false;
  changed.Rating = 7;
  changed.Review = "r";
  changed.Tags = {"t"};
  changed.Location = "l";
  changed.Pages = 12;
  changed.Language = "la";
  changed.Added = media::Date{2020, 1, 2};
  changed.Readings = {{}};
  // The state the edit starts from. UpdateBook takes the copy as it was read and the copy as it
  // should be, and writes what differs between the two; the ID must be the same in both.
  media::Book empty;
  empty.ID = *second;
  ASSERT_TRUE(store->UpdateBook(empty, changed));
  // Saving it unchanged still finds the row.
  ASSERT_TRUE(store->UpdateBook(changed, changed));
  auto books = store->GetAllBooks();
  ASSERT_TRUE(books);
  ASSERT_EQ(books->size(), 2U);
  media::Book want = FullBook();
  want.ID = 1;
  EXPECT_EQ((*books)[0], want);
  EXPECT_EQ((*books)[1], changed);

  ASSERT_TRUE(store->DeleteBook(*first));
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(id) FROM books"), "2");

  // A row deleted meanwhile by another client.
  Exec("DELETE FROM books");
  // The update that changes nothing, the real edit and the deletion must report the same text.
  const std::string gone =
      "book 2 is no longer in the database: another program may have deleted it";
  // The two copies are equal, yet the missing row must be noticed. By default the server counts
  // changed rows and not found ones, so a count of zero alone cannot tell an unchanged book from a
  // deleted one.
  const Status update = store->UpdateBook(changed, changed);
  ASSERT_FALSE(update);
  EXPECT_EQ(update.error().Message(), gone);
  const Status edit = store->UpdateBook(empty, changed);
  ASSERT_FALSE(edit);
  EXPECT_EQ(edit.error().Message(), gone);
  const Status del = store->DeleteBook(2);
  ASSERT_FALSE(del);
  EXPECT_EQ(del.error().Message(), gone);
}

// An older row with NULLs in every nullable column is updated like any other.
TEST_F(StoreTest, UpdateOfARowWithNulls) {
  auto store = NewMigratedStore();
  ASSERT_TRUE(store);
  Exec("INSERT INTO books (childrens) VALUES (0)");
  media::Book b = FullBook();
  b.ID = 1;
  // Stands for the copy a client holds of the NULL row: defaults and the ID. An update that looked
  // for the old values in its WHERE clause would not find this row, since NULL equals nothing.
  media::Book read;
  read.ID = 1;
  ASSERT_TRUE(store->UpdateBook(read, b));
  auto books = store->GetAllBooks();
  ASSERT_TRUE(books);
  ASSERT_EQ(books->size(), 1U);
  EXPECT_EQ((*books)[0], b);
}

TEST_F(StoreTest, AnUpdateTooLongForItsColumnChangesNothing) {
  auto store = NewMigratedStore();
  ASSERT_TRUE(store);
  const auto id = store->AddBook(FullBook());
  ASSERT_TRUE(id);
  media::Book before = FullBook();
  before.ID = *id;
  media::Book b = before;
  b.Title = "new title";
  // 13 characters with the dashes, into a column of 10.
  b.ISBN10 = "0-306-40615-2";
  // Two columns, one of them refused: neither is written.
  const Status updated = store->UpdateBook(before, b);
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error().Message(),
            "Error 1406 (22001): Data too long for column 'isbn10' at row 1");
  // The title alone would have fitted. That it is unchanged shows that an edit is stored as a
  // whole or not at all.
  EXPECT_EQ(Value("SELECT title FROM books"), FullBook().Title);
}

// The value an edit gives the field, tagged so that two edits differ.
void Edit(media::Book& b, const media::Field& f, std::string_view tag) {
  // Each field is reached through the member pointer in its description, so one case serves all
  // fields of a kind. A new kind needs a case here, or its edit would change nothing and the test
  // below would prove nothing for it.
  switch (f.kind) {
    case media::FieldKind::Text:
      b.*f.text = tag;
      break;
    case media::FieldKind::Authors:
      b.Authors = {std::string(tag), "and co"};
      break;
    case media::FieldKind::Flag:
      // A flag has no room for the tag, so it is turned over: applied twice, the edit would undo
      // itself.
      b.*f.flag = !(b.*f.flag);
      break;
    case media::FieldKind::Status:
      b.Status = media::NextStatus(b.Status);
      break;
    case media::FieldKind::Rating:
      // Stays within 1 to 20 and differs from the value before: 0 gives 1, 18 gives 19, and 20
      // goes round to 1.
      b.Rating = b.Rating % 20 + 1;
      break;
    case media::FieldKind::Tags:
      // The size makes the name new for the list: with three tags there, the edit tagged "first"
      // adds "first 3", and a later one adds a name ending in 4.
      b.Tags.push_back(fmt::format("{} {}", tag, b.Tags.size()));
      break;
    case media::FieldKind::Number:
      b.*f.number += 1;
      break;
    case media::FieldKind::Date:
      // An unknown date has no next day, so it gets a fixed one; a known date moves by one day and
      // so differs too.
      b.*f.date = (b.*f.date).Known() ? media::AddDays(b.*f.date, 1) : media::Date{2020, 1, 1};
      break;
    case media::FieldKind::Readings:
      b.Readings.push_back({media::Date{2020, 1, 1}, {}});
      break;
    case media::FieldKind::Loans:
      // Back, and lent again: one open loan still.
      if (!b.Loans.empty() && b.Loans.back().Open()) b.Loans.back().Returned = {2020, 1, 2};
      b.Loans.push_back({std::string(tag), media::Date{2020, 1, 3}, {}, {}});
      break;
  }
}

// Two instances that read the book at the same time: the first one edits a field, then the
// second one, from its copy of before that edit, another field. Both edits are in the row, for
// every field as the first's and as the second's; the in-memory store does as the server's.
void TwoEditsOfOneBook(Store& first, Store& second, const std::function<media::Book()>& stored) {
  // Each field is paired with the one after it, and the remainder takes the last one back to the
  // first. So each field is once the first edit and once the second.
  for (std::size_t i = 0; i < media::kFieldCount; ++i) {
    const media::Field& a = media::kFields[i];
    const media::Field& b = media::kFields[(i + 1) % media::kFieldCount];
    SCOPED_TRACE(std::string(a.label) + " then " + std::string(b.label));
    // Read anew in each round, so the edits of earlier rounds are part of the starting point, and
    // a field lost in one round is not hidden in the next.
    const media::Book before = stored();
    media::Book byFirst = before;
    Edit(byFirst, a, "first");
    // Made from the copy of before the first edit, so this book still holds the old value of field
    // a.
    media::Book bySecond = before;
    Edit(bySecond, b, "second");
    ASSERT_TRUE(first.UpdateBook(before, byFirst));
    // The call that matters: writing the whole book would put the old value of a back. It must
    // write just the difference between its two arguments.
    ASSERT_TRUE(second.UpdateBook(before, bySecond));
    // Both edits applied to one copy, in the order the stores made them.
    media::Book want = before;
    Edit(want, a, "first");
    Edit(want, b, "second");
    EXPECT_EQ(stored(), want);
  }
}

// Runs the same pairs of edits against two MySQL stores on one database and then against the
// in-memory store, so the two kinds cannot drift apart in how they merge.
TEST_F(StoreTest, TwoInstancesEditingOneBookKeepBothEdits) {
  auto first = NewMigratedStore();
  auto second = NewStore();
  ASSERT_TRUE(first && second);
  const auto id = first->AddBook(FullBook());
  ASSERT_TRUE(id);
  // Reads through the second store. A failed load or a wrong number of rows gives a default book,
  // which the checks that use it then report as a difference.
  const auto stored = [&]() -> media::Book {
    auto books = second->GetAllBooks();
    if (!books || books->size() != 1) return {};
    return books->front();
  };
  const media::Book loaded = stored();
  // Also catches the default book the lambda returns on a failure, before it is used as a starting
  // point.
  ASSERT_EQ(loaded.ID, *id);
  const std::string firstSession = StoreSession(*first).connection;
  const std::string secondSession = StoreSession(*second).connection;
  TwoEditsOfOneBook(*first, *second, stored);
  // The connections were the store's own: no second connect for either.
  EXPECT_EQ(StoreSession(*first).connection, firstSession);
  EXPECT_EQ(StoreSession(*second).connection, secondSession);

  // Starts from the same book. One object plays both instances here, as the staleness lies in the
  // copies passed in and not in the store.
  MemoryStore memory({loaded});
  const auto held = [&] { return memory.Books().front(); };
  TwoEditsOfOneBook(memory, memory, held);
}

// A migration whose statements ran in part before the start that ran it was cut off (each
// schema statement commits on its own): the next start runs it again, and it finishes.
TEST_F(StoreTest, AMigrationCutOffAfterSomeStatementsFinishesOnTheNextStart) {
  // Uses the real first migration, since the second one below needs its onloan and year columns.
  const std::string init = *EmbeddedMigrations().ReadFile("migrations/mysql/01-init.sql");
  const std::string second =
      "ALTER TABLE books ADD COLUMN shelf VARCHAR(20);\n"
      "ALTER TABLE books ADD UNIQUE KEY books_shelf (shelf);\n"
      "CREATE INDEX books_year ON books (year);\n"
      "CREATE TABLE loans (id INT NOT NULL, book INT NOT NULL, PRIMARY KEY (id));\n"
      "ALTER TABLE books DROP COLUMN onloan;\n"
      "ALTER TABLE books DROP INDEX books_year;\n"
      "-- the data after the schema: committed with the log row\n"
      "UPDATE books SET shelf = CONCAT('s', id) WHERE shelf IS NULL;\n";
  MemoryFileTree first;
  first.AddFile("migrations/mysql/01-init.sql", init);
  MemoryFileTree both = first;
  both.AddFile("migrations/mysql/02-shelves.sql", second);
  const std::vector<std::string> statements = SplitStatements(second);
  // Seven statements, with the comment line not counted as one. The cuts below are made between
  // them, so the script must be split as the store splits it.
  ASSERT_EQ(statements.size(), 7U);

  std::vector<std::string> want;
  // From 0, where nothing was done, up to and including 7, where the whole script ran and just its
  // log row is missing.
  for (std::size_t k = 0; k <= statements.size(); ++k) {
    SCOPED_TRACE(fmt::format("cut off after {} statements", k));
    Exec("DROP TABLE IF EXISTS books, loans, migrations");
    auto store = NewStore();
    ASSERT_TRUE(store->PrepareDatabase());
    ASSERT_TRUE(store->RunMigrations(first).status);
    Exec("INSERT INTO books (title, onloan) VALUES ('one', 'Ann'), ('two', NULL)");
    // Plays the start that was cut off: the first k statements are run by hand and nothing is
    // recorded, so the next run still sees migration 1 as the latest.
    for (std::size_t i = 0; i < k; ++i) Exec(statements[i]);

    // Starts the script again from its first statement, over what is already done. For k = 1 the
    // shelf column exists, and adding it again must not fail the run.
    const MigrationRun run = store->RunMigrations(both);
    ASSERT_TRUE(run.status) << run.status.error().Message();
    EXPECT_EQ(run.latestMigrationRan, 2);
    EXPECT_EQ(run.migrationsRun, 1);
    // Each entry is ID, title and shelf joined: 1, "one" and "s1" make "1ones1". For k = 7 the
    // shelves were filled before the run, and must not be changed by it.
    EXPECT_EQ(Value("SELECT GROUP_CONCAT(CONCAT(id, title, shelf) ORDER BY id) FROM books"),
              "1ones1,2twos2");
    auto schema = testdb::SchemaOf(Admin(), DBName());
    ASSERT_TRUE(schema) << schema.error().Message();
    // The first round ran the migration whole.
    if (k == 0) want = *schema;
    // Every other cut must end in the schema of the uncut run. In the first round this compares
    // the schema with itself, so the checks after the loop look at what it holds.
    EXPECT_EQ(*schema, want);
  }
  EXPECT_THAT(want, ::testing::Contains("index books books_shelf 0 1 shelf"));
  EXPECT_THAT(want, ::testing::Contains(HasSubstr("column loans 2 book")));
  EXPECT_THAT(want, ::testing::Not(::testing::Contains(HasSubstr("onloan"))));
  EXPECT_THAT(want, ::testing::Not(::testing::Contains(HasSubstr("books_year"))));
}

// Makes books that differ by index, so a row stored under the wrong ID is noticed. Book 0 is
// signed and has two readings but no tags; book 1 has the tags "shelf 1" and "t" and no readings.
// The mix tests that list rows are matched to the right book within a batch.
std::vector<media::Book> Numbered(std::size_t n) {
  std::vector<media::Book> books(n);
  for (std::size_t i = 0; i < n; ++i) {
    books[i].Title = "Book " + std::to_string(i);
    books[i].Authors = {"A", "B"};
    books[i].Signed = i % 2 == 0;
    // Some with lists, of more than one row, some without.
    if (i % 3 != 0) books[i].Tags = {"shelf " + std::to_string(i % 5), "t"};
    if (i % 2 == 0) books[i].Readings = {{media::Date{2021, 3, 1}, {}}, {}};
  }
  return books;
}

// Rows the server refuses, first, in the middle and last of a batch and of the whole insert: each
// one reported with the server's text, every other row stored in file order with its own ID.
TEST_F(StoreTest, AddBooksStoresAroundRefusedRows) {
  auto store = NewMigratedStore();
  ASSERT_TRUE(store);
  // One full commit group and part of a second, so that the insert ends on a group that is not
  // full.
  const std::size_t n = MySQL::kCommitRows + 300;
  std::vector<media::Book> books = Numbered(n);
  // Two neighbours at the start, both sides of the first batch border, one in between, the first
  // row of the second commit group, and the last row. The list must stay ascending and without
  // repeats, because the refusals are compared with it by position.
  const std::vector<std::size_t> bad = {
      0, 1, MySQL::kBatchRows - 1, MySQL::kBatchRows, 300, MySQL::kCommitRows, n - 1};
  // Every other one refused for a tag: the book goes without its tags, and its tags without it.
  for (std::size_t k = 0; k < bad.size(); ++k) {
    // Even places in the list fail in the books table and odd ones in book_tags, so a refusal is
    // tried both before and after the book's own row is accepted.
    if (k % 2 == 0) {
      books[bad[k]].ISBN10 = "too long for ten";
    } else {
      // One character over the 255 of the tag column, and put in front of the tags the book may
      // already have, so that good tags of a refused book have to be dropped with it.
      books[bad[k]].Tags.insert(books[bad[k]].Tags.begin(), std::string(256, 'x'));
    }
  }
  BatchResult result;
  std::vector<std::size_t> seen;
  // The call succeeds although rows were refused: refusals are in the result, and a failed status
  // is kept for what ends the whole insert.
  ASSERT_TRUE(store->AddBooks(books, result, [&](std::size_t done) {
    seen.push_back(done);
    return true;
  }));
  EXPECT_FALSE(result.cancelled);
  EXPECT_TRUE(result.idsKnown);
  EXPECT_EQ(result.stored, n - bad.size());
  ASSERT_EQ(result.refused.size(), bad.size());
  for (std::size_t k = 0; k < bad.size(); ++k) {
    EXPECT_EQ(result.refused[k].first, bad[k]);
    // The message names row 1 wherever the book stood in its batch, so the caller has to take the
    // place from the index next to it.
    EXPECT_EQ(result.refused[k].second.Message(),
              fmt::format("Error 1406 (22001): Data too long for column '{}' at row 1",
                          k % 2 == 0 ? "isbn10" : "tag"));
  }
  // Progress is reported from 0 before the first batch up to the full count, and the refused rows
  // count as done.
  EXPECT_EQ(seen.front(), 0U);
  EXPECT_EQ(seen.back(), n);
  // What the store holds is the file's rows but the refused ones, each under the ID reported.
  auto stored = store->GetAllBooks();
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->size(), n - bad.size());
  std::size_t row = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::ranges::find(bad, i) != bad.end()) {
      // ids runs parallel to the books given, with 0 in the place of a refused one.
      EXPECT_EQ(result.ids[i], 0);
      continue;
    }
    media::Book want = books[i];
    want.ID = result.ids[i];
    // row moves on for stored books only, so this checks the order as well: the stored rows follow
    // the order of the input with the refused ones left out.
    ASSERT_EQ((*stored)[row++], want) << i;
  }
  std::size_t tags = 0;
  for (const media::Book& b : *stored) tags += b.Tags.size();
  // Compared with the tags of the books that were stored: rows left over from a refused book would
  // make the table's count higher.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM book_tags"), std::to_string(tags));
}

// Cancelled at the first, a middle and the last batch: what was committed stays, nothing else.
TEST_F(StoreTest, AddBooksStopsBetweenBatches) {
  auto store = NewMigratedStore();
  ASSERT_TRUE(store);
  // Two full commit groups and ten books more, so there is still work left at the last of the
  // three stops.
  const std::size_t n = 2 * MySQL::kCommitRows + 10;
  const std::vector<media::Book> books = Numbered(n);
  for (const std::size_t stopAt : {std::size_t{0}, MySQL::kCommitRows, 2 * MySQL::kCommitRows}) {
    SCOPED_TRACE(stopAt);
    Exec("DELETE FROM books");
    BatchResult result;
    // The callback returns false once done reaches stopAt, which asks the insert to stop.
    // Cancelling is not an error: the status is good and result.cancelled is set. For a stop at 0
    // the very first call says no, and nothing is stored.
    ASSERT_TRUE(store->AddBooks(books, result, [&](std::size_t done) { return done < stopAt; }));
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.stored, stopAt);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM books"), std::to_string(stopAt));
  }
}

// Begin returns an object that owns the transaction, and the inner blocks set the end of its life.
// Without a Commit its destructor rolls back what the store did in between.
TEST_F(StoreTest, ATransactionRollsBackUnlessCommitted) {
  auto store = NewMigratedStore();
  ASSERT_TRUE(store);
  {
    auto tx = store->Begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(store->AddBook(FullBook()));
  }
  // Counted from another connection after the block, so the roll-back has taken place by then.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM books"), "0");
  {
    auto tx = store->Begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(store->AddBook(FullBook()));
    ASSERT_TRUE(tx->Commit());
    // A transaction can be committed once; the second call reports an error and does not commit
    // something else. The rows stay committed when the object goes.
    EXPECT_FALSE(tx->Commit());
  }
  EXPECT_EQ(Value("SELECT COUNT(*) FROM books"), "1");
}

// The server can fail in the middle of a result, after rows have already arrived. GetAllBooks must
// then return the error and not the rows it has, or a short list would look like the whole
// library.
TEST_F(StoreTest, ARowStreamThatBreaksOffIsAnError) {
  auto store = NewMigratedStore();
  ASSERT_TRUE(store);
  // books becomes a view whose rows fail from some row on, after many rows were sent.
  Exec("RENAME TABLE books TO real_books");
  // seq_1_to_3000 is a table of MariaDB's Sequence engine that yields the numbers 1 to 3000. With
  // 200 characters of description in each row the result is large enough to be sent in many
  // pieces.
  Exec(
      "INSERT INTO real_books (title, description) SELECT CONCAT('t', seq), REPEAT('d', 200) "
      "FROM seq_1_to_3000");
  // Passes each ID through unchanged and raises an error at 2500, so 2499 good rows come before
  // the failure.
  Exec(
      "CREATE FUNCTION checked(x INT) RETURNS INT DETERMINISTIC BEGIN IF x = 2500 THEN SIGNAL "
      "SQLSTATE '45000' SET MESSAGE_TEXT = 'row 2500 is unreadable'; END IF; RETURN x; END");
  // The view takes the table's name and has the columns the store reads, so the store's own query
  // runs as it is and fails where the function does. A new column in books has to be added here
  // too.
  Exec(
      "CREATE VIEW books AS SELECT checked(id) AS id, title, authors, sortauthor, isbn10, "
      "isbn13, format, genre, publisher, series, volume, year, signed, description, notes, "
      "coverurl, childrens, status, owned, rating, review, location, pages, language, added "
      "FROM real_books");
  auto books = store->GetAllBooks();
  ASSERT_FALSE(books) << books->size() << " books returned";
  EXPECT_EQ(books.error().Message(), "Error 1644 (45000): row 2500 is unreadable");

  Exec("DROP VIEW books");
  Exec("RENAME TABLE real_books TO books");
  // The same store reads the real table again: the broken result must not leave unread rows on the
  // connection, which would upset the next query.
  auto all = store->GetAllBooks();
  ASSERT_TRUE(all) << all.error().Message();
  EXPECT_EQ(all->size(), 3000U);
}

// The server refuses a long value and the store passes its message on. Nothing is shortened
// without notice, and the prepared insert can be used again after the error.
TEST_F(StoreTest, ValuesTooLongForTheirColumnAreRejected) {
  auto store = NewMigratedStore();
  ASSERT_TRUE(store);
  media::Book isbn;
  isbn.ISBN13 = "978-0-374-52837-9";  // 17 characters into VARCHAR(13)
  const auto added = store->AddBook(isbn);
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().Message(),
            "Error 1406 (22001): Data too long for column 'isbn13' at row 1");
  media::Book year;
  year.Year = "MCMLXXXVIII";  // 11 characters into VARCHAR(10)
  EXPECT_EQ(store->AddBook(year).error().Message(),
            "Error 1406 (22001): Data too long for column 'year' at row 1");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM books"), "0");
  // The reused statement still works after the failures.
  ASSERT_TRUE(store->AddBook(FullBook()));
  EXPECT_EQ(Value("SELECT COUNT(*) FROM books"), "1");
}

// Preparing takes a round trip to the server, so the insert is kept and reused. The counters of
// the store's session are compared after the first book and after 20 more.
TEST_F(StoreTest, TheInsertIsPreparedOnce) {
  auto store = NewMigratedStore();
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->AddBook(FullBook()));
  const testdb::SessionCounts first = StoreSession(*store);
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(store->AddBook(FullBook()));
  const testdb::SessionCounts later = StoreSession(*store);
  // Equal counts mean the 20 inserts prepared nothing. The connection is compared as well, since a
  // new session would start counting again and could match by chance.
  EXPECT_EQ(later.prepares, first.prepares);
  EXPECT_EQ(later.connection, first.connection);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM books"), "21");
}

TEST_F(StoreTest, GuardWithoutNames) {
  // Creates the tables first, because the stores built below refuse to prepare or migrate the
  // database but have to add and read books.
  ASSERT_TRUE(NewMigratedStore());
  const auto& a = TestAccount();
  const std::pair<const char*, const char*> names[] = {{"", "migrations/mysql"},
                                                       {"migrations", ""}};
  for (const auto& [versionTable, directory] : names) {
    SCOPED_TRACE(std::string(versionTable) + "|" + directory);
    // The connection of a store just closed (the migrated one, the last round's) may stay in the
    // server's process list for a moment after its COM_QUIT: it is waited out first.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Asks again without a pause until the old connection has gone or ten seconds are over.
    // Otherwise the check below that the new store has not connected could see the session of the
    // previous one.
    while (!testdb::StoreConnectionId(Admin(), DBName()).empty() &&
           std::chrono::steady_clock::now() < deadline) {
    }
    auto connection = NewConnection(a.user, a.pass, a.host, a.port, DBName());
    ASSERT_TRUE(connection) << connection.error().Message();
    // Built by hand and not through NewMySQLConnection, so that the version table and the
    // directory can be chosen. The store takes over the connection object.
    MySQL store(std::move(*connection), "books", versionTable, directory);
    EXPECT_EQ(store.PrepareDatabase().error().Message(), "uninitialized mysql client");
    EXPECT_EQ(store.GetLatestMigration().error().Message(), "uninitialized mysql client");
    EXPECT_EQ(store.RunMigrations().status.error().Message(), "uninitialized mysql client");
    // Nothing was sent: the store has not connected.
    EXPECT_EQ(testdb::StoreConnectionId(Admin(), DBName()), "");
    // The guard is for preparing and migrating. Adding and reading books needs neither of the two
    // names and connects at this point.
    ASSERT_TRUE(store.AddBook(FullBook()));
    auto books = store.GetAllBooks();
    ASSERT_TRUE(books) << books.error().Message();
    // Not an exact number, as the second round also finds the book of the first.
    EXPECT_FALSE(books->empty());
  }
}

// An account whose password holds characters with a meaning in addresses, option strings and SQL
// must connect through the plain parameters, by IP address and by host name, and a wrong password
// must give a clear error that does not show it.
TEST_F(StoreTest, AccountsAndHosts) {
  ASSERT_TRUE(NewMigratedStore());
  const auto& a = TestAccount();
  // The end of the database name makes the account differ from test to test. The name must have at
  // least eight characters, or the subtraction would wrap round and substr would throw.
  const std::string user = "tk_" + DBName().substr(DBName().size() - 8);
  const std::string pass = "p@ss:w/rd?x=1#;'\"\\";
  // The same password as above, escaped once more for SQL: the quote and the backslash each have a
  // backslash in front. The two spellings must be changed together.
  Exec("CREATE USER '" + user + "'@'127.0.0.1' IDENTIFIED BY 'p@ss:w/rd?x=1#;\\'\"\\\\'");
  Exec("GRANT ALL PRIVILEGES ON " + DBName() + ".* TO '" + user + "'@'127.0.0.1'");

  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    auto store = NewMySQLConnection(user, pass, host, a.port, DBName());
    ASSERT_TRUE(store);
    const auto prepared = (*store)->PrepareDatabase();
    EXPECT_TRUE(prepared) << prepared.error().Message();
    auto books = (*store)->GetAllBooks();
    EXPECT_TRUE(books) << books.error().Message();
  }

  auto wrong = NewMySQLConnection(user, "not-" + pass, a.host, a.port, DBName());
  // Making the store does not connect, so a wrong password is first noticed by the statement that
  // follows.
  ASSERT_TRUE(wrong);
  const auto denied = (*wrong)->PrepareDatabase();
  ASSERT_FALSE(denied);
  // The prefix tells which server refused, and the rest is the server's own text, of which just
  // the number and the state are fixed here.
  EXPECT_THAT(denied.error().Message(),
              StartsWith("connecting to " + a.host + ":" + a.port + ": Error 1045 (28000): "));
  EXPECT_THAT(denied.error().Message(), ::testing::Not(HasSubstr("p@ss")));
  // Accounts belong to the server and not to the test's database, so dropping the database would
  // leave this one behind.
  Exec("DROP USER '" + user + "'@'127.0.0.1'");
}

// Checks the character set in both directions: the bytes in the table, the text read back, and the
// settings of the session itself.
TEST_F(StoreTest, TextTravelsAsUtf8mb4) {
  auto store = NewMigratedStore();
  ASSERT_TRUE(store);
  media::Book b;
  b.Title = "🙂 Ёж ñ";
  ASSERT_TRUE(store->AddBook(b));
  // HEX shows the stored bytes whatever character set the asking session has: F09F9982 for the
  // emoji, 20 for the space, D081 and D0B6 for the two Cyrillic letters, 20 again, and C3B1 for
  // the last letter. Text encoded twice would be longer.
  EXPECT_EQ(Value("SELECT HEX(title) FROM books"), "F09F998220D081D0B620C3B1");
  auto books = store->GetAllBooks();
  ASSERT_TRUE(books);
  EXPECT_EQ(books->at(0).Title, b.Title);

  // What the store's own connection uses, recorded by a migration run on it.
  MemoryFileTree tree;
  // Session variables can only be read by the session itself, and a migration is a way to run a
  // chosen statement on the store's connection. It has number 8 because the database is at 7, and
  // a run takes the next number.
  tree.AddFile("migrations/mysql/08-charset.sql",
               "CREATE TABLE connection_charset AS SELECT @@character_set_client AS client, "
               "@@character_set_results AS results, @@collation_connection AS collation");
  const MigrationRun run = store->RunMigrations(tree);
  ASSERT_TRUE(run.status) << run.status.error().Message();
  EXPECT_THAT(Query("SELECT client, results, collation FROM connection_charset"),
              ElementsAre(R({"utf8mb4", "utf8mb4", "utf8mb4_general_ci"})));
}

// Ends a session and returns once the server no longer lists it. KILL only marks the session, so
// without the wait a test could find the old connection still there. It asks up to 100 times with
// 20 ms between, about two seconds. A failure here ends this function and not the test that called
// it.
void KillAndWait(AdminConnection& admin, const std::string& id) {
  ASSERT_TRUE(admin.Exec("KILL CONNECTION " + id));
  for (int i = 0; i < 100; ++i) {
    auto left = admin.Value("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + id);
    if (left && *left == "0") return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  FAIL() << "connection " << id << " did not go away";
}

// For each kind of call, the connection is cut while the store is idle. The call itself must then
// succeed: the store connects again and repeats what it needs, prepared statements included.
TEST_F(StoreTest, ALostConnectionIsMadeAgainAtTheNextStatement) {
  auto store = NewMigratedStore();
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->AddBook(FullBook()));

  using Step = std::function<Status(MySQL&)>;
  // The calls return different types, so each is wrapped to give a Status. The wrappers also look
  // at the answer, as an empty list or a wrong number after connecting again would not be an error
  // by itself.
  const std::vector<std::pair<std::string, Step>> steps = {
      {"GetAllBooks",
       [](MySQL& s) -> Status {
         auto books = s.GetAllBooks();
         if (!books) return std::unexpected(books.error());
         if (books->empty()) return Fail("no books");
         return {};
       }},
      {"AddBook",
       [](MySQL& s) -> Status {
         auto id = s.AddBook(FullBook());
         if (!id) return std::unexpected(id.error());
         return {};
       }},
      {"GetLatestMigration",
       [](MySQL& s) -> Status {
         auto latest = s.GetLatestMigration();
         if (!latest) return std::unexpected(latest.error());
         if (*latest != 7) return Fail("wrong latest migration");
         return {};
       }},
      {"PrepareDatabase", [](MySQL& s) { return s.PrepareDatabase(); }},
      {"RunMigrations", [](MySQL& s) { return s.RunMigrations().status; }},
  };
  for (const auto& [name, step] : steps) {
    SCOPED_TRACE(name);
    // The statement is known to the server before the connection goes.
    ASSERT_TRUE(store->AddBook(FullBook()));
    // The ID is taken anew in each round, because the round before left the store on a new
    // connection.
    const std::string id = StoreConnectionId(Admin(), DBName());
    ASSERT_FALSE(id.empty());
    KillAndWait(Admin(), id);
    const Status done = step(*store);
    EXPECT_TRUE(done) << done.error().Message();
    // Connected again, once.
    const std::string again = StoreConnectionId(Admin(), DBName());
    EXPECT_NE(again, id);
    // Counts the sessions on the database other than the one asking. Exactly one means the store
    // made a single new connection and left none open beside it.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = '" + DBName() +
                    "' AND ID <> CONNECTION_ID()"),
              "1");
  }
  // Each AddBook above wrote exactly one row: 1 + 5 + the one of the AddBook step.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM books"), "7");
}

// The counterpart of the test above: here the connection goes while the insert is running. The
// store cannot know whether the server carried it out, so sending it again might store the book
// twice. The call has to fail, and the next one connects again.
TEST_F(StoreTest, AnInsertCutOffInFlightIsNotSentAgain) {
  auto store = NewMigratedStore();
  ASSERT_TRUE(store);
  // The insert of the book titled "slow" waits on the server, long enough to lose its connection.
  Exec(
      "CREATE TRIGGER slow_insert BEFORE INSERT ON books FOR EACH ROW BEGIN IF NEW.title = "
      "'slow' THEN SET @waited = SLEEP(30); END IF; END");
  ASSERT_TRUE(store->AddBook(FullBook()));
  const std::string id = StoreConnectionId(Admin(), DBName());
  ASSERT_FALSE(id.empty());

  media::Book slow;
  slow.Title = "slow";
  // Runs on another thread, as the call blocks in the trigger while this thread watches and kills
  // its session. pending is declared after store and slow and so is destroyed before them; its
  // destructor waits for the call, which uses both.
  auto pending = std::async(std::launch::async, [&] { return store->AddBook(slow); });
  // Wait until the insert runs on the server, then cut the connection.
  bool running = false;
  // Up to 250 looks with 20 ms between, at least five seconds. The state 'User sleep' says that
  // the session is inside SLEEP, so the insert has reached the server and has not ended.
  for (int i = 0; i < 250 && !running; ++i) {
    running = Value("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + id +
                    " AND STATE = 'User sleep'") == "1";
    if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(running);
  KillAndWait(Admin(), id);
  const auto added = pending.get();
  // Sent once, failed once: a resend would have slept again and then succeeded.
  ASSERT_FALSE(added);
  EXPECT_THAT(added.error().Message(), StartsWith("Error "));
  // The server rolls back the statement of a session that is killed, so no half-done row is left.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM books WHERE title = 'slow'"), "0");

  // The next statement makes a new connection.
  ASSERT_TRUE(store->AddBook(FullBook()));
  // The book from the start and the one just added.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM books"), "2");
  const std::string again = StoreConnectionId(Admin(), DBName());
  EXPECT_FALSE(again.empty());
  EXPECT_NE(again, id);
}

// A connection lost in the middle of a bulk insert ends it: the batches committed before stay,
// the one in flight is rolled back and reported as not stored, and the store works again.
TEST_F(StoreTest, AddBooksCutOffInFlightKeepsTheCommittedBatchesOnly) {
  auto store = NewMigratedStore();
  ASSERT_TRUE(store);
  Exec(
      "CREATE TRIGGER slow_insert BEFORE INSERT ON books FOR EACH ROW BEGIN IF NEW.title = "
      "'slow' THEN SET @waited = SLEEP(30); END IF; END");
  // The slow book stands 300 rows into the second commit group, so one whole group is committed
  // before the insert stalls, and there are rows of the second on both sides of it.
  const std::size_t n = MySQL::kCommitRows + 600;
  std::vector<media::Book> books = Numbered(n);
  books[MySQL::kCommitRows + 300].Title = "slow";
  BatchResult result;
  auto pending = std::async(std::launch::async,
                            [&] { return store->AddBooks(books, result, BatchProgress{}); });
  bool running = false;
  std::string id;
  // The ID is read in each pass and may be empty at first, since the insert runs at the same time.
  // There is twice as much patience as for a single row, because the first group has to be stored
  // before the slow book's turn comes.
  for (int i = 0; i < 500 && !running; ++i) {
    id = StoreConnectionId(Admin(), DBName());
    running = !id.empty() &&
              Value("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + id +
                    " AND STATE = 'User sleep'") == "1";
    if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(running);
  KillAndWait(Admin(), id);
  const Status added = pending.get();
  ASSERT_FALSE(added);
  EXPECT_THAT(added.error().Message(), StartsWith("Error "));
  EXPECT_EQ(result.stored, MySQL::kCommitRows);
  // A lost connection is no judgement on any row, so nothing is listed as refused. A caller can
  // try the books without an ID again.
  EXPECT_TRUE(result.refused.empty());
  // With the next line this fixes where the zeros are: 600 in all and none in the first group, so
  // just the rolled back books have no ID.
  EXPECT_EQ(std::ranges::count(result.ids, 0), static_cast<std::ptrdiff_t>(n - MySQL::kCommitRows));
  EXPECT_EQ(std::ranges::count(result.ids.begin(), result.ids.begin() + MySQL::kCommitRows, 0), 0);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM books"), std::to_string(MySQL::kCommitRows));
  // The highest ID in the table is the last one reported for the first group, so the reported IDs
  // match what was committed.
  EXPECT_EQ(Value("SELECT MAX(id) FROM books"), std::to_string(result.ids[MySQL::kCommitRows - 1]));
  ASSERT_TRUE(store->AddBook(FullBook()));
}

// A save cut off in flight is not sent again either: the book keeps what was stored before.
TEST_F(StoreTest, AnUpdateCutOffInFlightIsNotSentAgain) {
  auto store = NewMigratedStore();
  ASSERT_TRUE(store);
  const auto id = store->AddBook(FullBook());
  ASSERT_TRUE(id);
  Exec(
      "CREATE TRIGGER slow_update BEFORE UPDATE ON books FOR EACH ROW BEGIN IF NEW.title = "
      "'slow' THEN SET @waited = SLEEP(30); END IF; END");
  const std::string conn = StoreConnectionId(Admin(), DBName());
  ASSERT_FALSE(conn.empty());

  media::Book before = FullBook();
  before.ID = *id;
  media::Book slow = before;
  slow.Title = "slow";
  // before is the stored state and slow differs from it in the title, which is what the trigger
  // looks for. The call must still be waiting when its session is killed.
  auto pending = std::async(std::launch::async, [&] { return store->UpdateBook(before, slow); });
  bool running = false;
  for (int i = 0; i < 250 && !running; ++i) {
    running = Value("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + conn +
                    " AND STATE = 'User sleep'") == "1";
    if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(running);
  KillAndWait(Admin(), conn);
  const Status updated = pending.get();
  ASSERT_FALSE(updated);
  // The killed update left the old title. The copy in before is therefore still right and can be
  // used for the next save.
  EXPECT_EQ(Value("SELECT title FROM books"), FullBook().Title);
  // The next save goes through on a new connection.
  slow.Title = "fast";
  ASSERT_TRUE(store->UpdateBook(before, slow));
  EXPECT_EQ(Value("SELECT title FROM books"), "fast");
}

// Every field set, through every way in and every way out: the same book comes back.
TEST_F(StoreTest, TheWholeBookThroughEveryPath) {
  auto store = NewMigratedStore();
  ASSERT_TRUE(store);
  const media::Book full = FullBook();
  // Pairs the way a book went in with its ID, in the order of the inserts. As IDs grow and both
  // loads return books in ID order, entry i here is also book i there.
  std::vector<std::pair<std::string, std::int64_t>> stored;
  const auto id = store->AddBook(full);
  ASSERT_TRUE(id) << id.error().Message();
  stored.emplace_back("AddBook", *id);
  // A UID chosen by the caller makes the insert repeatable: the same one given again leads back to
  // the same row, which a plain AddBook cannot offer.
  const std::string uid = NewBookUID();
  const auto withUID = store->AddBookWithUID(full, uid);
  ASSERT_TRUE(withUID) << withUID.error().Message();
  stored.emplace_back("AddBookWithUID", *withUID);
  // Given again after a lost answer: the first one's ID, its lists stored once.
  const auto again = store->AddBookWithUID(full, uid);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ(*again, *withUID);
  // Three equal books in one batch, so their list rows can be told apart by the book's ID alone.
  const std::vector<media::Book> many(3, full);
  BatchResult batch;
  ASSERT_TRUE(store->AddBooks(many, batch, BatchProgress{}));
  ASSERT_EQ(batch.stored, 3U);
  for (const std::int64_t i : batch.ids) stored.emplace_back("AddBooks", i);
  // From nothing to everything by an edit, and by a batch of edits.
  for (const bool batched : {false, true}) {
    const auto empty = store->AddBook(media::Book{});
    ASSERT_TRUE(empty);
    media::Book before;
    before.ID = *empty;
    // What the store reads back for a book added without authors, so the edit starts from a copy
    // as a client would hold it.
    before.Authors = {""};
    media::Book after = full;
    after.ID = *empty;
    if (batched) {
      const std::vector<std::pair<media::Book, media::Book>> changes = {{before, after}};
      BatchResult edits;
      ASSERT_TRUE(store->UpdateBooks(changes, edits, BatchProgress{}));
      EXPECT_EQ(edits.stored, 1U);
    } else {
      ASSERT_TRUE(store->UpdateBook(before, after));
    }
    stored.emplace_back(batched ? "UpdateBooks" : "UpdateBook", *empty);
  }

  auto all = store->GetAllBooks();
  ASSERT_TRUE(all) << all.error().Message();
  std::vector<media::Book> sliced;
  // In slices of three the seven books come as 3, 3, 1 and then 0, so a list must also be right
  // for a slice that is not full.
  for (std::int64_t after = 0;;) {
    auto added = store->GetBooksAfter(after, 3, sliced);
    ASSERT_TRUE(added) << added.error().Message();
    if (*added == 0) break;
    after = sliced.back().ID;
  }
  ASSERT_EQ(all->size(), stored.size());
  ASSERT_EQ(sliced.size(), stored.size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    const auto& [path, bookID] = stored[i];
    SCOPED_TRACE(path);
    media::Book want = full;
    want.ID = bookID;
    EXPECT_EQ((*all)[i], want);
    EXPECT_EQ(sliced[i], want);
    // A result around an optional: an error means the query failed, an empty optional that there
    // is no such book. The message below keeps the two apart.
    auto one = store->GetBook(bookID);
    ASSERT_TRUE(one && *one) << (one ? "none" : one.error().Message());
    EXPECT_EQ(**one, want);
  }
  auto byUID = store->FindBookByUID(uid);
  ASSERT_TRUE(byUID && *byUID);
  EXPECT_EQ((*byUID)->ID, *withUID);
  EXPECT_EQ((*byUID)->Tags, full.Tags);
  EXPECT_EQ((*byUID)->Readings, full.Readings);

  // As the mariadb client shows them.
  EXPECT_THAT(Query(fmt::format(
                  "SELECT status, owned, rating, pages, added FROM books WHERE id = {}", *id)),
              ElementsAre(R({"read", "0", "4.50", "796", "2024-02-29"})));
  // Positions count from 0 in the order of the list, which is how the order of the tags survives a
  // table without one.
  EXPECT_THAT(
      Query(fmt::format("SELECT position, tag FROM book_tags WHERE book = {} ORDER BY "
                        "position",
                        *id)),
      ElementsAre(R({"0", "russian literature"}), R({"1", "favourites"}), R({"2", "книги"})));
  // A day that is not known is stored as NULL, and a reading with neither day still has its row,
  // or the number of readings would change.
  EXPECT_THAT(
      Query(fmt::format("SELECT position, started, finished FROM book_readings WHERE book "
                        "= {} ORDER BY position",
                        *id)),
      ElementsAre(R({"0", "2021-03-01", "2021-03-15"}), R({"1", std::nullopt, "2023-01-20"}),
                  R({"2", std::nullopt, std::nullopt})));
  // Seven books with three tags each make 21. If the repeated AddBookWithUID had stored its lists
  // again, there would be 24.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM book_tags"), std::to_string(3 * stored.size()));
}

// What another client may have written reads as the nearest value the book holds.
TEST_F(StoreTest, OtherClientsValuesOfTheNewColumns) {
  auto store = NewMigratedStore();
  ASSERT_TRUE(store);
  // One row written past the store, and the values the store should make of it.
  struct Case {
    std::string columns;  // the values of status, rating, pages, added
    media::ReadStatus status;
    int rating;
    int pages;
    media::Date added;
  };
  // A rating is held in quarters, from 0 to 20, and the nearest one is taken: 4.3 times 4 is 17.2
  // and reads as 17, 0.1 gives 0.4 and reads as 0, and 5 gives 20. The page column is unsigned and
  // can hold 4000000000, which is more than an int, so it reads as INT_MAX.
  const Case cases[] = {
      {"NULL, NULL, NULL, NULL", media::ReadStatus::None, 0, 0, {}},
      {"'', 0, 0, NULL", media::ReadStatus::None, 0, 0, {}},
      {"'did-not-finish', 4.3, 1, '1999-12-31'",
       media::ReadStatus::DidNotFinish,
       17,
       1,
       {1999, 12, 31}},
      {"'currently-reading', 0.1, 4000000000, '2000-02-29'",
       media::ReadStatus::CurrentlyReading,
       0,
       INT_MAX,
       {2000, 2, 29}},
      {"'to-read', 5, 9, '1000-01-01'", media::ReadStatus::ToRead, 20, 9, {1000, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    Exec("DELETE FROM books");
    // Takes strict mode off for the session that runs the inserts, so that the server accepts a
    // status outside its list with a warning instead of an error. The store's session keeps its
    // own mode.
    Exec("SET sql_mode = ''");
    Exec("INSERT INTO books (status, rating, pages, added) VALUES (" + c.columns + ")");
    auto books = store->GetAllBooks();
    ASSERT_TRUE(books) << books.error().Message();
    ASSERT_EQ(books->size(), 1U);
    const media::Book& b = books->front();
    EXPECT_EQ(b.Status, c.status);
    EXPECT_EQ(b.Rating, c.rating);
    EXPECT_EQ(b.Pages, c.pages);
    EXPECT_EQ(b.Added, c.added);
    // The insert does not name owned, so this is the column's default.
    EXPECT_TRUE(b.Owned);
  }
}

// A database the earlier migrations made, with books in it, after the new ones: every book is
// there, owned, and holds none of the rest.
TEST_F(StoreTest, BooksStoredBeforeTheReadingLifeAreOwnedAndHoldNothingElse) {
  MemoryFileTree earlier;
  earlier.AddDirectory("migrations/mysql");
  // The first four embedded files, by name. They are copied from the embedded tree, so the old
  // state is made by the same statements that a new database gets.
  for (const char* name : {"01-init.sql", "02-remove-onloan.sql", "03-add-childrens-column.sql",
                           "04-add-uid-column.sql"}) {
    const std::string path = std::string("migrations/mysql/") + name;
    earlier.AddFile(path, *EmbeddedMigrations().ReadFile(path));
  }
  auto store = NewStore();
  ASSERT_TRUE(store->PrepareDatabase());
  ASSERT_TRUE(store->RunMigrations(earlier).status);
  Exec(
      "INSERT INTO books (title, authors, signed, notes, childrens) VALUES ('Dune', 'Frank "
      "Herbert', 1, 'n', 0), ('Emma', 'Jane Austen', 0, NULL, 1)");
  const MigrationRun run = store->RunMigrations();
  ASSERT_TRUE(run.status) << run.status.error().Message();
  // Migrations 5, 6 and 7, as four were recorded by the first run.
  EXPECT_EQ(run.migrationsRun, 3);
  auto books = store->GetAllBooks();
  ASSERT_TRUE(books) << books.error().Message();
  // The expected books set what the rows hold and leave the rest at the defaults of Book, so the
  // comparison also checks the fields that the new columns added.
  media::Book dune;
  dune.ID = 1;
  dune.Title = "Dune";
  dune.Authors = {"Frank Herbert"};
  dune.Signed = true;
  dune.Notes = "n";
  media::Book emma;
  emma.ID = 2;
  emma.Title = "Emma";
  emma.Authors = {"Jane Austen"};
  emma.Childrens = true;
  EXPECT_THAT(*books, ElementsAre(dune, emma));
  EXPECT_TRUE(books->front().Owned);
  EXPECT_EQ(books->front().Status, media::ReadStatus::None);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM books WHERE owned = 1 AND status IS NULL AND rating IS "
                  "NULL AND added IS NULL"),
            "2");
  // The three counts are added up, so a single 0 says that no list table got rows for the old
  // books.
  EXPECT_EQ(Value("SELECT (SELECT COUNT(*) FROM book_tags) + (SELECT COUNT(*) FROM "
                  "book_readings) + (SELECT COUNT(*) FROM book_loans)"),
            "0");
}

// A review of 20,000 characters of four bytes each fits its column, in and out of every path.
TEST_F(StoreTest, ALongReviewOfFourByteCharacters) {
  auto store = NewMigratedStore();
  ASSERT_TRUE(store);
  std::string review;
  // 20,000 characters at four bytes each are 80,000 bytes. A TEXT column ends at 65,535 bytes, so
  // this needs the MEDIUMTEXT that review has.
  for (int i = 0; i < 20000; ++i) review += "📚";
  media::Book b = FullBook();
  b.Review = review;
  const auto id = store->AddBook(b);
  ASSERT_TRUE(id) << id.error().Message();
  b.ID = *id;
  // CHAR_LENGTH counts characters and not bytes, so a review cut in the middle or stored in the
  // wrong character set gives another number.
  EXPECT_EQ(Value("SELECT CHAR_LENGTH(review) FROM books"), "20000");
  auto all = store->GetAllBooks();
  ASSERT_TRUE(all);
  EXPECT_THAT(*all, ElementsAre(b));
  std::vector<media::Book> sliced;
  ASSERT_TRUE(store->GetBooksAfter(0, 10, sliced));
  EXPECT_THAT(sliced, ElementsAre(b));
  // And by an edit.
  media::Book shorter = b;
  shorter.Review = "short";
  // First to a short text and then back, because an edit from the long review to itself would have
  // nothing to write.
  ASSERT_TRUE(store->UpdateBook(b, shorter));
  ASSERT_TRUE(store->UpdateBook(shorter, b));
  auto one = store->GetBook(*id);
  ASSERT_TRUE(one && *one);
  EXPECT_EQ((*one)->Review, review);
}

// An edit of the lists replaces the book's rows, only its own, and a book deleted takes its rows
// with it.
TEST_F(StoreTest, ListsAreReplacedByAnEditAndGoWithTheirBook) {
  auto store = NewMigratedStore();
  ASSERT_TRUE(store);
  const auto first = store->AddBook(FullBook());
  const auto second = store->AddBook(FullBook());
  ASSERT_TRUE(first && second);
  media::Book before = FullBook();
  before.ID = *first;
  struct Case {
    std::string label;
    std::vector<std::string> tags;
    std::vector<media::Reading> readings;
  };
  // The cases build on each other: each edit starts from the lists the one before left. The sample
  // book has three tags and three readings, so the first case removes rows, the second adds and
  // reorders, and the last ones go to none and back.
  const Case cases[] = {
      {"fewer", {"favourites"}, {{}}},
      {"more and reordered",
       {"b", "a", "c", "d"},
       {{{}, media::Date{2020, 1, 2}}, {media::Date{2019, 5, 6}, {}}, {}}},
      {"none", {}, {}},
      {"again from none", {"x"}, {{media::Date{2022, 2, 2}, media::Date{2022, 3, 3}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    media::Book after = before;
    after.Tags = c.tags;
    after.Readings = c.readings;
    ASSERT_TRUE(store->UpdateBook(before, after));
    auto one = store->GetBook(*first);
    ASSERT_TRUE(one && *one);
    EXPECT_EQ(**one, after);
    // The next case must begin from what is stored now, as UpdateBook compares its two arguments
    // to decide what to write.
    before = after;
  }
  auto other = store->GetBook(*second);
  ASSERT_TRUE(other && *other);
  // The other book has the same tags and readings, so a deletion of list rows without the book's
  // ID would show here.
  EXPECT_EQ((*other)->Tags, FullBook().Tags);
  EXPECT_EQ((*other)->Readings, FullBook().Readings);

  // Gone meanwhile: the edit of its lists says so and stores no rows.
  Exec(fmt::format("DELETE FROM books WHERE id = {}", *first));
  EXPECT_EQ(Value(fmt::format("SELECT COUNT(*) FROM book_tags WHERE book = {}", *first)), "0");
  media::Book after = before;
  after.Tags = {"late"};
  // Just the tags differ, so there is no column of books to write. The missing book must be
  // noticed all the same, with the store's own message and not one about a foreign key.
  const Status late = store->UpdateBook(before, after);
  ASSERT_FALSE(late);
  EXPECT_THAT(late.error().Message(), HasSubstr("no longer in the database"));
  ASSERT_TRUE(store->DeleteBook(*second));
  EXPECT_EQ(Value("SELECT (SELECT COUNT(*) FROM book_tags) + (SELECT COUNT(*) FROM "
                  "book_readings) + (SELECT COUNT(*) FROM book_loans)"),
            "0");
}

// Edits in batches: each book's changed fields written, the refused ones reported with the
// others saved, and a book deleted meanwhile ends the run after the batches before it.
TEST_F(StoreTest, UpdateBooksSavesEveryEditInBatches) {
  auto store = NewMigratedStore();
  ASSERT_TRUE(store);
  // Two full batches and five edits more, so the last batch is a short one.
  const std::size_t n = MySQL::kUpdateRows * 2 + 5;
  const std::vector<media::Book> books = Numbered(n);
  BatchResult added;
  ASSERT_TRUE(store->AddBooks(books, added, BatchProgress{}));
  ASSERT_EQ(added.stored, n);
  std::vector<std::pair<media::Book, media::Book>> changes;
  // The remainders give neighbours different sets of changed fields. Each book gets a new rating;
  // the others vary: book 0 changes all four, book 4 rating and tags, book 7 rating and title,
  // book 1 the rating alone. A batch has to keep these sets apart.
  for (std::size_t i = 0; i < n; ++i) {
    media::Book before = books[i];
    before.ID = added.ids[i];
    media::Book after = before;
    after.Rating = static_cast<int>(i % 20) + 1;
    if (i % 4 == 0) after.Tags = {"edited"};
    if (i % 6 == 0) after.Readings.clear();
    if (i % 7 == 0) after.Title = "edited";
    changes.emplace_back(before, after);
  }
  // The fourth edit of the second batch, so there are good edits before and after it in the same
  // batch.
  const std::size_t refused = MySQL::kUpdateRows + 3;
  changes[refused].second.ISBN13 = "far too long for thirteen";
  // Another instance's edit of the same books meanwhile: kept, it is in no changed field.
  Exec("UPDATE books SET location = 'elsewhere'");
  BatchResult result;
  std::vector<std::size_t> seen;
  ASSERT_TRUE(store->UpdateBooks(changes, result, [&](std::size_t done) {
    seen.push_back(done);
    return true;
  }));
  EXPECT_EQ(result.stored, n - 1);
  ASSERT_EQ(result.refused.size(), 1U);
  EXPECT_EQ(result.refused[0].first, refused);
  EXPECT_THAT(result.refused[0].second.Message(), HasSubstr("isbn13"));
  // Called between batches: after the first and after the second, but neither at 0 nor at the end.
  // AddBooks reports both ends.
  EXPECT_EQ(seen, (std::vector<std::size_t>{MySQL::kUpdateRows, 2 * MySQL::kUpdateRows}));
  auto stored = store->GetAllBooks();
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->size(), n);
  for (std::size_t i = 0; i < n; ++i) {
    // The refused edit is dropped whole, its good rating included, so that book is as it was
    // before.
    media::Book want = i == refused ? changes[i].first : changes[i].second;
    want.Location = "elsewhere";
    ASSERT_EQ((*stored)[i], want) << i;
  }

  // A book gone: the run ends there, the batch before it saved.
  Exec(fmt::format("DELETE FROM books WHERE id = {}", added.ids[MySQL::kUpdateRows + 1]));
  // Values to none write NULLs.
  for (auto& [before, after] : changes) {
    // The last saved state becomes the new starting point. For the refused edit both copies now
    // hold the long ISBN, so it is no longer a difference and is not sent.
    before = after;
    after.Pages = 10;
    after.Rating = 0;
  }
  BatchResult partial;
  const Status ended = store->UpdateBooks(changes, partial, BatchProgress{});
  ASSERT_FALSE(ended);
  EXPECT_THAT(ended.error().Message(), HasSubstr("no longer in the database"));
  // The missing book has index kUpdateRows + 1. The edits before it, 0 to kUpdateRows, are saved:
  // a full batch and one edit of the second.
  EXPECT_EQ(partial.stored, MySQL::kUpdateRows + 1);
  // A rating of 0 means none and is written as NULL, so the count would be lower if it were stored
  // as a number.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM books WHERE pages = 10 AND rating IS NULL"),
            std::to_string(MySQL::kUpdateRows + 1));
}

// A loan opened, changed and ended by edits of the Loans field, the past ones kept, read back by
// every path and as the mariadb client shows them; a book's loans go with it.
TEST_F(StoreTest, LoansAreOpenedChangedAndEndedWithThePastKept) {
  auto store = NewMigratedStore();
  ASSERT_TRUE(store);
  media::Book b = FullBook();
  b.Loans.clear();
  const auto id = store->AddBook(b);
  const auto other = store->AddBook(FullBook());
  ASSERT_TRUE(id && other);
  b.ID = *id;
  // The members are borrower, day lent, day due and day returned. A loan with no day of return is
  // an open one, so past is closed although it has no due day.
  const media::Loan past{"Boris", media::Date{2025, 1, 5}, {}, media::Date{2025, 2, 1}};
  const media::Loan open{"Anna", media::Date{2026, 12, 1}, media::Date{2026, 12, 29}, {}};
  struct Case {
    std::string label;
    std::vector<media::Loan> loans;
  };
  media::Loan longer = open;
  longer.Due = media::Date{2027, 1, 12};
  media::Loan noDue = open;
  noDue.Due = {};
  media::Loan back = noDue;
  back.Returned = media::Date{2027, 1, 3};
  // Lent on a day nobody knows: it has neither dates nor a return, and still counts as open.
  const media::Loan unknownDay{"someone", {}, {}, {}};
  // Each case is an edit of the state the one before left. At most one loan in a list is open, and
  // it stands last, as the store refuses a second one.
  const Case cases[] = {
      {"lent", {open}},
      {"due later", {longer}},
      {"no due day", {noDue}},
      {"back", {back}},
      {"lent again, the past kept", {back, media::Loan{"Chloé", media::Date{2027, 2, 1}, {}, {}}}},
      {"a past loan put before", {past, back, unknownDay}},
      {"none", {}},
  };
  // After each edit the book is read by ID, in a slice and in the full load, because each way has
  // to put the loans back into their book.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    media::Book after = b;
    after.Loans = c.loans;
    ASSERT_TRUE(store->UpdateBook(b, after));
    auto one = store->GetBook(*id);
    ASSERT_TRUE(one && *one);
    EXPECT_EQ(**one, after);
    std::vector<media::Book> sliced;
    ASSERT_TRUE(store->GetBooksAfter(0, 10, sliced));
    ASSERT_EQ(sliced.size(), 2U);
    EXPECT_EQ(sliced[0], after);
    auto all = store->GetAllBooks();
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 2U);
    EXPECT_EQ((*all)[0], after);
    // The other book keeps its own loans while the first one's are replaced.
    EXPECT_EQ((*all)[1].Loans, FullBook().Loans);
    b = after;
  }
  EXPECT_EQ(Value(fmt::format("SELECT COUNT(*) FROM book_loans WHERE book = {}", *id)), "0");

  media::Book lent = b;
  lent.Loans = {past, open};
  ASSERT_TRUE(store->UpdateBook(b, lent));
  // open_book holds the book's ID for the open loan and NULL for the past one. Together with its
  // unique key that allows any number of past loans but one open loan for a book.
  EXPECT_THAT(
      Query(fmt::format("SELECT position, borrower, lent, due, returned, open_book FROM "
                        "book_loans WHERE book = {} ORDER BY position",
                        *id)),
      ElementsAre(R({"0", "Boris", "2025-01-05", std::nullopt, "2025-02-01", std::nullopt}),
                  R({"1", "Anna", "2026-12-01", "2026-12-29", std::nullopt, std::to_string(*id)})));
  ASSERT_TRUE(store->DeleteBook(*id));
  EXPECT_EQ(Value(fmt::format("SELECT COUNT(*) FROM book_loans WHERE book = {}", *id)), "0");
  // The sample book has two loans, and they are still there after the first book went with its
  // own.
  EXPECT_EQ(Value(fmt::format("SELECT COUNT(*) FROM book_loans WHERE book = {}", *other)), "2");
}

// A book is out to one borrower at a time: the store refuses a second open loan on every write
// path (as refused, so that a batch goes on), and the schema refuses it from any other client.
TEST_F(StoreTest, ABookHasOneOpenLoan) {
  auto store = NewMigratedStore();
  ASSERT_TRUE(store);
  const media::Loan anna{"Anna", media::Date{2026, 12, 1}, {}, {}};
  const media::Loan boris{"Boris", media::Date{2026, 12, 2}, {}, {}};
  media::Book twice = FullBook();
  twice.Loans = {anna, boris};

  const auto added = store->AddBook(twice);
  ASSERT_FALSE(added);
  // Refused tells a caller that the book was at fault and not the connection or the server, so it
  // is worth going on with the next one.
  EXPECT_TRUE(store->Refused());
  EXPECT_THAT(added.error().Message(), HasSubstr("one borrower at a time"));
  // The book is not stored without its loans either.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM books"), "0");

  media::Book once = FullBook();
  once.Loans = {anna};
  const auto id = store->AddBook(once);
  ASSERT_TRUE(id) << id.error().Message();
  once.ID = *id;
  twice.ID = *id;
  const Status updated = store->UpdateBook(once, twice);
  ASSERT_FALSE(updated);
  EXPECT_TRUE(store->Refused());

  // In a batch: the book refused, the others stored with their loans.
  std::vector<media::Book> batch = Numbered(4);
  batch[1] = twice;
  // twice took the ID of the stored book above; it is cleared here so that the batch holds a new
  // book.
  batch[1].ID = 0;
  batch[2].Loans = {anna};
  BatchResult result;
  ASSERT_TRUE(store->AddBooks(batch, result, BatchProgress{}));
  EXPECT_EQ(result.stored, 3U);
  ASSERT_EQ(result.refused.size(), 1U);
  EXPECT_EQ(result.refused[0].first, 1U);
  // One from the book added alone and one from batch[2]; the refused book left none.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM book_loans"), "2");
  std::vector<std::pair<media::Book, media::Book>> changes = {{once, twice}};
  BatchResult edits;
  // The run as a whole succeeds although its one edit was refused, as with AddBooks.
  ASSERT_TRUE(store->UpdateBooks(changes, edits, BatchProgress{}));
  EXPECT_EQ(edits.stored, 0U);
  EXPECT_EQ(edits.refused.size(), 1U);

  AdminConnection& admin = Admin();
  // Goes past the store's own check. Position 1 is free, so the primary key does not object;
  // without a returned day the loan is open, and the unique key on open_book refuses it. The
  // insert does not name that column, so the server fills it itself.
  const auto second = admin.Exec(
      fmt::format("INSERT INTO book_loans (book, position, borrower, lent) VALUES ({}, 1, 'Boris', "
                  "'2026-12-02')",
                  *id));
  EXPECT_FALSE(second);
  // A past one beside it is fine.
  EXPECT_TRUE(
      admin.Exec(fmt::format("INSERT INTO book_loans (book, position, borrower, lent, "
                             "returned) VALUES ({}, 1, 'Boris', '2026-01-02', "
                             "'2026-02-02')",
                             *id)));
  auto one = store->GetBook(*id);
  ASSERT_TRUE(one && *one);
  // Anna's open loan and the past one of Boris, which has a returned day and so no value in
  // open_book.
  EXPECT_EQ((*one)->Loans.size(), 2U);
}

// Two instances hold the same book: a loan made in one is kept by the other's edit of another
// field from its stale copy, and the other way round.
TEST_F(StoreTest, TwoStoresKeepEachOthersLoansAndFields) {
  auto first = NewMigratedStore();
  auto second = NewStore();
  ASSERT_TRUE(first && second);
  media::Book b = FullBook();
  b.Loans.clear();
  const auto id = first->AddBook(b);
  ASSERT_TRUE(id);
  b.ID = *id;

  media::Book lent = b;
  lent.Loans = {{"Anna", media::Date{2026, 12, 1}, media::Date{2026, 12, 29}, {}}};
  // The first store adds a loan while the second still holds the book without one.
  ASSERT_TRUE(first->UpdateBook(b, lent));
  media::Book renamed = b;  // the second one's copy has no loan
  renamed.Title = "Renamed";
  // Neither copy passed here has a loan, so the loans are no difference and are left alone.
  // Replacing the list with the second one's empty one would lose the loan.
  ASSERT_TRUE(second->UpdateBook(b, renamed));
  auto one = first->GetBook(*id);
  ASSERT_TRUE(one && *one);
  EXPECT_EQ((*one)->Title, "Renamed");
  EXPECT_EQ((*one)->Loans, lent.Loans);

  // The second one ends the loan from a copy with the old title: the new title stays.
  media::Book stale = lent;
  media::Book back = lent;
  back.Loans[0].Returned = media::Date{2026, 12, 20};
  ASSERT_TRUE(second->UpdateBook(stale, back));
  one = first->GetBook(*id);
  ASSERT_TRUE(one && *one);
  EXPECT_EQ((*one)->Title, "Renamed");
  EXPECT_EQ((*one)->Loans, back.Loans);
}

// A database of migration 05 with books in it, after migration 06: every book is there, and in.
TEST_F(StoreTest, BooksStoredBeforeLoansAreIn) {
  MemoryFileTree earlier;
  earlier.AddDirectory("migrations/mysql");
  // The first five embedded files, which leave a database without book_loans and without the
  // change log.
  for (const char* name : {"01-init.sql", "02-remove-onloan.sql", "03-add-childrens-column.sql",
                           "04-add-uid-column.sql", "05-add-reading-life.sql"}) {
    const std::string path = std::string("migrations/mysql/") + name;
    earlier.AddFile(path, *EmbeddedMigrations().ReadFile(path));
  }
  auto store = NewStore();
  ASSERT_TRUE(store->PrepareDatabase());
  ASSERT_TRUE(store->RunMigrations(earlier).status);
  // Today's store writes a log row with each book: the log's table is there while it stores
  // them, and gone again before the later migrations run.
  Exec(*EmbeddedMigrations().ReadFile("migrations/mysql/07-add-change-log.sql"));
  media::Book b = FullBook();
  // There is no table for loans yet, so the book must have none to be stored.
  b.Loans.clear();
  const auto first = store->AddBook(b);
  const auto second = store->AddBook(b);
  ASSERT_TRUE(first && second);
  Exec("DROP TABLE change_log");
  const MigrationRun run = store->RunMigrations();
  ASSERT_TRUE(run.status) << run.status.error().Message();
  // Migrations 6 and 7: the version table has 5 as its latest, as the script run by hand above was
  // not recorded.
  EXPECT_EQ(run.migrationsRun, 2);
  EXPECT_EQ(run.latestMigrationRan, 7);
  auto books = store->GetAllBooks();
  ASSERT_TRUE(books) << books.error().Message();
  ASSERT_EQ(books->size(), 2U);
  for (media::Book& got : *books) {
    EXPECT_TRUE(got.Loans.empty());
    // The two rows have different IDs and are otherwise the same book, so both sides are set to 0
    // and one expected book serves for both.
    got.ID = 0;
    b.ID = 0;
    EXPECT_EQ(got, b);
  }
  EXPECT_EQ(Value("SELECT COUNT(*) FROM book_loans"), "0");
  // And they can be lent.
  media::Book in = (*store->GetBook(*first)).value();
  media::Book out = in;
  out.Loans = {{"Anna", media::Date{2026, 12, 1}, {}, {}}};
  ASSERT_TRUE(store->UpdateBook(in, out));
  // The query has no condition because this is the first loan in the table; the check before it
  // found none.
  EXPECT_EQ(Value("SELECT borrower FROM book_loans"), "Anna");
}

}  // namespace
}  // namespace tomekit::database
