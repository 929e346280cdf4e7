// Against the third private server (tests/ai_server.h): the IDs of an import on a server that
// numbers in steps of two, and migrations cut off by a crash after each of their statements.
#include "ai_server.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "database/file_tree.h"
#include "database/mysql.h"
#include "media/book.h"

namespace tomekit::database {
namespace {

std::vector<media::Book> Numbered(std::size_t n) {
  std::vector<media::Book> books(n);
  for (std::size_t i = 0; i < n; ++i) {
    books[i].Title = fmt::format("Book {}", i);
    books[i].Authors = {fmt::format("Author {}", i)};
    books[i].Year = fmt::format("{}", 1900 + i % 100);
    books[i].Signed = i % 3 == 0;
    // Lists go by their book's ID, which the numbering must give right.
    if (i % 2 == 0) books[i].Tags = {fmt::format("shelf {}", i), "t"};
    if (i % 5 == 0) {
      books[i].Readings = {{{}, media::Date{2020, 1, static_cast<std::int8_t>(1 + i % 28)}}};
    }
  }
  return books;
}

class ImportIdsTest : public testdb::AiServerTest {};

// The server numbers 2, 4, 6, ...: an imported book is stored under the ID reported for it, with
// its own tags and readings, and an edit of it reaches its own row and no other.
TEST_F(ImportIdsTest, EveryImportedBookIsEditedInItsOwnRow) {
  auto store = NewMigratedStore();
  ASSERT_TRUE(store);
  ASSERT_EQ(Value("SELECT @@auto_increment_increment"), "2") << "a server started otherwise";
  media::Book first;
  first.Title = "before the import";
  const auto firstID = store->AddBook(first);
  ASSERT_TRUE(firstID);
  EXPECT_EQ(*firstID, 2);

  // Multi-row statements of every size the insert uses, across a commit.
  const std::size_t n = MySQL::kCommitRows + MySQL::kBatchRows + 7;
  const std::vector<media::Book> books = Numbered(n);
  BatchResult result;
  ASSERT_TRUE(store->AddBooks(books, result, BatchProgress{}));
  EXPECT_TRUE(result.idsKnown);
  ASSERT_EQ(result.stored, n);
  for (std::size_t i = 0; i < n; ++i) {
    ASSERT_EQ(result.ids[i], *firstID + 2 * static_cast<std::int64_t>(i + 1)) << i;
  }

  for (std::size_t i = 0; i < n; ++i) {
    media::Book before = books[i];
    before.ID = result.ids[i];
    media::Book after = before;
    after.Title = fmt::format("Edited {}", i);
    const Status edited = store->UpdateBook(before, after);
    ASSERT_TRUE(edited) << i << ": " << edited.error().Message();
  }
  auto stored = store->GetAllBooks();
  ASSERT_TRUE(stored) << stored.error().Message();
  ASSERT_EQ(stored->size(), n + 1);
  std::map<std::int64_t, media::Book> byID;
  for (const media::Book& b : *stored) byID.emplace(b.ID, b);
  EXPECT_EQ(byID.at(*firstID).Title, first.Title);
  for (std::size_t i = 0; i < n; ++i) {
    media::Book want = books[i];
    want.ID = result.ids[i];
    want.Title = fmt::format("Edited {}", i);
    ASSERT_EQ(byID.at(want.ID), want) << i;
  }
}

class MigrationCrashTest : public testdb::AiServerTest {};

// The embedded migrations, by number.
std::map<std::int64_t, std::pair<std::string, std::string>> Migrations() {
  std::map<std::int64_t, std::pair<std::string, std::string>> out;
  const FileTree& tree = EmbeddedMigrations();
  const auto entries = tree.ReadDir("migrations/mysql");
  EXPECT_TRUE(entries);
  if (!entries) return out;
  for (const DirEntry& e : *entries) {
    const auto name = parseMigrationFileName(e.Name);
    EXPECT_TRUE(name) << e.Name;
    if (!name) continue;
    out[name->id] = {e.Name, *tree.ReadFile("migrations/mysql/" + e.Name)};
  }
  return out;
}

// The server is killed after each statement of each migration, on a database made by the
// migrations before it and holding books: the next start makes the schema current and keeps
// every book. All the cut-off databases are set up first and share one crash.
TEST_F(MigrationCrashTest, EveryMigrationCutOffAfterAnyStatementFinishesOnTheNextStart) {
  const auto migrations = Migrations();
  ASSERT_FALSE(migrations.empty());
  struct Cut {
    std::string db;
    std::int64_t migration;
    std::size_t statements;
    std::string books;  // the titles, as GROUP_CONCAT lists them
  };
  std::vector<Cut> cuts;
  const testdb::Account& a = TestAccount();
  for (const auto& [id, file] : migrations) {
    const std::vector<std::string> statements = SplitStatements(file.second);
    ASSERT_FALSE(statements.empty()) << file.first;
    MemoryFileTree earlier;
    earlier.AddDirectory("migrations/mysql");
    for (const auto& [earlierID, earlierFile] : migrations) {
      if (earlierID < id)
        earlier.AddFile("migrations/mysql/" + earlierFile.first, earlierFile.second);
    }
    for (std::size_t k = 1; k <= statements.size(); ++k) {
      SCOPED_TRACE(fmt::format("{} cut off after statement {}", file.first, k));
      Cut cut{NewDatabase(fmt::format("m{}_{}", id, k)), id, k, ""};
      auto store = NewMySQLConnection(a.user, a.pass, a.host, a.port, cut.db);
      ASSERT_TRUE(store);
      ASSERT_TRUE((*store)->PrepareDatabase());
      const MigrationRun run = (*store)->RunMigrations(earlier);
      ASSERT_TRUE(run.status) << run.status.error().Message();
      auto admin = testdb::AdminConnection::Open(a, cut.db);
      ASSERT_TRUE(admin) << admin.error().Message();
      if (id > migrations.begin()->first) {
        // Books as a program of that version stored them.
        ASSERT_TRUE(
            admin->Exec("INSERT INTO books (title, authors) VALUES ('Dune', 'Frank Herbert'), "
                        "('Emma', 'Jane Austen'), ('Ulysses', 'James Joyce')"));
        cut.books = "Dune,Emma,Ulysses";
      }
      for (std::size_t i = 0; i < k; ++i) {
        const auto ran = admin->Exec(statements[i]);
        ASSERT_TRUE(ran) << statements[i] << ": " << ran.error().Message();
      }
      cuts.push_back(std::move(cut));
    }
  }

  KillAndRestart();

  auto reference = NewMigratedStore();
  ASSERT_TRUE(reference);
  const auto latest = reference->GetLatestMigration();
  ASSERT_TRUE(latest);
  EXPECT_EQ(*latest, migrations.rbegin()->first);
  auto want = testdb::SchemaOf(Admin(), DBName());
  ASSERT_TRUE(want) << want.error().Message();
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(
        fmt::format("migration {} cut off after statement {}", cut.migration, cut.statements));
    auto store = NewMySQLConnection(a.user, a.pass, a.host, a.port, cut.db);
    ASSERT_TRUE(store);
    ASSERT_TRUE((*store)->PrepareDatabase());
    const MigrationRun run = (*store)->RunMigrations();
    ASSERT_TRUE(run.status) << run.status.error().Message();
    EXPECT_EQ(run.latestMigrationRan, *latest);
    EXPECT_EQ(run.migrationsRun, *latest - cut.migration + 1);
    auto schema = testdb::SchemaOf(Admin(), cut.db);
    ASSERT_TRUE(schema) << schema.error().Message();
    EXPECT_EQ(*schema, *want);
    EXPECT_EQ(Value(fmt::format(
                  "SELECT IFNULL(GROUP_CONCAT(title ORDER BY title), '') FROM {}.books", cut.db)),
              cut.books);
    // And the program reads them.
    auto books = (*store)->GetAllBooks();
    ASSERT_TRUE(books) << books.error().Message();
    EXPECT_EQ(books->size(), cut.books.empty() ? 0U : 3U);
  }
}

}  // namespace
}  // namespace tomekit::database
