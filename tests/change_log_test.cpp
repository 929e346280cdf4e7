// The change log of the MySQL store, against the private MariaDB server (scripts/db-server).
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "changelog/log.h"
#include "database/file_tree.h"
#include "database/mysql.h"
#include "media/book.h"
#include "media/fields.h"
#include "media/test_book.h"
#include "test_db.h"

namespace tomekit::database {
namespace {

using changelog::ChangeKind;
using changelog::EncodeBook;
using changelog::LogItem;
using changelog::LogRow;
using changelog::Op;
using ::testing::ElementsAre;

class ChangeLogTest : public testdb::DatabaseTest {
 protected:
  void SetUp() override {
    testdb::DatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    store_ = NewMigratedStore();
    ASSERT_TRUE(store_);
  }

  // A book stored by the store, as it holds it.
  media::Book Stored(const media::Book& b) {
    const auto id = store_->AddBook(b);
    EXPECT_TRUE(id) << id.error().Message();
    auto held = store_->GetBook(id.value_or(0));
    EXPECT_TRUE(held && *held);
    return held && *held ? **held : media::Book{};
  }

  std::vector<LogRow> All() {
    auto rows = store_->LogAfter(0, {}, 1000);
    EXPECT_TRUE(rows) << rows.error().Message();
    return rows.value_or(std::vector<LogRow>{});
  }

  std::vector<LogRow> Group(std::int64_t group) {
    auto rows = store_->LogGroup(group);
    EXPECT_TRUE(rows) << rows.error().Message();
    return rows.value_or(std::vector<LogRow>{});
  }

  std::unique_ptr<MySQL> store_;
};

media::Book Titled(std::string title) {
  media::Book b;
  b.Title = std::move(title);
  b.Authors = {"A"};
  return b;
}

TEST_F(ChangeLogTest, EveryWritePathLogsItsRowsInItsChange) {
  const auto who = store_->Who();
  ASSERT_TRUE(who) << who.error().Message();
  EXPECT_EQ(*who, Value("SELECT USER()"));
  EXPECT_EQ(store_->Session().size(), 36U);
  auto last = store_->LastLogID();
  ASSERT_TRUE(last);
  EXPECT_EQ(*last, 0);

  // Add: the book whole.
  const media::Book full = Stored(media::test_support::FullBook());
  // Edit of two fields: a change of two rows, the first of them its head.
  media::Book edited = full;
  edited.Title = "Renamed";
  edited.Tags = {"one"};
  ASSERT_TRUE(store_->UpdateBook(full, edited));
  // Delete: the book as held, lists and all.
  ASSERT_TRUE(store_->DeleteBook(full.ID));
  // An import's batch: one row listing the books.
  const std::vector<media::Book> books = {Titled("a"), Titled("b"), Titled("c")};
  BatchResult added;
  ASSERT_TRUE(store_->AddBooks(books, added, {}));
  ASSERT_EQ(added.stored, 3U);
  // Updates from a file: one change of their rows.
  std::vector<std::pair<media::Book, media::Book>> changes;
  for (const std::int64_t id : added.ids) {
    media::Book before = *store_->GetBook(id).value();
    media::Book after = before;
    after.Year = "1999";
    changes.emplace_back(before, after);
  }
  BatchResult updated;
  ASSERT_TRUE(store_->UpdateBooks(changes, updated, {}));
  ASSERT_EQ(updated.stored, 3U);

  const std::vector<LogRow> rows = All();
  ASSERT_EQ(rows.size(), 8U);
  for (const LogRow& r : rows) {
    EXPECT_EQ(r.who, *who);
    EXPECT_EQ(r.session, store_->Session());
    EXPECT_EQ(r.at.size(), 19U) << r.at;
    // A look reads no values.
    EXPECT_FALSE(r.before || r.after);
  }
  struct Want {
    ChangeKind kind;
    Op op;
    std::int64_t book;
    std::string field;
    std::int64_t group;  // the index of the change's head in rows
  };
  const std::vector<Want> want = {
      {ChangeKind::Add, Op::Add, full.ID, "", 0},
      {ChangeKind::Edit, Op::Edit, full.ID, "title", 1},
      {ChangeKind::Edit, Op::Edit, full.ID, "tags", 1},
      {ChangeKind::Delete, Op::Delete, full.ID, "", 3},
      {ChangeKind::Import, Op::Add, added.ids[0], "", 4},
      {ChangeKind::Update, Op::Edit, added.ids[0], "year", 5},
      {ChangeKind::Update, Op::Edit, added.ids[1], "year", 5},
      {ChangeKind::Update, Op::Edit, added.ids[2], "year", 5},
  };
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].kind, want[i].kind);
    EXPECT_EQ(rows[i].op, want[i].op);
    EXPECT_EQ(rows[i].book, want[i].book);
    EXPECT_EQ(rows[i].field, want[i].field);
    EXPECT_EQ(rows[i].group, rows[static_cast<std::size_t>(want[i].group)].id);
  }
  EXPECT_EQ(rows[4].books, changelog::FormatIds(added.ids));
  // The server keeps the head's group as NULL.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM change_log WHERE grp IS NULL"), "5");

  // The values, read with the change.
  const std::vector<LogRow> add = Group(rows[0].id);
  ASSERT_EQ(add.size(), 1U);
  EXPECT_EQ(add[0].after, EncodeBook(full));
  EXPECT_FALSE(add[0].before);
  const std::vector<LogRow> edit = Group(rows[1].id);
  ASSERT_EQ(edit.size(), 2U);
  EXPECT_EQ(edit[0].before, full.Title);
  EXPECT_EQ(edit[0].after, "Renamed");
  EXPECT_EQ(edit[1].before, media::EditValue(full, *media::FieldByCSV("tags")));
  EXPECT_EQ(edit[1].after, "one");
  const std::vector<LogRow> del = Group(rows[3].id);
  ASSERT_EQ(del.size(), 1U);
  EXPECT_EQ(del[0].before, EncodeBook(edited));
  EXPECT_EQ(Group(rows[5].id).size(), 3U);

  // The heads, newest first, of one user or of all.
  auto heads = store_->LogHeads(0, 10, *who);
  ASSERT_TRUE(heads) << heads.error().Message();
  std::vector<std::int64_t> ids;
  for (const LogRow& r : *heads) ids.push_back(r.id);
  EXPECT_THAT(ids, ElementsAre(rows[5].id, rows[4].id, rows[3].id, rows[1].id, rows[0].id));
  heads = store_->LogHeads(rows[4].id, 2, "");
  ASSERT_TRUE(heads);
  ASSERT_EQ(heads->size(), 2U);
  EXPECT_EQ((*heads)[0].id, rows[3].id);
  EXPECT_EQ((*heads)[1].id, rows[1].id);
  heads = store_->LogHeads(0, 10, "nobody@nowhere");
  ASSERT_TRUE(heads);
  EXPECT_TRUE(heads->empty());
  last = store_->LastLogID();
  ASSERT_TRUE(last);
  EXPECT_EQ(*last, rows.back().id);
}

TEST_F(ChangeLogTest, AGroupMakesManyCallsOneChange) {
  store_->OpenGroup(ChangeKind::Import, "books.csv");
  BatchResult first;
  ASSERT_TRUE(store_->AddBooks(std::vector{Titled("a"), Titled("b")}, first, {}));
  const media::Book held = *store_->GetBook(first.ids[0]).value();
  media::Book after = held;
  after.Year = "2001";
  ASSERT_TRUE(store_->UpdateBook(held, after));
  BatchResult second;
  ASSERT_TRUE(store_->AddBooks(std::vector{Titled("c")}, second, {}));
  store_->CloseGroup();
  // The next call makes a change of its own.
  ASSERT_TRUE(store_->AddBook(Titled("d")));

  const std::vector<LogRow> rows = All();
  ASSERT_EQ(rows.size(), 4U);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].group, rows[0].id);
    EXPECT_EQ(rows[i].kind, ChangeKind::Import);
    EXPECT_EQ(rows[i].label, "books.csv");
  }
  EXPECT_EQ(rows[1].field, "year");
  EXPECT_EQ(rows[2].books, changelog::FormatIds(second.ids));
  EXPECT_TRUE(rows[3].Head());
  EXPECT_EQ(rows[3].kind, ChangeKind::Add);
  EXPECT_EQ(rows[3].label, "");

  // A call that fails inside a group writes nothing: the group starts with the next row.
  store_->OpenGroup(ChangeKind::Update, "");
  media::Book gone = after;
  gone.ID = 999;
  EXPECT_FALSE(store_->UpdateBook(gone, gone));
  ASSERT_TRUE(store_->AddBook(Titled("e")));
  store_->CloseGroup();
  const std::vector<LogRow> now = All();
  ASSERT_EQ(now.size(), 5U);
  EXPECT_TRUE(now[4].Head());
  EXPECT_EQ(now[4].kind, ChangeKind::Update);
}

// What another instance saved meanwhile is not overwritten: the save, the updates from a file and
// the delete of a book as shown each find it and write nothing.
TEST_F(ChangeLogTest, AChangeElsewhereIsAConflict) {
  auto other = NewStore();
  ASSERT_TRUE(other);
  const media::Book dune = Stored(Titled("Dune"));
  const media::Book emma = Stored(Titled("Emma"));
  media::Book theirs = dune;
  theirs.Title = "Dune (their edit)";
  ASSERT_TRUE(other->UpdateBook(dune, theirs));
  const std::size_t logged = All().size();

  media::Book mine = dune;
  mine.Title = "Dune (mine)";
  const Status save = store_->UpdateBook(dune, mine);
  ASSERT_FALSE(save);
  EXPECT_TRUE(store_->Conflicted());
  EXPECT_EQ(save.error().Message(), "Title was changed elsewhere");
  EXPECT_EQ((*store_->GetBook(dune.ID).value()).Title, "Dune (their edit)");
  EXPECT_EQ(All().size(), logged);
  // Another field of the same book is saved, and the next call is no conflict.
  media::Book year = dune;
  year.Year = "1965";
  ASSERT_TRUE(store_->UpdateBook(dune, year));
  EXPECT_FALSE(store_->Conflicted());
  const media::Book held = *store_->GetBook(dune.ID).value();
  EXPECT_EQ(held.Title, "Dune (their edit)");
  EXPECT_EQ(held.Year, "1965");

  // UpdateBooks: the stale one refused with the reason, the other saved.
  media::Book emmaAfter = emma;
  emmaAfter.Notes = "n";
  media::Book stale = dune;
  stale.Title = "Dune (file)";
  const std::vector<std::pair<media::Book, media::Book>> changes = {{dune, stale},
                                                                    {emma, emmaAfter}};
  BatchResult result;
  ASSERT_TRUE(store_->UpdateBooks(changes, result, {}));
  EXPECT_EQ(result.stored, 1U);
  ASSERT_EQ(result.refused.size(), 1U);
  EXPECT_EQ(result.refused[0].first, 0U);
  EXPECT_EQ(result.refused[0].second.Message(), "Title was changed elsewhere");
  EXPECT_EQ((*store_->GetBook(emma.ID).value()).Notes, "n");

  // DeleteShownBook: only the book as held goes.
  const Status del = store_->DeleteShownBook(dune);
  ASSERT_FALSE(del);
  EXPECT_TRUE(store_->Conflicted());
  EXPECT_EQ(del.error().Message(), "\"Dune (their edit)\" was changed elsewhere");
  ASSERT_TRUE(store_->GetBook(dune.ID).value());
  ASSERT_TRUE(store_->DeleteShownBook(held));
  EXPECT_FALSE(store_->GetBook(dune.ID).value());
  const Status gone = store_->DeleteShownBook(held);
  ASSERT_FALSE(gone);
  EXPECT_FALSE(store_->Conflicted());
}

// A save of columns checks the old values in its UPDATE and reads the book only when no row
// matched: to tell a value the server keeps in another form (saved) from a change elsewhere (a
// conflict, nothing written) and from a book gone.
TEST_F(ChangeLogTest, ASaveReadsTheBookOnlyWhenItsCheckedUpdateMatchesNoRow) {
  auto other = NewStore();
  ASSERT_TRUE(other);
  // The reads of the store's session between two probes, less what the probes read themselves.
  const std::int64_t probe = StoreSession(*store_).selects;
  const std::int64_t probes = StoreSession(*store_).selects - probe;
  const auto reads = [&](const auto& save) {
    const std::int64_t before = StoreSession(*store_).selects;
    save();
    return StoreSession(*store_).selects - before - probes;
  };
  // A book as another client stored it: columns given as SQL, read back by the store.
  const auto raw = [&](std::string_view columns, std::string_view values) {
    Exec("SET sql_mode = ''");
    Exec(fmt::format("INSERT INTO books (title, {}) VALUES ('Raw', {})", columns, values));
    const std::string id = Value("SELECT MAX(id) FROM books");
    return *store_->GetBook(std::stoll(id)).value();
  };
  struct Case {
    const char* name;
    media::Book before;
    std::function<void(media::Book&)> edit;
    std::function<void(media::Book&)> elsewhere;  // another instance's save first, if any
    bool deleted = false;
    std::int64_t reads;
    std::string error;  // empty: saved
  };
  const auto set = [](std::string media::Book::*field, const std::string& value) {
    return [field, value](media::Book& b) { b.*field = value; };
  };
  std::vector<Case> cases;
  cases.push_back(
      {"one column", Stored(Titled("One")), set(&media::Book::Year, "1999"), {}, false, 0, ""});
  cases.push_back({"two columns",
                   Stored(Titled("Two")),
                   [](media::Book& b) {
                     b.Year = "2001";
                     b.Pages = 12;
                   },
                   {},
                   false,
                   0,
                   ""});
  // The server keeps a whole rating as 4.00, an empty status as '' (read as none), and a number
  // too large for the program as it was.
  cases.push_back({"a rating the server keeps in its own form",
                   raw("rating", "4"),
                   [](media::Book& b) { b.Rating = 10; },
                   {},
                   false,
                   1,
                   ""});
  cases.push_back({"an empty status, and a number past the program's",
                   raw("status, pages", "'', 4000000000"),
                   [](media::Book& b) {
                     b.Status = media::ReadStatus::Read;
                     b.Pages = 300;
                   },
                   {},
                   false,
                   1,
                   ""});
  cases.push_back({"one column changed elsewhere", Stored(Titled("Three")),
                   set(&media::Book::Title, "Mine"), set(&media::Book::Title, "Theirs"), false, 1,
                   "Title was changed elsewhere"});
  cases.push_back({"one of two columns changed elsewhere", Stored(Titled("Four")),
                   [](media::Book& b) {
                     b.Title = "Mine";
                     b.Year = "1990";
                   },
                   set(&media::Book::Year, "1980"), false, 1, "Year was changed elsewhere"});
  cases.push_back(
      {"a book gone", Stored(Titled("Five")), set(&media::Book::Year, "1999"), {}, true, 1, ""});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    media::Book held = c.before;
    if (c.elsewhere) {
      c.elsewhere(held);
      ASSERT_TRUE(other->UpdateBook(c.before, held));
    }
    if (c.deleted) {
      Exec(fmt::format("DELETE FROM books WHERE id = {}", c.before.ID));
      c.error = fmt::format(
          "book {} is no longer in the database: another program may have deleted it", c.before.ID);
    }
    media::Book after = c.before;
    c.edit(after);
    const std::size_t logged = All().size();
    Status saved;
    EXPECT_EQ(reads([&] { saved = store_->UpdateBook(c.before, after); }), c.reads);
    if (c.error.empty()) {
      ASSERT_TRUE(saved) << saved.error().Message();
      auto now = store_->GetBook(c.before.ID);
      ASSERT_TRUE(now && *now);
      // Every field as the save left it, the others as they were.
      for (const media::Field& f : media::kFields) {
        EXPECT_EQ(media::EditValue(**now, f), media::EditValue(after, f)) << f.csv;
      }
      // One row a changed field, its old value as the server held it.
      const std::vector<LogRow> rows = All();
      ASSERT_GT(rows.size(), logged);
      const std::vector<LogRow> change = Group(rows.back().group);
      ASSERT_EQ(change.size(), rows.size() - logged);
      for (const LogRow& r : change) {
        const media::Field& f = *media::FieldByCSV(r.field);
        EXPECT_EQ(r.before, media::EditValue(c.before, f)) << r.field;
        EXPECT_EQ(r.after, media::EditValue(after, f)) << r.field;
      }
    } else {
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error().Message(), c.error);
      EXPECT_EQ(store_->Conflicted(), !c.deleted);
      EXPECT_FALSE(store_->AnswerLost());
      EXPECT_EQ(All().size(), logged);
      if (!c.deleted) {
        // Nothing of the save written: the book as the other instance left it.
        const media::Book now = *store_->GetBook(c.before.ID).value();
        EXPECT_EQ(now.Title, held.Title);
        EXPECT_EQ(now.Year, held.Year);
      }
    }
  }
}

TEST_F(ChangeLogTest, ApplyChangeIsAllOrNothingAndPutsABookBackWhole) {
  const media::Book full = Stored(media::test_support::FullBook());
  const media::Book other = Stored(Titled("Other"));
  const std::size_t logged = All().size();

  // A delete that holds and an edit that does not: nothing is done.
  const std::vector<LogItem> mixed = {
      {.op = Op::Delete, .book = full.ID, .before = EncodeBook(full)},
      {.op = Op::Edit, .book = other.ID, .field = "title", .before = "Not it", .after = "X"}};
  const Status refused = store_->ApplyChange(ChangeKind::Undo, 1, mixed);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(store_->Conflicted());
  EXPECT_EQ(refused.error().Message(), "\"Other\" was changed elsewhere");
  EXPECT_TRUE(store_->GetBook(full.ID).value());
  EXPECT_EQ(All().size(), logged);
  // An add where the ID is taken, and a delete of a book not as held.
  for (const LogItem& item :
       {LogItem{.op = Op::Add, .book = other.ID, .after = EncodeBook(full)},
        LogItem{.op = Op::Delete, .book = other.ID, .before = EncodeBook(full)}}) {
    EXPECT_FALSE(store_->ApplyChange(ChangeKind::Undo, 1, std::span(&item, 1)));
    EXPECT_TRUE(store_->Conflicted());
  }

  // Deleted, then put back with its ID, tags, readings and loans by the undo of the delete.
  ASSERT_TRUE(store_->DeleteBook(full.ID));
  const std::vector<LogRow> rows = All();
  const std::vector<LogRow> deleted = Group(rows.back().id);
  ASSERT_EQ(deleted.size(), 1U);
  const std::vector<LogItem> back = {
      {.op = Op::Add, .book = full.ID, .after = deleted[0].before},
      {.op = Op::Edit, .book = other.ID, .field = "title", .before = "Other", .after = "Again"}};
  ASSERT_TRUE(store_->ApplyChange(ChangeKind::Undo, deleted[0].id, back));
  EXPECT_FALSE(store_->Conflicted());
  EXPECT_EQ(store_->GetBook(full.ID).value(), full);
  EXPECT_EQ((*store_->GetBook(other.ID).value()).Title, "Again");
  const std::vector<LogRow> undo = Group(All().back().group);
  ASSERT_EQ(undo.size(), 2U);
  for (const LogRow& r : undo) {
    EXPECT_EQ(r.kind, ChangeKind::Undo);
    EXPECT_EQ(r.reverts, deleted[0].id);
  }
  EXPECT_EQ(undo[0].op, Op::Add);
  EXPECT_EQ(undo[0].after, deleted[0].before);
  EXPECT_EQ(undo[1].before, "Other");

  // And taken again by its redo: the edit back, the book gone.
  const std::vector<LogItem> again = {
      {.op = Op::Edit, .book = other.ID, .field = "title", .before = "Again", .after = "Other"},
      {.op = Op::Delete, .book = full.ID, .before = EncodeBook(full)}};
  ASSERT_TRUE(store_->ApplyChange(ChangeKind::Redo, undo[0].id, again));
  EXPECT_FALSE(store_->GetBook(full.ID).value());
  EXPECT_EQ((*store_->GetBook(other.ID).value()).Title, "Other");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM book_tags"), "0");
}

// A run of deletes and of adds: rows of many books each, which LaterChange finds for any of
// them; the books come back whole, and the deletes leave no rows of their lists.
TEST_F(ChangeLogTest, RunsOfDeletesAndAddsAreRowsOfManyBooks) {
  std::vector<media::Book> books(changelog::kRunBooks + 3, media::test_support::FullBook());
  for (std::size_t i = 0; i < books.size(); ++i) books[i].Title = "Book " + std::to_string(i);
  BatchResult stored;
  ASSERT_TRUE(store_->AddBooks(books, stored, {}));
  auto held = store_->GetBooks(stored.ids);
  ASSERT_TRUE(held);
  ASSERT_EQ(held->size(), books.size());
  std::vector<LogItem> deletes;
  for (auto b = held->rbegin(); b != held->rend(); ++b) {
    deletes.push_back({.op = Op::Delete, .book = b->ID, .before = EncodeBook(*b)});
  }
  ASSERT_TRUE(store_->ApplyChange(ChangeKind::Undo, 1, deletes));
  EXPECT_EQ(Value("SELECT COUNT(*) FROM books"), "0");
  for (const char* table : {"book_tags", "book_readings", "book_loans"}) {
    EXPECT_EQ(Value(std::string("SELECT COUNT(*) FROM ") + table), "0") << table;
  }
  const std::vector<LogRow> undo = Group(All().back().group);
  ASSERT_EQ(undo.size(), 2U);
  std::vector<std::int64_t> listed;
  for (const LogRow& r : undo) {
    EXPECT_EQ(r.op, Op::Delete);
    const auto ids = changelog::ParseIds(r.books);
    ASSERT_TRUE(ids);
    ASSERT_TRUE(r.before);
    EXPECT_EQ(changelog::SplitBooks(*r.before).size(), ids->size());
    listed.insert(listed.end(), ids->begin(), ids->end());
  }
  std::ranges::sort(listed);
  EXPECT_EQ(listed, stored.ids);
  const auto later = store_->LaterChange(held->front().ID, "title", 0, 0);
  ASSERT_TRUE(later && *later);
  EXPECT_EQ((*later)->group, undo.front().group);

  // Put back from the rows' encodings, in rows of IDs only.
  std::vector<LogItem> adds;
  for (const LogRow& r : undo) {
    const auto ids = changelog::ParseIds(r.books).value();
    const std::vector<std::string_view> wholes = changelog::SplitBooks(*r.before);
    for (std::size_t k = 0; k < ids.size(); ++k) {
      adds.push_back({.op = Op::Add, .book = ids[k], .after = std::string(wholes[k])});
    }
  }
  ASSERT_TRUE(store_->ApplyChange(ChangeKind::Redo, undo.front().id, adds));
  EXPECT_EQ(store_->GetBooks(stored.ids).value(), *held);
  const std::vector<LogRow> redo = Group(All().back().group);
  ASSERT_EQ(redo.size(), 2U);
  for (const LogRow& r : redo) {
    EXPECT_EQ(r.op, Op::Add);
    EXPECT_FALSE(r.after);
    EXPECT_FALSE(r.books.empty());
  }
}

TEST_F(ChangeLogTest, LogAfterReadsTheHolesAndStopsAtTheLimit) {
  for (const char* title : {"a", "b", "c", "d", "e"}) ASSERT_TRUE(store_->AddBook(Titled(title)));
  const std::vector<LogRow> rows = All();
  ASSERT_EQ(rows.size(), 5U);
  const auto ids = [](const std::vector<LogRow>& rs) {
    std::vector<std::int64_t> out;
    out.reserve(rs.size());
    for (const LogRow& r : rs) out.push_back(r.id);
    return out;
  };
  const std::vector<std::int64_t> holes = {rows[0].id, rows[2].id};
  auto seen = store_->LogAfter(rows[3].id, holes, 10);
  ASSERT_TRUE(seen) << seen.error().Message();
  EXPECT_THAT(ids(*seen), ElementsAre(rows[0].id, rows[2].id, rows[4].id));
  seen = store_->LogAfter(rows[3].id, std::span(holes.data(), 1), 1);
  ASSERT_TRUE(seen);
  EXPECT_THAT(ids(*seen), ElementsAre(rows[0].id));
  seen = store_->LogAfter(rows[4].id, {}, 10);
  ASSERT_TRUE(seen);
  EXPECT_TRUE(seen->empty());
}

TEST_F(ChangeLogTest, LaterChangeFindsTheNewestOtherChangeOfTheBookOrField) {
  auto other = NewStore();
  ASSERT_TRUE(other);
  const media::Book b = Stored(Titled("Dune"));
  media::Book titled = b;
  titled.Title = "Dune 1";
  ASSERT_TRUE(store_->UpdateBook(b, titled));
  const LogRow mine = All().back();
  media::Book year = titled;
  year.Year = "1965";
  ASSERT_TRUE(other->UpdateBook(titled, year));
  const LogRow theirYear = All().back();

  struct Case {
    std::string field;
    std::optional<std::int64_t> want;
  };
  for (const Case& c :
       std::vector<Case>{{"", theirYear.id}, {"year", theirYear.id}, {"title", {}}}) {
    SCOPED_TRACE(c.field);
    auto later = store_->LaterChange(b.ID, c.field, mine.id - 1, mine.group);
    ASSERT_TRUE(later) << later.error().Message();
    ASSERT_EQ(later->has_value(), c.want.has_value());
    if (c.want) {
      EXPECT_EQ((*later)->id, *c.want);
    }
  }
  // Not above after, nor another book's.
  auto later = store_->LaterChange(b.ID, "", theirYear.id, 0);
  ASSERT_TRUE(later);
  EXPECT_FALSE(*later);

  // A delete touches every field; an import's row touches the books it lists.
  BatchResult imported;
  ASSERT_TRUE(store_->AddBooks(std::vector{Titled("x"), Titled("y"), Titled("z")}, imported, {}));
  const LogRow import = All().back();
  ASSERT_TRUE(other->DeleteBook(b.ID));
  const LogRow deleted = All().back();
  later = store_->LaterChange(b.ID, "title", mine.id, mine.group);
  ASSERT_TRUE(later);
  ASSERT_TRUE(*later);
  EXPECT_EQ((*later)->id, deleted.id);
  later = store_->LaterChange(imported.ids[1], "title", 0, 0);
  ASSERT_TRUE(later);
  ASSERT_TRUE(*later);
  EXPECT_EQ((*later)->id, import.id);
  later = store_->LaterChange(imported.ids[1], "title", 0, import.group);
  ASSERT_TRUE(later);
  EXPECT_FALSE(*later);
}

TEST_F(ChangeLogTest, GetBooksReadsTheBooksHeldWithTheirLists) {
  const media::Book full = Stored(media::test_support::FullBook());
  const media::Book other = Stored(Titled("Other"));
  auto books = store_->GetBooks(std::vector<std::int64_t>{other.ID, 12345, full.ID, other.ID});
  ASSERT_TRUE(books) << books.error().Message();
  EXPECT_THAT(*books, ElementsAre(full, other));
}

TEST_F(ChangeLogTest, PruneKeepsTheNewestChangesAndTheRecentOnes) {
  for (const char* title : {"a", "b", "c", "d", "e"}) ASSERT_TRUE(store_->AddBook(Titled(title)));
  BatchResult imported;
  store_->OpenGroup(ChangeKind::Import, "f.csv");
  ASSERT_TRUE(store_->AddBooks(std::vector{Titled("x")}, imported, {}));
  ASSERT_TRUE(store_->AddBooks(std::vector{Titled("y")}, imported, {}));
  store_->CloseGroup();
  const std::vector<LogRow> rows = All();
  ASSERT_EQ(rows.size(), 7U);
  // The first four adds and the import are old; the fifth add is not.
  Exec("UPDATE change_log SET at = NOW(6) - INTERVAL 40 DAY WHERE id <> " +
       std::to_string(rows[4].id));

  // The two newest changes are kept whatever their age: the import and the fifth add.
  auto pruned = store_->PruneLog(2, 30, 3);
  ASSERT_TRUE(pruned) << pruned.error().Message();
  EXPECT_EQ(*pruned, 3U);
  pruned = store_->PruneLog(2, 30, 100);
  ASSERT_TRUE(pruned);
  EXPECT_EQ(*pruned, 1U);
  pruned = store_->PruneLog(2, 30, 100);
  ASSERT_TRUE(pruned);
  EXPECT_EQ(*pruned, 0U);
  std::vector<std::int64_t> left;
  for (const LogRow& r : All()) left.push_back(r.id);
  EXPECT_THAT(left, ElementsAre(rows[4].id, rows[5].id, rows[6].id));
  // Recent rows stay with no change kept; fewer changes than keep leave the log as it is.
  pruned = store_->PruneLog(0, 50, 100);
  ASSERT_TRUE(pruned);
  EXPECT_EQ(*pruned, 0U);
  pruned = store_->PruneLog(10, 30, 100);
  ASSERT_TRUE(pruned);
  EXPECT_EQ(*pruned, 0U);
  pruned = store_->PruneLog(0, 30, 100);
  ASSERT_TRUE(pruned);
  EXPECT_EQ(*pruned, 2U);
}

// A database of migration 06 with books in it, after migration 07: every book is there and the
// log is empty; a migration cut off after it made the table finishes on the next start.
TEST_F(ChangeLogTest, TheMigrationKeepsTheBooksAndStartsAnEmptyLog) {
  for (const bool tableMadeAlready : {false, true}) {
    SCOPED_TRACE(tableMadeAlready);
    Exec("DROP TABLE change_log");
    Exec("DELETE FROM migrations WHERE id = 7");
    Exec("DELETE FROM books");
    Exec(
        "INSERT INTO books (title, authors, childrens) VALUES ('Dune', 'Frank Herbert', 0), "
        "('Emma', 'Jane Austen', 1)");
    if (tableMadeAlready) {
      Exec(*EmbeddedMigrations().ReadFile("migrations/mysql/07-add-change-log.sql"));
    }
    auto store = NewStore();
    ASSERT_TRUE(store->PrepareDatabase());
    const MigrationRun run = store->RunMigrations();
    ASSERT_TRUE(run.status) << run.status.error().Message();
    EXPECT_EQ(run.migrationsRun, 1);
    EXPECT_EQ(run.latestMigrationRan, 7);
    auto books = store->GetAllBooks();
    ASSERT_TRUE(books);
    ASSERT_EQ(books->size(), 2U);
    EXPECT_EQ((*books)[1].Title, "Emma");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM change_log"), "0");
    auto last = store->LastLogID();
    ASSERT_TRUE(last);
    EXPECT_EQ(*last, 0);
  }
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(DISTINCT INDEX_NAME ORDER BY INDEX_NAME) FROM "
                  "information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() AND "
                  "TABLE_NAME = 'change_log'"),
            "book_rows,change_rows,heads,PRIMARY,pruning");
}

}  // namespace
}  // namespace tomekit::database
