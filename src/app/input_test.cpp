/*
 * Drives the app's key handling and event handlers directly, with no event loop, and checks the
 * queued events, widget state and drawn cells. The fixture's Start builds a collection, an App and
 * its widget tree on an 80 by 24 in-memory screen. One half of the tests presses keys through
 * HandleKey and reads back the events it queued, which nothing then handles. The other half calls
 * the handlers for such events itself. Both halves share the fixture's state, screen and tree, so
 * Start must run before anything touches the tree.
 */
#include "app/input.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <any>
#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "app/events.h"
#include "app/handlers.h"
#include "app/screen_tree.h"
#include "app/state.h"
#include "database/memory_store.h"
#include "term/memory_screen.h"
#include "ui/ui.h"

namespace tomekit::app {
namespace {

using test_support::MakeBooks;
using test_support::Share;
using test_support::TakeQueued;
namespace key = term::key;

// Plain ASCII on purpose of the arithmetic below: expected cursor positions come from its size in
// bytes, 12, while the path line counts characters.
constexpr const char* kWD = "/home/reader";

// Joins whole strings because a frame piece such as "─" takes several bytes in UTF-8 and doesn't
// fit the count-and-char constructor of std::string. A count of zero or less gives an empty
// string.
std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A key press as the handler receives it. The rune stays 0 for keys that carry no character, such
// as the arrows.
struct Key {
  int code;
  char32_t rune = 0;
};
const Key kUp{key::Up};
const Key kDown{key::Down};
const Key kLeft{key::Left};
const Key kRight{key::Right};
// Enter, both Backspaces and Tab carry a control character beside their key code, so a nonzero
// rune alone doesn't mean there is text to insert.
const Key kEnter{key::Enter, U'\r'};
const Key kEsc{key::Escape};
const Key kBackspace{key::Backspace, 8};
const Key kBackspace2{key::Backspace2, 127};
const Key kTab{key::Tab, U'\t'};
Key Rune(char32_t r) {
  return Key{key::Rune, r};
}

// The key handler and the navigation handlers on an in-memory screen, without the loop.
class KeyHandlerTest : public ::testing::Test {
 public:
  // Builds a new app and tree, so a table case doesn't inherit the selection, path text or popups
  // of the one before; the screen, state and store carry over. A tree reference taken before this
  // call is stale after it. Ids count up from 11, so with three books index 0 is book 11 and index
  // 2 is book 13.
  void Start(std::size_t books, UIState uiState) {
    collection = Share(MakeBooks(books, 11));
    SetCollection(state, collection);
    app = std::make_unique<App>(screen, state, store, kWD);
    SetUIState(state, uiState);
    // Height comes before width here, the reverse of the screen's constructor.
    app->Tree().container->SetSize(0, 0, 24, 80);
  }
  // Presses the keys one by one; returns what they posted.
  std::vector<std::string> Press(const std::vector<Key>& keys) {
    // Events are only queued, so a later key in the same list still meets the UI state that Start
    // set.
    for (const Key& k : keys) app->HandleKey(term::KeyEvent(k.code, k.rune));
    return TakeQueued(screen);
  }
  UIState CurrentUIState() { return GetUIState(state); }

  term::MemoryScreen<Event> screen{80, 24};
  State state;
  database::MemoryStore store;
  Collection collection;
  // Declared after the screen, state and store it is built on, so it is destroyed before them.
  std::unique_ptr<App> app;
  // Only read through: the app owns the tree().
  const ScreenTree& tree() const { return app->Tree(); }
};

// The handler moves the selection at once and posts LoadBook only if it really moved. With ids
// from 11, Up from index 2 lands on index 1 and posts LoadBook(12); of three Downs from index 0,
// the third finds the end and posts nothing. On an empty list the selection stays 0.
TEST_F(KeyHandlerTest, KeysInTheList) {
  struct Case {
    const char* name;
    std::size_t books;
    std::int64_t selected;
    std::vector<Key> keys;
    std::vector<std::string> posted;
    std::int64_t selectedAfter;
  };
  const std::vector<Case> cases = {
      {"Up on the first item", 3, 0, {kUp}, {}, 0},
      {"Up from the third", 3, 2, {kUp}, {"LoadBook(12)"}, 1},
      {"Down from the first", 3, 0, {kDown}, {"LoadBook(12)"}, 1},
      {"Down on the last item", 3, 2, {kDown}, {}, 2},
      {"holding Down walks one per key",
       3,
       0,
       {kDown, kDown, kDown},
       {"LoadBook(12)", "LoadBook(13)"},
       2},
      {"Down on an empty list", 0, 0, {kDown}, {}, 0},
      {"Up on an empty list", 0, 0, {kUp}, {}, 0},
      {"Enter", 3, 1, {kEnter}, {"EnterBook"}, 1},
      {"i", 3, 0, {Rune(U'i')}, {"OpenImport"}, 0},
      {"i on an empty list", 0, 0, {Rune(U'i')}, {"OpenImport"}, 0},
      {"q", 3, 0, {Rune(U'q')}, {"Quit"}, 0},
      {"Q, I, Esc and the rest do nothing",
       3,
       1,
       {Rune(U'Q'), Rune(U'I'), kEsc, kLeft, kRight, kBackspace, kTab},
       {},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.books, IN_MENU);
    // Setting the selection from code posts nothing; otherwise Press would return an extra
    // LoadBook.
    tree().titles->SetSelected(c.selected);
    EXPECT_EQ(Press(c.keys), c.posted);
    EXPECT_EQ(tree().titles->Selected(), c.selectedAfter);
    EXPECT_EQ(CurrentUIState(), IN_MENU);  // keys only post; the handlers change the state
  }
}

// Only Esc acts while a book is open; the list's own keys, q included, are ignored.
TEST_F(KeyHandlerTest, KeysInTheBookBox) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
    std::vector<std::string> posted;
  };
  const std::vector<Case> cases = {
      {"Esc", {kEsc}, {"ExitBook"}},
      {"Up, Down, n, i and q post nothing", {kUp, kDown, Rune(U'n'), Rune(U'i'), Rune(U'q')}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(3, IN_BOOK);
    // The middle of three, so that both Up and Down would have room to move if they reached the
    // list.
    tree().titles->SetSelected(1);
    EXPECT_EQ(Press(c.keys), c.posted);
    EXPECT_EQ(tree().titles->Selected(), 1);
  }
}

// Editing changes the path line at once; only Enter and Esc post events. The cursor counts
// characters, not bytes: Left takes it from 12 to 11, and inserting é, two bytes long, brings it
// back to 12. The fourteen Lefts in the start case exceed the 12 characters, so they also show
// that the cursor stops at 0.
TEST_F(KeyHandlerTest, KeysInTheImportPopup) {
  const std::string wd = kWD;
  struct Case {
    const char* name;
    std::vector<Key> keys;
    std::vector<std::string> posted;
    std::string text;
    std::int64_t cursor;
  };
  const auto end = static_cast<std::int64_t>(wd.size());
  const std::vector<Case> cases = {
      {"a character is inserted at the cursor", {Rune(U'/'), Rune(U'x')}, {}, wd + "/x", end + 2},
      {"inserted before the cursor after Left", {kLeft, Rune(U'é')}, {}, "/home/reade\u00e9r", end},
      {"Right at the end does nothing", {kRight}, {}, wd, end},
      {"Backspace 8 deletes before the cursor", {kBackspace}, {}, "/home/reade", end - 1},
      {"Backspace 127 as well", {kBackspace2}, {}, "/home/reade", end - 1},
      {"Backspace at the start deletes nothing",
       {kLeft, kLeft, kLeft, kLeft, kLeft, kLeft, kLeft, kLeft, kLeft, kLeft, kLeft, kLeft, kLeft,
        kLeft, kBackspace},
       {},
       wd,
       0},
      {"control characters are never inserted",
       {kTab, Key{key::Rune, 1}, Key{key::Rune, 0x1B}},
       {},
       wd,
       end},
      {"keys that type nothing insert nothing", {kUp, kDown, Key{key::F1}}, {}, wd, end},
      {"Enter posts the path with its trailing blanks",
       {Rune(U' '), Rune(U' '), kEnter},
       {"AttemptImport(/home/reader  )"},
       wd + "  ",
       end + 2},
      {"Esc puts the working directory back with the cursor at its end",
       {kBackspace, kBackspace, kLeft, kLeft, Rune(U'z'), kEsc},
       {"CloseImport"},
       wd,
       end},
      {"q and i are plain characters here", {Rune(U'q'), Rune(U'i')}, {}, wd + "qi", end + 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Setting the UI state is enough to route keys to the path line, which holds the working
    // directory from the app's construction; the popup needn't be opened.
    Start(3, IN_IMPORT);
    EXPECT_EQ(Press(c.keys), c.posted);
    // Esc has already reset the text here, though CloseImport is still queued. In that case two
    // Backspaces leave "/home/read", two Lefts put the cursor at 8, z moves it to 9, and Esc
    // restores the full path with the cursor at 12.
    EXPECT_EQ(tree().fileSelector->Text(), c.text);
    EXPECT_EQ(tree().fileSelector->CursorPos(), c.cursor);
  }
}

// A visible error popup comes before the UI state in deciding who gets a key. Enter and Esc close
// it directly without posting, so they don't also open a book, leave one, or start an import;
// other keys are swallowed and leave it open.
TEST_F(KeyHandlerTest, TheErrorPopupTakesEveryKey) {
  struct Case {
    const char* name;
    UIState uiState;
    Key key;
    std::vector<std::string> posted;
    bool popupAfter;
  };
  const std::vector<Case> cases = {
      {"Enter in the list", IN_MENU, kEnter, {}, false},
      {"Esc in the book box", IN_BOOK, kEsc, {}, false},
      {"Enter in the import popup", IN_IMPORT, kEnter, {}, false},
      {"Esc in the import popup", IN_IMPORT, kEsc, {}, false},
      {"i does nothing", IN_MENU, Rune(U'i'), {}, true},
      {"nor q", IN_MENU, Rune(U'q'), {}, true},
      {"nor Down", IN_MENU, kDown, {}, true},
      {"nor a character in the path", IN_IMPORT, Rune(U'x'), {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(3, c.uiState);
    // Differs from the working directory, so an Esc that leaked through to the import popup would
    // show as a reset path.
    tree().fileSelector->SetText("/data/books.csv");
    HandleError(EventError(Error("open /x: no such file or directory")), screen, tree());
    // Puts a cursor on the screen first, so that finding none after the close proves it was
    // hidden.
    screen.ShowCursor(5, 5);
    EXPECT_EQ(Press({c.key}), c.posted);
    EXPECT_EQ(tree().errorPopup->Visible(), c.popupAfter);
    EXPECT_EQ(tree().fileSelector->Text(), "/data/books.csv");
    EXPECT_EQ(CurrentUIState(), c.uiState);
    if (!c.popupAfter) {
      EXPECT_EQ(screen.CursorAt(), std::nullopt);
    }
  }
}

// Same fixture under its own suite name, for tests that call the handlers rather than press keys.
class HandlersTest : public KeyHandlerTest {};

TEST_F(HandlersTest, LoadBookShowsACopyThatOutlivesTheBook) {
  Start(3, IN_MENU);
  HandleLoadBook(EventLoadBook(12), state, tree());
  // Fatal on failure, since the next line dereferences the pointer.
  ASSERT_NE(tree().activeBookDetails->Book(), nullptr);
  EXPECT_EQ(tree().activeBookDetails->Book()->Title, "Book 12");

  // The book leaves the collection; the pane keeps what it shows until the next load.
  collection->Remove(12);
  SetCollection(state, Share(MakeBooks(1, 50)));
  // Drops the test's own hold on the old collection, so the title read next can't rely on it.
  collection.reset();
  EXPECT_EQ(tree().activeBookDetails->Book()->Title, "Book 12");
  // The new collection holds only id 50, so id 12 isn't found and the pane is cleared to an empty
  // book instead of keeping the old one.
  HandleLoadBook(EventLoadBook(12), state, tree());
  EXPECT_EQ(*tree().activeBookDetails->Book(), media::Book{});
  HandleLoadBook(EventLoadBook(50), state, tree());
  EXPECT_EQ(tree().activeBookDetails->Book()->Title, "Book 50");
}

TEST_F(HandlersTest, FocusMovesWithTheNavigationEvents) {
  struct Case {
    const char* name;
    // Receives the fixture as an argument because Start replaces the app for each case; the tree
    // has to be fetched when the handler runs, not when the table is built.
    std::function<void(HandlersTest&)> handle;
    term::Style menu;
    term::Style book;
    bool popup;
    int uiState;
  };
  const std::vector<Case> cases = {
      {"enter book", [](HandlersTest& t) { HandleEnterBook(t.state, t.tree()); }, ui::StyleInactive,
       ui::StyleActive, false, IN_BOOK},
      {"enter then exit book",
       [](HandlersTest& t) {
         HandleEnterBook(t.state, t.tree());
         HandleExitBook(t.state, t.tree());
       },
       ui::StyleActive, ui::StyleInactive, false, IN_MENU},
      {"open import", [](HandlersTest& t) { HandleOpenImport(t.screen, t.state, t.tree()); },
       ui::StyleInactive, ui::StyleInactive, true, IN_IMPORT},
      {"open then close import",
       [](HandlersTest& t) {
         HandleOpenImport(t.screen, t.state, t.tree());
         HandleCloseImport(t.screen, t.state, t.tree());
       },
       ui::StyleActive, ui::StyleInactive, false, IN_MENU},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(3, IN_MENU);
    c.handle(*this);
    // At most one of the two boxes is active: opening the import popup makes both inactive, and
    // closing it gives the focus back to the list.
    EXPECT_EQ(tree().menu->Style(), c.menu);
    EXPECT_EQ(tree().activeBook->Style(), c.book);
    EXPECT_EQ(tree().popup->Visible(), c.popup);
    EXPECT_EQ(CurrentUIState(), c.uiState);
    // No box passes its style on: the list and the details keep the default colours.
    EXPECT_EQ(tree().titles->Style(), term::Style{});
    EXPECT_EQ(tree().activeBookDetails->Style(), term::Style{});
  }
}

TEST_F(HandlersTest, TheImportPopupShrinksToANarrowScreen) {
  // The fixture's screen is fixed at 80 columns, so the handlers are given this one; the container
  // is resized to match it.
  term::MemoryScreen<Event> narrow(60, 24);
  Start(3, IN_MENU);
  tree().container->SetSize(0, 0, 24, 60);
  HandleOpenImport(narrow, state, tree());
  // A column free on either side, the frame whole.
  EXPECT_EQ((std::vector<std::int64_t>{tree().popup->X(), tree().popup->Y(), tree().popup->H(),
                                       tree().popup->W()}),
            (std::vector<std::int64_t>{1, 3, 5, 58}));
  // The popup is drawn second so that its frame lies over the container's cells.
  DrawOn(narrow, *tree().container);
  DrawOn(narrow, *tree().popup);
  // With x 1, y 3, height 5 and width 58, the last row is 3 + 5 - 1 = 7 and the last column 1 + 58
  // - 1 = 58.
  EXPECT_EQ(narrow.At(1, 3).ch, U'┌');
  EXPECT_EQ(narrow.At(1, 7).ch, U'└');
  EXPECT_EQ(narrow.At(58, 3).ch, U'┐');
  EXPECT_EQ(narrow.At(58, 7).ch, U'┘');
  // The path line sits two rows down, two columns in, and takes the cursor at its end.
  EXPECT_THAT(narrow.Row(5), ::testing::HasSubstr(std::string("│ ") + kWD));
  // The text starts at column 3, so after 12 characters the cursor stands at column 15.
  EXPECT_EQ(narrow.CursorAt(), (term::MemoryScreen<Event>::Cursor{
                                   3 + static_cast<std::int64_t>(std::string(kWD).size()), 5}));
  HandleCloseImport(narrow, state, tree());
  EXPECT_EQ(narrow.CursorAt(), std::nullopt);

  // Where the screen has room, its place of old; on a very narrow one, one column each side.
  const struct {
    term::Size size;
    std::vector<std::int64_t> place;
  } cases[] = {
      {{120, 40}, {6, 3, 5, 80}}, {{87, 24}, {6, 3, 5, 80}}, {{80, 24}, {1, 3, 5, 78}},
      {{40, 12}, {1, 3, 5, 38}},  {{10, 4}, {1, 0, 4, 8}},
  };
  // At 87 columns the full popup just fits: 6 + 80 leaves one column free on the right. At 80 it
  // moves to column 1 and narrows to 78. Four rows can't hold a height of 5, so it starts at row 0
  // with height 4.
  for (const auto& c : cases) {
    PlaceImportPopup(tree(), c.size);
    EXPECT_EQ((std::vector<std::int64_t>{tree().popup->X(), tree().popup->Y(), tree().popup->H(),
                                         tree().popup->W()}),
              c.place)
        << c.size.width << "x" << c.size.height;
  }
}

TEST_F(HandlersTest, ErrorsWaitTheirTurnInACentredPopup) {
  Start(3, IN_MENU);
  // None overwrites the one shown: each is shown in turn as the one before is closed.
  HandleError(EventError(Error("first failure")), screen, tree());
  HandleError(EventError(Error("connection lost")), screen, tree());
  HandleError(EventError(Error("3 rows refused")), screen, tree());
  for (const char* text : {"first failure", "connection lost", "3 rows refused"}) {
    EXPECT_TRUE(tree().errorPopup->Visible());
    EXPECT_EQ(tree().errorMessage->Text(), text);
    // Closing shows the next waiting error, so the popup is still visible on the next pass.
    CloseError(tree(), screen.GetSize());
  }
  EXPECT_FALSE(tree().errorPopup->Visible());
  // One alone is titled as before.
  HandleError(EventError(Error("EOF")), screen, tree());
  DrawOn(screen, *tree().errorPopup);
  // The frame line must follow the word directly, so anything added to the title would fail the
  // match.
  EXPECT_THAT(screen.Row(10), ::testing::HasSubstr("┌─ error ─"));
  // False here because no further error was waiting.
  EXPECT_FALSE(CloseError(tree(), screen.GetSize()));

  struct Case {
    const char* name;
    std::string text;
    std::int64_t x, y, h, w;
  };
  // Width is the text plus 4 for frame and margins, at least 12, and the popup is centred with
  // halves rounded down: 40 characters give 44 and x = (80 - 44) / 2 = 18. A hundred characters
  // wrap at 76 into two rows, so the height is 4 and y = (24 - 4) / 2 = 10.
  const std::vector<Case> cases = {
      // At least as wide as the key hint "⏎ close" between the corners.
      {"a short text", "EOF", 34, 10, 3, 12},
      {"a longer one", std::string(40, 'e'), 18, 10, 3, 44},
      // Wrapped over two rows at the screen's width less the frame and margins.
      {"one wider than the screen", std::string(100, 'e'), 0, 10, 4, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Closes the previous case's error; otherwise the new one would queue behind it and the old
    // size would be measured.
    CloseError(tree(), screen.GetSize());
    HandleError(EventError(Error(c.text)), screen, tree());
    EXPECT_EQ((std::vector<std::int64_t>{tree().errorPopup->X(), tree().errorPopup->Y(),
                                         tree().errorPopup->H(), tree().errorPopup->W()}),
              (std::vector<std::int64_t>{c.x, c.y, c.h, c.w}));
  }
}

TEST_F(HandlersTest, TheErrorPopupShowsItsTextTitleAndHint) {
  Start(3, IN_MENU);
  HandleError(EventError(Error("open /nope: no such file or directory")), screen, tree());
  DrawOn(screen, *tree().errorPopup);
  // The 37-character message makes the popup 41 wide, leaving 39 columns: 19 on the left and 20 on
  // the right, hence the extra space in each row below.
  const std::string margin(19, ' ');
  EXPECT_EQ(screen.Row(10), margin + "┌─ error " + Repeat("─", 31) + "┐" + margin + " ");
  EXPECT_EQ(screen.Row(11), margin + "│ open /nope: no such file or directory │" + margin + " ");
  EXPECT_EQ(screen.Row(12), margin + "└─ ⏎ close " + Repeat("─", 29) + "┘" + margin + " ");
  EXPECT_EQ(screen.At(21, 11).style, term::Style{});  // the message keeps the default colours
  EXPECT_EQ(screen.At(19, 10).style,
            (term::Style{term::Color::Red, term::Color::Black, term::AttrBold}));
  // The message fills columns 21 to 57 and the border is at 59, so this is the blank margin
  // between them, painted in the popup's style rather than the message's.
  EXPECT_EQ(screen.At(58, 11).style,
            (term::Style{term::Color::Red, term::Color::Black, term::AttrBold}));
  EXPECT_EQ(screen.CursorAt(), std::nullopt);  // the message is no line to edit
}

}  // namespace
}  // namespace tomekit::app
