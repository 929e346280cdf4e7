// Finding, sorting, paging and the help popup, on the in-memory screen.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "app/help.h"
#include "app/main_loop.h"
#include "app/state.h"
#include "database/memory_store.h"
#include "media/fields.h"
#include "term/memory_screen.h"

namespace tomekit::app {
namespace {

using test_support::MakeBooks;
using test_support::Share;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
namespace key = term::key;

class FindTest : public ::testing::Test {
 public:
  void Start(std::vector<media::Book> books, std::int64_t width = 80, std::int64_t height = 24) {
    h.UseScreen(width, height);
    store = &h.StoreHolding(books);
    h.Open(std::move(books));
    screen = &h.Memory();
    app = &h.Application();
    Settle();
  }
  void Settle() {
    (void)h.Settle();
    // The reader's pause: a turn that finds no key readies the collection for the next one
    // (and then finds the in-memory screen has no more input).
    if (pauses) (void)app->Turn();
  }
  void Press(int code, char32_t rune = 0) {
    screen->InjectKey(code, rune);
    Settle();
  }
  void Type(std::u32string_view text) {
    for (const char32_t c : text) Press(key::Rune, c);
  }
  // The titles listed, top to bottom, as the list holds them.
  std::vector<std::string> Listed() { return h.Listed(); }
  std::int64_t SelectedID() { return app->Tree().titles->SelectedID(); }
  const media::Book* Details() { return app->Tree().activeBookDetails->Book(); }
  // The list box's last inner row, where the filter shows.
  std::string FilterRow() { return screen->Row(screen->GetSize().height - 2).substr(0, 80); }

  bool pauses = false;
  test_support::AppHarness<> h;
  database::MemoryStore* store = nullptr;
  term::MemoryScreen<Event>* screen = nullptr;
  State& state = h.state;
  App* app = nullptr;
};

std::vector<media::Book> Library() {
  std::vector<media::Book> books = MakeBooks(6, 1);
  const auto set = [&](std::size_t i, const char* title, const char* author, const char* year) {
    books[i].Title = title;
    books[i].Authors = {author};
    books[i].Year = year;
  };
  set(0, "Dune", "Frank Herbert", "1965");
  set(1, "Émile", "Jean-Jacques Rousseau", "1762");
  set(2, "The Hobbit", "J. R. R. Tolkien", "1937");
  set(3, "Dune Messiah", "Frank Herbert", "1969");
  set(4, "Emma", "Jane Austen", "1815");
  set(5, "Children of Dune", "Frank Herbert", "1976");
  return books;
}

TEST_F(FindTest, TypingNarrowsDeletingWidensEnterKeepsEscClears) {
  Start(Library());
  Press(key::Rune, U'/');
  EXPECT_EQ(GetUIState(state), IN_FILTER);
  EXPECT_THAT(FilterRow(), StartsWith("│ /"));
  ASSERT_TRUE(screen->CursorAt().has_value());
  EXPECT_EQ(screen->CursorAt()->y, 22);

  Type(U"e");
  EXPECT_EQ(Listed(), (std::vector<std::string>{"Dune", "Émile", "The Hobbit", "Dune Messiah",
                                                "Emma", "Children of Dune"}));
  Type(U"m");
  EXPECT_EQ(Listed(), (std::vector<std::string>{"Émile", "Emma"}));
  EXPECT_THAT(FilterRow(), StartsWith("│ /em"));
  EXPECT_THAT(FilterRow(), HasSubstr("2 of 6"));
  Press(key::Backspace2);
  EXPECT_EQ(Listed().size(), 6U);
  Type(U"mile");
  EXPECT_EQ(Listed(), (std::vector<std::string>{"Émile"}));
  EXPECT_EQ(Details()->Title, "Émile");  // the first match, its details shown

  Press(key::Enter);
  EXPECT_EQ(GetUIState(state), IN_MENU);
  EXPECT_FALSE(screen->CursorAt().has_value());
  EXPECT_THAT(FilterRow(), StartsWith("│ /emile"));
  EXPECT_THAT(FilterRow(), HasSubstr("1 of 6"));
  EXPECT_EQ(Listed().size(), 1U);

  // Reopened with its text; Esc there clears it.
  Press(key::Rune, U'/');
  EXPECT_EQ(app->Tree().filterField->Text(), "emile");
  // The field is a line like the others: Home and End move its cursor.
  Press(key::Home);
  EXPECT_EQ(app->Tree().filterField->CursorPos(), 0);
  Press(key::End);
  EXPECT_EQ(app->Tree().filterField->CursorPos(), 5);
  Press(key::Escape);
  EXPECT_EQ(GetUIState(state), IN_MENU);
  EXPECT_EQ(Listed().size(), 6U);
  EXPECT_THAT(FilterRow(), Not(HasSubstr("/")));

  // Esc in the list clears a kept filter; the selected book stays selected.
  Press(key::Rune, U'/');
  Type(U"herbert");
  Press(key::Down);  // in the field too
  EXPECT_EQ(Details()->Title, "Dune Messiah");
  Press(key::Enter);
  Press(key::Escape);
  EXPECT_EQ(Listed().size(), 6U);
  EXPECT_EQ(SelectedID(), 4);
  EXPECT_EQ(Details()->Title, "Dune Messiah");
}

// With the work the main loop does between keys: each letter typed on is decided by what was
// readied for it, a letter deleted by the view kept from before; the books shown are the same.
TEST_F(FindTest, KeysAfterAPauseShowWhatKeysAtOnceShow) {
  pauses = true;
  Start(Library());
  Press(key::Rune, U'/');
  Type(U"e");
  EXPECT_EQ(Listed().size(), 6U);
  Type(U"m");
  EXPECT_EQ(Listed(), (std::vector<std::string>{"Émile", "Emma"}));
  Type(U"m");
  EXPECT_EQ(Listed(), (std::vector<std::string>{"Emma"}));
  Press(key::Backspace2);
  EXPECT_EQ(Listed(), (std::vector<std::string>{"Émile", "Emma"}));
  EXPECT_THAT(FilterRow(), HasSubstr("2 of 6"));
  Type(U"i");
  EXPECT_EQ(Listed(), (std::vector<std::string>{"Émile"}));
  Press(key::Backspace2);
  Press(key::Backspace2);
  Type(U"r");  // "er": Herbert's three books
  EXPECT_EQ(Listed(), (std::vector<std::string>{"Dune", "Dune Messiah", "Children of Dune"}));
  Type(U"b2");  // a digit after letters shares its mark: the books are read
  EXPECT_TRUE(Listed().empty());
  EXPECT_THAT(FilterRow(), HasSubstr("0 of 6"));

  // Pasted, then deleted back: the shorter filter's view was made in the pause.
  Press(key::Escape);
  Press(key::Rune, U'/');
  screen->PostEvent(term::PasteEvent(U"dune m"));
  Settle();
  EXPECT_EQ(Listed(), (std::vector<std::string>{"Dune Messiah"}));
  Press(key::Backspace2);
  EXPECT_EQ(Listed(), (std::vector<std::string>{"Dune", "Dune Messiah", "Children of Dune"}));
  Press(key::Backspace2);
  Press(key::Backspace2);
  EXPECT_EQ(Listed(), (std::vector<std::string>{"Dune", "Dune Messiah", "Children of Dune"}));
  EXPECT_THAT(FilterRow(), HasSubstr("3 of 6"));
}

TEST_F(FindTest, SelectionKeptWhileItMatchesAndNoMatchShowsTheEmptyBook) {
  Start(Library());
  Press(key::Down);
  Press(key::Down);
  Press(key::Down);  // Dune Messiah
  Press(key::Rune, U'/');
  Type(U"dune");
  EXPECT_EQ(SelectedID(), 4);
  EXPECT_EQ(app->Tree().titles->Selected(), 1);
  Type(U" x");
  EXPECT_TRUE(Listed().empty());
  EXPECT_EQ(SelectedID(), 0);
  EXPECT_EQ(*Details(), media::Book{});
  EXPECT_THAT(FilterRow(), HasSubstr("0 of 6"));
  // Keys that move the selection do nothing on the empty list.
  Press(key::Enter);
  for (const int k : {key::Down, key::Up, key::PageDown, key::PageUp, key::Home, key::End}) {
    Press(k);
    EXPECT_EQ(SelectedID(), 0);
    EXPECT_EQ(screen->Pending(), 0U);
  }
}

TEST_F(FindTest, FilterAndOrderHoldAcrossAnAddAnEditAndADelete) {
  Start(Library());
  Press(key::Rune, U's');  // by title
  Press(key::Rune, U'/');
  Type(U"dune");
  Press(key::Enter);
  collection::Collection& c = GetCollection(state);
  media::Book heretics;
  heretics.ID = 9;
  heretics.Title = "Heretics of Dune";
  c.Add(heretics);
  media::Book persuasion;
  persuasion.ID = 10;
  persuasion.Title = "Persuasion";
  c.Add(persuasion);
  media::Book emma = *c.Find(5);
  emma.Title = "Emma, or a Dune";  // now matches
  c.Update(emma);
  media::Book children = *c.Find(6);
  children.Title = "Children of Arrakis";  // no longer matches
  c.Update(children);
  app->Redraw();
  EXPECT_EQ(Listed(), (std::vector<std::string>{"Dune", "Dune Messiah", "Emma, or a Dune",
                                                "Heretics of Dune"}));
  EXPECT_THAT(FilterRow(), HasSubstr("4 of 8"));
  // Deleting the selected book: the next match moves into its row.
  Press(key::Down);
  Press(key::Rune, U'd');
  Press(key::Rune, U'y');
  EXPECT_EQ(Listed(), (std::vector<std::string>{"Dune", "Emma, or a Dune", "Heretics of Dune"}));
  EXPECT_EQ(Details()->Title, "Emma, or a Dune");
  EXPECT_THAT(FilterRow(), HasSubstr("3 of 7"));
}

// The book pane keeps the book it edits while it has the focus, whatever the filter does to the
// list: a new book that the filter leaves out, an edited one renamed out of it. Left with Esc,
// the list selects the row the book left, as after a delete.
TEST_F(FindTest, ThePaneKeepsTheBookItEditsWhenTheFilterLeavesItOut) {
  constexpr int kCtrlU = 0x15;
  const auto authorsOf = [&](std::int64_t id) {
    for (const media::Book& b : store->Books())
      if (b.ID == id) return media::JoinAuthors(b, ";");
    return std::string("(not stored)");
  };
  struct Case {
    const char* name;
    std::vector<int> toBook;  // keys from the filtered list to the Title row open for typing
    std::u32string typed;
    std::string title;  // as stored
    std::int64_t id;    // the book edited
    std::string authors;
    std::vector<std::string> listedAfter;
    std::string selectedAfter;
  };
  const std::vector<Case> cases = {
      {"a new book",
       {},
       U"Foundation",
       "Foundation",
       7,
       "Isaac Asimov",
       {"Dune", "Dune Messiah", "Children of Dune"},
       "Dune"},
      {"a book renamed",
       {key::Down, key::Enter, key::Enter, kCtrlU},
       U"Messiah",
       "Messiah",
       4,
       "Frank HerbertIsaac Asimov",
       {"Dune", "Children of Dune"},
       "Children of Dune"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(Library());
    Press(key::Rune, U'/');
    Type(U"dune");
    Press(key::Enter);
    if (c.toBook.empty()) Press(key::Rune, U'n');
    for (const int k : c.toBook) Press(k, static_cast<char32_t>(k));
    ASSERT_EQ(GetUIState(state), IN_EDIT);
    Type(c.typed);
    Press(key::Enter, U'\r');
    // Stored, no longer listed, and still the pane's book.
    EXPECT_EQ(Listed(), c.listedAfter);
    EXPECT_EQ(Details()->ID, c.id);
    EXPECT_EQ(Details()->Title, c.title);
    EXPECT_THAT(screen->ToString(), HasSubstr("Title: " + Details()->Title + " <"));
    Press(key::Down);
    Press(key::Enter);
    Type(U"Isaac Asimov");
    Press(key::Enter, U'\r');
    EXPECT_EQ(authorsOf(c.id), c.authors);
    EXPECT_EQ(authorsOf(1), "Frank Herbert");                      // Dune keeps its author
    EXPECT_EQ(store->Books().size(), c.toBook.empty() ? 7U : 6U);  // no blank book either
    EXPECT_THAT(screen->ToString(), HasSubstr("Authors: " + media::JoinAuthors(*Details(), ", ")));
    // Esc: the list's nearest book is selected and shown.
    Press(key::Escape);
    EXPECT_EQ(GetUIState(state), IN_MENU);
    EXPECT_EQ(Listed(), c.listedAfter);
    EXPECT_EQ(Details()->Title, c.selectedAfter);
    EXPECT_EQ(GetCollection(state).Find(SelectedID())->Title, c.selectedAfter);
  }
}

// Nothing else that reshapes the list moves the pane off its book either: the order moving the
// renamed book, a book loaded by an event, a collection put in place of the one listed.
TEST_F(FindTest, ThePaneKeepsItsBookWhateverReshapesTheList) {
  struct Case {
    const char* name;
    std::function<void(FindTest&)> reshape;
  };
  const std::vector<Case> cases = {
      {"the order moves it",
       [](FindTest& t) {
         t.Press(key::Enter);
         t.Press(key::Home);
         t.Type(U"Ab ");
         t.Press(key::Enter, U'\r');
         EXPECT_EQ(t.Listed().front(), "Ab Dune Messiah");
       }},
      {"an event loads another book",
       [](FindTest& t) {
         t.screen->PostEvent(NewEventLoadBook(1));
         t.Settle();
       }},
      {"another collection",
       [](FindTest& t) {
         std::vector<media::Book> books = Library();
         books.erase(books.begin());  // Dune, gone
         SetCollection(t.state, Share(std::move(books)));
         t.app->Redraw();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(Library());
    Press(key::Rune, U's');  // by title: Dune stays selected, Dune Messiah is below it
    Press(key::Down);
    Press(key::Enter);
    ASSERT_EQ(Details()->ID, 4);
    c.reshape(*this);
    EXPECT_EQ(Details()->ID, 4);
    // The Authors row saves into the same book.
    Press(key::Down);
    Press(key::Enter);
    Type(U" Jr");
    Press(key::Enter, U'\r');
    EXPECT_EQ(store->Books()[3].Authors, std::vector<std::string>{"Frank Herbert Jr"});
    EXPECT_EQ(store->Books()[0].Authors, std::vector<std::string>{"Frank Herbert"});
    Press(key::Escape);
    EXPECT_EQ(SelectedID(), 4);
  }
}

TEST_F(FindTest, SortStepsKeepTheSelectionAndShowTheOrder) {
  Start(Library());
  Press(key::End);
  EXPECT_EQ(Details()->Title, "Children of Dune");
  const std::vector<std::pair<std::string, std::vector<std::string>>> steps = {
      {"title", {"Children of Dune", "Dune", "Dune Messiah", "Émile", "Emma", "The Hobbit"}},
      {"author", {"Emma", "Children of Dune", "Dune", "Dune Messiah", "Émile", "The Hobbit"}},
      {"series", {"Dune", "Émile", "The Hobbit", "Dune Messiah", "Emma", "Children of Dune"}},
      {"year", {"Émile", "Emma", "The Hobbit", "Dune", "Dune Messiah", "Children of Dune"}},
      // No book holds a rating, a reading, the day it came or a loan: all tie, in the stored order.
      {"rating", {"Dune", "Émile", "The Hobbit", "Dune Messiah", "Emma", "Children of Dune"}},
      {"read", {"Dune", "Émile", "The Hobbit", "Dune Messiah", "Emma", "Children of Dune"}},
      {"added", {"Dune", "Émile", "The Hobbit", "Dune Messiah", "Emma", "Children of Dune"}},
      {"due", {"Dune", "Émile", "The Hobbit", "Dune Messiah", "Emma", "Children of Dune"}},
  };
  for (const auto& [name, titles] : steps) {
    SCOPED_TRACE(name);
    Press(key::Rune, U's');
    EXPECT_EQ(Listed(), titles);
    EXPECT_THAT(screen->Row(0), HasSubstr("tomekit · by " + name));
    EXPECT_EQ(Details()->Title, "Children of Dune");
    EXPECT_EQ(SelectedID(), 6);
  }
  Press(key::Rune, U's');
  EXPECT_THAT(screen->Row(0), StartsWith("┌─ tomekit ─"));
  EXPECT_EQ(Listed().front(), "Dune");
  EXPECT_EQ(SelectedID(), 6);

  // Keys that come faster than frames share one turn: the order and a cleared filter keep the
  // book the keys before them selected, not the one the last frame showed.
  Press(key::Home);
  screen->InjectKey(key::Down, 0);
  screen->InjectKey(key::Down, 0);
  screen->InjectKey(key::Rune, U's');
  Settle();
  EXPECT_EQ(SelectedID(), 3);
  EXPECT_EQ(Details()->Title, "The Hobbit");
  Press(key::Rune, U'/');
  Type(U"dune");  // by title: Children of Dune (the first match, selected), Dune, Dune Messiah
  Press(key::Enter);
  EXPECT_EQ(SelectedID(), 6);
  screen->InjectKey(key::Down, 0);
  screen->InjectKey(key::Escape, 0);
  Settle();
  EXPECT_EQ(Listed().size(), 6U);
  EXPECT_EQ(SelectedID(), 1);
  EXPECT_EQ(Details()->Title, "Dune");
}

// S reads the order backwards, the books without its field still last, and the list's title says
// so; the selection stays on its book. s keeps the direction for the next order.
TEST_F(FindTest, ShiftSReversesTheOrderAndTheTitleSaysSo) {
  std::vector<media::Book> books = Library();
  books[0].Rating = 16;  // Dune
  books[2].Rating = 20;  // The Hobbit
  books[4].Rating = 16;  // Emma
  Start(books);
  Press(key::Rune, U'S');
  EXPECT_EQ(Listed(), (std::vector<std::string>{"Children of Dune", "Emma", "Dune Messiah",
                                                "The Hobbit", "Émile", "Dune"}));
  EXPECT_THAT(screen->Row(0), StartsWith("┌─ tomekit · reversed ─"));
  EXPECT_EQ(SelectedID(), 1);  // Dune, where it now stands
  EXPECT_EQ(app->Tree().titles->Selected(), 5);
  for (int i = 0; i < 5; ++i) Press(key::Rune, U's');
  // By rating, reversed: the lowest first, ties the other way round, the unrated last as ever.
  EXPECT_EQ(Listed(), (std::vector<std::string>{"Emma", "Dune", "The Hobbit", "Émile",
                                                "Dune Messiah", "Children of Dune"}));
  EXPECT_THAT(screen->Row(0), HasSubstr("by rating, reversed"));
  Press(key::Rune, U'S');
  EXPECT_EQ(Listed(), (std::vector<std::string>{"The Hobbit", "Dune", "Emma", "Émile",
                                                "Dune Messiah", "Children of Dune"}));
  EXPECT_THAT(screen->Row(0), StartsWith("┌─ tomekit · by rating ─"));
  EXPECT_EQ(SelectedID(), 1);
  // The filter keeps the direction, and the direction the filter.
  Press(key::Rune, U'S');
  Press(key::Rune, U'/');
  Type(U"rating:4");
  EXPECT_EQ(Listed(), (std::vector<std::string>{"Emma", "Dune"}));
  Press(key::Rune, U'S');  // typed into the filter, which then has no such field
  EXPECT_EQ(Listed(), (std::vector<std::string>{}));
}

// A word that names no field, or a value that does not read, shows no book and says why on the
// list's rows; mending it brings the books back.
TEST_F(FindTest, AFilterThatDoesNotReadSaysWhy) {
  std::vector<media::Book> books = Library();
  books[2].Rating = 18;
  books[2].Tags = {"fantasy", "lent out"};
  Start(books);
  Press(key::Rune, U'/');
  Type(U"x:1");
  EXPECT_EQ(Listed(), (std::vector<std::string>{}));
  EXPECT_THAT(screen->Row(1), HasSubstr("no field \"x\""));
  EXPECT_THAT(FilterRow(), HasSubstr("0 of 6"));
  for (int i = 0; i < 3; ++i) Press(key::Backspace2);
  Type(U"rating:>=abc");
  // The list is 23 cells wide at 80 columns: the message takes the rows it needs.
  EXPECT_THAT(screen->Row(1), HasSubstr("rating: \"abc\" is not"));
  EXPECT_THAT(screen->Row(2), HasSubstr("rating (0.25 to 5)"));
  for (int i = 0; i < 3; ++i) Press(key::Backspace2);
  Type(U"4");
  EXPECT_EQ(Listed(), (std::vector<std::string>{"The Hobbit"}));
  EXPECT_THAT(screen->Row(1), Not(HasSubstr("not a rating")));
  Press(key::Enter);
  EXPECT_THAT(FilterRow(), HasSubstr("1 of 6"));
  Press(key::Rune, U'/');
  Type(U" -tag:lent");
  EXPECT_EQ(Listed(), (std::vector<std::string>{}));
  EXPECT_THAT(FilterRow(), HasSubstr("0 of 6"));
  Press(key::Escape);
  EXPECT_EQ(Listed().size(), 6U);
}

TEST_F(FindTest, PageKeysMoveByTheListsHeightAndStopAtBothEnds) {
  Start(MakeBooks(50), 80, 12);  // the list shows 10 rows
  ASSERT_EQ(app->Tree().titles->H(), 10);
  const struct {
    int key;
    char32_t rune;
    std::int64_t selected;
  } steps[] = {
      {key::PageUp, 0, 0},   {key::PageDown, 0, 10}, {key::PageDown, 0, 20}, {key::Rune, U'j', 21},
      {key::Rune, U'k', 20}, {key::PageUp, 0, 10},   {key::End, 0, 49},      {key::PageDown, 0, 49},
      {key::PageUp, 0, 39},  {key::Home, 0, 0},      {key::Rune, U'k', 0},
  };
  for (const auto& s : steps) {
    screen->InjectKey(s.key, s.rune);
    (void)app->Turn();
    SCOPED_TRACE(s.selected);
    EXPECT_EQ(app->Tree().titles->Selected(), s.selected);
    // A move loads the book as Down does; none when it stays.
    Settle();
    EXPECT_EQ(Details()->ID, s.selected + 1);
  }
}

TEST_F(FindTest, HelpListsThePanesKeysAndAnyKeyClosesIt) {
  Start(Library());
  Press(key::Rune, U'?');
  EXPECT_EQ(GetUIState(state), IN_HELP);
  const std::string shown = screen->ToString();
  EXPECT_THAT(shown, HasSubstr("Down, j"));
  EXPECT_THAT(shown, HasSubstr("select the book below"));
  EXPECT_THAT(shown, HasSubstr("find: filter the list as you type"));
  EXPECT_THAT(shown, HasSubstr("─ keys ─"));
  Press(key::Rune, U'q');  // closes the popup, and does not quit
  EXPECT_EQ(GetUIState(state), IN_MENU);
  EXPECT_THAT(screen->ToString(), Not(HasSubstr("─ keys ─")));
  EXPECT_EQ(SelectedID(), 1);

  Press(key::Enter);
  Press(key::Rune, U'?');
  EXPECT_THAT(screen->ToString(), HasSubstr("select the row below"));
  EXPECT_THAT(screen->ToString(), Not(HasSubstr("find:")));
  Press(key::Down);  // scrolls the help, which has nothing more to show
  EXPECT_EQ(GetUIState(state), IN_HELP);
  Press(key::Left);
  EXPECT_EQ(GetUIState(state), IN_BOOK);
  EXPECT_EQ(app->Tree().activeBookDetails->SelectedRow(), 0);  // the key did nothing else
}

// On a small screen the help takes the screen; its lines wrap and scroll, nothing cut: every
// word of every line can be brought into view with Up, Down, PgUp and PgDn, and the marks say
// when more lies above or below.
TEST_F(FindTest, HelpFitsASmallScreenAndScrolls) {
  for (const auto& size : {std::pair<std::int64_t, std::int64_t>{40, 10}, {30, 8}}) {
    const auto [w, h] = size;
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    Start(Library(), w, h);
    Press(key::Rune, U'?');
    const ScreenTree& tree = app->Tree();
    const std::vector<std::string> lines = tree.helpText->Lines();
    ASSERT_GT(lines.size(), static_cast<std::size_t>(h));
    EXPECT_EQ(tree.helpPopup->W(), w);
    EXPECT_EQ(tree.helpPopup->H(), h);
    EXPECT_THAT(screen->Row(h - 1), StartsWith("└"));
    EXPECT_THAT(screen->Row(h - 1), HasSubstr("scroll"));  // the hints say how
    EXPECT_THAT(screen->Row(1), EndsWith(" │"));
    EXPECT_THAT(screen->Row(h - 2), EndsWith("▼│"));
    // The words of the rows in view, over all the scrolling.
    std::string seen;
    const auto look = [&] {
      for (std::int64_t y = 1; y < h - 1; ++y) seen += screen->Row(y) + " ";
    };
    look();
    while (tree.helpText->MoreBelow()) {
      Press(key::Down);
      look();
    }
    EXPECT_THAT(screen->Row(1), EndsWith("▲│"));
    EXPECT_THAT(screen->Row(h - 2), EndsWith(" │"));
    for (const std::string& line : lines) {
      std::istringstream words(line);
      for (std::string word; words >> word;) {
        EXPECT_THAT(seen, HasSubstr(word.substr(0, static_cast<std::size_t>(w) - 5))) << line;
      }
    }
    Press(key::PageUp);
    EXPECT_THAT(screen->Row(h - 2), EndsWith("▼│"));
    for (int i = 0; i < 10; ++i) Press(key::PageUp);
    EXPECT_FALSE(tree.helpText->MoreAbove());
    Press(key::PageDown);
    EXPECT_EQ(tree.helpText->Offset(), h - 3);  // a page less one row
    EXPECT_EQ(GetUIState(state), IN_HELP);
    Press(key::Rune, U'x');  // any other key closes it
    EXPECT_EQ(GetUIState(state), IN_MENU);
  }
}

TEST(Help, KeysWithOneMeaningShareALine) {
  EXPECT_EQ(KeyName(key::PageDown, 0), "PgDn");
  EXPECT_EQ(KeyName(key::Rune, U'é'), "é");
  const std::vector<std::string> lines = HelpLines(KeyBindings(IN_MENU));
  EXPECT_EQ(lines.front().substr(0, 7), "Up, k  ");
  EXPECT_THAT(lines, ::testing::Contains(StartsWith("d, Delete")));
}

}  // namespace
}  // namespace tomekit::app
