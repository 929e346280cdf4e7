#include "app/screen_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "media/fields.h"
#include "term/memory_screen.h"

namespace tomekit::app {
namespace {

// The pictures live in testdata/screens, one file per scene and size: the screen's rows, then
// the cursor. TOMEKIT_UPDATE_SCREENS=1 writes them anew from what is drawn, to be read over
// before they are committed.
std::string Picture(const term::MemorySurface& screen) {
  std::string out = screen.ToString();
  const auto cursor = screen.CursorAt();
  out += cursor ? "cursor " + std::to_string(cursor->x) + "," + std::to_string(cursor->y) + "\n"
                : "no cursor\n";
  return out;
}

void ExpectPicture(const term::MemorySurface& screen, const std::string& name) {
  const std::string path = std::string(TOMEKIT_SCREENS_DIR) + "/" + name + ".txt";
  const std::string got = Picture(screen);
  const char* update = std::getenv("TOMEKIT_UPDATE_SCREENS");
  if (update != nullptr && std::string(update) == "1") {
    std::ofstream(path) << got;
    return;
  }
  std::ifstream in(path);
  ASSERT_TRUE(in) << "no picture " << path << " (TOMEKIT_UPDATE_SCREENS=1 writes it)";
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(got, want.str()) << name;
}

media::Book LongBook() {
  media::Book b;
  b.ID = 1;
  b.Title =
      "The Hitchhiker's Guide to the Galaxy: the complete trilogy in five parts, with an "
      "introduction by the author and a guide to the guide";
  b.Authors = {"Douglas Adams"};
  b.SortAuthor = "Adams, Douglas";
  b.ISBN13 = "9780330508117";
  b.Year = "1979";
  b.Notes = "bought at the fair; signed on the title page";
  b.Description =
      "Seconds before the Earth is demolished to make way for a galactic freeway, Arthur Dent "
      "is plucked off the planet by his friend Ford Prefect, a researcher for the revised "
      "edition of The Hitchhiker's Guide to the Galaxy.\n"
      "\n"
      "Together this dynamic pair begin a journey through space aided by quotes from the Guide "
      "(\"A towel is about the most massively useful thing an interstellar hitchhiker can "
      "have\") and a galaxy-full of fellow travellers.\n"
      "Don't panic.";
  return b;
}

std::vector<media::Book> Books() {
  std::vector<media::Book> books(3);
  books[0] = LongBook();
  books[1].ID = 2;
  books[1].Title = "Dune";
  books[2].ID = 3;
  books[2].Title = "漢字の本 — a title of wide characters that is long";
  return books;
}

const std::string kLongPath =
    "/home/reader/Documents/library exports/2026/a-long-directory-name-for-the-books/"
    "very/deep/down/books-of-the-whole-collection.csv";

// The list's items of these books, in their order.
std::shared_ptr<ui::ListSource> Source(const std::vector<media::Book>& books) {
  std::vector<ui::ListKeyValue> items;
  items.reserve(books.size());
  for (const media::Book& b : books) items.push_back(ui::ListKeyValue{b.ID, b.Title});
  return std::make_shared<ui::VectorListSource>(std::move(items));
}

struct Size {
  std::int64_t w, h;
};
const std::vector<Size> kSizes = {{80, 24}, {40, 12}, {200, 60}};

class ScreenTreePictures : public ::testing::TestWithParam<Size> {
 protected:
  void SetUp() override {
    screen = std::make_unique<term::MemorySurface>(GetParam().w, GetParam().h);
    tree = NewScreenTree(Source(books), "/home/reader");
    tree.container->SetSize(0, 0, GetParam().h, GetParam().w);
    tree.activeBookDetails->SetBook(std::make_shared<const media::Book>(books[0]));
  }
  std::string Name(const std::string& scene) const {
    return scene + "-" + std::to_string(GetParam().w) + "x" + std::to_string(GetParam().h);
  }
  void Draw() {
    screen->Clear();
    screen->HideCursor();
    DrawFrame(*screen, tree);
  }
  // Every box's frame whole: its four corners where they belong.
  void ExpectFrameWhole(const ui::Box& box) {
    if (!box.Visible()) return;
    ASSERT_GE(box.X(), 0);
    ASSERT_GE(box.Y(), 0);
    ASSERT_LE(box.X() + box.W(), GetParam().w);
    ASSERT_LE(box.Y() + box.H(), GetParam().h);
    EXPECT_EQ(screen->At(box.X(), box.Y()).ch, U'┌');
    EXPECT_EQ(screen->At(box.X() + box.W() - 1, box.Y()).ch, U'┐');
    EXPECT_EQ(screen->At(box.X(), box.Y() + box.H() - 1).ch, U'└');
    EXPECT_EQ(screen->At(box.X() + box.W() - 1, box.Y() + box.H() - 1).ch, U'┘');
  }

  std::vector<media::Book> books = Books();
  std::unique_ptr<term::MemorySurface> screen;
  ScreenTree tree;
};

// The list box's title names the order and its direction in the room it has: whole at 80 columns
// (a list box of 26), shorter in a box of 13 (40 columns), where the title has 8 cells.
TEST(ListTitle, NamesTheOrderAndItsDirectionInTheRoomItHas) {
  using collection::Order;
  const struct {
    Order order;
    bool reversed;
    std::int64_t screen;
    std::string want;
  } cases[] = {
      {Order::Stored, false, 80, "tomekit"},
      {Order::Stored, true, 80, "tomekit · reversed"},
      {Order::Title, false, 80, "tomekit · by title"},
      {Order::Rating, true, 80, "by rating, reversed"},  // "tomekit · " does not fit
      {Order::Author, true, 80, "by author, reversed"},
      {Order::Stored, false, 40, "tomekit"},
      {Order::Stored, true, 40, "reversed"},
      {Order::Year, false, 40, "by year"},
      {Order::Series, false, 40, "series"},
      {Order::Added, true, 40, "-added"},
      {Order::Rating, false, 200, "tomekit · by rating"},
      {Order::Read, true, 200, "tomekit · by read, reversed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    ScreenTree tree = NewScreenTree(Source(Books()), "/home/reader");
    tree.container->SetSize(0, 0, 24, c.screen);
    PlaceListTitle(tree, c.order, c.reversed);
    EXPECT_EQ(tree.menu->Title(), c.want);
    term::MemorySurface screen(c.screen, 24);
    DrawFrame(screen, tree);
    // Whole on the top edge, inside the corners.
    EXPECT_NE(screen.Row(0).find("┌─ " + c.want + " "), std::string::npos) << screen.Row(0);
  }
}

TEST_P(ScreenTreePictures, ThePanes) {
  Draw();
  ExpectPicture(*screen, Name("panes"));
  ExpectFrameWhole(*tree.menu);
  ExpectFrameWhole(*tree.activeBook);
  // The book pane with the focus, its Description selected: the pane scrolls to show it whole
  // where it fits.
  tree.menu->SetStyle(ui::StyleInactive);
  tree.activeBook->SetStyle(ui::StyleActive);
  tree.activeBookDetails->SetSelectionVisible(true);
  tree.activeBookDetails->SelectRow(media::FieldOf(&media::Book::Description).row);
  Draw();
  ExpectPicture(*screen, Name("book-pane-description"));
  ExpectFrameWhole(*tree.activeBook);
  // The long title selected: wrapped whole over the lines it needs, the others one line each.
  tree.activeBookDetails->SelectRow(0);
  Draw();
  ExpectPicture(*screen, Name("book-pane-title"));
  ExpectFrameWhole(*tree.activeBook);
}

TEST_P(ScreenTreePictures, TheImportPopupWithALongPath) {
  tree.popup->SetVisible(true);
  PlaceImportPopup(tree, {GetParam().w, GetParam().h});
  tree.fileSelector->SetText(kLongPath);
  Draw();
  ExpectPicture(*screen, Name("import-path-end"));
  ExpectFrameWhole(*tree.popup);
  tree.fileSelector->ResetCursor(true);
  Draw();
  ExpectPicture(*screen, Name("import-path-start"));
  ExpectFrameWhole(*tree.popup);
}

TEST_P(ScreenTreePictures, TheErrorPopupWithALongError) {
  tree.popup->SetVisible(true);
  PlaceImportPopup(tree, {GetParam().w, GetParam().h});
  tree.errorMessage->SetText("open " + kLongPath +
                             ": no such file or directory (the file was moved or deleted "
                             "after it was chosen; choose it again)");
  PlaceErrorPopup(tree, {GetParam().w, GetParam().h});
  tree.errorPopup->SetVisible(true);
  Draw();
  ExpectPicture(*screen, Name("error-long"));
  ExpectFrameWhole(*tree.errorPopup);
  EXPECT_EQ(screen->CursorAt(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScreenTreePictures, ::testing::ValuesIn(kSizes),
                         [](const ::testing::TestParamInfo<Size>& info) {
                           return std::to_string(info.param.w) + "x" + std::to_string(info.param.h);
                         });

// What an import or export says, at several widths: on the book box's bottom edge between its
// corners, in place of its hints and never over the list's, fitted there (a long name shortened in
// its middle, a note cut, the counts whole), or in the message popup when it does not fit.
TEST(StatusTest, FitsTheBookBoxsEdgeOrOpensAsAPopup) {
  struct Case {
    const char* name;
    std::int64_t w;
    ui::Message message;
    std::string edge;  // what the edge shows; empty: the popup shows the whole message
  };
  const ui::Message goodreads{{"goodreads_library_export.csv", ui::Give::Middle},
                              {" (Goodreads)", ui::Give::Right},
                              {": 1,000,000 read, 1,000,000 stored"}};
  const ui::Message small{{"books.csv", ui::Give::Middle}, {": 12 read, 12 stored"}};
  const Case cases[] = {
      {"a wide screen shows it all", 200, goodreads,
       "goodreads_library_export.csv (Goodreads): 1,000,000 read, 1,000,000 stored"},
      {"80 columns shorten the name and drop the note", 80, goodreads,
       "goodrea…ort.csv: 1,000,000 read, 1,000,000 stored"},
      {"60 columns cannot keep the counts whole", 60, goodreads, ""},
      {"100 columns shorten the name", 100, goodreads,
       "goodread…ort.csv (Goodreads): 1,000,000 read, 1,000,000 stored"},
      {"a short summary at 80 columns", 80, small, "books.csv: 12 read, 12 stored"},
      {"a narrow box", 40, small, ""},
      {"a cut note, its counts whole", 90, goodreads,
       "goodread…ort.csv (Go…: 1,000,000 read, 1,000,000 stored"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const term::Size size{c.w, 24};
    ScreenTree tree = NewScreenTree(Source(Books()), "/");
    tree.container->SetSize(0, 0, size.height, size.width);
    PlaceStatus(tree, size);
    ShowStatus(tree, size, c.message, "import");
    term::MemorySurface screen(size.width, size.height);
    DrawFrame(screen, tree);
    const std::string bottom = screen.Row(23);
    const std::string whole = ui::JoinMessage(c.message);
    EXPECT_EQ(tree.status->Text(), " " + whole + " ");
    // The list's hints and both boxes' corners stay.
    EXPECT_TRUE(bottom.starts_with("└─ " + tree.menu->HintLine() + " ")) << bottom;
    const ui::Box& book = *tree.activeBook;
    EXPECT_EQ(screen.At(book.X(), 23).ch, U'└');
    EXPECT_EQ(screen.At(book.X() + book.W() - 1, 23).ch, U'┘');
    if (!c.edge.empty()) {
      EXPECT_FALSE(tree.messagePopup->Visible());
      EXPECT_NE(bottom.find("└─ " + c.edge + " "), std::string::npos) << bottom;
      EXPECT_EQ(bottom.find(tree.activeBook->HintLine()), std::string::npos) << bottom;
      continue;
    }
    ASSERT_TRUE(tree.messagePopup->Visible());
    EXPECT_FALSE(tree.status->Visible());
    EXPECT_EQ(tree.messagePopup->Title(), "import");
    EXPECT_EQ(tree.messageText->Text(), whole);
    // Its hints back on the edge, the message whole in the popup.
    EXPECT_NE(bottom.find(tree.activeBook->HintLine()), std::string::npos) << bottom;
    std::string shown;
    for (std::int64_t y = 0; y < size.height; ++y) shown += screen.Row(y);
    for (const char* word : {"1,000,000", "12 stored", "books.csv", "goodreads_library_export"}) {
      if (whole.find(word) != std::string::npos) {
        EXPECT_NE(shown.find(word), std::string::npos) << word << "\n" << screen.ToString();
      }
    }
    HideStatus(tree);
    EXPECT_FALSE(tree.messagePopup->Visible());
  }
}

// An error taller than the screen: the popup takes the whole height and its last row ends with
// "…".
TEST(ErrorPopupTest, ATextTallerThanTheScreenIsCutWithAnEllipsis) {
  ScreenTree tree = NewScreenTree(Source({}), "/");
  std::string text;
  for (int i = 0; i < 20; ++i) text += "line " + std::to_string(i) + "\n";
  tree.errorMessage->SetText(text);
  PlaceErrorPopup(tree, {40, 8});
  tree.errorPopup->SetVisible(true);
  EXPECT_EQ(tree.errorPopup->H(), 8);
  EXPECT_EQ(tree.errorPopup->Y(), 0);
  term::MemorySurface screen(40, 8);
  DrawOn(screen, *tree.errorPopup);
  EXPECT_NE(screen.Row(6).find("line 5…"), std::string::npos) << screen.ToString();
}

// A short question with long hints: the popup is as wide as the hints read in full, also the
// first time it is placed, when the box has not fitted them to any width yet.
TEST(QuestionPopupTest, IsWideEnoughForItsHints) {
  ScreenTree tree = NewScreenTree(Source({}), "/");
  AskQuestion(
      tree, {80, 24}, "import", "Go?",
      {{"(s)kip them", "(s)", 0}, {"(a)dd anyway", "(a)", 0}, {"(esc) cancel", "(esc)", 0}});
  term::MemorySurface screen(80, 24);
  DrawOn(screen, *tree.questionPopup);
  EXPECT_NE(screen.ToString().find("(s)kip them (a)dd anyway (esc) cancel"), std::string::npos)
      << screen.ToString();
}

TEST(ImportPopupTest, KeepsItsPlaceWhereThereIsRoomAndShrinksElsewhere) {
  ScreenTree tree = NewScreenTree(Source({}), "/");
  struct Case {
    std::int64_t w, h;
    std::int64_t x, y, ph, pw;
  };
  const std::vector<Case> cases = {
      {200, 60, 6, 3, 5, 80}, {87, 24, 6, 3, 5, 80}, {86, 24, 5, 3, 5, 80}, {80, 24, 1, 3, 5, 78},
      {40, 12, 1, 3, 5, 38},  {10, 6, 1, 1, 5, 8},   {3, 3, 1, 0, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    PlaceImportPopup(tree, {c.w, c.h});
    EXPECT_EQ((std::vector<std::int64_t>{tree.popup->X(), tree.popup->Y(), tree.popup->H(),
                                         tree.popup->W()}),
              (std::vector<std::int64_t>{c.x, c.y, c.ph, c.pw}));
  }
}

// A small tree of files for Tab in the path line.
class CompleteInPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/tomekit-tab-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    root = name;
    for (const char* f : {"/books-2025.csv", "/books-2026.csv"}) std::ofstream(root + f) << "x";
    ASSERT_EQ(::mkdir((root + "/exports").c_str(), 0700), 0);
  }
  void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0); }
  std::string root;
};

TEST_F(CompleteInPathTest, TabCompletesAndASecondTabListsTheCandidates) {
  ScreenTree tree = NewScreenTree(Source({}), "/");
  tree.fileSelector->SetText(root + "/bo");
  EXPECT_TRUE(CompleteInPath(tree, "/nonexistent", false));
  EXPECT_EQ(tree.fileSelector->Text(), root + "/books-202");
  EXPECT_FALSE(tree.completions->Visible());
  EXPECT_FALSE(CompleteInPath(tree, "/nonexistent", true));
  EXPECT_TRUE(tree.completions->Visible());
  EXPECT_EQ(tree.completions->Lines(),
            (std::vector<std::string>{"books-2025.csv", "books-2026.csv"}));

  // The text after the cursor stays where it is, and the cursor ends after the completion.
  tree.fileSelector->SetText(root + "/ex and more");
  tree.fileSelector->ResetCursor(true);
  tree.fileSelector->MoveCursor(static_cast<std::int64_t>(root.size()) + 3);
  EXPECT_TRUE(CompleteInPath(tree, "/nonexistent", false));
  EXPECT_EQ(tree.fileSelector->Text(), root + "/exports/ and more");
  EXPECT_EQ(tree.fileSelector->CursorPos(), static_cast<std::int64_t>(root.size()) + 9);
  EXPECT_FALSE(tree.completions->Visible());

  // "~" is the home directory given.
  tree.fileSelector->SetText("~/books-2025");
  EXPECT_TRUE(CompleteInPath(tree, root, false));
  EXPECT_EQ(tree.fileSelector->Text(), "~/books-2025.csv");
}

TEST(PaletteTest, WithoutColoursFocusIsBoldAndTheSelectionReversed) {
  const ScreenTree mono = NewScreenTree(Source({}), "/", ui::PaletteFor(false));
  EXPECT_EQ(mono.menu->Style(), term::Style{}.Bold());
  EXPECT_EQ(mono.activeBook->Style(), term::Style{});
  term::MemorySurface screen(80, 24);
  screen.SetColors(false);
  ScreenTree tree = NewScreenTree(Source(Books()), "/", ui::PaletteFor(screen.HasColors()));
  tree.container->SetSize(0, 0, 24, 80);
  DrawFrame(screen, tree);
  EXPECT_EQ(screen.At(0, 0).style, term::Style{}.Bold());     // the list's frame
  EXPECT_EQ(screen.At(3, 0).style, term::Style{}.Bold());     // its title
  EXPECT_EQ(screen.At(26, 0).style, term::Style{});           // the book box, plain
  EXPECT_EQ(screen.At(2, 1).style, term::Style{}.Reverse());  // the selected title
  EXPECT_EQ(screen.At(2, 2).style, term::Style{});
  const ScreenTree colour = NewScreenTree(Source({}), "/", ui::PaletteFor(true));
  EXPECT_EQ(colour.menu->Style(), ui::StyleActive);
  EXPECT_EQ(colour.activeBook->Style(), ui::StyleInactive);
}

}  // namespace
}  // namespace tomekit::app
