// Editing, adding and deleting books through the keys, on the in-memory screen and store.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "app/main_loop.h"
#include "app/state.h"
#include "database/memory_store.h"
#include "media/fields.h"
#include "term/memory_screen.h"
#include "term/text.h"

namespace tomekit::app {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
namespace key = term::key;

std::vector<media::Book> Library() {
  std::vector<media::Book> books(3);
  const char* titles[] = {"Dune", "Emma", "Ulysses"};
  for (int i = 0; i < 3; ++i) {
    books[i].ID = i + 1;
    books[i].Title = titles[i];
    books[i].Authors = {"Someone"};
  }
  return books;
}

class EditTest : public ::testing::Test {
 public:
  void SetUp() override {
    store = &h.StoreHolding(Library());
    h.Start(Library());
    app = &h.Application();
    app->SetToday([] { return kToday; });
  }
  // Into the first book's pane, down to the row of this CSV column.
  void SelectRow(std::string_view csv) {
    Press(key::Enter);
    const int row = media::FieldByCSV(csv)->row;
    for (int i = 0; i < row; ++i) Press(key::Down);
    ASSERT_EQ(app->Tree().activeBookDetails->SelectedRow(), row);
  }
  // The row opened (unless it is open still), its text replaced by what is typed, Enter.
  void TypeRow(std::u32string_view text) {
    if (GetUIState(state) == IN_BOOK) Press(key::Enter);
    ASSERT_EQ(GetUIState(state), IN_EDIT);
    Press('U' & 0x1F, 'U' & 0x1F);  // Ctrl-U: the line emptied
    Type(text);
    Press(key::Enter, U'\r');
  }
  static constexpr media::Date kToday{2026, 12, 21};
  void Settle() { EXPECT_EQ(h.Settle(), std::nullopt); }
  void Press(int code, char32_t rune = 0) { h.Press(code, rune); }
  void Type(std::u32string_view text) { h.Type(text); }
  std::vector<std::string> Listed() { return h.Listed(); }
  std::vector<std::string> Stored() { return h.Stored(); }
  const media::Book& Shown() { return *app->Tree().activeBookDetails->Book(); }
  std::string ErrorShown() { return h.ErrorShown(); }

  test_support::AppHarness<> h;
  term::MemoryScreen<Event>& screen = h.Memory();
  State& state = h.state;
  database::MemoryStore* store = nullptr;
  App* app = nullptr;
};

TEST_F(EditTest, EditATitle) {
  Press(key::Down);   // Emma
  Press(key::Enter);  // the book pane, the Title row selected
  EXPECT_EQ(GetUIState(state), IN_BOOK);
  EXPECT_THAT(screen.Row(1), HasSubstr("Title: Emma <"));
  Press(key::Enter);  // the row opens with the cursor after its text
  EXPECT_EQ(GetUIState(state), IN_EDIT);
  EXPECT_THAT(screen.Row(23), HasSubstr("⏎ save (esc) cancel"));
  Press(key::Backspace2, 127);
  Type(U"a Woodhouse");
  Press(key::Enter, U'\r');
  EXPECT_EQ(GetUIState(state), IN_BOOK);
  EXPECT_THAT(Stored(), ElementsAre("Dune", "Emma Woodhouse", "Ulysses"));
  EXPECT_THAT(Listed(), ElementsAre("Dune", "Emma Woodhouse", "Ulysses"));
  // The list and the details show the change in the same turn; the book stays selected.
  EXPECT_THAT(screen.Row(2), HasSubstr("Emma Woodhouse <"));
  EXPECT_THAT(screen.Row(1), HasSubstr("Title: Emma Woodhouse <"));
  EXPECT_THAT(screen.Row(23), HasSubstr("(esc) close"));
}

TEST_F(EditTest, EscThrowsTheChangeAwayAndThenLeavesThePane) {
  Press(key::Enter);
  Press(key::Down);  // Authors
  Press(key::Enter);
  Type(U"; Another");
  Press(key::Escape);
  EXPECT_EQ(GetUIState(state), IN_BOOK);
  EXPECT_EQ(Shown().Authors, std::vector<std::string>{"Someone"});
  EXPECT_EQ(store->Books()[0].Authors, std::vector<std::string>{"Someone"});
  Press(key::Escape);
  EXPECT_EQ(GetUIState(state), IN_MENU);
  EXPECT_THAT(screen.Row(2), Not(HasSubstr("<")));  // no row of the pane is marked any more
}

TEST_F(EditTest, AuthorsAreOneTextSeparatedBySemicolons) {
  Press(key::Enter);
  Press(key::Down);
  Press(key::Enter);
  EXPECT_EQ(app->Tree().activeBookDetails->SelectedRow(), 1);
  Type(U";  Ann Other ;");
  Press(key::Enter, U'\r');
  // The name left empty after the last semicolon is none.
  EXPECT_EQ(store->Books()[0].Authors, (std::vector<std::string>{"Someone", "Ann Other"}));
  EXPECT_THAT(screen.Row(2), HasSubstr("Authors: Someone, Ann Other "));
}

TEST_F(EditTest, EnterFlipsAYesNoRowAndStoresIt) {
  Press(key::Enter);
  for (int i = 0; i < 11; ++i) Press(key::Down);
  EXPECT_THAT(screen.Row(12), HasSubstr("Signed: false <"));
  Press(key::Enter);
  EXPECT_EQ(GetUIState(state), IN_BOOK);
  EXPECT_TRUE(store->Books()[0].Signed);
  EXPECT_THAT(screen.Row(12), HasSubstr("Signed: true <"));
  Press(key::Down);
  Press(key::Enter);
  EXPECT_TRUE(store->Books()[0].Childrens);
  EXPECT_TRUE(GetCollection(state).Find(1)->Childrens);
}

TEST_F(EditTest, ANewBookIsStoredAtItsFirstSave) {
  Press(key::Rune, U'n');
  EXPECT_EQ(GetUIState(state), IN_EDIT);
  // Owned, and added on the day it is made.
  media::Book made;
  made.Added = kToday;
  EXPECT_EQ(Shown(), made);
  EXPECT_THAT(screen.ToString(), HasSubstr("Added: 2026-12-21"));
  Type(U"Middlemarch");
  EXPECT_THAT(Stored(), ElementsAre("Dune", "Emma", "Ulysses"));  // nothing before Enter
  Press(key::Enter, U'\r');
  EXPECT_THAT(Stored(), ElementsAre("Dune", "Emma", "Ulysses", "Middlemarch"));
  EXPECT_EQ(Shown().ID, 4);
  EXPECT_THAT(screen.Row(4), HasSubstr("Middlemarch <"));  // selected where it lands
  // Later rows update the same book.
  Press(key::Down);
  Press(key::Enter);
  Type(U"George Eliot");
  Press(key::Enter, U'\r');
  ASSERT_EQ(store->Books().size(), 4U);
  EXPECT_EQ(store->Books()[3].Authors, std::vector<std::string>{"George Eliot"});
  EXPECT_EQ(store->Books()[3].Added, kToday);
  EXPECT_TRUE(store->Books()[3].Owned);
}

TEST_F(EditTest, ANewBookLeftBeforeItsFirstSaveStoresNothing) {
  Press(key::Down);
  Press(key::Rune, U'n');
  Type(U"Never saved");
  Press(key::Escape);
  Press(key::Escape);
  EXPECT_EQ(GetUIState(state), IN_MENU);
  EXPECT_THAT(Stored(), ElementsAre("Dune", "Emma", "Ulysses"));
  EXPECT_EQ(Shown().Title, "Emma");  // the list's book is back in the details
}

TEST_F(EditTest, ARefusedSaveKeepsWhatWasTyped) {
  Press(key::Enter);
  Press(key::Enter);
  Type(U" (1965)");
  store->FailNext("Error 1406 (22001): Data too long for column 'title' at row 1");
  Press(key::Enter, U'\r');
  EXPECT_EQ(ErrorShown(), "Error 1406 (22001): Data too long for column 'title' at row 1");
  Press(key::Enter, U'\r');  // closes the popup only
  EXPECT_EQ(ErrorShown(), "");
  EXPECT_EQ(GetUIState(state), IN_EDIT);
  EXPECT_THAT(screen.Row(1), HasSubstr("Title: Dune (1965)"));
  EXPECT_EQ(GetCollection(state).Find(1)->Title, "Dune");  // what is stored, not what was refused
  // Mended and saved again.
  Press(key::Backspace2, 127);
  Press(key::Backspace2, 127);
  Press(key::Backspace2, 127);
  Press(key::Backspace2, 127);
  Press(key::Backspace2, 127);
  Press(key::Backspace2, 127);
  Press(key::Backspace2, 127);
  Type(U"!");
  Press(key::Enter, U'\r');
  EXPECT_THAT(Stored(), ElementsAre("Dune!", "Emma", "Ulysses"));
}

TEST_F(EditTest, ARefusedNewBookStaysANewBook) {
  Press(key::Rune, U'n');
  Type(U"Refused");
  store->FailNext("the server went away");
  Press(key::Enter, U'\r');
  Press(key::Escape);  // the popup
  Press(key::Enter, U'\r');
  EXPECT_THAT(Stored(), ElementsAre("Dune", "Emma", "Ulysses", "Refused"));
  EXPECT_EQ(store->Books().size(), 4U);  // stored once
}

// An ISBN typed into its row is kept as an import keeps it: without hyphens and blanks, in the
// row of its shape; a wrong check digit is stored and its row says so.
TEST_F(EditTest, ISBNRowsAreCleanedAsAnImportCleansThem) {
  struct Case {
    const char* name;
    int row;  // 3 ISBN-10, 4 ISBN-13
    std::u32string typed;
    std::string isbn10, isbn13;  // stored
    std::string shown;           // on the screen after the save
  };
  const std::vector<Case> cases = {
      {"hyphens dropped", 3, U"0-306-40615-2", "0306406152", "", "ISBN-10: 0306406152 <"},
      {"an ISBN-13 in the ISBN-10 row moves to its row", 3, U"978-0-306-40615-7", "",
       "9780306406157", "ISBN-13: 9780306406157"},
      {"blanks dropped, a wrong check digit kept and told", 4, U" 978 0306406150", "",
       "9780306406150", "ISBN-13: 9780306406150 (check digit should be 7) <"},
      {"an ISBN-10 in the ISBN-13 row moves to its row", 4, U"0-8044-2957-x", "080442957X", "",
       "ISBN-10: 080442957X"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Press(key::Enter);
    for (int i = 0; i < c.row; ++i) Press(key::Down);
    Press(key::Enter);
    Type(c.typed);
    Press(key::Enter, U'\r');
    EXPECT_EQ(ErrorShown(), "");
    EXPECT_EQ(store->Books()[0].ISBN10, c.isbn10);
    EXPECT_EQ(store->Books()[0].ISBN13, c.isbn13);
    EXPECT_EQ(GetCollection(state).Find(1)->ISBN13, c.isbn13);
    EXPECT_THAT(screen.ToString(), HasSubstr(c.shown));
  }
  // Eleven digits fit neither column: refused before the server is asked, the row kept open.
  SetUp();
  Press(key::Enter);
  for (int i = 0; i < 3; ++i) Press(key::Down);
  Press(key::Enter);
  Type(U"12345678901");
  Press(key::Enter, U'\r');
  EXPECT_EQ(ErrorShown(), "ISBN-10: 10 characters at most");
  EXPECT_EQ(store->Books()[0].ISBN10, "");
  Press(key::Escape);
  EXPECT_EQ(GetUIState(state), IN_EDIT);
}

// Each row stops taking characters at its column's size, typed or pasted, and says so on the
// bottom edge; what it holds is stored whole, with nothing for the server to refuse.
TEST_F(EditTest, EveryRowStopsAtItsColumnsSize) {
  const media::Field& title = *media::DetailsOrder()[0];
  ASSERT_EQ(title.label, "Title");
  struct Case {
    const char* name;
    int row;
    std::u32string pasted;
    std::size_t stored;  // bytes of the stored value (the paste goes before "Dune" in the title)
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a title, pasted past its size", 0, std::u32string(title.size + 100, U'w'), title.size,
       "Title: 1,024 characters at most"},
      // VARCHAR counts characters, whatever their bytes.
      {"a title of two-byte characters", 0, std::u32string(title.size, U'é'),
       2 * (title.size - 4) + 4, "Title: 1,024 characters at most"},
      {"the ISBN-13 row, its hyphens free", 4, U"978-0-306-40615-7-99", 13,
       "ISBN-13: 13 characters at most"},
      {"the ISBN-10 row takes an ISBN-13", 3, U"978-0-306-40615-7-99", 13,
       // The note gives way on the book pane's edge at 80 columns; the limit stays whole.
       "ISBN-10: 10 characters at most (13 for an ISBN-1…"},
      {"Year", 10, U"1965-1966-1967", 10, "Year: 10 characters at most"},
      {"Location, one of the reading life's rows", media::FieldByCSV("location")->row,
       std::u32string(300, U'w'), 255, "Location: 255 characters at most"},
      // TEXT counts bytes: 21,845 characters of three bytes fill it.
      {"a description of three-byte characters", media::FieldOf(&media::Book::Description).row,
       std::u32string(40000, U'€'), media::kTextColumnBytes, "Description: 65,535 bytes at most"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Press(key::Enter);
    for (int i = 0; i < c.row; ++i) Press(key::Down);
    Press(key::Enter);
    Press(key::Home);
    screen.PostEvent(term::PasteEvent(c.pasted));
    Settle();
    EXPECT_THAT(screen.Row(23), HasSubstr(c.message));
    Press(key::End);  // any key takes the message away
    EXPECT_THAT(screen.Row(23), Not(HasSubstr(c.message)));
    Type(U"z");  // one more typed stops too, and says so again
    EXPECT_THAT(screen.Row(23), HasSubstr(c.message));
    const media::Field& f = *media::DetailsOrder()[static_cast<std::size_t>(c.row)];
    // A text area breaks the line at Enter: Ctrl-S stores it.
    if (f.multiline) {
      Press(key::Enter, U'\r');
      EXPECT_THAT(screen.Row(23), HasSubstr(c.message));
      Press('S' & 0x1F, 'S' & 0x1F);
    } else {
      Press(key::Enter, U'\r');
    }
    EXPECT_EQ(ErrorShown(), "");
    const media::Book& stored = store->Books()[0];
    const std::size_t size =
        c.row == 3 ? stored.ISBN13.size() + stored.ISBN10.size() : (stored.*f.text).size();
    EXPECT_EQ(size, c.stored);
  }
}

// Enter steps the status and stores it, nothing typed; beginning a book starts a reading today,
// finishing it ends that reading, in the same save.
TEST_F(EditTest, EnterStepsTheStatusAndItsReadings) {
  using media::ReadStatus;
  const media::Date march{2021, 3, 1};
  struct Step {
    ReadStatus status;
    std::vector<media::Reading> readings;
    std::string shown;
  };
  const std::vector<Step> steps = {
      {ReadStatus::ToRead, {}, "Status: to-read <"},
      {ReadStatus::CurrentlyReading, {{kToday, {}}}, "Status: currently-reading <"},
      {ReadStatus::Read, {{kToday, kToday}}, "Status: read <"},
      {ReadStatus::DidNotFinish, {{kToday, kToday}}, "Status: did-not-finish <"},
      {ReadStatus::None, {{kToday, kToday}}, "Status:  <"},
  };
  SelectRow("status");
  for (const Step& s : steps) {
    SCOPED_TRACE(s.shown);
    Press(key::Enter);
    EXPECT_EQ(GetUIState(state), IN_BOOK);
    EXPECT_EQ(store->Books()[0].Status, s.status);
    EXPECT_EQ(store->Books()[0].Readings, s.readings);
    EXPECT_EQ(GetCollection(state).Find(1)->Status, s.status);
    EXPECT_THAT(screen.ToString(), HasSubstr(s.shown));
  }
  // A reading open already (begun in March) is the one read to its end; none open, a finished
  // reading of today is added.
  struct Case {
    const char* name;
    ReadStatus from;
    std::vector<media::Reading> held, want;
  };
  const std::vector<Case> cases = {
      {"begun with a reading open", ReadStatus::ToRead, {{march, {}}}, {{march, {}}}},
      {"read with a reading open", ReadStatus::CurrentlyReading, {{march, {}}}, {{march, kToday}}},
      {"read without one",
       ReadStatus::CurrentlyReading,
       {{{}, march}},
       {{{}, march}, {{}, kToday}}},
      {"begun again after a reading",
       ReadStatus::ToRead,
       {{march, march}},
       {{march, march}, {kToday, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<media::Book> books = Library();
    books[0].Status = c.from;
    books[0].Readings = c.held;
    store = &h.StoreHolding(books);
    h.Start(books);
    app = &h.Application();
    app->SetToday([] { return kToday; });
    SelectRow("status");
    Press(key::Enter);
    EXPECT_EQ(store->Books()[0].Status, media::NextStatus(c.from));
    EXPECT_EQ(store->Books()[0].Readings, c.want);
    EXPECT_EQ(Shown().Readings, c.want);
  }
}

TEST_F(EditTest, EnterFlipsOwnedAsItFlipsSigned) {
  SelectRow("owned");
  EXPECT_THAT(screen.ToString(), HasSubstr("Owned: true <"));
  Press(key::Enter);
  EXPECT_EQ(GetUIState(state), IN_BOOK);
  EXPECT_FALSE(store->Books()[0].Owned);
  EXPECT_FALSE(GetCollection(state).Find(1)->Owned);
  EXPECT_THAT(screen.ToString(), HasSubstr("Owned: false <"));
  Press(key::Enter);
  EXPECT_TRUE(store->Books()[0].Owned);
}

// A value that does not parse is refused before the store is asked: the edge says what the row
// takes, and the row stays open with what was typed, to be mended.
TEST_F(EditTest, AValueThatDoesNotParseKeepsTheRowOpenAndSaysWhatItTakes) {
  struct Case {
    const char* csv;
    std::u32string typed;
    std::string message;  // on the book box's bottom edge at 80 columns
    std::u32string mended;
  };
  const std::vector<Case> cases = {
      {"rating", U"7", "a rating is 0.25 to 5 in quarter steps", U"4.5"},
      {"rating", U"3.3", "a rating is 0.25 to 5 in quarter steps", U"3.25"},
      {"pages", U"300 pages", "Pages is a whole number, or empty", U"300"},
      {"added", U"2021-13-01", "Added is a date as YYYY-MM-DD, or empty", U"2021-12-01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(term::EncodeUTF8(c.typed));
    SetUp();
    SelectRow(c.csv);
    TypeRow(c.typed);
    EXPECT_EQ(GetUIState(state), IN_EDIT);
    EXPECT_EQ(ErrorShown(), "");
    EXPECT_THAT(screen.Row(23), HasSubstr(c.message));
    EXPECT_EQ(app->Tree().activeBookDetails->Book()->Rating, 0);
    EXPECT_EQ(store->Books()[0], Library()[0]);
    EXPECT_THAT(screen.ToString(), HasSubstr(": " + term::EncodeUTF8(c.typed)));
    // The next key takes the message away; the row is mended and saved.
    TypeRow(c.mended);
    EXPECT_EQ(GetUIState(state), IN_BOOK);
    EXPECT_THAT(screen.Row(23), Not(HasSubstr(c.message)));
    EXPECT_NE(store->Books()[0], Library()[0]);
  }
  EXPECT_EQ(store->Books()[0].Added, (media::Date{2021, 12, 1}));
}

// The rows typed as their CSV columns write them, and shown as the pane shows them.
TEST_F(EditTest, TheNewRowsAreTypedAsTheirColumnsWriteThem) {
  struct Case {
    const char* csv;
    std::u32string typed;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"rating", U"4,5", "Rating: ★★★★½ 4.5 <"},
      {"tags", U" to buy, Sci-Fi,,sci-fi , récit ", "Tags: to buy, Sci-Fi, récit <"},
      {"location", U"Study, shelf 3", "Location: Study, shelf 3 <"},
      {"pages", U" 412 ", "Pages: 412 <"},
      {"language", U"Français", "Language: Français <"},
      {"added", U"2024-02-29", "Added: 2024-02-29 <"},
      // Selected, the row wraps at the pane's edge.
      {"readings", U"2021-03-01/2021-03-15; /2023-01-20; /",
       "Readings: 2021-03-01 – 2021-03-15; – 2023-01-20;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.csv);
    SelectRow(c.csv);
    TypeRow(c.typed);
    EXPECT_EQ(GetUIState(state), IN_BOOK);
    EXPECT_EQ(ErrorShown(), "");
    EXPECT_THAT(screen.ToString(), HasSubstr(c.shown));
    Press(key::Escape);  // back to the list
  }
  const media::Book& b = store->Books()[0];
  EXPECT_EQ(b.Rating, 18);
  EXPECT_EQ(b.Tags, (std::vector<std::string>{"to buy", "Sci-Fi", "récit"}));
  EXPECT_EQ(b.Location, "Study, shelf 3");
  EXPECT_EQ(b.Pages, 412);
  EXPECT_EQ(b.Language, "Français");
  EXPECT_EQ(b.Added, (media::Date{2024, 2, 29}));
  EXPECT_EQ(b.Readings,
            (std::vector<media::Reading>{{{2021, 3, 1}, {2021, 3, 15}}, {{}, {2023, 1, 20}}, {}}));
  EXPECT_EQ(*GetCollection(state).Find(1), b);
  // Opened again, a row offers its value as it was typed to be read back.
  SelectRow("readings");
  Press(key::Enter);
  EXPECT_THAT(screen.ToString(), HasSubstr("Readings: 2021-03-01/2021-03-15; /2023-01-20; /"));
}

// The review is the pane's last row and a text area, as Notes is: Enter breaks the line, Ctrl-S
// stores it, and the pane wraps it.
TEST_F(EditTest, TheReviewIsATextArea) {
  SelectRow("review");
  Press(key::Enter);
  EXPECT_THAT(screen.Row(23), HasSubstr("^S"));
  Type(U"Long, and worth it.");
  Press(key::Enter, U'\r');
  Type(U"Read it twice.");
  EXPECT_EQ(GetUIState(state), IN_EDIT);
  Press('S' & 0x1F, 'S' & 0x1F);
  EXPECT_EQ(GetUIState(state), IN_BOOK);
  EXPECT_EQ(store->Books()[0].Review, "Long, and worth it.\nRead it twice.");
  EXPECT_THAT(screen.Row(21), HasSubstr("Review: Long, and worth it."));
  EXPECT_THAT(screen.Row(22), HasSubstr("Read it twice. <"));
}

// Tags are one row of any number of them; each tag keeps to its column's 255 characters.
TEST_F(EditTest, EachTagKeepsToItsColumnsSize) {
  const std::size_t most = media::FieldByCSV("tags")->size;
  const std::u32string fits(most, U'é');
  SelectRow("tags");
  TypeRow(fits + U", " + fits + U"x");
  EXPECT_EQ(GetUIState(state), IN_EDIT);
  EXPECT_THAT(screen.Row(23), HasSubstr("Tags: 255 characters a tag at most"));
  EXPECT_TRUE(store->Books()[0].Tags.empty());
  // Many tags of the most each make a row longer than one tag may be.
  std::u32string many;
  for (char32_t c = U'a'; c <= U'e'; ++c)
    many += (many.empty() ? U"" : U", ") + std::u32string(most, c);
  TypeRow(many);
  EXPECT_EQ(GetUIState(state), IN_BOOK);
  ASSERT_EQ(store->Books()[0].Tags.size(), 5U);
  EXPECT_EQ(store->Books()[0].Tags[4], std::string(most, 'e'));
}

TEST_F(EditTest, DeleteAsksFirst) {
  Press(key::Down);
  Press(key::Rune, U'd');
  EXPECT_EQ(GetUIState(state), IN_DELETE);
  EXPECT_THAT(screen.ToString(), HasSubstr("Delete \"Emma\"?"));
  EXPECT_THAT(screen.ToString(), HasSubstr("(y)es (n)o"));
  for (const auto& no : {term::KeyEvent(key::Rune, U'n'), term::KeyEvent(key::Escape, 0)}) {
    Press(no.Key(), no.Rune());
    EXPECT_EQ(GetUIState(state), IN_MENU);
    EXPECT_THAT(Stored(), ElementsAre("Dune", "Emma", "Ulysses"));
    EXPECT_THAT(screen.ToString(), Not(HasSubstr("Delete \"")));
    Press(key::Delete);
  }
  Press(key::Rune, U'y');
  EXPECT_THAT(Stored(), ElementsAre("Dune", "Ulysses"));
  EXPECT_THAT(Listed(), ElementsAre("Dune", "Ulysses"));
  // The selection keeps its row: the next book moved up into it.
  EXPECT_THAT(screen.Row(2), HasSubstr("Ulysses <"));
  EXPECT_EQ(Shown().Title, "Ulysses");
  // The last book: the new last one is selected.
  Press(key::Rune, U'd');
  Press(key::Rune, U'y');
  EXPECT_THAT(screen.Row(1), HasSubstr("Dune <"));
  EXPECT_EQ(Shown().Title, "Dune");
  Press(key::Rune, U'd');
  Press(key::Rune, U'y');
  EXPECT_THAT(Stored(), ::testing::IsEmpty());
  EXPECT_EQ(Shown(), media::Book{});
  Press(key::Rune, U'd');  // nothing to delete
  EXPECT_EQ(GetUIState(state), IN_MENU);
}

TEST_F(EditTest, ARefusedDeleteKeepsTheBook) {
  store->FailNext("book 1 is no longer in the database: another program may have deleted it");
  Press(key::Rune, U'd');
  Press(key::Rune, U'y');
  EXPECT_THAT(ErrorShown(), HasSubstr("no longer in the database"));
  EXPECT_THAT(Listed(), ElementsAre("Dune", "Emma", "Ulysses"));
}

class ExportFlowTest : public EditTest {
 public:
  void SetUp() override {
    EditTest::SetUp();
    dir = std::filesystem::temp_directory_path() /
          ("tomekit-export-" + std::to_string(getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  void ExportTo(const std::string& path) {
    Press(key::Rune, U'e');
    ASSERT_EQ(GetUIState(state), IN_EXPORT);
    EXPECT_THAT(screen.ToString(), HasSubstr("export csv file"));
    app->Tree().exportPath->SetText(path);
    Press(key::Enter, U'\r');
  }
  static std::string Read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  std::filesystem::path dir;
};

TEST_F(ExportFlowTest, WritesTheListedBooksAndSaysSo) {
  const std::string path = (dir / "books.csv").string();
  ExportTo(path);
  EXPECT_EQ(GetUIState(state), IN_MENU);
  EXPECT_FALSE(app->Tree().exportPopup->Visible());
  const std::string csv = Read(path);
  EXPECT_THAT(csv, ::testing::StartsWith("title,author,"));
  EXPECT_THAT(csv, HasSubstr("Dune,Someone,"));
  EXPECT_THAT(csv, HasSubstr("Ulysses,Someone,"));
  EXPECT_THAT(screen.Row(23), HasSubstr(": 3 exported"));
  Press(key::Down);  // the summary stays until the next key
  EXPECT_THAT(screen.Row(23), Not(HasSubstr("exported")));
}

// A summary the book box's edge cannot hold with its count whole opens in a popup, the path in
// full; the next key takes it away and does what it does.
TEST_F(ExportFlowTest, ASummaryTooWideForTheEdgeOpensInAPopupUntilTheNextKey) {
  screen.Resize(30, 12);
  Settle();
  const std::string path = (dir / "a-name-long-enough-to-need-two-rows.csv").string();
  ExportTo(path);
  const ScreenTree& tree = app->Tree();
  ASSERT_TRUE(tree.messagePopup->Visible()) << screen.ToString();
  EXPECT_EQ(tree.messagePopup->Title(), "export");
  EXPECT_EQ(tree.messageText->Text(), path + ": 3 exported");
  EXPECT_THAT(screen.ToString(), HasSubstr("exported"));
  EXPECT_THAT(screen.Row(11), Not(HasSubstr("exported")));
  EXPECT_THAT(screen.Row(11), HasSubstr("┘└─ ˄˅"));  // the book box's hints stay
  EXPECT_EQ(app->Tree().titles->Selected(), 0);
  Press(key::Down);
  EXPECT_FALSE(tree.messagePopup->Visible());
  EXPECT_THAT(screen.ToString(), Not(HasSubstr("exported")));
  EXPECT_EQ(app->Tree().titles->Selected(), 1);
}

TEST_F(ExportFlowTest, AnExistingFileIsReplacedOnlyAfterYes) {
  const std::filesystem::path path = dir / "old.csv";
  std::ofstream(path) << "keep me";
  ExportTo(path.string());
  EXPECT_EQ(GetUIState(state), IN_OVERWRITE);
  EXPECT_THAT(screen.ToString(), HasSubstr("exists. Replace it?"));
  Press(key::Rune, U'n');
  EXPECT_EQ(GetUIState(state), IN_EXPORT);  // back in the popup, to choose another name
  EXPECT_EQ(Read(path), "keep me");
  Press(key::Enter, U'\r');
  Press(key::Rune, U'y');
  EXPECT_EQ(GetUIState(state), IN_MENU);
  EXPECT_THAT(Read(path), HasSubstr("Emma"));
}

// Tab completes the name under the cursor as far as the names agree; a second Tab lists them.
TEST_F(ExportFlowTest, TabCompletesThePathAndASecondTabListsTheNames) {
  std::ofstream(dir / "books-2025.csv") << "x";
  std::ofstream(dir / "books-2026.csv") << "x";
  for (const char32_t popup : {U'e', U'i'}) {
    SCOPED_TRACE(static_cast<char>(popup));
    Press(key::Rune, popup);
    ui::EditableTextLine& line =
        popup == U'e' ? *app->Tree().exportPath : *app->Tree().fileSelector;
    line.SetText((dir / "bo").string());
    Press(key::Tab, U'\t');
    EXPECT_EQ(line.Text(), (dir / "books-202").string());
    Press(key::Tab, U'\t');
    // One name a row, below the path.
    EXPECT_THAT(screen.ToString(), HasSubstr("│ books-2025.csv "));
    EXPECT_THAT(screen.ToString(), HasSubstr("│ books-2026.csv "));
    Type(U"6");
    Press(key::Tab, U'\t');
    EXPECT_EQ(line.Text(), (dir / "books-2026.csv").string());
    EXPECT_THAT(screen.ToString(), Not(HasSubstr("books-2025.csv")));
    Press(key::Escape);
  }
}

// The names listed belong to the path as it was: a popup closed and opened again does not show
// them.
TEST_F(ExportFlowTest, TheListedNamesGoWithThePopup) {
  std::ofstream(dir / "books-2025.csv") << "x";
  std::ofstream(dir / "books-2026.csv") << "x";
  for (const char32_t popup : {U'e', U'i'}) {
    SCOPED_TRACE(static_cast<char>(popup));
    Press(key::Rune, popup);
    ui::EditableTextLine& line =
        popup == U'e' ? *app->Tree().exportPath : *app->Tree().fileSelector;
    line.SetText((dir / "books-202").string());
    Press(key::Tab, U'\t');
    Press(key::Tab, U'\t');
    ASSERT_THAT(screen.ToString(), HasSubstr("│ books-2025.csv "));
    Press(key::Escape);
    Press(key::Rune, popup);
    EXPECT_THAT(screen.ToString(), Not(HasSubstr("books-2025.csv")));
    Press(key::Escape);
  }
}

// At 40x10 the names listed do not fit below the path: the popup grows to the screen's height,
// and Up, Down, PgUp and PgDn bring every name into view, the mark saying that more follow.
TEST_F(ExportFlowTest, TheNamesListedScrollWhenTallerThanTheScreen) {
  screen.Resize(40, 10);
  Settle();
  std::vector<std::string> names;
  for (int i = 0; i < 20; ++i) {
    names.push_back("book-" + std::to_string(100 + i) + ".csv");
    std::ofstream(dir / names.back()) << "x";
  }
  // A name wider than the popup wraps.
  names.push_back("book-" + std::string(40, 'x') + ".csv");
  std::ofstream(dir / names.back()) << "x";
  for (const char32_t popup : {U'e', U'i'}) {
    SCOPED_TRACE(static_cast<char>(popup));
    Press(key::Rune, popup);
    const ScreenTree& tree = app->Tree();
    ui::EditableTextLine& line = popup == U'e' ? *tree.exportPath : *tree.fileSelector;
    const ui::Box& box = popup == U'e' ? *tree.exportPopup : *tree.popup;
    const ui::ScrollLines& listed = popup == U'e' ? *tree.exportCompletions : *tree.completions;
    line.SetText((dir / "book-").string());
    Press(key::Tab, U'\t');
    Press(key::Tab, U'\t');
    ASSERT_TRUE(listed.Visible());
    EXPECT_EQ((std::vector<std::int64_t>{box.Y(), box.H()}), (std::vector<std::int64_t>{0, 10}));
    // Rows 3 to 8 show the names; the mark in the column before the popup's right edge (the book
    // box's edge after it).
    const auto row = [this](std::int64_t y) { return screen.Row(y); };
    EXPECT_THAT(row(3), HasSubstr("│ book-100.csv "));
    EXPECT_THAT(row(8), ::testing::EndsWith("▼││"));
    EXPECT_THAT(row(3), ::testing::EndsWith(" ││"));
    std::string seen;
    for (int step = 0; step < 30; ++step) {
      for (std::int64_t y = 3; y <= 8; ++y) seen += row(y) + "\n";
      Press(key::Down);
    }
    for (const std::string& n : names) {
      if (n.size() < 30) {
        EXPECT_THAT(seen, HasSubstr("│ " + n + " ")) << n;
      }
    }
    EXPECT_THAT(seen, HasSubstr("x.csv"));  // the end of the wrapped name
    EXPECT_THAT(row(3), ::testing::EndsWith("▲││"));
    EXPECT_THAT(row(8), ::testing::EndsWith(" ││"));
    Press(key::PageUp);
    EXPECT_THAT(row(3), ::testing::EndsWith("▲││"));
    EXPECT_THAT(row(8), ::testing::EndsWith("▼││"));
    for (int i = 0; i < 5; ++i) Press(key::PageUp);
    EXPECT_THAT(row(3), HasSubstr("│ book-100.csv "));
    Press(key::PageDown);
    EXPECT_THAT(row(3), HasSubstr("│ book-105.csv "));  // a page less one row
    // The line keeps what was typed; Escape closes the popup, as it did.
    EXPECT_EQ(line.Text(), (dir / "book-").string());
    Press(key::Escape);
    EXPECT_FALSE(box.Visible());
  }
}

TEST_F(ExportFlowTest, AFailureShowsInTheErrorPopupAndKeepsThePopup) {
  ExportTo(dir.string());
  EXPECT_THAT(ErrorShown(), HasSubstr("is a directory"));
  Press(key::Escape);  // the error popup
  EXPECT_EQ(GetUIState(state), IN_EXPORT);
  Press(key::Escape);
  EXPECT_EQ(GetUIState(state), IN_MENU);
}

}  // namespace
}  // namespace tomekit::app
