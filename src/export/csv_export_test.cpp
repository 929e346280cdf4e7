/*
 * Checks the CSV export in two layers: the text built in memory, and the file put in place on
 * disk. Text is compared with literal cells and also sent back through the real importer, where
 * the result must equal the input after a shared normalising step that allows for what a file
 * cannot carry. The file tests each work in a fresh temporary directory and list its names
 * afterwards, so that a leftover temporary shows. Cases that need process-wide changes, such as a
 * file size limit or another user, run the export in a forked child that reports through a pipe.
 */
#include "export/csv_export.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "importer/byte_stream.h"
#include "importer/csv.h"
#include "media/fields.h"
#include "media/loans.h"
#include "media/test_book.h"
#include "unicode/space.h"

namespace tomekit::exporter {
namespace {

namespace fs = std::filesystem;
using media::Book;

// The accessor keeps a reference to the vector, so the vector must outlive every call through it.
// BookAt returns by value, so each call still hands the exporter a copy, and the list itself is
// not altered.
BookAt From(const std::vector<Book>& books) {
  return [&books](std::size_t i) -> const Book& { return books[i]; };
}

// Every field as text, named, so that a difference shows which field it is in.
std::vector<std::string> Fields(const Book& b) {
  std::vector<std::string> out;
  for (const media::Field& f : media::kFields) {
    std::string v;
    switch (f.kind) {
      case media::FieldKind::Text:
        v = b.*f.text;
        break;
      case media::FieldKind::Authors:
        // The brackets keep the boundaries between names visible: one name "a;b" shows as "[a;b]",
        // two names as "[a][b]". Joined plainly, the two could look alike in a failure.
        for (const std::string& n : b.Authors) v += "[" + n + "]";
        break;
      default:
        v = media::EditValue(b, f);
        break;
    }
    out.push_back(std::string(f.csv) + "=" + v);
  }
  return out;
}

// A read that fails is recorded but does not stop the test, since a fatal assertion cannot be used
// in a function that returns a value. The caller then gets an empty list, which a comparison of
// sizes catches.
std::vector<Book> Import(std::string csv) {
  importer::StringStream in(std::move(csv));
  auto books = importer::CSVToBooks(in);
  EXPECT_TRUE(books) << books.error().Message();
  return books ? std::move(*books) : std::vector<Book>{};
}

// The importer of today has no "childrens" column; once it reads one, the round trips below
// compare Children's too.
bool ImporterReadsChildrens() {
  const std::vector<Book> books = Import("title,childrens\r\nx,yes\r\n");
  // The size is tested first because a failed import gives no book to index.
  return books.size() == 1 && books[0].Childrens;
}

// What a round trip must give back: the books as they are, Children's as far as the importer
// reads it, the authors without empty names, the notes trimmed (as the store loads them).
std::vector<Book> Expected(std::vector<Book> books) {
  // Static, so the importer is probed once and the note printed at most once per run, however many
  // comparisons ask.
  static const bool readsChildrens = [] {
    const bool reads = ImporterReadsChildrens();
    if (!reads) std::cout << "note: the importer does not read \"childrens\"; not compared\n";
    return reads;
  }();
  for (Book& b : books) {
    b.ID = 0;  // the store gives IDs
    if (!readsChildrens) b.Childrens = false;
    // An empty name is no author; none at all is the one empty name the store reads back.
    std::erase_if(b.Authors, [](const std::string& a) { return a.empty(); });
    // Must follow the erasing above. {"", "B. Okafor", ""} becomes {"B. Okafor"}, while {""} first
    // becomes empty and is then given its one empty name back.
    if (b.Authors.empty()) b.Authors.emplace_back();
    for (const media::Field& f : media::kFields) {
      if (f.trimmed) b.*f.text = unicode::TrimSpace(b.*f.text);
    }
    // The file has the open loan only.
    if (const media::Loan* open = media::OpenLoan(b); open != nullptr) {
      // The braces copy the loan before the assignment replaces the vector's contents, so the
      // pointer is read while what it points to is still there.
      b.Loans = {*open};
    } else {
      b.Loans.clear();
    }
  }
  return books;
}

void ExpectSameBooks(const std::vector<Book>& got, const std::vector<Book>& want) {
  // Fatal, because the loop indexes both lists by the length of the first. It leaves only this
  // function, and the calling test goes on.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (got[i] == want[i]) continue;  // the named fields only where they differ
    SCOPED_TRACE("book " + std::to_string(i));
    EXPECT_EQ(Fields(got[i]), Fields(want[i]));
  }
}

Book Awkward(const std::string& title) {
  Book b;
  // The CSV has no column for the ID, so this value is lost on the way out; Expected sets it to 0
  // before comparing.
  b.ID = 17;
  b.Title = title;
  b.Authors = {"Anna Lindqvist"};
  return b;
}

// Values that a naive writer gets wrong, each in a book of its own and several in one.
std::vector<Book> AwkwardBooks() {
  std::vector<Book> books;
  books.push_back(Awkward("He said \"hi\", then left"));
  // Written as four quotes: the outer pair around one doubled quote. The title after it, two
  // quotes, is written as six.
  books.push_back(Awkward("\""));
  books.push_back(Awkward("\"\""));
  books.push_back(Awkward("\"quoted\" at the start"));
  books.push_back(Awkward("a, b, and c"));
  // Blanks and tabs do not call for quotes, so this goes out bare and shows that the reader leaves
  // the blanks of a title alone.
  books.push_back(Awkward("  blanks around  "));
  books.push_back(Awkward("\ttab\t"));
  books.push_back(Awkward("line\nbreak"));
  books.push_back(Awkward("ends with a line feed\n"));
  books.push_back(Awkward("\nstarts with one"));
  // A CR without an LF must come back as a CR; only the pair CR LF is read as LF.
  books.push_back(Awkward("lone\rcarriage return\r"));
  // The bytes of these letters are above 127, which the exporter's quoting table must be indexed
  // with as unsigned values.
  books.push_back(Awkward("Dziewczyna z ośmiornicą · 東京 · 📚"));
  books.push_back(Awkward(""));
  {
    Book b = Awkward("several authors");
    // The comma and quote in the second name make the whole cell quoted, not that name alone: "Zoë
    // Müller;O""Brien, Pat;Tomás García" inside one pair of quotes.
    b.Authors = {"Zoë Müller", "O\"Brien, Pat", "Tomás García"};
    b.SortAuthor = "Müller";
    b.Signed = true;
    books.push_back(b);
  }
  {
    Book b = Awkward("empty names among the authors");
    // Goes out as ";B. Okafor;" and comes back as the one real name, which is what Expected
    // reduces it to.
    b.Authors = {"", "B. Okafor", ""};
    b.Childrens = true;
    books.push_back(b);
  }
  {
    // Every field, some of them made harder still.
    Book b = media::test_support::FullBook();
    b.ID = 17;
    b.Genre = "Science Fiction, Fantasy";
    b.Series = "The \"Dune\" Chronicles";
    b.Description = "First line,\nsecond \"line\".\n\nFourth, after an empty one.";
    b.Notes = "  shelf 3, bought 2001  ";
    b.CoverURL = "https://covers.example.org/b/9780306406157.jpg?size=L&x=\"y\"";
    books.push_back(b);
  }
  {
    // Longer than the reader's buffer, so that a quoted field spans several of its reads.
    Book b = Awkward("long");
    std::string d;
    // Adds up to 11,890 characters: nine fixed ones per piece and 2,890 digits. Doubling the 2,000
    // quotes makes the written field 13,890 bytes before its outer quotes.
    for (int i = 0; i < 1000; ++i) d += "word \"" + std::to_string(i) + "\",\n";
    b.Description = d;
    books.push_back(b);
  }
  {
    Book b;  // every field empty but the single empty author the store reads back
    b.Authors = {""};
    books.push_back(b);
  }
  return books;
}

TEST(BooksToCSVTest, HeaderNamesEveryFieldInTheTablesOrder) {
  // With a count of 0 no book may be asked for; the accessor aborts the test program if one is.
  const std::string csv = BooksToCSV(0, [](std::size_t) -> const Book& { std::abort(); });
  EXPECT_EQ(csv,
            "title,author,authorlast,isbn-10,isbn-13,format,genre,publisher,series,volume,year,"
            "signed,description,notes,coverurl,childrens,status,owned,rating,review,tags,location,"
            "pages,language,added,readings,lent-to,lent-on,due\r\n");
  EXPECT_TRUE(Import(csv).empty());
}

TEST(BooksToCSVTest, QuotesOnlyWhereNeeded) {
  struct Case {
    std::string value;
    std::string cell;
  };
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"", ""},
      {"  blanks kept  ", "  blanks kept  "},  // the importer trims no value
      {"Zoë", "Zoë"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"a\nb", "\"a\nb\""},
      {"a\rb", "\"a\rb\""},
      {"a\r\nb", "\"a\r\nb\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Book b;
    b.Title = c.value;
    // The same value goes into the title and into the list of authors because the exporter writes
    // these by separate routines, each with its own decision about quotes.
    b.Authors = {c.value, "Pat"};
    const std::vector<Book> one{b};
    const std::string csv = BooksToCSV(1, From(one));
    // The header holds no quoted field, so the first CR LF is its end even when the record itself
    // contains one.
    const std::string record = csv.substr(csv.find("\r\n") + 2);
    // Works out the authors' cell from the title's: the outer quotes come off, ";Pat" is added and
    // the quotes go round the whole. "a,b" in quotes thus becomes "a,b;Pat" in quotes.
    const std::string authors = c.cell.starts_with('"')
                                    ? "\"" + c.cell.substr(1, c.cell.size() - 2) + ";Pat\""
                                    : c.cell + ";Pat";
    // Nine empty columns lie between the authors and the signed flag, and eleven follow owned.
    // Owned is "yes" because that is a new book's default.
    EXPECT_EQ(record, c.cell + "," + authors + ",,,,,,,,,,no,,,,no,,yes,,,,,,,,,,,\r\n");
  }
}

TEST(BooksToCSVTest, FlagsAreYesOrNo) {
  std::vector<Book> books(2);
  books[0].Signed = true;
  books[1].Childrens = true;
  books[1].Owned = false;
  const std::string csv = BooksToCSV(2, From(books));
  // The leading CR LF is the end of the header, so the match covers both records from their first
  // column to their last.
  EXPECT_THAT(csv, ::testing::EndsWith("\r\n,,,,,,,,,,,yes,,,,no,,yes,,,,,,,,,,,\r\n"
                                       ",,,,,,,,,,,no,,,,yes,,no,,,,,,,,,,,\r\n"));
}

TEST(BooksToCSVTest, RoundTripsThroughTheImporter) {
  const std::vector<Book> books = AwkwardBooks();
  // All the books go into one file, so a quote left open in one record would also spoil those
  // after it.
  ExpectSameBooks(Import(BooksToCSV(books.size(), From(books))), Expected(books));
}

TEST(BooksToCSVTest, WritesInTheAccessorsOrder) {
  const std::vector<Book> books = AwkwardBooks();
  std::vector<Book> reversed(books.rbegin(), books.rend());
  // The accessor hands out the last book first. The exporter must follow the positions it asks
  // for, not the order of the list behind them.
  const std::string csv = BooksToCSV(
      books.size(), [&](std::size_t i) -> const Book& { return books[books.size() - 1 - i]; });
  ExpectSameBooks(Import(csv), Expected(reversed));
}

// The reading life's columns, each value written as it reads back: the export and the import
// agree field for field.
TEST(BooksToCSVTest, TheReadingLifeRoundTrips) {
  struct Case {
    std::string what;
    Book book;
    std::string cells;  // the record from the status column on
  };
  const media::Date day{2021, 3, 15};
  std::vector<Case> cases;
  const auto add = [&](std::string what, auto set, std::string cells) {
    // The description doubles as the title, so it must be copied here before it is moved into the
    // case below. Some descriptions contain commas, which the title's quotes take care of.
    Book b = Awkward(what);
    set(b);
    cases.push_back({std::move(what), b, std::move(cells)});
  };
  add(
      "nothing", [](Book&) {}, ",yes,,,,,,,,,,,");
  add(
      "every status", [](Book& b) { b.Status = media::ReadStatus::DidNotFinish; },
      "did-not-finish,yes,,,,,,,,,,,");
  // The rating is held in quarters of a star: 1 is written as 0.25, and 20 in the next case as 5.
  add(
      "a wish, rated a quarter",
      [](Book& b) {
        b.Owned = false;
        b.Rating = 1;
      },
      ",no,0.25,,,,,,,,,,");
  add(
      "five stars", [](Book& b) { b.Rating = 20; }, ",yes,5,,,,,,,,,,");
  add(
      "a review over lines, with what looks like HTML",
      [](Book& b) { b.Review = "First <b>line</b> &amp;,\n\"second\""; },
      ",yes,,\"First <b>line</b> &amp;,\n\"\"second\"\"\",,,,,,,,,");
  // Tags are joined by a comma and a blank, so two or more force quotes round the cell, while a
  // single plain tag stays bare.
  add(
      "tags outside ASCII",
      [](Book& b) {
        b.Tags = {"книги", "Zoë's", "東京"};
      },
      ",yes,,,\"книги, Zoë's, 東京\",,,,,,,,");
  add(
      "one tag", [](Book& b) { b.Tags = {"x"}; }, ",yes,,,x,,,,,,,,");
  // One reading with neither date known is written as "/", which keeps it apart from having no
  // readings, an empty cell.
  add(
      "a reading without dates", [](Book& b) { b.Readings = {{}}; }, ",yes,,,,,,,,/,,,");
  // A missing start or end leaves its side of the slash empty. Readings are joined by a semicolon
  // and a blank, so the cell needs no quotes.
  add(
      "readings open at either end",
      [&](Book& b) {
        b.Readings = {{day, {}}, {{}, day}, {day, day}};
      },
      ",yes,,,,,,,,2021-03-15/; /2021-03-15; 2021-03-15/2021-03-15,,,");
  add(
      "pages, a language, a place and a day",
      [&](Book& b) {
        b.Pages = 1;
        b.Language = "Deutsch";
        b.Location = "Box 3, attic";
        b.Added = day;
      },
      ",yes,,,,\"Box 3, attic\",1,Deutsch,2021-03-15,,,,");
  add(
      "lent, due back",
      [&](Book& b) {
        b.Loans = {{"Anna", media::Date{2026, 12, 1}, media::Date{2026, 12, 29}, {}}};
      },
      ",yes,,,,,,,,,Anna,2026-12-01,2026-12-29");
  // A loan's fourth value is the day it came back. Boris's is set, so that loan is closed; Anna's
  // is empty, so hers is the open one that is written.
  add(
      "lent with no due day to a name that needs quotes, the past loans not written",
      [&](Book& b) {
        b.Loans = {{"Boris", day, {}, day}, {"Smith, Anna", day, {}, {}}};
      },
      ",yes,,,,,,,,,\"Smith, Anna\",2021-03-15,");
  add(
      "back: no open loan",
      [&](Book& b) {
        b.Loans = {{"Boris", day, {}, day}};
      },
      ",yes,,,,,,,,,,,");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Book> one{c.book};
    const std::string csv = BooksToCSV(1, From(one));
    // The "no" in front is the childrens flag, the column just before status, so the match is tied
    // to the right column and not just to a similar tail.
    EXPECT_THAT(csv, ::testing::EndsWith(",no," + c.cells + "\r\n"));
    ExpectSameBooks(Import(csv), Expected(one));
  }
  // And the full book, every field away from its default.
  const std::vector<Book> full{media::test_support::FullBook()};
  ExpectSameBooks(Import(BooksToCSV(1, From(full))), Expected(full));
}

// A cell of tomekit's own file that does not read is left empty, counted in what the reader
// tells; the row is kept.
TEST(BooksToCSVTest, AReadingLifeCellThatDoesNotReadIsLeftEmpty) {
  // Row A has a rating above five, a 30 February, a reading that ends before it starts and an
  // unknown word for owned. Row B has an unknown status and negative pages. Good cells stand
  // beside the bad ones, to show that one does not affect the other.
  importer::StringStream in(
      "title,status,rating,pages,added,readings,owned\r\n"
      "A,read,7,12,2021-02-30,2021-03-15/2021-03-01,maybe\r\n"
      "B,reading,4.5,-1,2021-02-28,/,\r\n");
  importer::ReadResult read;
  ASSERT_TRUE(importer::ReadBooks(in, read));
  ASSERT_EQ(read.books.size(), 2U);
  const Book& a = read.books[0];
  EXPECT_EQ(a.Status, media::ReadStatus::Read);
  EXPECT_EQ(a.Rating, 0);
  EXPECT_EQ(a.Pages, 12);
  EXPECT_FALSE(a.Added.Known());
  EXPECT_TRUE(a.Readings.empty());
  EXPECT_FALSE(a.Owned);  // a flag not understood is false, as for signed
  const Book& b = read.books[1];
  EXPECT_EQ(b.Status, media::ReadStatus::None);
  // 4.5 stars times four quarters.
  EXPECT_EQ(b.Rating, 18);
  EXPECT_EQ(b.Pages, 0);
  EXPECT_EQ(b.Added, (media::Date{2021, 2, 28}));
  // The "/" is a valid reading without dates, so it is kept and not counted as a cell that failed.
  EXPECT_EQ(b.Readings.size(), 1U);
  EXPECT_TRUE(b.Owned);  // empty: as books stored before, owned
  EXPECT_THAT(
      importer::ValueNotes(read),
      ::testing::ElementsAre(
          "1 value of status not understood, line 3", "1 value of owned not understood, line 2",
          "1 value of rating not understood, line 2", "1 value of pages not understood, line 3",
          "1 value of added not understood, line 2", "1 value of readings not understood, line 2"));
}

// What cannot come back as it was, and how it comes back. None of it can come from the store.
TEST(BooksToCSVTest, LimitsOfTheRoundTrip) {
  struct Case {
    std::string what;
    Book given;
    Book back;
  };
  std::vector<Case> cases;
  {
    Case c{"CR LF in a value reads as LF", Awkward("one\r\ntwo\r\n"), Awkward("one\ntwo\n")};
    cases.push_back(c);
  }
  {
    Case c{"no authors reads as one empty name", Awkward("t"), Awkward("t")};
    c.given.Authors.clear();
    c.back.Authors = {""};
    cases.push_back(c);
  }
  {
    Case c{"a name with ; reads as two, names are trimmed", Awkward("t"), Awkward("t")};
    // The cell is written as "Smith; John; Pat ". Splitting at each semicolon and trimming the
    // pieces gives three names from two.
    c.given.Authors = {"Smith; John", " Pat "};
    c.back.Authors = {"Smith", "John", "Pat"};
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Book> one{c.given};
    // The expected book goes through Expected as well, to have its ID cleared like that of any
    // other book.
    ExpectSameBooks(Import(BooksToCSV(1, From(one))), Expected({c.back}));
  }
}

// Books of the sizes a collection has, enough for several of the writer's blocks.
std::vector<Book> ManyBooks(int n) {
  std::vector<Book> books;
  books.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    Book b;
    b.Title = "The Hidden Archive of Glass " + std::to_string(i);
    b.Authors = {"Maria Okafor", "Ruth Abernathy"};
    b.Description = "Book " + std::to_string(i) +
                    " of a sprawling story, told across three generations and two continents, "
                    "with maps and an \"afterword\".";
    // The two periods differ, so within 15 books all four combinations of the flags occur, and a
    // record out of place is likely to show in them.
    b.Signed = i % 3 == 0;
    b.Childrens = i % 5 == 0;
    books.push_back(std::move(b));
  }
  return books;
}

class WriteCSVFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be a writable string, because mkdtemp puts the name it chose in place of the X's.
    std::string pattern = fs::temp_directory_path() / "tomekit-export-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    path_ = (dir_ / "books.csv").string();
  }
  void TearDown() override {
    std::error_code ec;
    // The test without write permission leaves the directory at 0555, where its entries could not
    // be removed. The error codes are ignored so that cleaning up does not throw.
    fs::permissions(dir_, fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void Put(const std::string& path, const std::string& text) {
    // The stream is a temporary that closes at the end of the statement, so the text is in the
    // file when this returns.
    std::ofstream(path, std::ios::binary) << text;
  }
  // The names in the directory: a temporary left behind shows here.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    // A directory is listed in no particular order, so the names are sorted to be comparable with
    // a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
  std::string path_;
  const std::vector<Book> books_ = AwkwardBooks();
};

TEST_F(WriteCSVFileTest, WritesTheFileThatReadsBack) {
  // Every way of taking the name, with and without the flush to the disk.
  struct Case {
    Replace replace;
    bool sync;
    std::optional<internal::Publish> publish;
  };
  // With no way given, the writer tries the refusing rename and turns to a link only if the file
  // system lacks it. With Replace::Yes a plain rename is used and the way is not looked at.
  const std::vector<Case> cases = {
      {Replace::No, true, std::nullopt},
      {Replace::No, false, internal::Publish::RenameNoReplace},
      {Replace::No, true, internal::Publish::Link},
      {Replace::Yes, true, std::nullopt},
  };
  // Each record is well over 100 bytes, so the export passes the writer's 1 MiB block more than
  // once. The awkward books alone fit in the final flush.
  const std::vector<Book> many = ManyBooks(20'000);
  for (const Case& c : cases) {
    for (const std::vector<Book>* books : {&books_, &many}) {
      SCOPED_TRACE(testing::Message()
                   << "replace " << (c.replace == Replace::Yes) << ", sync " << c.sync << ", link "
                   << (c.publish == internal::Publish::Link) << ", books " << books->size());
      // The file of the round before would make a Replace::No export stop with FileExists.
      fs::remove(path_);
      const auto done =
          internal::WriteCSVFile(path_, books->size(), From(*books), c.replace, c.sync, c.publish);
      ASSERT_TRUE(done) << done.error().Message();
      ASSERT_TRUE(std::holds_alternative<Written>(*done));
      const std::string text = Read(path_);
      EXPECT_EQ(std::get<Written>(*done).books, books->size());
      EXPECT_EQ(std::get<Written>(*done).bytes, text.size());
      EXPECT_EQ(text, BooksToCSV(books->size(), From(*books)));
      // After taking the name by a link, the file has two names for a moment; the temporary one
      // must be gone by the time the export returns.
      EXPECT_EQ(Names(), std::vector<std::string>{"books.csv"});

      auto in = importer::FileStream::Open(path_);
      ASSERT_TRUE(in);
      const auto back = importer::CSVToBooks(*in);
      ASSERT_TRUE(back) << back.error().Message();
      ExpectSameBooks(*back, Expected(*books));
    }
  }
}

TEST_F(WriteCSVFileTest, ANewFileGetsTheUsualModeAReplacedOneKeepsItsOwn) {
  // 0666 less 027 is 0640. The mask belongs to the whole process, so it is put back before any
  // assertion can leave the test.
  const mode_t old = ::umask(027);
  const auto done = WriteCSVFile(path_, books_.size(), From(books_), Replace::No);
  ::umask(old);
  ASSERT_TRUE(done) << done.error().Message();
  EXPECT_EQ(fs::status(path_).permissions(), fs::perms(0640));

  // 0604 is neither the mode a new file got above nor that of the temporary under common masks, so
  // it can only have been carried over from the old file.
  fs::permissions(path_, fs::perms(0604));
  const auto again = WriteCSVFile(path_, 1, From(books_), Replace::Yes);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ(fs::status(path_).permissions(), fs::perms(0604));
  EXPECT_EQ(Read(path_), BooksToCSV(1, From(books_)));
}

TEST_F(WriteCSVFileTest, AnExistingFileIsReplacedOnlyWhenAllowed) {
  Put(path_, "mine\n");
  const auto refused = WriteCSVFile(path_, books_.size(), From(books_), Replace::No);
  // A refusal is an outcome and not an error, so the result holds a value here.
  ASSERT_TRUE(refused) << refused.error().Message();
  EXPECT_TRUE(std::holds_alternative<FileExists>(*refused));
  EXPECT_EQ(Read(path_), "mine\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"books.csv"});

  // A link that leads nowhere is a name that is taken too.
  const std::string link = (dir_ / "link.csv").string();
  fs::create_symlink(dir_ / "nowhere", link);
  // Following the link finds nothing, so the writer must look at the link itself to see that the
  // name is taken.
  const auto toLink = WriteCSVFile(link, 1, From(books_), Replace::No);
  ASSERT_TRUE(toLink) << toLink.error().Message();
  EXPECT_TRUE(std::holds_alternative<FileExists>(*toLink));
  EXPECT_TRUE(fs::is_symlink(link));

  const auto replaced = WriteCSVFile(path_, books_.size(), From(books_), Replace::Yes);
  ASSERT_TRUE(replaced) << replaced.error().Message();
  EXPECT_TRUE(std::holds_alternative<Written>(*replaced));
  EXPECT_EQ(Read(path_), BooksToCSV(books_.size(), From(books_)));
  EXPECT_EQ(Names(), (std::vector<std::string>{"books.csv", "link.csv"}));
}

// Another program makes the file while the export is being written: the export must not replace
// it, whichever way the name is taken.
TEST_F(WriteCSVFileTest, AFileMadeMeanwhileIsNotReplaced) {
  for (const internal::Publish publish :
       {internal::Publish::RenameNoReplace, internal::Publish::Link}) {
    SCOPED_TRACE(publish == internal::Publish::Link ? "link" : "rename");
    fs::remove(path_);
    const auto done = internal::WriteCSVFile(
        path_, books_.size(),
        [&](std::size_t i) -> const Book& {
          // The first book is asked for after the early check for an existing file and before the
          // name is taken. The refusal must therefore come from the rename or the link itself.
          if (i == 0) Put(path_, "theirs\n");
          return books_[i];
        },
        Replace::No, true, publish);
    ASSERT_TRUE(done) << done.error().Message();
    EXPECT_TRUE(std::holds_alternative<FileExists>(*done));
    EXPECT_EQ(Read(path_), "theirs\n");
    EXPECT_EQ(Names(), std::vector<std::string>{"books.csv"});
  }
}

TEST_F(WriteCSVFileTest, PathsThatCannotBeWritten) {
  Put((dir_ / "plain").string(), "x");
  fs::create_directory(dir_ / "sub");
  const std::string d = dir_.string();
  // The length is given because a plain literal would end at the NUL: five letters, the NUL and
  // four more characters make 10.
  const std::string kWithNul("books\0.csv", 10);
  struct Case {
    std::string path;
    std::string error;
  };
  // The directories are recognised before anything is created. "missing/books.csv" and
  // "plain/books.csv" fail only when the temporary file is opened beside them, while "missing/"
  // has no last part and is refused earlier.
  const std::vector<Case> cases = {
      {d, "export " + d + ": is a directory"},
      {d + "/", "export " + d + "/: is a directory"},
      {d + "/sub/..", "export " + d + "/sub/..: is a directory"},
      {d + "/missing/books.csv",
       "export " + d + "/missing/books.csv: no such directory " + d + "/missing"},
      {d + "/missing/", "export " + d + "/missing/: no such directory " + d + "/missing"},
      {d + "/plain/books.csv", "export " + d + "/plain/books.csv: not a directory"},
      {kWithNul, "export " + kWithNul + ": invalid argument"},
      {"", "export: no file name given"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Replace::Yes rules out FileExists as an outcome, so each path has to produce its own error.
    const auto done = WriteCSVFile(c.path, books_.size(), From(books_), Replace::Yes);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().Message(), c.error);
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"plain", "sub"}));
  EXPECT_TRUE(fs::is_empty(dir_ / "sub"));
}

// Runs the export in a child process after prepare(), and returns its error text ("" when it
// wrote the file, "skip: ..." when prepare could not set the case up).
std::string ExportInChild(const std::function<std::string()>& prepare, const std::string& path,
                          const std::vector<Book>& books) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  // The limits and user changes that prepare makes hold for a whole process and partly cannot be
  // undone, so they are confined to a child.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string message = prepare();
    if (message.empty()) {
      const auto done = WriteCSVFile(path, books.size(), From(books), Replace::Yes);
      if (!done) message = done.error().Message();
    }
    // Leaves by _exit, so that the child does not run the test program's exit handlers or flush
    // output buffers copied from the parent. A short write turns into a failing status.
    const ssize_t n = ::write(fds[1], message.data(), message.size());
    ::_exit(n == static_cast<ssize_t>(message.size()) ? 0 : 1);
  }
  ::close(fds[1]);
  std::string message;
  char buf[256];
  // Ends when no writer is left, which is why the parent closes its own writing end first;
  // otherwise this would wait forever.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) message.append(buf, n);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child failed: " + message;
  return message;
}

TEST_F(WriteCSVFileTest, AFullDiskLeavesTheOldFileAsItWas) {
  Put(path_, "mine\n");
  const std::vector<Book> many = ManyBooks(20'000);  // about 3 MB
  const std::string error = ExportInChild(
      [] {
        // Past this size a write fails with EFBIG, as it does with ENOSPC on a full disk.
        std::signal(SIGXFSZ, SIG_IGN);
        // 1 MiB is also the size of the writer's block, so the export runs into the limit after
        // part of the file is written, with the temporary already there.
        const rlimit limit{1 << 20, 1 << 20};
        return ::setrlimit(RLIMIT_FSIZE, &limit) == 0 ? "" : "skip: setrlimit failed";
      },
      path_, many);
  EXPECT_EQ(error, "export " + path_ + ": the disk is full");
  EXPECT_EQ(Read(path_), "mine\n");
  // The child leaves without running destructors of its own, so the temporary must already be
  // removed when WriteCSVFile returns its error.
  EXPECT_EQ(Names(), std::vector<std::string>{"books.csv"});
}

TEST_F(WriteCSVFileTest, ADirectoryWithoutWritePermission) {
  Put(path_, "mine\n");
  // Nothing can be created here, but anyone may still enter. mkdtemp made the directory for its
  // owner only, which would keep out a child running as another user.
  fs::permissions(dir_, fs::perms(0555));
  std::function<std::string()> prepare = [] { return std::string(); };
  if (::geteuid() == 0) {
    // Root writes anywhere; the child gives that up and runs as nobody.
    prepare = [] {
      // The group has to go first: once the user is no longer root, the process may not change its
      // group.
      return ::setgid(65534) == 0 && ::setuid(65534) == 0 ? "" : "skip: cannot become nobody";
    };
  }
  const std::string error = ExportInChild(prepare, path_, books_);
  if (error.starts_with("skip: ")) GTEST_SKIP() << error.substr(6);
  EXPECT_EQ(error, "export " + path_ + ": no permission to write in " + dir_.string());
  EXPECT_EQ(Read(path_), "mine\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"books.csv"});
}

TEST_F(WriteCSVFileTest, DefaultPathIsBooksCSVInTheWorkingDirectory) {
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  const std::string path = DefaultExportPath();
  fs::current_path("/");
  const std::string atRoot = DefaultExportPath();
  // A working directory that has been removed has no name any more.
  fs::create_directory(dir_ / "gone");
  // Looking up the name of a removed directory fails for a reason other than a short buffer, so
  // the default path falls back to the bare file name instead of trying a larger one.
  fs::current_path(dir_ / "gone");
  fs::remove(dir_ / "gone");
  const std::string inRemoved = DefaultExportPath();
  fs::current_path(before);
  // The system reports the working directory with links resolved, and the temporary directory may
  // be reached through one, so the canonical form is compared.
  EXPECT_EQ(path, fs::canonical(dir_).string() + "/books.csv");
  EXPECT_EQ(atRoot, "/books.csv");
  EXPECT_EQ(inRemoved, "books.csv");

  // A relative path is taken from the working directory.
  fs::current_path(dir_);
  // A path without a slash has "." as its directory, so the temporary file is made in the working
  // directory too.
  const auto done = WriteCSVFile("books.csv", 1, From(books_), Replace::No);
  // Restored before the assertion, which could otherwise leave later tests in a directory that is
  // about to be removed.
  fs::current_path(before);
  ASSERT_TRUE(done) << done.error().Message();
  EXPECT_EQ(Read(path_), BooksToCSV(1, From(books_)));
}

}  // namespace
}  // namespace tomekit::exporter
