// Undo and redo on the in-memory store: each kind of change taken back and made again, the stack
// over several of them, refusals behind a later change, and the words of the edge and the history.
#include "undo/undo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/memory_store.h"
#include "media/fields.h"
#include "term/text.h"

namespace tomekit::undo {
namespace {

using changelog::ChangeKind;
using changelog::Op;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The fullest book of the tests: tags, a finished reading and a loan, so whole-book comparisons
// also cover these. Tests compare a restored book with a fresh Dune(), and the expected messages
// spell out its title and year, so a change here must be made there too.
media::Book Dune() {
  media::Book b;
  b.ID = 1;
  b.Title = "Dune";
  b.Authors = {"Frank Herbert"};
  b.Year = "1965";
  b.Tags = {"sf", "classic"};
  b.Readings = {{media::Date{2020, 1, 2}, media::Date{2020, 2, 3}}};
  b.Loans = {{"Anna", media::Date{2026, 11, 1}, media::Date{2026, 12, 1}, {}}};
  return b;
}

// The plain counterpart, without tags, readings or loans; edits to it show whether a change to one
// book leaves the other alone.
media::Book Emma() {
  media::Book b;
  b.ID = 2;
  b.Title = "Emma";
  b.Year = "1815";
  return b;
}

// gtest builds a new fixture for each test, so a test starts with these two books and a stack that
// has read nothing yet.
class UndoTest : public ::testing::Test {
 public:
  database::MemoryStore store{{Dune(), Emma()}};
  Stack stack;

  // Gives nullptr for an ID the store does not hold, which is how tests check a deletion. Call it
  // again after a change to the store instead of keeping the pointer.
  const media::Book* Held(std::int64_t id) {
    for (const media::Book& b : store.Books()) {
      if (b.ID == id) return &b;
    }
    return nullptr;
  }
  // Goes through UpdateBook with the book before and after, so the edit is logged like a user's.
  // The ID must be held, as the pointer is followed unchecked. A failed ASSERT leaves this helper,
  // not the test that called it.
  void SetYear(std::int64_t id, std::string year) {
    media::Book before = *Held(id);
    media::Book after = before;
    after.Year = std::move(year);
    ASSERT_TRUE(store.UpdateBook(before, after).has_value());
  }
  // For an undo or redo that must succeed: a refusal fails the test and prints the refusal's
  // words. EXPECT is used because gtest's ASSERT needs a function returning void.
  Outcome Made(Result<Outcome> r) {
    EXPECT_TRUE(r.has_value()) << r.error().Message();
    EXPECT_TRUE(r->made) << r->message;
    return *r;
  }
  std::vector<media::Book> Books() { return store.Books(); }
};

TEST_F(UndoTest, EditUndoneAndRedone) {
  SetYear(1, "1966");
  // No Refresh comes before this call: Undo reads the new log rows into the stack itself.
  const Outcome u = Made(Undo(store, stack));
  EXPECT_EQ(u.message, "undone: Year of Dune 1966 → 1965");
  EXPECT_THAT(u.books, ElementsAre(1));
  EXPECT_EQ(Held(1)->Year, "1965");
  // The undo is logged as a change of its own; from that row the stack learns that the edit moved
  // to the redo side.
  EXPECT_EQ(store.Log().back().kind, ChangeKind::Undo);
  const Outcome r = Made(Redo(store, stack));
  EXPECT_EQ(r.message, "redone: Year of Dune 1965 → 1966");
  EXPECT_EQ(Held(1)->Year, "1966");
  // And back again: the redo is what the next undo takes back.
  Made(Undo(store, stack));
  EXPECT_EQ(Held(1)->Year, "1965");
}

// Year and tags change in one UpdateBook, so one undo restores both; the message names one field
// and counts the other as "1 more".
TEST_F(UndoTest, SeveralFieldsAreOneChange) {
  media::Book after = *Held(1);
  after.Year = "1966";
  after.Tags = {"sf"};
  ASSERT_TRUE(store.UpdateBook(*Held(1), after).has_value());
  EXPECT_THAT(Made(Undo(store, stack)).message, HasSubstr(", and 1 more"));
  EXPECT_EQ(*Held(1), Dune());
}

// Comparing with the whole of Dune() shows that the ID and the attached rows return too, not just
// the title and year.
TEST_F(UndoTest, DeleteWithTagsReadingsAndLoansPutBackWhole) {
  ASSERT_TRUE(store.DeleteBook(1).has_value());
  EXPECT_EQ(Made(Undo(store, stack)).message, "undone: deleted Dune");
  ASSERT_NE(Held(1), nullptr);
  EXPECT_EQ(*Held(1), Dune());
  EXPECT_EQ(Made(Redo(store, stack)).message, "redone: deleted Dune");
  EXPECT_EQ(Held(1), nullptr);
}

TEST_F(UndoTest, AddUndoneAndRedoneWithItsID) {
  // The copy still carries ID 1, which Dune holds, so the test goes by the ID AddBook returns.
  // After the redo the book must be found under that same ID.
  media::Book b = Dune();
  b.Title = "Walden";
  const auto id = store.AddBook(b);
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(Made(Undo(store, stack)).message, "undone: added Walden");
  EXPECT_EQ(Held(*id), nullptr);
  Made(Redo(store, stack));
  ASSERT_NE(Held(*id), nullptr);
  EXPECT_EQ(Held(*id)->Title, "Walden");
  EXPECT_EQ(Held(*id)->Loans, Dune().Loans);
}

TEST_F(UndoTest, LoanAndReadingAreEditsOfTheirRows) {
  media::Book after = *Held(1);
  // One update both alters an existing loan and adds a reading that was not there, so the undo has
  // to restore the first and remove the second.
  after.Loans.front().Returned = media::Date{2026, 12, 20};
  after.Readings.push_back({media::Date{2026, 12, 1}, {}});
  ASSERT_TRUE(store.UpdateBook(*Held(1), after).has_value());
  Made(Undo(store, stack));
  EXPECT_EQ(*Held(1), Dune());
  Made(Redo(store, stack));
  EXPECT_EQ(*Held(1), after);
}

// An import of new books and of updates to held ones, its batches one change.
TEST_F(UndoTest, ImportUndoneAsOneAndRedoneWhole) {
  // Whatever is written until CloseGroup belongs to one change: here two batches of adds, 600 and
  // 604 books, and one update.
  store.OpenGroup(ChangeKind::Import, "goodreads_library_export.csv");
  std::vector<media::Book> books(1204);
  for (std::size_t i = 0; i < books.size(); ++i) books[i].Title = "Book " + std::to_string(i);
  // A mark to look for after the redo, found again through first.ids[7].
  books[7].Tags = {"kept"};
  database::BatchResult first;
  ASSERT_TRUE(store.AddBooks(std::span(books).first(600), first, {}).has_value());
  database::BatchResult second;
  ASSERT_TRUE(store.AddBooks(std::span(books).subspan(600), second, {}).has_value());
  media::Book emma = *Held(2);
  emma.Year = "1816";
  database::BatchResult updated;
  const std::pair<media::Book, media::Book> change{*Held(2), emma};
  ASSERT_TRUE(store.UpdateBooks(std::span(&change, 1), updated, {}).has_value());
  store.CloseGroup();
  ASSERT_EQ(Books().size(), 1206U);

  ASSERT_TRUE(stack.Refresh(store).has_value());
  ASSERT_NE(stack.ToUndo(), nullptr);
  EXPECT_TRUE(AsksFirst(stack.ToUndo()->change));
  // The question counts the 1,204 added books and leaves out the updated one, while the outcome
  // below lists 1,205 changed books, Emma included.
  EXPECT_EQ(UndoQuestion(store, stack.ToUndo()->change).value(),
            "Undo the import of 1,204 books from goodreads_library_export.csv?");
  const Outcome u = Made(Undo(store, stack));
  EXPECT_EQ(u.message, "undone: the import of 1,204 books from goodreads_library_export.csv");
  EXPECT_EQ(u.books.size(), 1205U);
  EXPECT_THAT(Books(), ElementsAre(Dune(), Emma()));
  // The update's row (0 books listed), then the books in rows of up to kRunBooks, as the server's
  // store writes them; the redo puts the books back first.
  const auto runs = [&](Op op) {
    // Reads the group of the newest log row, so it describes whichever undo or redo ran last.
    // Emma's edit has no book list and counts as 0.
    const std::vector<changelog::LogRow> rows = store.LogGroup(store.Log().back().group).value();
    std::vector<std::size_t> sizes;
    for (const changelog::LogRow& r : rows) {
      EXPECT_EQ(r.op, r.books.empty() ? Op::Edit : op);
      sizes.push_back(r.books.empty() ? 0 : changelog::ParseIds(r.books)->size());
    }
    return sizes;
  };
  // Holds while kRunBooks is below 1204 and at least half of it: the adds then fill one full run
  // and one remainder.
  constexpr std::size_t kRest = 1204 - changelog::kRunBooks;
  // Newest first: the update was written last, so it is taken back before the added books are
  // deleted.
  EXPECT_THAT(runs(Op::Delete), ElementsAre(0, changelog::kRunBooks, kRest));
  Made(Redo(store, stack));
  EXPECT_THAT(runs(Op::Add), ElementsAre(changelog::kRunBooks, kRest, 0));
  ASSERT_EQ(Books().size(), 1206U);
  EXPECT_EQ(Held(2)->Year, "1816");
  // The ID comes from the first import, so this also shows that the redo gives books their old
  // IDs.
  EXPECT_EQ(Held(first.ids[7])->Tags, std::vector<std::string>{"kept"});
  Made(Undo(store, stack));
  EXPECT_EQ(Books().size(), 2U);
}

// With no added books in the group, the wording turns from "import" to "update", and one book is
// named in the singular.
TEST_F(UndoTest, UpdateOnlyRunIsOneChange) {
  store.OpenGroup(ChangeKind::Import, "x.csv");
  media::Book emma = *Held(2);
  emma.Year = "1816";
  const std::pair<media::Book, media::Book> change{*Held(2), emma};
  database::BatchResult r;
  ASSERT_TRUE(store.UpdateBooks(std::span(&change, 1), r, {}).has_value());
  store.CloseGroup();
  EXPECT_EQ(Made(Undo(store, stack)).message, "undone: the update of 1 book from x.csv");
  EXPECT_EQ(Held(2)->Year, "1815");
}

TEST_F(UndoTest, StackOverSeveralUndosAndRedos) {
  SetYear(1, "1966");
  SetYear(1, "1967");
  SetYear(2, "1816");
  // The two undos take back Emma's 1816, then Dune's 1967. That leaves the 1966 edit on done and
  // two entries on undone, with 1967 on top for the redo.
  Made(Undo(store, stack));
  Made(Undo(store, stack));
  EXPECT_EQ(Held(1)->Year, "1966");
  EXPECT_EQ(Held(2)->Year, "1815");
  EXPECT_EQ(stack.Done(), 1U);
  EXPECT_EQ(stack.Undone(), 2U);
  Made(Redo(store, stack));
  EXPECT_EQ(Held(1)->Year, "1967");
  // A new change clears what could be redone.
  SetYear(2, "1900");
  // An empty stack is an ordinary outcome with a message, not an error. The stack learns of the
  // 1900 edit when Redo reads the log, so Undone is checked after it.
  EXPECT_EQ(Redo(store, stack)->message, "nothing to redo");
  EXPECT_EQ(stack.Undone(), 0U);
  Made(Undo(store, stack));
  Made(Undo(store, stack));
  Made(Undo(store, stack));
  EXPECT_EQ(Undo(store, stack)->message, "nothing to undo");
  EXPECT_EQ(Books(), (std::vector{Dune(), Emma()}));
}

// Two instances of one account: each takes back its own changes and those made before it started,
// never one the other made since.
TEST_F(UndoTest, AnotherInstanceOfTheSameAccountKeepsItsOwnStack) {
  store.WriteAs("earlier");
  SetYear(2, "1816");  // before this instance started
  // The boundary for Own: the 1816 edit lies at or below this ID and so stays on the stack, though
  // another session wrote it.
  const std::int64_t started = *store.LastLogID();
  stack.Own("mine", started);
  store.WriteAs("mine");
  SetYear(1, "1966");
  store.WriteAs("other");
  SetYear(1, "1967");  // at the other terminal, since
  SetYear(2, "1817");
  store.WriteAs("mine");
  ASSERT_TRUE(stack.Refresh(store).has_value());
  // The 1816 and 1966 edits; the two by "other" are passed over.
  EXPECT_EQ(stack.Done(), 2U);
  // Its own change stands behind the other's, which it does not take back.
  const auto own = Undo(store, stack);
  ASSERT_TRUE(own.has_value());
  EXPECT_FALSE(own->made);
  EXPECT_THAT(own->message, HasSubstr("not undone"));
  EXPECT_EQ(Held(1)->Year, "1967");
  EXPECT_EQ(Held(2)->Year, "1817");
}

TEST_F(UndoTest, RefusedBehindALaterChangeOfAnotherUser) {
  SetYear(1, "1966");
  store.SetWho("anna@localhost");
  store.SetNow("2026-12-20 14:05:00");
  SetYear(1, "1970");
  store.SetWho("tester@localhost");
  const auto u = Undo(store, stack);
  ASSERT_TRUE(u.has_value());
  EXPECT_FALSE(u->made);
  EXPECT_EQ(u->message, "not undone: anna@localhost changed Year of Dune at 12-20 14:05");
  // A refusal leaves the book as it was, and the entry stays on the stack to be tried again below.
  EXPECT_EQ(Held(1)->Year, "1970");
  // Another field of the same book does not stand in the way.
  store.SetWho("anna@localhost");
  // Puts back 1966, the value the tester's change had left. The undo below then goes through,
  // although two later edits of Year are in the log.
  SetYear(1, "1966");
  media::Book titled = *Held(1);
  titled.Title = "Dune!";
  ASSERT_TRUE(store.UpdateBook(*Held(1), titled).has_value());
  store.SetWho("tester@localhost");
  EXPECT_TRUE(Made(Undo(store, stack)).made);
  EXPECT_EQ(Held(1)->Year, "1965");
}

TEST_F(UndoTest, RefusedWhenTheBookWasDeletedOrTheImportTouched) {
  SetYear(1, "1966");
  store.SetWho("anna@localhost");
  ASSERT_TRUE(store.DeleteBook(1).has_value());
  store.SetWho("tester@localhost");
  EXPECT_EQ(Undo(store, stack)->message, "not undone: anna@localhost deleted Dune at 12-20 14:03");

  // A book of an import edited by its own user after it.
  store.OpenGroup(ChangeKind::Import, "x.csv");
  std::vector<media::Book> books(3);
  database::BatchResult r;
  ASSERT_TRUE(store.AddBooks(books, r, {}).has_value());
  store.CloseGroup();
  Stack other;
  ASSERT_TRUE(other.Refresh(store).has_value());
  store.SetWho("anna@localhost");
  // One edited book out of three is enough to refuse the undo of the whole import.
  SetYear(r.ids[1], "2000");
  store.SetWho("tester@localhost");
  const auto u = Undo(store, other);
  EXPECT_FALSE(u->made);
  EXPECT_THAT(u->message, HasSubstr("anna@localhost changed Year of"));
  // Emma and the three imported books; Dune is still deleted.
  EXPECT_EQ(Books().size(), 4U);
}

TEST_F(UndoTest, RedoAfterUndoAfterARestart) {
  SetYear(1, "1966");
  ASSERT_TRUE(store.DeleteBook(2).has_value());
  // Takes back the deletion first, then the year. The new stack must work out from the log that
  // the year, undone last, is redone first.
  Made(Undo(store, stack));
  Made(Undo(store, stack));
  // A new stack from the same store, as the next start has.
  Stack again;
  EXPECT_EQ(Made(Redo(store, again)).message, "redone: Year of Dune 1965 → 1966");
  EXPECT_EQ(Made(Redo(store, again)).message, "redone: deleted Emma");
  EXPECT_EQ(Held(2), nullptr);
  EXPECT_EQ(Held(1)->Year, "1966");
}

// 1,005 changes need a full page and a second of 5. The later Refresh must add just the one new
// change: 1,006, with nothing applied twice.
TEST_F(UndoTest, HeadsReadInPages) {
  for (std::size_t i = 0; i < Stack::kPage + 5; ++i) SetYear(2, std::to_string(1000 + i));
  ASSERT_TRUE(stack.Refresh(store).has_value());
  EXPECT_EQ(stack.Done(), Stack::kPage + 5);
  SetYear(2, "1");
  ASSERT_TRUE(stack.Refresh(store).has_value());
  EXPECT_EQ(stack.Done(), Stack::kPage + 6);
}

TEST_F(UndoTest, StoreFailureIsAnError) {
  SetYear(1, "1966");
  store.FailNext("the server went away", 1);
  // A failing store gives an error, unlike a refusal, which is an Outcome with made false.
  EXPECT_FALSE(Undo(store, stack).has_value());
  EXPECT_EQ(Held(1)->Year, "1966");
}

TEST_F(UndoTest, HistoryLines) {
  store.SetWho("anna@host");
  SetYear(1, "1966");
  media::Book after = *Held(2);
  after.Status = media::ReadStatus::Read;
  after.Year = "1816";
  ASSERT_TRUE(store.UpdateBook(*Held(2), after).has_value());
  ASSERT_TRUE(store.DeleteBook(2).has_value());
  store.OpenGroup(ChangeKind::Import, "x.csv");
  std::vector<media::Book> books(1204);
  database::BatchResult r;
  ASSERT_TRUE(store.AddBooks(books, r, {}).has_value());
  store.CloseGroup();
  Made(Undo(store, stack));
  // Five heads, newest first: the undo has one of its own beside the import it took back.
  const auto heads = store.LogHeads(0, 10, "");
  ASSERT_EQ(heads->size(), 5U);
  std::vector<std::string> lines;
  for (const auto& h : *heads) lines.push_back(HistoryLine(store, h, 200).value());
  EXPECT_THAT(lines,
              ElementsAre("12-20 14:03 anna@host: undid the import of 1,204 books from x.csv",
                          "12-20 14:03 anna@host: imported 1,204 books from x.csv",
                          "12-20 14:03 anna@host: deleted Emma",
                          "12-20 14:03 anna@host: Emma: Year 1815 → 1816, and 1 more",
                          "12-20 14:03 anna@host: Dune: Year 1965 → 1966"));
  // Cut to a width, the values first.
  media::Book longer = *Held(1);
  longer.Notes = std::string(100, 'n');
  ASSERT_TRUE(store.UpdateBook(*Held(1), longer).has_value());
  const auto last = store.LogHeads(0, 1, "");
  const std::string cut = HistoryLine(store, last->front(), 60).value();
  // Measured in cells, not bytes, since "→" and "…" take several bytes each in UTF-8.
  EXPECT_EQ(term::DisplayWidth(cut), 60);
  // The old notes are empty, hence the two spaces before the arrow.
  EXPECT_THAT(cut, HasSubstr("Dune: Notes  → nnn"));
  EXPECT_THAT(cut, HasSubstr("…"));
}

TEST_F(UndoTest, HistoryOfAnUndoWhoseChangeWasPruned) {
  SetYear(1, "1966");
  Made(Undo(store, stack));
  // Removes the edit and leaves its undo, which now refers to a change the log no longer has.
  ASSERT_EQ(store.PruneLog(1, -1, 100).value(), 1U);
  const auto heads = store.LogHeads(0, 10, "");
  ASSERT_EQ(heads->size(), 1U);
  EXPECT_EQ(HistoryLine(store, heads->front(), 80).value(),
            "12-20 14:03 tester@localhost: undid a change no longer in the log");
  // Nor is it on a stack read anew: its undo takes back nothing the stack holds.
  Stack again;
  EXPECT_EQ(Redo(store, again)->message, "nothing to redo");
}

}  // namespace
}  // namespace tomekit::undo
