#include "ui/book_details.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "media/fields.h"
#include "media/test_book.h"
#include "term/memory_screen.h"
#include "ui/test_support.h"

namespace tomekit::ui {
namespace {

// The pane's row of a label, so that a test names the row it means.
std::int64_t RowOf(std::string_view label) {
  const auto& order = media::DetailsOrder();
  for (std::size_t i = 0; i < order.size(); ++i)
    if (order[i]->label == label) return static_cast<std::int64_t>(i);
  ADD_FAILURE() << "no row " << label;
  return 0;
}

std::string Rows(const term::MemorySurface& screen, std::int64_t from, std::int64_t to) {
  std::string out;
  for (std::int64_t y = from; y < to; ++y) {
    std::string row = screen.Row(y);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    out += row + "\n";
  }
  return out;
}

TEST(BookDetailsTest, EmptyBookByHeight) {
  struct Case {
    std::int64_t h;
    std::string want;  // rows 0 to 27, trailing blanks trimmed
  };
  const std::string all =
      "Title:\n"
      "Authors:\n"
      "Sort Author:\n"
      "ISBN-10:\n"
      "ISBN-13:\n"
      "Format:\n"
      "Genre:\n"
      "Publisher:\n"
      "Series:\n"
      "Volume:\n"
      "Year:\n"
      "Signed: false\n"
      "Children's: false\n"
      "Status:\n"
      "Owned: true\n"
      "Rating:\n"
      "Tags:\n"
      "Location:\n"
      "Pages:\n"
      "Language:\n"
      "Added:\n"
      "Readings:\n"
      "Loan:\n"
      "Cover URL:\n"
      "Notes:\n"
      "Description:\n"
      "Review:\n"
      "\n";
  const std::vector<Case> cases = {
      {28, all},
      {40, all},
      {3, "Title:\nAuthors:\nSort Author:\n" + std::string(25, '\n')},
      {0, std::string(28, '\n')},
      {-3, std::string(28, '\n')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.h);
    term::MemorySurface screen(30, 28);
    auto details = NewBookDetails(std::make_shared<const media::Book>());
    details->SetSize(0, 0, c.h, 30);
    DrawOn(screen, *details);
    EXPECT_EQ(Rows(screen, 0, 28), c.want);
  }
}

TEST(BookDetailsTest, EmptyFieldShowsLabelAndSeparatorAlone) {
  testing::RecordingSurface log(20, 5);
  auto details = NewBookDetails(std::make_shared<const media::Book>());
  details->SetSize(1, 0, 1, 20);
  DrawOn(log, *details);
  EXPECT_EQ(log.log, (std::vector<std::string>{"1,0=T", "2,0=i", "3,0=t", "4,0=l", "5,0=e",
                                               "6,0=:", "7,0= "}));
}

TEST(BookDetailsTest, DuneAtItsPlace) {
  media::Book book;
  book.Title = "Dune";
  auto details = NewBookDetails(std::make_shared<const media::Book>(book));
  details->SetSize(28, 1, 24, 54);
  details->SetStyle(StyleActive);
  term::MemorySurface screen(80, 24);
  DrawOn(screen, *details);
  const std::string want = "Title: Dune";
  for (std::size_t i = 0; i < want.size(); ++i) {
    const auto x = static_cast<std::int64_t>(28 + i);
    EXPECT_EQ(screen.At(x, 1).ch, static_cast<char32_t>(want[i])) << x;
    EXPECT_EQ(screen.At(x, 1).style, StyleActive) << x;
  }
  EXPECT_EQ(screen.At(27, 1).style, term::Style{});
  EXPECT_EQ(screen.At(39, 1).style, term::Style{});
}

TEST(BookDetailsTest, AllFieldsInOrder) {
  media::Book book = media::test_support::FullBook();
  book.ID = 99;
  book.Notes = " spaced  ";
  auto details = NewBookDetails(std::make_shared<const media::Book>(book));
  details->SetSize(2, 1, 29, 78);
  // Three days past the open loan's due day.
  details->SetToday(media::Date{2027, 1, 1});
  term::MemorySurface screen(80, 30);
  DrawOn(screen, *details);
  EXPECT_EQ(Rows(screen, 1, 30),
            "  Title: The Brothers Karamazov — Братья Карамазовы 📚\n"
            "  Authors: Fyodor Dostoevsky, Richard Pevear\n"
            "  Sort Author: Dostoevsky, Fyodor\n"
            "  ISBN-10: 0374528373\n"
            "  ISBN-13: 9780374528379\n"
            "  Format: Paperback\n"
            "  Genre: Fiction\n"
            "  Publisher: Farrar, Straus and Giroux\n"
            "  Series: Pevear & Volokhonsky\n"
            "  Volume: II\n"
            "  Year: 2002\n"
            "  Signed: true\n"
            "  Children's: true\n"
            // A rating as stars and its number, the readings as their days, the tags joined.
            "  Status: read\n"
            "  Owned: false\n"
            "  Rating: ★★★★½ 4.5\n"
            "  Tags: russian literature, favourites, книги\n"
            "  Location: Study, shelf 3\n"
            "  Pages: 796\n"
            "  Language: English\n"
            "  Added: 2024-02-29\n"
            "  Readings: 2021-03-01 – 2021-03-15; – 2023-01-20; undated\n"
            "  Loan: Anna Karenina, since 2026-12-01, due 2026-12-29, overdue by 3 days\n"
            "  Cover URL: https://covers.example.org/0374528373.jpg\n"
            "  Notes:  spaced\n"  // the value's own trailing blanks are trimmed by Rows only
            "  Description: A passionate philosophical novel.\n"
            "  Second line, 'quoted' and \"double\" \\ %s ?\n"
            "  Review: Long, and worth it.\n"
            "  <b>not HTML</b> & 'quotes' \"too\" \\ %s ?\n");
  EXPECT_EQ(screen.At(9, 1 + RowOf("Notes")).ch, U' ');  // "Notes: " then the value's leading blank
}

// A wrong check digit is kept as given; its row says which digit the ISBN should end with.
TEST(BookDetailsTest, AnISBNRowTellsAWrongCheckDigit) {
  struct Case {
    std::string isbn10, isbn13;
    std::string want10, want13;
  };
  const std::vector<Case> cases = {
      {"0306406152", "9780306406157", "0306406152", "9780306406157"},
      {"0306406153", "9780306406150", "0306406153 (check digit should be 2)",
       "9780306406150 (check digit should be 7)"},
      {"0804429570", "", "0804429570 (check digit should be X)", ""},
      // No ISBN's shape, or a placeholder: nothing to tell.
      {"B00ABCDEFG", "0000000000000", "B00ABCDEFG", "0000000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.isbn10 + " " + c.isbn13);
    media::Book book;
    book.ISBN10 = c.isbn10;
    book.ISBN13 = c.isbn13;
    const std::vector<DetailRow> rows = DetailRows(book);
    EXPECT_EQ(rows[3].label, "ISBN-10");
    EXPECT_EQ(rows[3].value, c.want10);
    EXPECT_EQ(rows[4].value, c.want13);
  }
}

TEST(BookDetailsTest, NothingWithoutABookOrWhenInvisible) {
  testing::RecordingSurface log(20, 20);
  auto details = NewBookDetails(nullptr);
  details->SetSize(0, 0, 17, 20);
  DrawOn(log, *details);
  EXPECT_TRUE(log.log.empty());
  EXPECT_EQ(details->Book(), nullptr);

  details->SetBook(std::make_shared<const media::Book>());
  details->SetVisible(false);
  DrawOn(log, *details);
  EXPECT_TRUE(log.log.empty());
}

// The view keeps its book alive through an aliasing pointer when the collection it came from is
// replaced.
TEST(BookDetailsTest, BookOutlivesItsCollection) {
  auto collection = std::make_shared<std::vector<media::Book>>(2);
  (*collection)[1].Title = "Emma";
  auto details = NewBookDetails(std::shared_ptr<const media::Book>(collection, &(*collection)[1]));
  collection = std::make_shared<std::vector<media::Book>>();
  term::MemorySurface screen(20, 3);
  details->SetSize(0, 0, 1, 20);
  DrawOn(screen, *details);
  EXPECT_EQ(screen.Row(0), "Title: Emma         ");
  ASSERT_NE(details->Book(), nullptr);
  EXPECT_EQ(details->Book()->Title, "Emma");
}

media::Book LongBook() {
  media::Book book;
  book.Title = "The Hitchhiker's Guide to the Galaxy, the whole trilogy in five parts";
  book.Authors = {"Douglas Adams"};
  book.Year = "1979";
  book.Notes = "signed at a fair";
  book.Description =
      "Seconds before Earth is demolished, Arthur Dent is saved.\n"
      "\n"
      "Together they travel the galaxy.";
  return book;
}

// The pane inside the book box of an 80x32 screen (50 cells, 30 rows: all the rows fit): the long
// title is cut with "…" two cells before the edge, Description and Notes wrap, and the selected
// row's mark follows its last line.
TEST(BookDetailsTest, LongTextsWrapOrAreCutInsideThePane) {
  auto details = NewBookDetails(std::make_shared<const media::Book>(LongBook()));
  details->SetSize(1, 1, 30, 50);
  details->SetSelectionVisible(true);
  details->SelectRow(RowOf("Description"));
  term::MemorySurface screen(52, 32);
  testing::Fill(screen, U'.');
  DrawOn(screen, *details);
  EXPECT_EQ(details->Offset(), 0);
  EXPECT_EQ(screen.ToString(),
            "....................................................\n"
            ".Title: The Hitchhiker's Guide to the Galaxy, th…...\n"
            ".Authors: Douglas Adams.............................\n"
            ".Sort Author: ......................................\n"
            ".ISBN-10: ..........................................\n"
            ".ISBN-13: ..........................................\n"
            ".Format: ...........................................\n"
            ".Genre: ............................................\n"
            ".Publisher: ........................................\n"
            ".Series: ...........................................\n"
            ".Volume: ...........................................\n"
            ".Year: 1979.........................................\n"
            ".Signed: false......................................\n"
            ".Children's: false..................................\n"
            ".Status: ...........................................\n"
            ".Owned: true........................................\n"
            ".Rating: ...........................................\n"
            ".Tags: .............................................\n"
            ".Location: .........................................\n"
            ".Pages: ............................................\n"
            ".Language: .........................................\n"
            ".Added: ............................................\n"
            ".Readings: .........................................\n"
            ".Loan: .............................................\n"
            ".Cover URL: ........................................\n"
            ".Notes: signed at a fair............................\n"
            ".Description: Seconds before Earth is demolished,...\n"
            ".Arthur Dent is saved...............................\n"
            "....................................................\n"
            ".Together they travel the galaxy..<.................\n"
            ".Review: ...........................................\n"
            "....................................................\n");
}

// Ten rows for twenty-seven fields and a wrapped description: the selected row shows whole (the
// title over four lines), Down past the last visible row scrolls the pane to show the next row
// whole, Up back over the top scrolls it back.
TEST(BookDetailsTest, TheSelectionScrollsThePane) {
  auto details = NewBookDetails(std::make_shared<const media::Book>(LongBook()));
  details->SetSize(0, 0, 10, 24);
  details->SetSelectionVisible(true);
  const term::KeyEvent down(term::key::Down, 0);
  const term::KeyEvent up(term::key::Up, 0);
  struct Step {
    const term::KeyEvent* key;
    int times;
    std::int64_t wantRow, wantOffset;
    std::string wantFirst, wantLast;  // the pane's first and last rows, blanks trimmed
  };
  const std::vector<Step> steps = {
      {&down, 0, 0, 0, "Title: The", "Genre:"},
      {&down, 9, 9, 0, "Title: The Hitchhiker…", "Volume:  <"},
      {&down, 1, 10, 1, "Authors: Douglas Adams", "Year: 1979 <"},
      // Notes is two lines once selected; the whole description comes into view, up to its end.
      {&down, 14, 24, 16, "Tags:", "fair <"},
      {&down, 1, 25, 23, "Cover URL:", "the galaxy. <"},
      // The review is the last row: Down stays on it.
      {&down, 1, 26, 24, "Notes: signed at a", "Review:  <"},
      {&down, 3, 26, 24, "Notes: signed at a", "Review:  <"},
      {&up, 1, 25, 24, "Notes: signed at a", "Review:"},
      {&up, 25, 0, 0, "Title: The", "Genre:"},
  };
  for (const Step& s : steps) {
    term::MemorySurface screen(24, 10);
    for (int i = 0; i < s.times; ++i) EXPECT_TRUE(details->HandleKey(*s.key));
    DrawOn(screen, *details);
    SCOPED_TRACE(screen.ToString());
    EXPECT_EQ(details->SelectedRow(), s.wantRow);
    EXPECT_EQ(details->Offset(), s.wantOffset);
    auto trimmed = [&screen](std::int64_t y) {
      std::string row = screen.Row(y);
      while (!row.empty() && row.back() == ' ') row.pop_back();
      return row;
    };
    EXPECT_EQ(trimmed(0), s.wantFirst);
    if (!s.wantLast.empty()) {
      EXPECT_EQ(trimmed(9), s.wantLast);
    }
  }
  EXPECT_FALSE(details->HandleKey(term::KeyEvent(term::key::Enter, U'\r')));
}

TEST(BookDetailsTest, AnOpenRowShowsTheEditorAfterItsLabel) {
  auto details = NewBookDetails(std::make_shared<const media::Book>(LongBook()));
  details->SetSize(0, 0, 3, 20);
  details->SetSelectionVisible(true);
  auto editor = NewEditableTextLine("The Hitchhiker's Guide");
  editor->ResetCursor(false);
  details->OpenRow(editor);
  EXPECT_TRUE(details->RowOpen());
  // Placed as the row opens, not as it is drawn.
  EXPECT_EQ(editor->Bounds(), (Rect{7, 0, 1, 11}));
  term::MemorySurface screen(22, 3);
  testing::Fill(screen, U'.');
  DrawOn(screen, *details);
  // The title row's value is the editor: 11 cells after "Title: " (the pane's 18 less the label),
  // scrolled to keep the cursor's cell at its end.
  EXPECT_EQ(screen.Row(0), "Title: er's Guide.....");
  EXPECT_EQ(screen.CursorAt(), (term::MemorySurface::Cursor{17, 0}));
  EXPECT_EQ(screen.Row(1), "Authors: Douglas …....");
  // In a pane narrower than the label the editor still stays inside the pane.
  term::MemorySurface narrow(8, 3);
  testing::Fill(narrow, U'.');
  details->SetSize(0, 0, 3, 6);
  DrawOn(narrow, *details);
  EXPECT_EQ(narrow.Row(0), "Tit…....");  // the cursor on the last cell, over the "…"
  details->SetSize(0, 0, 3, 20);
  // A new selection scrolls the pane, and the editor goes to the selected row's line at once.
  details->SelectRow(4);
  EXPECT_EQ(editor->Y(), 2);
  details->SelectRow(0);
  EXPECT_EQ(editor->Y(), 0);
  details->CloseRow();
  EXPECT_FALSE(details->RowOpen());
  testing::Fill(screen, U'.');
  DrawOn(screen, *details);
  // Closed, the selected title shows whole again.
  EXPECT_EQ(screen.Row(0), "Title: The............");
  EXPECT_EQ(screen.Row(1), "Hitchhiker's Guide....");
}

TEST(BookDetailsTest, WithoutColoursTheSelectedRowIsReversed) {
  auto details = NewBookDetails(std::make_shared<const media::Book>(LongBook()));
  const Palette mono = PaletteFor(false);
  details->SetStyle(mono.active);
  details->SetReverseSelection(mono.reverseSelection);
  details->SetSelectionVisible(true);
  details->SelectRow(1);
  details->SetSize(0, 0, 3, 30);
  term::MemorySurface screen(30, 3);
  DrawOn(screen, *details);
  EXPECT_EQ(screen.At(0, 1).style, mono.active.Reverse());
  EXPECT_EQ(screen.At(0, 0).style, mono.active);
  // With the mark switched off (the list has the focus) nothing is reversed.
  details->SetSelectionVisible(false);
  DrawOn(screen, *details);
  EXPECT_EQ(screen.At(0, 1).style, mono.active);
}

std::string Words(std::size_t n, std::size_t from = 1) {
  std::string out;
  for (std::size_t i = from; i < from + n; ++i) out += (i > from ? " w" : "w") + std::to_string(i);
  return out;
}

// The words "w<n>" on the pane's rows.
std::set<std::string> WordsShown(const term::MemorySurface& screen) {
  std::set<std::string> out;
  for (std::int64_t y = 0; y < screen.GetSize().height; ++y) {
    std::istringstream in(screen.Row(y));
    for (std::string word; in >> word;) {
      if (word.size() > 1 && word[0] == 'w' && std::isdigit(static_cast<unsigned char>(word[1])))
        out.insert(word);
    }
  }
  return out;
}

// Notes of 800 words in a pane of 10 rows: Down reads it a screenful at a time to its last line,
// then selects the description; Up comes back into it at its end and reads it backwards; PgDn and
// PgUp scroll it; the mark counts the lines.
TEST(BookDetailsTest, ATallRowIsReadAScreenfulAtATime) {
  media::Book book;
  book.Notes = Words(800);
  book.Description = "the end";
  auto details = NewBookDetails(std::make_shared<const media::Book>(book));
  details->SetSize(0, 0, 10, 40);
  details->SetSelectionVisible(true);
  const std::int64_t notes = RowOf("Notes");
  details->SelectRow(notes);
  const std::int64_t total = details->LineCount();
  term::MemorySurface screen(40, 10);
  std::set<std::string> seen;
  std::int64_t lastOffset = -1;
  int downs = 0;
  while (details->SelectedRow() == notes) {
    ASSERT_LT(++downs, 200);
    screen.Clear();
    DrawOn(screen, *details);
    EXPECT_GT(details->Offset(), lastOffset);
    lastOffset = details->Offset();
    EXPECT_EQ(details->ScrollText(),
              std::to_string(details->Offset() + 10) + "/" + std::to_string(total));
    seen.merge(WordsShown(screen));
    details->Down();
  }
  EXPECT_EQ(seen.size(), 800U);
  EXPECT_EQ(details->SelectedRow(), notes + 1);
  // The description's one line just below the notes' end; the review below it.
  EXPECT_EQ(details->ScrollText(), std::to_string(total - 1) + "/" + std::to_string(total));
  // Up enters it at its end and goes back a screenful at a time, to its start, then above it.
  details->Up();
  EXPECT_EQ(details->SelectedRow(), notes);
  screen.Clear();
  DrawOn(screen, *details);
  EXPECT_TRUE(WordsShown(screen).contains("w800"));
  EXPECT_FALSE(WordsShown(screen).contains("w1"));
  int ups = 0;
  while (details->SelectedRow() == notes) {
    ASSERT_LT(++ups, 200);
    details->Up();
  }
  EXPECT_EQ(details->SelectedRow(), notes - 1);
  EXPECT_EQ(ups, downs);
  // PgDn and PgUp scroll it and never leave it.
  details->SelectRow(notes);
  const std::int64_t top = details->Offset();
  details->PageUp();
  EXPECT_EQ(details->Offset(), top);
  details->PageDown();
  details->PageDown();
  EXPECT_EQ(details->Offset(), top + 20);
  details->PageUp();
  EXPECT_EQ(details->Offset(), top + 10);
  for (int i = 0; i < 200; ++i) details->PageDown();
  EXPECT_EQ(details->SelectedRow(), notes);
  screen.Clear();
  DrawOn(screen, *details);
  EXPECT_TRUE(WordsShown(screen).contains("w800"));
  // The mark is shown only while the pane's selection is.
  details->SetSelectionVisible(false);
  EXPECT_EQ(details->ScrollText(), "");
}

// A text area of several lines under its label: the pane grows with its rows and follows its
// cursor.
TEST(BookDetailsTest, AnOpenTextAreaFollowsItsCursor) {
  media::Book book;
  book.Notes = "first";
  auto details = NewBookDetails(std::make_shared<const media::Book>(book));
  details->SetSize(0, 0, 6, 22);
  details->SetSelectionVisible(true);
  details->SelectRow(RowOf("Notes"));
  auto area = NewEditableTextLine("first");
  area->SetMultiline(true);
  area->ResetCursor(false);
  details->OpenRow(area);
  term::MemorySurface screen(22, 6);
  DrawOn(screen, *details);
  EXPECT_EQ(screen.Row(4), "Notes:                ");
  EXPECT_EQ(screen.Row(5), "first                 ");
  EXPECT_EQ(screen.CursorAt(), (term::MemorySurface::Cursor{5, 5}));
  const term::KeyEvent enter(term::key::Enter, U'\r');
  for (const char32_t c : std::u32string(U"abcd")) {
    EXPECT_TRUE(details->HandleKey(enter));
    EXPECT_TRUE(details->HandleKey(term::KeyEvent(term::key::Rune, c)));
  }
  screen.Clear();
  DrawOn(screen, *details);
  EXPECT_EQ(screen.Row(0), "Notes:                ");
  EXPECT_EQ(screen.Row(5), "d                     ");
  EXPECT_EQ(screen.CursorAt(), (term::MemorySurface::Cursor{1, 5}));
  EXPECT_EQ(area->Text(), "first\na\nb\nc\nd");
  // Up to the top: the pane scrolls back to the label.
  details->HandleKey(term::KeyEvent(term::key::PageUp, 0));
  details->HandleKey(term::KeyEvent(term::key::PageUp, 0));
  screen.Clear();
  DrawOn(screen, *details);
  EXPECT_EQ(area->CursorPos(), 0);
  EXPECT_THAT(screen.ToString(), ::testing::HasSubstr("Notes:"));
  details->Paste(U"x\ny\n");
  EXPECT_EQ(area->Text(), "x\ny\nfirst\na\nb\nc\nd");
  EXPECT_FALSE(details->HandleKey(term::KeyEvent(term::key::Escape, 0)));
  details->CloseRow();
  EXPECT_FALSE(details->RowOpen());
}

struct KeyValueCase {
  const char* name;
  std::string key, separator, value;
  std::int64_t wantW;
  std::string want;  // row 0 of a 14-column screen filled with dots, the row at (1, 0)
};

TEST(KeyValueTest, PartsFollowEachOtherByCells) {
  const std::vector<KeyValueCase> cases = {
      {"ascii", "ab", ": ", "cd", 6, ".ab: cd.......\n"},
      {"empty key", "", ": ", "v", 3, ".: v..........\n"},
      {"all empty", "", "", "", 0, "..............\n"},
      {"multi-byte", "Année", "=", "été", 9, ".Année=été....\n"},
      {"wide key", "書名", ": ", "本", 8, ".書名: 本.....\n"},
      {"combining value", "k", ":", "e\u0301e", 4, ".k:e\u0301e.........\n"},
      {"control in value", "k", ":", "\x1b[0m", 6, ".k:\u241b[0m.......\n"},
  };
  for (const KeyValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    term::MemorySurface screen(14, 1);
    testing::Fill(screen, U'.');
    KeyValue row = NewKeyValue(c.key, c.separator, c.value);
    row.SetSize(1, 0);
    EXPECT_EQ(row.H(), 1);
    EXPECT_EQ(row.W(), c.wantW);
    row.Draw(Canvas(screen));
    EXPECT_EQ(screen.ToString(), c.want);
  }
}

}  // namespace
}  // namespace tomekit::ui
