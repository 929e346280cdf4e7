#include "app/main_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <any>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "app/events.h"
#include "app/state.h"
#include "database/memory_store.h"
#include "database/mysql.h"
#include "term/forwarding_screen.h"
#include "term/memory_screen.h"
#include "ui/ui.h"

namespace tomekit::app {
namespace {

using test_support::MakeBooks;
using test_support::Share;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
namespace key = term::key;

class MainLoopTest : public ::testing::Test {
 public:
  void Start(std::vector<media::Book> books, std::int64_t width = 80, std::int64_t height = 24) {
    h.UseScreen(width, height);
    h.Open(std::move(books));
    screen = &h.Memory();
    app = &h.Application();
  }
  // Runs turns until the queue is empty and no import runs, as the loop would; the end of the
  // loop if one came.
  std::optional<LoopEnd> Settle() { return h.Settle(); }
  void Press(int code, char32_t rune = 0) {
    screen->InjectKey(code, rune);
    Settle();
  }
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    for (std::int64_t y = 0; y < screen->GetSize().height; ++y) rows.push_back(screen->Row(y));
    return rows;
  }

  test_support::AppHarness<> h;
  database::MemoryStore& store = h.MemoryStore();
  term::MemoryScreen<Event>* screen = nullptr;
  State& state = h.state;
  App* app = nullptr;
};

std::vector<media::Book> ThreeBooks() {
  std::vector<media::Book> books = MakeBooks(3, 7);
  books[0].Title = "Dune";
  books[0].Authors = {"Frank Herbert"};
  books[0].Year = "1965";
  books[1].Title = "Emma";
  books[2].Title = "Ulysses";
  return books;
}

// Keys read together with the one that opens a popup are handled in that popup: the open it
// posts comes before them.
TEST_F(MainLoopTest, KeysTypedRightBehindTheOpeningKeyGoToThePopup) {
  Start(ThreeBooks());
  Settle();
  screen->InjectKey(key::Rune, U'i');
  screen->InjectKey(key::Rune, U'a');
  screen->InjectKey(key::Rune, U'b');
  Settle();
  EXPECT_EQ(GetUIState(state), IN_IMPORT);
  EXPECT_EQ(app->Tree().fileSelector->Text(), "/home/readerab");
}

TEST_F(MainLoopTest, TheFirstFrameShowsBothPanesAndTheDetailsFollowOneTurnLater) {
  Start(ThreeBooks());
  EXPECT_EQ(screen->Syncs(), 1);
  EXPECT_EQ(screen->Shows(), 0);
  EXPECT_EQ(GetUIState(state), IN_MENU);
  const std::string first = screen->ToString();
  // The book pane shows the empty book it was made with; the list's key hints take their short
  // forms so that import and quit fit in its box.
  EXPECT_EQ(first,
            "┌─ tomekit ──────────────┐┌─ book ─────────────────────────────────────────────┐\n"
            "│ Dune <                 ││ Title:                                             │\n"
            "│ Emma                   ││ Authors:                                           │\n"
            "│ Ulysses                ││ Sort Author:                                       │\n"
            "│                        ││ ISBN-10:                                           │\n"
            "│                        ││ ISBN-13:                                           │\n"
            "│                        ││ Format:                                            │\n"
            "│                        ││ Genre:                                             │\n"
            "│                        ││ Publisher:                                         │\n"
            "│                        ││ Series:                                            │\n"
            "│                        ││ Volume:                                            │\n"
            "│                        ││ Year:                                              │\n"
            "│                        ││ Signed: false                                      │\n"
            "│                        ││ Children's: false                                  │\n"
            "│                        ││ Status:                                            │\n"
            "│                        ││ Owned: true                                        │\n"
            "│                        ││ Rating:                                            │\n"
            "│                        ││ Tags:                                              │\n"
            "│                        ││ Location:                                          │\n"
            "│                        ││ Pages:                                             │\n"
            "│                        ││ Language:                                          │\n"
            "│                        ││ Added:                                             │\n"
            "│                        ││ Readings:                                          │\n"
            "└─ ˄˅ ⏎ (i)mp (q)uit (?) ┘└─ ˄˅ select ⏎ edit (esc) close (?)help ─────────────┘\n");
  EXPECT_EQ(screen->At(0, 0).style, ui::StyleActive);
  EXPECT_EQ(screen->At(26, 0).style, ui::StyleInactive);
  EXPECT_EQ(screen->At(2, 1).style, term::Style{});  // the list keeps the default colours

  ASSERT_EQ(Settle(), std::nullopt);  // the first EventLoadBook
  EXPECT_EQ(screen->Shows(), 1);
  EXPECT_THAT(screen->Row(1), StartsWith("│ Dune <"));
  EXPECT_THAT(screen->Row(1), HasSubstr("Title: Dune"));
  EXPECT_THAT(screen->Row(2), HasSubstr("Authors: Frank Herbert"));
  EXPECT_THAT(screen->Row(11), HasSubstr("Year: 1965"));
  EXPECT_THAT(screen->Row(12), HasSubstr("Signed: false"));
  EXPECT_THAT(screen->Row(13), HasSubstr("Children's: false"));
  EXPECT_THAT(screen->Row(16), HasSubstr("Rating: "));
  EXPECT_THAT(screen->Row(22), HasSubstr("Readings: "));
}

TEST_F(MainLoopTest, DownShowsTheNextBookAndEnterEscMoveTheFocus) {
  Start(ThreeBooks());
  Settle();
  Press(key::Down);
  EXPECT_THAT(screen->Row(2), HasSubstr("│ Emma <"));
  EXPECT_THAT(screen->Row(1), HasSubstr("Title: Emma"));

  Press(key::Enter, U'\r');
  EXPECT_EQ(screen->At(0, 0).style, ui::StyleInactive);
  EXPECT_EQ(screen->At(26, 0).style, ui::StyleActive);
  Press(key::Down);
  Press(key::Up);
  EXPECT_EQ(app->Tree().titles->Selected(), 1);  // Up and Down do nothing in the book box
  Press(key::Escape);
  EXPECT_EQ(screen->At(0, 0).style, ui::StyleActive);
  EXPECT_EQ(screen->At(26, 0).style, ui::StyleInactive);
  Press(key::Up);
  EXPECT_THAT(screen->Row(1), HasSubstr("Title: Dune"));
}

TEST_F(MainLoopTest, AnEmptyCollection) {
  Start({});
  Settle();
  EXPECT_EQ(*app->Tree().activeBookDetails->Book(), media::Book{});
  EXPECT_THAT(screen->Row(1), StartsWith("│                        ││ Title: "));
  Press(key::Down);
  Press(key::Up);
  EXPECT_EQ(app->Tree().titles->Selected(), 0);
  Press(key::Rune, U'i');
  EXPECT_TRUE(app->Tree().popup->Visible());
  EXPECT_EQ(screen->At(1, 3).ch, U'┌');  // 80 columns: the popup keeps a column free each side
  EXPECT_EQ(screen->At(78, 3).ch, U'┐');
}

TEST_F(MainLoopTest, AResizeLaysOutThePanesAgainAndThePopupKeepsItsPlace) {
  Start(ThreeBooks());
  Press(key::Rune, U'i');
  screen->Resize(120, 30);
  Settle();
  const ScreenTree& t = app->Tree();
  EXPECT_EQ(t.menu->W(), 40);
  EXPECT_EQ(t.activeBook->X(), 40);
  EXPECT_EQ(t.activeBook->W(), 80);
  EXPECT_EQ(t.menu->H(), 30);
  EXPECT_EQ(screen->At(119, 29).ch, U'┘');
  EXPECT_EQ(t.popup->X(), 6);
  EXPECT_EQ(t.popup->Y(), 3);
  EXPECT_EQ(screen->At(6, 3).ch, U'┌');
  EXPECT_EQ(screen->At(85, 7).ch, U'┘');
}

TEST_F(MainLoopTest, TheImportPopupOpensAndEscClosesItWithTheWorkingDirectory) {
  Start(ThreeBooks());
  Settle();
  Press(key::Rune, U'i');
  EXPECT_EQ(GetUIState(state), IN_IMPORT);
  EXPECT_EQ(screen->At(0, 0).style, ui::StyleInactive);
  EXPECT_THAT(screen->Row(3), HasSubstr("┌─ import csv file ─"));
  EXPECT_THAT(screen->Row(5), HasSubstr("│ /home/reader "));
  EXPECT_THAT(screen->Row(7), HasSubstr("└─ ⏎ submit (esc)close ─"));
  EXPECT_EQ(screen->At(3, 5).style, ui::StyleActive.Underline());
  EXPECT_EQ(screen->CursorAt(), (term::MemoryScreen<Event>::Cursor{15, 5}));

  Press(key::Backspace2, 127);
  Press(key::Escape);
  EXPECT_EQ(GetUIState(state), IN_MENU);
  EXPECT_FALSE(app->Tree().popup->Visible());
  EXPECT_EQ(screen->CursorAt(), std::nullopt);
  EXPECT_THAT(screen->Row(3), Not(HasSubstr("import csv file")));
  Press(key::Rune, U'i');
  EXPECT_THAT(screen->Row(5), HasSubstr("│ /home/reader "));
  EXPECT_EQ(screen->CursorAt(), (term::MemoryScreen<Event>::Cursor{15, 5}));
}

TEST_F(MainLoopTest, APasteGoesIntoThePathLineInOneTurn) {
  Start(ThreeBooks());
  Settle();
  screen->InjectPaste(U"/elsewhere\n");  // in the list: nothing
  Settle();
  Press(key::Rune, U'i');
  const int shows = screen->Shows();
  screen->InjectPaste(U"/books.csv\n");
  ASSERT_EQ(app->Turn(), std::nullopt);
  EXPECT_EQ(screen->Shows(), shows + 1);
  EXPECT_EQ(app->Tree().fileSelector->Text(), "/home/reader/books.csv");
}

TEST_F(MainLoopTest, AReplacedCollectionKeepsTheSelectionInside) {
  Start(MakeBooks(5));
  Settle();
  Press(key::Down);
  Press(key::Down);

  // A reload that returns fewer books brings the selection back onto the last one.
  Press(key::Down);
  Press(key::Down);
  ASSERT_EQ(app->Tree().titles->Selected(), 4);
  SetCollection(state, Share(MakeBooks(2, 40)));
  app->Redraw();
  EXPECT_EQ(app->Tree().titles->Count(), 2);
  EXPECT_EQ(app->Tree().titles->Selected(), 1);
  EXPECT_THAT(screen->Row(2), HasSubstr("Book 41 <"));
  EXPECT_THAT(screen->Row(3), Not(HasSubstr("Book")));
  Press(key::Up);
  EXPECT_THAT(screen->Row(1), HasSubstr("Title: Book 40"));

  SetCollection(state, Share({}));
  app->Redraw();
  EXPECT_EQ(app->Tree().titles->Selected(), 0);
  EXPECT_EQ(app->Tree().titles->SelectedID(), 0);
}

TEST_F(MainLoopTest, WalkingDownALongListKeepsTheSelectionOnScreen) {
  Start(MakeBooks(200));
  Settle();
  for (int i = 0; i < 199; ++i) Press(key::Down);
  EXPECT_EQ(app->Tree().titles->Selected(), 199);
  EXPECT_THAT(screen->Row(22), HasSubstr("│ Book 200 <"));
  EXPECT_THAT(screen->Row(1), HasSubstr("Title: Book 200"));
  EXPECT_THAT(screen->Row(23), HasSubstr("└─ ˄˅ select"));  // the list stays inside its frame
}

TEST_F(MainLoopTest, ATerminalErrorGoesToStandardErrorWithTheBell) {
  Start(ThreeBooks());
  Settle();
  const int shows = screen->Shows();
  screen->PostEvent(term::ErrorEvent("input: broken"));
  ::testing::internal::CaptureStderr();
  Settle();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "input: broken");
  EXPECT_EQ(screen->Beeps(), 1);
  EXPECT_EQ(screen->Shows(), shows + 1);
}

TEST_F(MainLoopTest, IgnoredEventsOnlyRedraw) {
  Start(ThreeBooks());
  Settle();
  const std::string before = screen->ToString();
  screen->PostEvent(EventBookUpdate(std::make_shared<const media::Book>()));
  EXPECT_EQ(Settle(), std::nullopt);
  EXPECT_EQ(screen->ToString(), before);
  EXPECT_EQ(GetUIState(state), IN_MENU);
}

TEST_F(MainLoopTest, QuitEndsTheLoopWithoutDrawing) {
  Start(ThreeBooks());
  Settle();
  const int shows = screen->Shows();
  screen->InjectKey(key::Rune, U'q');
  // The key posts EventQuit, which the same turn handles before it would draw.
  EXPECT_EQ(app->Turn(), LoopEnd::Quit);
  EXPECT_EQ(screen->Shows(), shows);
}

TEST_F(MainLoopTest, NoEventMeansTheTerminalWentAway) {
  Start(ThreeBooks());
  Settle();
  EXPECT_EQ(app->Turn(), LoopEnd::TerminalGone);
}

TEST_F(MainLoopTest, TheErrorPopupLiesOnTopAndIsPlacedAgainOnResize) {
  Start(ThreeBooks());
  Settle();
  Press(key::Rune, U'i');
  // Two errors in one turn: the first is shown, the second waits its turn behind it.
  screen->PostEvent(NewEventError(Error("first")));
  screen->PostEvent(NewEventError(Error("read /home/reader: is a directory")));
  Settle();
  EXPECT_EQ(app->Tree().errorMessage->Text(), "first");
  EXPECT_THAT(screen->Row(10), HasSubstr("┌─ error 1 of 2 ┐"));
  EXPECT_THAT(screen->Row(11), HasSubstr("│ first "));
  EXPECT_THAT(screen->Row(12), HasSubstr("└─ ⏎ next "));
  EXPECT_EQ(screen->CursorAt(), std::nullopt);  // no cursor shows through the error popup
  Press(key::Enter, U'\r');                     // the next error, nothing else
  EXPECT_EQ(GetUIState(state), IN_IMPORT);
  EXPECT_EQ(app->Tree().errorMessage->Text(), "read /home/reader: is a directory");
  EXPECT_THAT(screen->Row(10), HasSubstr("┌─ error 2 of 2 ─"));
  EXPECT_THAT(screen->Row(11), HasSubstr("│ read /home/reader: is a directory │"));
  EXPECT_THAT(screen->Row(12), HasSubstr("└─ ⏎ close ─"));
  EXPECT_EQ(screen->CursorAt(), std::nullopt);

  screen->Resize(40, 10);
  Settle();
  EXPECT_EQ(app->Tree().errorPopup->X(), 1);
  EXPECT_EQ(app->Tree().errorPopup->Y(), 3);
  EXPECT_EQ(screen->Row(4), "││ read /home/reader: is a directory │││");

  Press(key::Enter, U'\r');  // closes the error popup, imports nothing
  EXPECT_FALSE(app->Tree().errorPopup->Visible());
  EXPECT_EQ(GetUIState(state), IN_IMPORT);
  EXPECT_EQ(screen->CursorAt(),
            (term::MemoryScreen<Event>::Cursor{15, 5}));  // back in the path line
}

// An import that loses the connection half way and had rows refused before: both errors reach
// the reader, in the order they came, the refused rows not hiding the lost connection.
TEST_F(MainLoopTest, EveryErrorOfAnImportIsShown) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("tomekit-errors-" + std::to_string(getpid()) + ".csv");
  std::ofstream(path) << "title,author\nA,a\nB,b\nC,c\n";
  Start(ThreeBooks());
  Settle();
  store.RefuseWhen([](const media::Book& b) { return b.Title == "A"; });
  store.FailNext("connection lost");
  Press(key::Rune, U'i');
  app->Tree().fileSelector->SetText(path.string());
  Press(key::Enter, U'\r');
  std::filesystem::remove(path);
  std::vector<std::string> shown;
  for (int i = 0; i < 5 && app->Tree().errorPopup->Visible(); ++i) {
    shown.push_back(app->Tree().errorMessage->Text());
    Press(key::Enter, U'\r');
  }
  ASSERT_EQ(shown.size(), 2U);
  EXPECT_EQ(shown[0], "connection lost");
  EXPECT_THAT(shown[1], StartsWith("1 rows refused"));
  EXPECT_THAT(shown[1], HasSubstr("refused: A"));
  EXPECT_EQ(GetUIState(state), IN_MENU);
}

TEST_F(MainLoopTest, TinyTerminalsDrawWithoutFault) {
  Start(ThreeBooks());
  Settle();
  Press(key::Rune, U'i');
  screen->PostEvent(NewEventError(Error("open /nope: no such file or directory")));
  Settle();
  struct Size {
    std::int64_t w, h;
  };
  for (const Size s : {Size{1, 1}, Size{0, 0}, Size{3, 2}, Size{12, 3}, Size{2, 40}}) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    screen->Resize(s.w, s.h);
    Settle();
    EXPECT_GE(app->Tree().errorPopup->X(), 0);
    EXPECT_GE(app->Tree().errorPopup->Y(), 0);
    EXPECT_LE(app->Tree().errorPopup->W(), s.w);
    Press(key::Down);
    Press(key::Left);
  }
}

// An import of many batches, each read on a thread of its own while the one before is stored:
// every book arrives whole and in file order, those held skipped, and the collection's order
// takes them all once the last is stored.
TEST_F(MainLoopTest, AnImportOfManyBatchesStoresAndListsEveryBookInFileOrder) {
  std::vector<media::Book> held = MakeBooks(1, 7);
  held[0].Title = "A book held already with a long title";
  held[0].ISBN13 = "9780000000017";
  Start(held);
  store = database::MemoryStore(held);
  app->SetImportProgressTiming(ImportProgressTiming{.rows = 64, .held = 10});
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("tomekit-batches-" + std::to_string(getpid()));
  {
    std::ofstream out(path);
    out << "title,isbn-13,description\n";
    for (int i = 0; i < 1000; ++i) {
      out << (i == 17 ? held[0].Title : "Title number " + std::to_string(i)) << ","
          << 9780000000000LL + i << ",A description long enough to be packed " << i << "\n";
    }
  }
  Press(key::Rune, U's');  // the title order, which takes the books at the end
  Press(key::Rune, U'i');
  screen->PostEvent(NewEventAttemptImport(path.string()));
  while (screen->Pending() > 0 || app->Importing()) ASSERT_EQ(app->Turn(), std::nullopt);
  ASSERT_EQ(GetUIState(state), IN_DUPLICATES) << screen->ToString();
  EXPECT_THAT(screen->ToString(), HasSubstr("1 of 1,000 books are already in your collection"));
  Press(key::Rune, U's');
  while (screen->Pending() > 0 || app->Importing()) ASSERT_EQ(app->Turn(), std::nullopt);
  std::filesystem::remove(path);

  ASSERT_EQ(store.Books().size(), 1000U) << screen->Row(23);
  for (std::size_t i = 1; i < store.Books().size(); ++i) {
    const int row = static_cast<int>(i) - 1 + (i > 17 ? 1 : 0);
    ASSERT_EQ(store.Books()[i].Title, "Title number " + std::to_string(row));
    ASSERT_EQ(store.Books()[i].Description,
              "A description long enough to be packed " + std::to_string(row));
  }
  const collection::Collection& c = GetCollection(state);
  ASSERT_EQ(c.ShownCount(), 1000U);
  EXPECT_EQ(c.ShownAt(0).Title, held[0].Title);  // "A book..." sorts first
  EXPECT_EQ(c.ShownAt(1).Title, "Title number 0");
  EXPECT_EQ(c.ShownAt(2).Title, "Title number 1");
  EXPECT_EQ(c.ShownAt(3).Title, "Title number 10");
  EXPECT_THAT(screen->Row(23), HasSubstr(": 1,000 read, 999 stored, 1 skipped"));
}

// A screen that keeps every frame shown, and lets a test act as a frame is shown.
class FrameScreen : public term::ForwardingScreen<Event> {
 public:
  using ForwardingScreen::ForwardingScreen;
  void Show() override {
    inner.Show();
    frames.push_back(inner.ToString());
    if (onShow) onShow();
  }
  std::vector<std::string> frames;
  std::function<void()> onShow;
};

// The books load in slices with the frame on the screen from the start: "loading books…" before
// they are counted, then their number and a progress that moves with every slice, then the list.
// A key typed meanwhile waits for the list.
TEST(LoadTest, TheFrameShowsAtOnceWithAProgressThatMovesThenTheList) {
  FrameScreen screen(80, 24);
  database::MemoryStore store(MakeBooks(1000));
  State state;
  App app(screen, state, store, "/home/reader");
  app.SetLoadSlice(150);
  app.SetLoadFrameEvery({});
  screen.inner.InjectKey(key::Down);
  const auto loaded = app.LoadBooks();
  ASSERT_TRUE(loaded) << loaded.error().Message();
  EXPECT_EQ(*loaded, std::nullopt);
  // 150 at a time, and the slice that finds no more.
  EXPECT_EQ(store.Slices(), 8U);
  ASSERT_EQ(screen.frames.size(), 9U);
  EXPECT_THAT(screen.frames[0], HasSubstr("│ loading books… │"));
  EXPECT_THAT(screen.frames[0], HasSubstr("┌─ tomekit ─"));  // the panes' frame behind it
  EXPECT_THAT(screen.frames[1], HasSubstr("loading 1,000 books…"));
  EXPECT_THAT(screen.frames[1], HasSubstr("0 read (0%)"));
  EXPECT_THAT(screen.frames[2], HasSubstr("150 read (15%)"));
  EXPECT_THAT(screen.frames[7], HasSubstr("900 read (90%)"));
  EXPECT_THAT(screen.frames[8], HasSubstr("1,000 read (100%)"));
  EXPECT_THAT(screen.frames[8], HasSubstr("(q)uit"));
  const collection::Collection& c = GetCollection(state);
  ASSERT_EQ(c.Size(), 1000U);
  for (std::size_t i = 0; i < c.ShownCount(); ++i) ASSERT_EQ(c.ShownAt(i).ID, i + 1);
  EXPECT_EQ(screen.inner.Pending(), 1U);  // the Down, for the list

  app.FirstFrame();
  while (screen.inner.Pending() > 0) ASSERT_EQ(app.Turn(), std::nullopt);
  EXPECT_EQ(app.Tree().titles->Selected(), 1);
  EXPECT_EQ(app.Tree().activeBookDetails->Book()->Title, "Book 2");
  EXPECT_THAT(screen.inner.ToString(), Not(HasSubstr("loading")));
  EXPECT_THAT(screen.inner.Row(2), HasSubstr("Book 2 <"));
}

// Where the server estimates the books, the frame says so while they are counted, then gives the
// count.
TEST(LoadTest, TheServersEstimateIsShownWhileTheBooksAreCounted) {
  FrameScreen screen(80, 24);
  database::MemoryStore store(MakeBooks(1000));
  store.SetEstimate(980);
  State state;
  App app(screen, state, store, "/home/reader");
  app.SetLoadSlice(500);
  app.SetLoadFrameEvery({});
  const auto loaded = app.LoadBooks();
  ASSERT_TRUE(loaded) << loaded.error().Message();
  ASSERT_GE(screen.frames.size(), 3U);
  EXPECT_THAT(screen.frames[0], HasSubstr("loading books…"));
  EXPECT_THAT(screen.frames[1], HasSubstr("loading about 980 books…"));
  EXPECT_THAT(screen.frames[2], HasSubstr("loading 1,000 books…"));
  EXPECT_EQ(GetCollection(state).Size(), 1000U);
}

// q and Ctrl-C typed during the load end it, and the program, at once: no slice after them;
// a resize lays the frame out again.
TEST(LoadTest, QOrCtrlCEndTheLoadAtOnce) {
  for (const int stop : {static_cast<int>(key::Rune), static_cast<int>(key::CtrlC)}) {
    SCOPED_TRACE(stop);
    FrameScreen screen(80, 24);
    database::MemoryStore store(MakeBooks(1000));
    State state;
    App app(screen, state, store, "/home/reader");
    app.SetLoadSlice(100);
    app.SetLoadFrameEvery({});
    screen.onShow = [&] {
      if (screen.frames.size() == 3) {
        screen.inner.InjectKey(key::Rune, U'x');  // waits
        screen.inner.Resize(40, 12);
      }
      if (screen.frames.size() == 5) screen.inner.InjectKey(stop, stop == key::Rune ? U'q' : 0);
    };
    const auto loaded = app.LoadBooks();
    ASSERT_TRUE(loaded) << loaded.error().Message();
    EXPECT_EQ(*loaded, LoopEnd::Quit);
    EXPECT_EQ(store.Slices(), 3U);
    ASSERT_EQ(screen.frames.size(), 5U);
    // Drawn anew at the new size, the popup whole.
    EXPECT_THAT(screen.frames[3], HasSubstr("loading 1,000 books…"));
    EXPECT_THAT(screen.frames[3], HasSubstr("200 read (20%)"));
    EXPECT_EQ(app.Tree().container->Bounds().w, 40);
    EXPECT_EQ(screen.inner.Pending(), 1U);
  }
}

// A failed statement ends the load with the store's error: the program reports it and ends.
TEST(LoadTest, AStoreErrorEndsTheLoad) {
  for (const int failing : {1, 2}) {
    FrameScreen screen(80, 24);
    database::MemoryStore store(MakeBooks(10));
    State state;
    App app(screen, state, store, "/home/reader");
    app.SetLoadSlice(4);
    if (failing == 1) store.FailNext("server gone");
    const auto loaded = app.LoadBooks();
    if (failing == 2) {
      ASSERT_TRUE(loaded);
      continue;
    }
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().Message(), "server gone");
  }
}

}  // namespace
}  // namespace tomekit::app
