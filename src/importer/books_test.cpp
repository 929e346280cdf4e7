// Files of other programs, written from the headers their exports have, and the encodings.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "importer/csv.h"
#include "importer/dialects.h"
#include "media/fields.h"

// The expected books name only the fields each case sets.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tomekit::media {
// Failures show the fields by name.
void PrintTo(const Book& b, std::ostream* os) {
  // GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
  // Book itself. Put in the anonymous namespace of the tests below, it would not be found, and a
  // failed comparison would fall back to the library's generic output.
  for (const Field& f : kFields) *os << "\n  " << f.label << ": " << DisplayValue(b, f);
}
}  // namespace tomekit::media

namespace tomekit::importer {
namespace {

using media::Book;
using Cells = std::map<std::string, std::string>;

// Empty pieces are kept, so "a,,b" gives three strings and an empty text gives one empty string.
// That keeps a column's place when a name is empty. The separator must not be empty: find would
// then answer 0 each time, nothing would be removed from s, and the loop would not end.
std::vector<std::string> Split(std::string_view s, std::string_view sep) {
  std::vector<std::string> out;
  for (;;) {
    const std::size_t at = s.find(sep);
    // On the last piece at is npos, and substr(0, npos) takes all that remains, so the final piece
    // is stored before the return below.
    out.emplace_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + sep.size());
  }
}

// One line of a file: the header's columns in order, each cell from cells (empty when missing),
// quoted where it must be, or always.
std::string Line(const std::vector<std::string>& header, const Cells& cells, char sep = ',',
                 bool quoteAll = false) {
  // The header decides what is written. A cell whose key is no column of the header is dropped
  // without a word, so a misspelt key in a test's row shows up only as a missing value in the
  // book, not as an error here.
  std::string line;
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (i > 0) line += sep;
    const auto it = cells.find(header[i]);
    const std::string v = it == cells.end() ? "" : it->second;
    // The separator counts as a character to quote, so "Herbert, Frank" is quoted in a comma file
    // and written bare in a tab-separated one. Line ends are in the set as well, because a bare
    // one would cut the row in two.
    if (quoteAll || v.find_first_of(std::string("\"\n\r") + sep) != std::string::npos) {
      line += '"';
      // A quotation mark inside a quoted cell is doubled. The Goodreads cell ="0441172717"
      // therefore goes into the file as "=""0441172717""", and the reader has to undo the CSV
      // quoting before it can take the =" wrapping off.
      for (const char c : v) line += c == '"' ? std::string("\"\"") : std::string(1, c);
      line += '"';
    } else {
      line += v;
    }
  }
  return line + "\n";
}

// Header names get no escaping: with quoteAll they are only wrapped in quotation marks. A name
// holding the separator or a quotation mark would spoil the header, so pass names already taken
// apart by Names or Split.
std::string File(const std::vector<std::string>& header, const std::vector<Cells>& rows,
                 char sep = ',', bool quoteAll = false) {
  std::string out;
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (i > 0) out += sep;
    out += quoteAll ? "\"" + header[i] + "\"" : header[i];
  }
  out += "\n";
  for (const Cells& r : rows) out += Line(header, r, sep, quoteAll);
  return out;
}

ReadResult Read(const std::string& data) {
  StringStream in(data);
  ReadResult out;
  // ASSERT_TRUE works only in a function returning void, so a failed read is recorded with
  // EXPECT_TRUE and the result, perhaps empty, still goes back to the test. That is why tests
  // check books.size() with ASSERT_EQ before they index into the list.
  const Status st = ReadBooks(in, out);
  EXPECT_TRUE(st) << st.error().Message();
  return out;
}

// The headers, as the programs write them.
const std::string kGoodreadsOld =
    "Book Id,Title,Author,Author l-f,Additional Authors,ISBN,ISBN13,My Rating,Average Rating,"
    "Publisher,Binding,Number of Pages,Year Published,Original Publication Year,Date Read,Date "
    "Added,Bookshelves,Bookshelves with positions,Exclusive Shelf,My Review,Spoiler,Private "
    "Notes,Read Count,Recommended For,Recommended By,Owned Copies,Original Purchase Date,Original "
    "Purchase Location,Condition,Condition Description,BCID";
// Seven columns of the older header are gone: the two recommendations, the two about the original
// purchase, the two about the condition, and BCID. Owned Copies thereby moves to directly after
// Read Count.
const std::string kGoodreads2022 =
    "Book Id,Title,Author,Author l-f,Additional Authors,ISBN,ISBN13,My Rating,Average Rating,"
    "Publisher,Binding,Number of Pages,Year Published,Original Publication Year,Date Read,Date "
    "Added,Bookshelves,Bookshelves with positions,Exclusive Shelf,My Review,Spoiler,Private "
    "Notes,Read Count,Owned Copies";
// Average Rating is missing here as well, which shifts each column from Publisher on by one place.
// The same rows read under all three headers show that values are looked up by column name and not
// by position.
const std::string kGoodreads2026 =
    "Book Id,Title,Author,Author l-f,Additional Authors,ISBN,ISBN13,My Rating,"
    "Publisher,Binding,Number of Pages,Year Published,Original Publication Year,Date Read,Date "
    "Added,Bookshelves,Bookshelves with positions,Exclusive Shelf,My Review,Spoiler,Private "
    "Notes,Read Count,Owned Copies";
const std::string kStoryGraph =
    "Title,Authors,Contributors,ISBN/UID,Format,Read Status,Date Added,Last Date Read,Dates "
    "Read,Read Count,Moods,Pace,Character- or Plot-Driven?,Strong Character Development?,Loveable "
    "Characters?,Diverse Characters?,Flawed Characters?,Star Rating,Review,Content "
    "Warnings,Content Warning Description,Tags,Owned?";
// It differs from the header above in two names only, Author for Authors and ISBN for ISBN/UID.
// The tests that build rows for both have to pick the key to match.
const std::string kStoryGraph2021 =
    "Title,Author,Contributors,ISBN,Format,Read Status,Date Added,Last Date Read,Dates "
    "Read,Read Count,Moods,Pace,Character- or Plot-Driven?,Strong Character Development?,Loveable "
    "Characters?,Diverse Characters?,Flawed Characters?,Star Rating,Review,Content "
    "Warnings,Content Warning Description,Tags,Owned?";
// The names are parted by a comma and a blank here, unlike in the other headers. Header() looks
// for that pair and removes the blanks, and the tests then join the names with tabs.
const std::string kLibraryThing =
    "Book Id, Title, Sort Character, Primary Author, Primary Author Role, Secondary Author, "
    "Secondary Author Roles, Publication, Date, Review, Rating, Comment, Private Comment, Summary, "
    "Media, Physical Description, Weight, Height, Thickness, Length, Dimensions, Page Count, LCCN, "
    "Acquired, Date Started, Date Read, Barcode, BCID, Tags, Collections, Languages, Original "
    "Languages, LC Classification, ISBN, ISBNs, Subjects, Dewey Decimal, Dewey Wording, Other Call "
    "Number, Copies, Source, Entry Date, From Where, OCLC, Work id, Lending Patron, Lending "
    "Status, Lending Start, Lending End";
const std::string kLibibOld =
    "item_type,title,creators,first_name,last_name,ean_isbn13,upc_isbn10,description,publisher,"
    "publish_date,group,tags,notes,price,length,number_of_discs,number_of_players,age_group,"
    "ensemble,aspect_ratio,esrb,rating,review,review_date,status,began,completed,added,copies";
// Compared with the older header, id stands in front and collection comes after last_name. The
// first column is thus no longer item_type, and the ones behind have moved by one or two places.
const std::string kLibibNew =
    "id,item_type,title,creators,first_name,last_name,collection,ean_isbn13,upc_isbn10,"
    "description,publisher,publish_date,group,tags,notes,price,length,number_of_discs,number_of_"
    "players,age_group,ensemble,aspect_ratio,esrb,rating,review,review_date,status,began,"
    "completed,added,copies";
const std::string kCalibre =
    "author_sort,authors,comments,cover,formats,id,identifiers,isbn,languages,library_name,pubdate,"
    "publisher,rating,series,series_index,size,tags,timestamp,title,title_sort,uuid";
const std::string kTellico =
    "Title,Subtitle,Author,Editor,Binding,Purchase Date,Purchase Price,Publisher,Edition,Copyright "
    "Year,Publication Year,ISBN#,LCCN#,Pages,Translator,Language,Genre,Keywords,Series,Series "
    "Number,Condition,Signed,Read,Gift,Loaned,Rating,Front Cover,Plot Summary,Comments,ID,Date "
    "Created,Date Modified";
// These are sixteen columns, and kTomekitLife adds thirteen more. TomekitColumnsUnchanged writes
// its rows by hand against this order, so a column put in the middle shifts the cells there.
const std::string kTomekit =
    "title,author,authorlast,isbn-10,isbn-13,format,genre,publisher,series,volume,year,signed,"
    "description,notes,coverurl,childrens";
// And the columns of the reading life, after them.
const std::string kTomekitLife =
    ",status,owned,rating,review,tags,location,pages,language,added,readings,lent-to,lent-on,due";

// Brings a header to one form, names joined by bare commas, so that it can be split again on ","
// alone. One ", " anywhere makes the whole text split on ", ", so a header must use the same
// separator throughout.
std::string Header(const std::string& h) {
  std::string out;
  for (const std::string& name : Split(h, h.find(", ") != std::string::npos ? ", " : ",")) {
    out += (out.empty() ? "" : ",") + name;
  }
  return out;
}

TEST(DialectTest, DetectedByTheHeader) {
  // The shortened headers at the end fix how much is needed for a match. "Book Id,Title,Author
  // l-f" lacks Exclusive Shelf and is not Goodreads; "title,authors" is not calibre until the
  // series columns join it. What matches no program falls back to tomekit, even "something,else".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {kGoodreadsOld, "Goodreads"},
      {kGoodreads2022, "Goodreads"},
      {kGoodreads2026, "Goodreads"},
      {kStoryGraph, "StoryGraph"},
      {kStoryGraph2021, "StoryGraph"},
      {kLibraryThing, "LibraryThing"},
      {kLibibOld, "Libib"},
      {kLibibNew, "Libib"},
      {kCalibre, "calibre"},
      {"title,authors,series,series_index", "calibre"},  // fields chosen and reordered
      {kTellico, "Tellico"},
      {kTomekit, "tomekit"},
      {"title,author", "tomekit"},
      {"something,else", "tomekit"},
      // By name, not by place.
      {"Exclusive Shelf,Title,Author l-f,Book Id", "Goodreads"},
      {"EAN_ISBN13,Title,Item_Type", "Libib"},
      // One marker short.
      {"Book Id,Title,Author l-f", "tomekit"},
      {"title,authors", "tomekit"},
  };
  for (const auto& [header, want] : cases) {
    SCOPED_TRACE(header);
    std::unordered_map<std::string, std::size_t> columns;
    for (const std::string& name : Split(Header(header), ",")) {
      std::string lower;
      // The map handed to DetectDialect has lower-case keys, so the test folds the names first.
      // The cast to unsigned char is needed because tolower is undefined for negative values,
      // which a plain char can hold.
      for (const char c : name)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // The size is taken before the insertion, so the first name gets place 0, the next 1, and so
      // on. A repeated name is not inserted again and keeps its first place.
      columns.emplace(lower, columns.size());
    }
    EXPECT_EQ(DetectDialect(columns).name, want);
    // And through a file (which, without a column tomekit reads, is refused after the header).
    StringStream in(Header(header) + "\n");
    ReadResult out;
    static_cast<void>(ReadBooks(in, out));
    // The dialect is filled in as soon as the header is known, so it can be checked even for
    // "something,else", where ReadBooks returns an error. That is why its status is deliberately
    // ignored above.
    EXPECT_EQ(out.dialect, want);
  }
}

// Every rule's column is one the program's own header has.
TEST(DialectTest, RulesNameColumnsOfTheirHeaders) {
  // The keys must match the dialect names exactly, because at() below throws on a name it does not
  // hold. A dialect added to Dialects() therefore fails this test until its header is entered
  // here.
  const std::map<std::string_view, std::vector<std::string>> headers = {
      {"Goodreads", {kGoodreadsOld}},
      {"StoryGraph", {kStoryGraph, kStoryGraph2021}},
      {"LibraryThing", {kLibraryThing}},
      {"Libib", {kLibibOld, kLibibNew}},
      {"calibre", {kCalibre}},
      {"Tellico", {kTellico}},
      {"tomekit", {kTomekit + kTomekitLife}},
  };
  for (const Dialect* d : Dialects()) {
    SCOPED_TRACE(d->name);
    std::string all;
    // The headers of all versions are joined, so a rule passes when any one of them has its
    // column. StoryGraph needs this, since its author and ISBN columns changed names between the
    // two versions.
    for (const std::string& h : headers.at(d->name)) all += "," + Header(h) + ",";
    for (const ColumnRule& rule : d->rules) {
      std::string lower;
      for (const char c : all)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // The commas on both sides make it a match of whole names. Without them a rule for "author"
      // would be found inside "authors" or "author_sort", and a wrong column name would slip
      // through.
      EXPECT_NE(lower.find("," + std::string(rule.column) + ","), std::string::npos) << rule.column;
    }
  }
}

std::vector<std::string> Names(const std::string& h) {
  return Split(Header(h), ",");
}

TEST(DialectTest, Goodreads) {
  const std::vector<Cells> rows = {
      {{"Book Id", "234225"},
       {"Title", "Dune (Dune, #1)"},
       {"Author", "Frank  Herbert"},
       {"Author l-f", "Herbert, Frank"},
       {"Additional Authors", "Brian Herbert, Kevin J. Anderson"},
       {"ISBN", "=\"0441172717\""},
       {"ISBN13", "=\"9780441172719\""},
       {"My Rating", "5"},
       {"Publisher", "Ace"},
       {"Binding", "Paperback"},
       {"Year Published", "1990"},
       {"Original Publication Year", "1965"},
       {"Exclusive Shelf", "read"},
       {"My Review", "Great<br/>book"},
       {"Private Notes", "from the attic"}},
      {{"Title", "Gideon the Ninth (The Locked Tomb #1)"},
       {"Author", "Tamsyn Muir"},
       {"ISBN", "=\"\""},
       {"ISBN13", "=\"\""},
       {"Original Publication Year", "2019"}},
      // Only an ISBN-10, the ISBN-13 made from it; a title with brackets but no series.
      {{"Title", "The Fellowship (Illustrated)"},
       {"ISBN", "=\"0-306-40615-2\""},
       {"ISBN13", "=\"\""}},
      // The values in each other's column; a wrong check digit kept.
      {{"Title", "Swapped"}, {"ISBN", "=\"9780316246620\""}, {"ISBN13", "=\"0441478124\""}},
      // Several series: the first.
      {{"Title", "Omnibus (Alpha, #1-3; Beta, #2)"}},
      // A value in its own column wins over one moved from the other; a placeholder is no ISBN.
      {{"Title", "Both"}, {"ISBN", "=\"9780306406157\""}, {"ISBN13", "=\"9780441172719\""}},
      {{"Title", "Zeros"}, {"ISBN", "=\"0000000000\""}, {"ISBN13", "=\"9790000000001\""}},
  };
  // A rating is kept in quarters of a star, so 5 stars are 20. Year Published, 1990, wins over the
  // original year, 1965, which is used only when the former is empty, as for Gideon the Ninth. A
  // book without authors has one empty name and not an empty list.
  const std::vector<Book> want = {
      {.Title = "Dune",
       .Authors = {"Frank Herbert", "Brian Herbert", "Kevin J. Anderson"},
       .SortAuthor = "Herbert, Frank",
       .ISBN10 = "0441172717",
       .ISBN13 = "9780441172719",
       .Format = "Paperback",
       .Publisher = "Ace",
       .Series = "Dune",
       .Volume = "1",
       .Year = "1990",
       .Notes = "from the attic",
       .Status = media::ReadStatus::Read,
       .Rating = 20,
       .Review = "Great\nbook"},
      {.Title = "Gideon the Ninth",
       .Authors = {"Tamsyn Muir"},
       .Series = "The Locked Tomb",
       .Volume = "1",
       .Year = "2019"},
      {.Title = "The Fellowship (Illustrated)",
       .Authors = {""},
       .ISBN10 = "0306406152",
       .ISBN13 = "9780306406157"},
      {.Title = "Swapped", .Authors = {""}, .ISBN10 = "0441478124", .ISBN13 = "9780316246620"},
      {.Title = "Omnibus", .Authors = {""}, .Series = "Alpha", .Volume = "1-3"},
      {.Title = "Both", .Authors = {""}, .ISBN13 = "9780441172719"},
      {.Title = "Zeros", .Authors = {""}, .ISBN13 = "9790000000001"},
  };
  // The trace shows the header's length, which is enough to tell the three versions apart in a
  // failure. The rows are the same each time, and no cell in them belongs to a column that one of
  // the versions lacks.
  for (const std::string& header : {kGoodreadsOld, kGoodreads2022, kGoodreads2026}) {
    SCOPED_TRACE(header.size());
    const ReadResult got = Read(File(Names(header), rows));
    EXPECT_EQ(got.dialect, "Goodreads");
    EXPECT_EQ(got.books, want);
    // The one counted is 0441478124, whose last digit would have to be 3: the weighted sum of the
    // first nine digits is 173, and 173 + 3 = 176 = 16 x 11. The number is kept as given, and no
    // ISBN-13 is made from it, as the row has one. The dropped placeholder of zeros does not
    // count.
    EXPECT_EQ(got.badCheckDigits, 1U);
    EXPECT_THAT(got.lines, ::testing::ElementsAre(2, 3, 4, 5, 6, 7, 8));
  }
}

TEST(DialectTest, StoryGraph) {
  for (const bool old : {false, true}) {
    SCOPED_TRACE(old ? "2021" : "current");
    const std::string authors = old ? "Author" : "Authors";
    const std::string isbn = old ? "ISBN" : "ISBN/UID";
    // The second row's a1b2c3d4-5e6f is an identifier and no ISBN, so the book ends up with
    // neither number and nothing is counted as a bad check digit. In the third row the small x
    // becomes X and the ISBN-13 is worked out: 978031624662 has the weighted sum 90, which gives
    // the check digit 0.
    const std::vector<Cells> rows = {
        {{"Title", "Ancillary Justice"},
         {authors, "Ann Leckie, Some One"},
         {"Contributors", "Jane Doe (Translator)"},
         {isbn, "9780316246620"},
         {"Format", "paperback"},
         {"Read Status", "read"},
         {"Star Rating", "4.5"},
         {"Owned?", "Yes"}},
        {{"Title", "An e-book"}, {authors, "A B"}, {isbn, "a1b2c3d4-5e6f"}, {"Format", "digital"}},
        {{"Title", "Ten digits"}, {isbn, "031624662x"}},
    };
    // Contributors follow the authors in the same list and keep the role in brackets. 4.5 stars
    // are 18 quarters. Owned is not set in the expected book, because "Yes" equals the default.
    const std::vector<Book> want = {
        {.Title = "Ancillary Justice",
         .Authors = {"Ann Leckie", "Some One", "Jane Doe (Translator)"},
         .ISBN13 = "9780316246620",
         .Format = "paperback",
         .Status = media::ReadStatus::Read,
         .Rating = 18},
        {.Title = "An e-book", .Authors = {"A B"}, .Format = "digital"},
        {.Title = "Ten digits", .Authors = {""}, .ISBN10 = "031624662X", .ISBN13 = "9780316246620"},
    };
    const ReadResult got = Read(File(Names(old ? kStoryGraph2021 : kStoryGraph), rows));
    EXPECT_EQ(got.dialect, "StoryGraph");
    EXPECT_EQ(got.books, want);
    EXPECT_EQ(got.badCheckDigits, 0U);
  }
}

// Tab-separated, with the newer columns at the end too.
TEST(DialectTest, LibraryThing) {
  // The header lives outside the loop and is extended in the second pass, so the pass without the
  // newer columns has to come first.
  std::vector<std::string> header = Names(kLibraryThing);
  for (const bool newer : {false, true}) {
    if (newer) {
      for (const char* c : {"List Price", "Purchase Price", "Value", "Condition", "ISSN"}) {
        header.emplace_back(c);
      }
    }
    // Values come with and without square brackets, and both forms must read alike. ISBN gives the
    // ten digits, and ISBNs may add the thirteen. In the second row, with ISBNs empty, the ISBN-13
    // is worked out: 978044147812 has the weighted sum 105, hence the check digit 5.
    const std::vector<Cells> rows = {
        {{"Book Id", "1"},
         {"Title", "La Vie mode d'emploi"},
         {"Primary Author", "Perec, Georges"},
         {"Publication", "Gallimard (1979), Poche"},
         {"Date", "1979"},
         {"Media", "Paperback"},
         {"Comment", "a, b"},
         {"ISBN", "[2070291340]"},
         {"ISBNs", "2070291340, 9782070291342"},
         {"Entry Date", "[2020-01-02]"}},
        {{"Book Id", "2"},
         {"Title", "The Left Hand of Darkness"},
         {"Primary Author", "Le Guin, Ursula K."},
         {"Publication", "Ace"},
         {"Date", "[1969]"},
         {"Private Comment", "signed copy?"},
         {"ISBN", "[0441478123]"}},
        {{"Book Id", "3"}, {"Title", "Anonymous"}, {"Primary Author", "Homer"}},
        {{"Book Id", "4"},
         {"Title", "Good Omens"},
         {"Primary Author", "Pratchett, Terry"},
         {"Primary Author Role", "Author"},
         {"Secondary Author", "Gaiman, Neil"},
         {"Secondary Author Roles", "Author"}},
    };
    // "Perec, Georges" is turned around for Authors and kept as it stands for SortAuthor, while
    // "Homer", without a comma, is the same in both. The publisher ends before the bracket in
    // "Gallimard (1979), Poche". The role "Author" is not added to a name.
    const std::vector<Book> want = {
        {.Title = "La Vie mode d'emploi",
         .Authors = {"Georges Perec"},
         .SortAuthor = "Perec, Georges",
         .ISBN10 = "2070291340",
         .ISBN13 = "9782070291342",
         .Format = "Paperback",
         .Publisher = "Gallimard",
         .Year = "1979",
         .Notes = "a, b",
         .Added = {2020, 1, 2}},
        {.Title = "The Left Hand of Darkness",
         .Authors = {"Ursula K. Le Guin"},
         .SortAuthor = "Le Guin, Ursula K.",
         .ISBN10 = "0441478123",
         .ISBN13 = "9780441478125",
         .Publisher = "Ace",
         .Year = "1969",
         .Notes = "signed copy?"},
        {.Title = "Anonymous", .Authors = {"Homer"}, .SortAuthor = "Homer"},
        {.Title = "Good Omens",
         .Authors = {"Terry Pratchett", "Neil Gaiman"},
         .SortAuthor = "Pratchett, Terry"},
    };
    const ReadResult got = Read(File(header, rows, '\t'));
    EXPECT_EQ(got.dialect, "LibraryThing");
    EXPECT_EQ(got.books, want);
  }
}

// With a byte order mark and CR LF, as Libib's files come.
TEST(DialectTest, Libib) {
  for (const std::string& h : {kLibibOld, kLibibNew}) {
    // The second row has an ISBN-10 in the column for thirteen digits. It must move to its own
    // field, and the ISBN-13 is then made from it.
    const std::vector<Cells> rows = {
        {{"item_type", "book"},
         {"title", "The Left Hand of Darkness"},
         {"creators", "Ursula K. Le Guin, Someone Else"},
         {"first_name", "Ursula K."},
         {"last_name", "Le Guin"},
         {"ean_isbn13", "978-0-441-47812-5"},
         {"description", "Winter."},
         {"publisher", "Ace"},
         {"publish_date", "1969-03-01"},
         {"group", "Hainish Cycle"},
         {"notes", "n"}},
        {{"item_type", "book"},
         {"title", "Ten in thirteen"},
         {"last_name", "Solo"},
         {"ean_isbn13", "0441478123"},
         {"publish_date", "2001"}},
    };
    // SortAuthor is put together from last_name and first_name, and from the last name alone when
    // there is no first. It does not fill in Authors: the second book has a sort name but still
    // the one empty author.
    const std::vector<Book> want = {
        {.Title = "The Left Hand of Darkness",
         .Authors = {"Ursula K. Le Guin", "Someone Else"},
         .SortAuthor = "Le Guin, Ursula K.",
         .ISBN13 = "9780441478125",
         .Publisher = "Ace",
         .Series = "Hainish Cycle",
         .Year = "1969",
         .Description = "Winter.",
         .Notes = "n"},
        {.Title = "Ten in thirteen",
         .Authors = {""},
         .SortAuthor = "Solo",
         .ISBN10 = "0441478123",
         .ISBN13 = "9780441478125",
         .Year = "2001"},
    };
    std::string file = File(Names(h), rows);
    std::string crlf = "\xEF\xBB\xBF";
    // Each line feed becomes CR LF. No cell here holds a line break, so only the row ends change.
    // The mark in front must be taken off by the reader, or it would become part of the first
    // column's name, item_type in the older header.
    for (const char c : file) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const ReadResult got = Read(crlf);
    EXPECT_EQ(got.dialect, "Libib");
    EXPECT_EQ(got.books, want);
    EXPECT_EQ(got.encoding, Encoding::UTF8);
  }
}

// With a byte order mark and every value quoted.
TEST(DialectTest, Calibre) {
  // The third row has a series_index but no series, and its number is dropped, since calibre gives
  // 1.0 to books outside any series too. Its pubdate in the year 101 is the date calibre writes
  // when none is known, so the book gets no year.
  const std::vector<Cells> rows = {
      {{"author_sort", "Pratchett, Terry & Gaiman, Neil"},
       {"authors", "Terry Pratchett & Neil Gaiman"},
       {"comments", "**Armageddon**, more or less."},
       {"cover", "/home/u/Calibre Library/x/cover.jpg"},
       {"isbn", "9780060853983"},
       {"pubdate", "2006-11-28T00:30:00+01:00"},
       {"publisher", "HarperTorch"},
       {"series", "Discworld"},
       {"series_index", "8.0"},
       {"tags", "Fantasy, Humor"},
       {"title", "Good Omens"},
       {"uuid", "0f0e"}},
      {{"authors", "A"}, {"title", "Half"}, {"series", "S"}, {"series_index", "1.50"}},
      {{"authors", "B"},
       {"title", "No series"},
       {"series_index", "1.0"},
       {"pubdate", "0101-01-01T00:00:00+00:00"}},
  };
  // Volumes lose their trailing zeros: "8.0" becomes "8" and "1.50" becomes "1.5". An ISBN-13 does
  // not yield an ISBN-10, which the empty ISBN10 spells out. The sort author stays one text even
  // with two names in it, while Authors is split at the ampersand.
  const std::vector<Book> want = {
      {.Title = "Good Omens",
       .Authors = {"Terry Pratchett", "Neil Gaiman"},
       .SortAuthor = "Pratchett, Terry & Gaiman, Neil",
       .ISBN10 = "",
       .ISBN13 = "9780060853983",
       .Publisher = "HarperTorch",
       .Series = "Discworld",
       .Volume = "8",
       .Year = "2006",
       .Description = "**Armageddon**, more or less.",
       .Tags = {"Fantasy", "Humor"}},
      {.Title = "Half", .Authors = {"A"}, .Series = "S", .Volume = "1.5"},
      {.Title = "No series", .Authors = {"B"}},
  };
  const ReadResult got = Read("\xEF\xBB\xBF" + File(Names(kCalibre), rows, ',', true));
  EXPECT_EQ(got.dialect, "calibre");
  EXPECT_EQ(got.books, want);
}

TEST(DialectTest, Tellico) {
  const std::vector<Cells> rows = {
      {{"Title", "Good Omens"},
       {"Subtitle", "The Nice and Accurate Prophecies"},
       {"Author", "Neil Gaiman; Terry Pratchett"},
       {"Binding", "Hardback"},
       {"Publisher", "Gollancz"},
       {"Copyright Year", "1990"},
       {"ISBN#", "0-575-04800-x"},
       {"Genre", "Fantasy; Humor"},
       {"Series", "None"},
       {"Series Number", "2"},
       {"Signed", "true"},
       {"Plot Summary", "The end is nigh."},
       {"Comments", "first edition"}},
      {{"Title", "Plain"}, {"Publication Year", "2001"}, {"Copyright Year", "1999"}},
  };
  // Authors are split at the semicolon, but Genre stays a single text with the semicolon in it. A
  // series called "None" is taken literally, with its number.
  const std::vector<Book> want = {
      {.Title = "Good Omens",
       .Authors = {"Neil Gaiman", "Terry Pratchett"},
       .ISBN10 = "057504800X",
       .ISBN13 = "9780575048003",
       .Format = "Hardback",
       .Genre = "Fantasy; Humor",
       .Publisher = "Gollancz",
       .Series = "None",
       .Volume = "2",
       .Year = "1990",
       .Signed = true,
       .Description = "The end is nigh.",
       .Notes = "first edition"},
      {.Title = "Plain", .Authors = {""}, .Year = "2001"},
  };
  const ReadResult got = Read(File(Names(kTellico), rows));
  EXPECT_EQ(got.dialect, "Tellico");
  EXPECT_EQ(got.books, want);
}

// The reading life of a book, as the mapping tables below give it.
struct Life {
  media::ReadStatus status = media::ReadStatus::None;
  // True is what a row gets when its file says nothing about owning. Only cases whose data make
  // the book unowned, such as no owned copies or a wishlist, set it to false.
  bool owned = true;
  int rating = 0;
  std::string review;
  std::vector<std::string> tags;
  media::Date added;
  std::vector<media::Reading> readings;
  int pages = 0;
  std::string language;
  std::string notes;
  // All members are compared, so a value that turns up unasked, such as a reading or a tag the
  // case does not list, fails the test as well.
  bool operator==(const Life&) const = default;
};

void PrintTo(const Life& l, std::ostream* os) {
  // The values go into a Book so that the labels and the formatting of kFields can be used again.
  // Fields that Life does not have would only show their defaults.
  Book b;
  b.Status = l.status;
  b.Owned = l.owned;
  b.Rating = l.rating;
  b.Review = l.review;
  b.Tags = l.tags;
  b.Added = l.added;
  b.Readings = l.readings;
  b.Pages = l.pages;
  b.Language = l.language;
  b.Notes = l.notes;
  for (const media::Field& f : media::kFields) {
    // The row bound and the separate test for Notes choose which fields are printed. They affect
    // the failure message alone, not the comparison. If the rows in kFields are renumbered, the
    // bound has to follow, or a differing value may be missing from the message.
    if (f.row >= 13 || f.text == &Book::Notes) *os << "\n  " << f.label << ": " << EditValue(b, f);
  }
}

std::vector<Life> Lives(const std::vector<Book>& books) {
  std::vector<Life> out;
  out.reserve(books.size());
  for (const Book& b : books) {
    // The members are given by position, so the order here must be that of Life. Swapping two of
    // the same type, such as rating and pages, or review and language, would compile without
    // complaint.
    out.push_back({b.Status, b.Owned, b.Rating, b.Review, b.Tags, b.Added, b.Readings, b.Pages,
                   b.Language, b.Notes});
  }
  return out;
}

using media::Date;
using media::ReadStatus;
// The tests write these same days in each program's own manner: 2021/03/15 in Goodreads and
// StoryGraph, [2021-03-15] or 2021-03-15 in LibraryThing, and with a time behind the day in
// calibre.
constexpr Date kMar1{2021, 3, 1};
constexpr Date kMar15{2021, 3, 15};
constexpr Date kJan20{2023, 1, 20};
constexpr Date kAdded{2020, 12, 24};

TEST(ReadingLifeTest, Goodreads) {
  struct Case {
    const char* what;
    Cells cells;
    Life life;
  };
  // Mind the braces: readings = {{}} is one reading without dates, {} would be none. Read Count
  // sets how many there are, and the known date goes to the last, so a count of 2 with one date
  // gives an empty reading and then {{}, kJan20}. A rating of 0 means not rated and is not
  // reported.
  const std::vector<Case> cases = {
      {"read once, rated, shelved, owned, reviewed",
       {{"My Rating", "4"},
        {"Exclusive Shelf", "read"},
        {"Bookshelves", "sci-fi, favourites"},
        {"Date Read", "2021/03/15"},
        {"Date Added", "2020/12/24"},
        {"Read Count", "1"},
        {"Owned Copies", "1"},
        {"Number of Pages", "412"},
        {"My Review", "Loved it.<br/><br/>Really &amp; truly."}},
       {.status = ReadStatus::Read,
        .rating = 16,
        .review = "Loved it.\n\nReally & truly.",
        .tags = {"sci-fi", "favourites"},
        .added = kAdded,
        .readings = {{{}, kMar15}},
        .pages = 412}},
      {"a re-read: the last reading ends on Date Read",
       {{"Exclusive Shelf", "read"}, {"Date Read", "2023/01/20"}, {"Read Count", "2"}},
       {.status = ReadStatus::Read, .readings = {{}, {{}, kJan20}}}},
      {"read without a date",
       {{"Exclusive Shelf", "read"}, {"Read Count", "1"}, {"Owned Copies", "2"}},
       {.status = ReadStatus::Read, .readings = {{}}}},
      {"being read, none owned: a wish",
       {{"Exclusive Shelf", "currently-reading"},
        {"Bookshelves", "currently-reading, audio"},
        {"Read Count", "0"},
        {"Owned Copies", "0"}},
       {.status = ReadStatus::CurrentlyReading, .owned = false, .tags = {"audio"}}},
      {"to read, not rated",
       {{"My Rating", "0"}, {"Exclusive Shelf", "to-read"}, {"Bookshelves", "to-read"}},
       {.status = ReadStatus::ToRead}},
      {"an exclusive shelf of the user's is a tag",
       {{"Exclusive Shelf", "abandoned"}, {"Bookshelves", "Abandoned, horror"}},
       {.tags = {"abandoned", "horror"}}},
      {"values that do not read are left out",
       {{"My Rating", "9"},
        {"Exclusive Shelf", "read"},
        {"Date Read", "someday"},
        {"Date Added", "2021/02/30"},
        {"Number of Pages", "many"},
        {"My Review", "a < b & c"}},
       {.status = ReadStatus::Read, .review = "a < b & c"}},
  };
  std::vector<Cells> rows;
  std::vector<Life> want;
  for (const Case& c : cases) {
    Cells cells = c.cells;
    // The description doubles as the title, so each row is a book that can be told apart.
    cells["Title"] = c.what;
    rows.push_back(cells);
    want.push_back(c.life);
  }
  for (const std::string& header : {kGoodreadsOld, kGoodreads2026}) {
    const ReadResult got = Read(File(Names(header), rows));
    ASSERT_EQ(got.books.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
      EXPECT_EQ(Lives(got.books)[i], want[i]) << cases[i].what;
    }
    EXPECT_THAT(ValueNotes(got),
                ::testing::ElementsAre("1 value of my rating not understood, line 8",
                                       "1 value of number of pages not understood, line 8",
                                       "1 value of date added not understood, line 8",
                                       "1 value of date read not understood, line 8"));
  }
}

TEST(ReadingLifeTest, StoryGraph) {
  // In Dates Read a range gives both ends, a single day only the end, and "2021/03/01-" only the
  // start. Last Date Read is used when Dates Read is empty; in the first row it repeats a day
  // already listed and adds no third reading. A count of 3 with one dated reading puts two empty
  // ones before it.
  const std::vector<Cells> rows = {
      {{"Title", "Read twice"},
       {"Read Status", "read"},
       {"Star Rating", "4.25"},
       {"Dates Read", "2021/03/01-2021/03/15, 2023/01/20"},
       {"Last Date Read", "2023/01/20"},
       {"Read Count", "2"},
       {"Tags", "literary, Literary, space"},
       {"Owned?", "Yes"},
       {"Review", "Fine &amp; good"},
       {"Date Added", "2020/12/24"}},
      {{"Title", "Given up"},
       {"Read Status", "did-not-finish"},
       {"Owned?", "No"},
       {"Last Date Read", "2023/01/20"},
       {"Read Count", "1"}},
      {{"Title", "Three times, one dated"},
       {"Read Status", "read"},
       {"Dates Read", "2021/03/01-2021/03/15"},
       {"Read Count", "3"}},
      {{"Title", "Begun"}, {"Read Status", "currently-reading"}, {"Dates Read", "2021/03/01-"}},
      {{"Title", "Paused"}, {"Read Status", "paused"}, {"Star Rating", "3.3"}},
  };
  // 4.25 stars are 17 quarters. 3.3 stars would be 13.2 and are rounded to 13 without a note. Tags
  // that differ only in case are one, in the spelling that came first. "paused" matches no status,
  // so the last book has none and the value is reported.
  const std::vector<Life> want = {
      {.status = ReadStatus::Read,
       .rating = 17,
       .review = "Fine & good",
       .tags = {"literary", "space"},
       .added = kAdded,
       .readings = {{kMar1, kMar15}, {{}, kJan20}}},
      {.status = ReadStatus::DidNotFinish, .owned = false, .readings = {{{}, kJan20}}},
      {.status = ReadStatus::Read, .readings = {{}, {}, {kMar1, kMar15}}},
      {.status = ReadStatus::CurrentlyReading, .readings = {{kMar1, {}}}},
      {.rating = 13},
  };
  const ReadResult got = Read(File(Names(kStoryGraph), rows));
  EXPECT_EQ(Lives(got.books), want);
  EXPECT_THAT(ValueNotes(got),
              ::testing::ElementsAre("1 value of read status not understood, line 6"));
  // The list goes by the header and not by the cells: no row above fills any of these columns, and
  // they are named all the same, in the file's order.
  EXPECT_THAT(LeftOutNotes(got),
              ::testing::ElementsAre(
                  "not kept: Moods, Pace, Character- or Plot-Driven?, Strong Character "
                  "Development?, Loveable Characters?, Diverse Characters?, Flawed Characters?, "
                  "Content Warnings, Content Warning Description"));
}

TEST(ReadingLifeTest, LibraryThing) {
  // Collections do several jobs. "Your library" says nothing new and vanishes, "Wishlist" makes
  // the book unowned, "To Read" sets the status, and other names become tags. "Read but unowned"
  // is such a name: it changes neither the status nor the ownership.
  const std::vector<Cells> rows = {
      {{"Book Id", "1"},
       {"Title", "Read"},
       {"Date Started", "[2021-03-01]"},
       {"Date Read", "[2021-03-15]"},
       {"Rating", "3.5"},
       {"Review", "<p>Good.</p><p>Very.</p>"},
       {"Tags", "a, b"},
       {"Collections", "Your library, Favorites"},
       {"Page Count", "300"},
       {"Languages", "English"},
       {"Entry Date", "[2020-12-24]"},
       {"Private Comment", "mine"},
       {"Comment", "everyone's"}},
      {{"Book Id", "2"}, {"Title", "Begun"}, {"Date Started", "2021-03-01"}},
      {{"Book Id", "3"}, {"Title", "Wanted"}, {"Collections", "Wishlist"}},
      {{"Book Id", "4"}, {"Title", "Next"}, {"Collections", "To Read, Wishlist, Gifts"}},
      {{"Book Id", "5"}, {"Title", "Unowned"}, {"Collections", "Read but unowned"}},
      {{"Book Id", "6"},
       {"Title", "Backwards"},
       {"Date Started", "2021-03-15"},
       {"Date Read", "2021-03-01"}},
  };
  // The dates alone give the status: a start without an end is being read, an end is read. In the
  // last row the start lies after the end, so the start is dropped and the end kept. The private
  // comment comes before the public one, parted by a blank line, although the file has them the
  // other way round.
  const std::vector<Life> want = {
      {.status = ReadStatus::Read,
       .rating = 14,
       .review = "Good.\n\nVery.",
       .tags = {"a", "b", "Favorites"},
       .added = kAdded,
       .readings = {{kMar1, kMar15}},
       .pages = 300,
       .language = "English",
       .notes = "mine\n\neveryone's"},
      {.status = ReadStatus::CurrentlyReading, .readings = {{kMar1, {}}}},
      {.owned = false},
      {.status = ReadStatus::ToRead, .owned = false, .tags = {"Gifts"}},
      {.tags = {"Read but unowned"}},
      {.status = ReadStatus::Read, .readings = {{{}, kMar1}}},
  };
  const ReadResult got = Read(File(Names(kLibraryThing), rows, '\t'));
  EXPECT_EQ(Lives(got.books), want);
}

// Libib's rows of music, films and games are skipped and counted, not read and not refused.
TEST(ReadingLifeTest, Libib) {
  const std::vector<Cells> rows = {
      {{"item_type", "book"},
       {"title", "Done"},
       {"status", "Completed"},
       {"rating", "4"},
       {"review", "Yes."},
       {"tags", "x, y"},
       {"began", "2021-03-01"},
       {"completed", "2021-03-15"},
       {"added", "2020-12-24"},
       {"notes", "n"}},
      {{"item_type", "music"}, {"title", "An album"}},
      {{"item_type", "Book"},
       {"title", "Going"},
       {"status", "In progress"},
       {"began", "2021-03-01"}},
      {{"item_type", "movie"}, {"title", "A film"}},
      {{"item_type", "book"}, {"title", "Waiting"}, {"status", "Not begun"}},
      {{"item_type", ""}, {"title", "Dropped"}, {"status", "abandoned"}},
      {{"item_type", "videogame"}, {"title", "A game"}},
  };
  const std::vector<Life> want = {
      {.status = ReadStatus::Read,
       .rating = 16,
       .review = "Yes.",
       .tags = {"x", "y"},
       .added = kAdded,
       .readings = {{kMar1, kMar15}},
       .notes = "n"},
      {.status = ReadStatus::CurrentlyReading, .readings = {{kMar1, {}}}},
      {.status = ReadStatus::ToRead},
      {.status = ReadStatus::DidNotFinish},
  };
  for (const std::string& h : {kLibibOld, kLibibNew}) {
    const ReadResult got = Read(File(Names(h), rows));
    EXPECT_EQ(Lives(got.books), want);
    EXPECT_THAT(got.lines, ::testing::ElementsAre(2, 4, 6, 7));
    EXPECT_EQ(got.notBooks, 3U);
    EXPECT_TRUE(got.refused.empty());
    const std::vector<std::string> notes = LeftOutNotes(got);
    ASSERT_FALSE(notes.empty());
    // The skipped items come first in the list, before the columns that are not kept.
    EXPECT_EQ(notes[0], "3 items that are not books skipped");
    // And counted the same when the rows are only checked.
    StringStream in(File(Names(h), rows));
    auto reader = BookReader::Open(in);
    ASSERT_TRUE(reader);
    // Skip goes through rows without handing over books. The limit of 100 is well above the seven
    // rows, so one call reaches the end. Rows() then tells four, as the three other items are
    // counted in notBooks only.
    ASSERT_TRUE((*reader)->Skip(100));
    EXPECT_EQ((*reader)->Rows(), 4U);
    ReadResult told;
    (*reader)->TakeNotes(told);
    EXPECT_EQ(told.notBooks, 3U);
  }
  // One skipped item checks the wording in the singular. The book row beside it gives the file
  // something to read.
  const ReadResult one =
      Read(File(Names(kLibibOld), {{{"item_type", "music"}}, {{"item_type", "book"}}}));
  EXPECT_EQ(LeftOutNotes(one)[0], "1 item that is not a book skipped");
}

TEST(ReadingLifeTest, Calibre) {
  // Ratings come on two scales within one file: 8 is more than five stars and counts as points out
  // of ten, 8 x 2 = 16 quarters, while 3 counts as stars, 3 x 4 = 12. The ISBN in identifiers is
  // used only when the isbn column is empty, and "isbn:x" is no ISBN and gives nothing.
  const std::vector<Cells> rows = {
      {{"title", "Ten points"},
       {"authors", "A"},
       {"rating", "8"},
       {"tags", "Fantasy, Humor"},
       {"timestamp", "2020-12-24T10:11:12+00:00"},
       {"languages", "eng"},
       {"comments", "<div><p>Armageddon, <em>more</em> or less.</p></div>"},
       {"identifiers", "goodreads:234225,isbn:9780441172719"}},
      {{"title", "Five points"}, {"authors", "B"}, {"rating", "3"}, {"identifiers", "isbn:x"}},
      {{"title", "Both"},
       {"authors", "C"},
       {"isbn", "9780306406157"},
       {"identifiers", "isbn:9780441172719"}},
  };
  const ReadResult got = Read("\xEF\xBB\xBF" + File(Names(kCalibre), rows, ',', true));
  ASSERT_EQ(got.books.size(), 3U);
  EXPECT_EQ(Lives(got.books),
            (std::vector<Life>{
                {.rating = 16, .tags = {"Fantasy", "Humor"}, .added = kAdded, .language = "eng"},
                {.rating = 12},
                {}}));
  EXPECT_EQ(got.books[0].Description, "Armageddon, more or less.");
  EXPECT_EQ(got.books[0].ISBN13, "9780441172719");  // found only in the identifiers
  EXPECT_EQ(got.books[1].ISBN13, "");
  EXPECT_EQ(got.books[2].ISBN13, "9780306406157");  // the isbn column's wins
}

TEST(ReadingLifeTest, Tellico) {
  // Keywords become the tags, split at semicolons, with the repeated one left out. An empty Read
  // says nothing, so the second book has no status and is not marked as unread.
  const std::vector<Cells> rows = {
      {{"Title", "Read"},
       {"Read", "true"},
       {"Rating", "4"},
       {"Keywords", "humour; Fantasy; humour"},
       {"Pages", "288"},
       {"Language", "English"},
       {"Date Created", "2020-12-24"},
       {"Loaned", "true"},
       {"Comments", "First edition<br/>&quot;signed&quot;"}},
      {{"Title", "Unread"}, {"Read", ""}, {"Rating", "five"}},
  };
  const ReadResult got = Read(File(Names(kTellico), rows));
  EXPECT_EQ(Lives(got.books), (std::vector<Life>{{.status = ReadStatus::Read,
                                                  .rating = 16,
                                                  .tags = {"humour", "Fantasy"},
                                                  .added = kAdded,
                                                  .pages = 288,
                                                  .language = "English",
                                                  .notes = "First edition\n\"signed\""},
                                                 {}}));
  EXPECT_THAT(ValueNotes(got), ::testing::ElementsAre("1 value of rating not understood, line 3"));
  // Subtitle is named as not kept, as it is not joined to the title. Loaned must not be named,
  // because it is kept as a loan.
  EXPECT_THAT(LeftOutNotes(got)[0], ::testing::StartsWith("not kept: Subtitle, Editor, "));
  EXPECT_THAT(LeftOutNotes(got)[0], ::testing::Not(::testing::HasSubstr("Loaned")));
  // Loaned names nobody: out to "someone", since a day not known.
  ASSERT_EQ(got.books.size(), 2U);
  EXPECT_EQ(got.books[0].Loans, (std::vector<media::Loan>{{"someone", {}, {}, {}}}));
  EXPECT_TRUE(got.books[1].Loans.empty());
}

// The lending columns make at most one loan a row: open unless it came back on a day given.
TEST(LoanImportTest, LibraryThingTellicoAndTomekit) {
  const media::Date dec1{2026, 12, 1};
  const media::Date dec29{2026, 12, 29};
  const media::Date jan5{2027, 1, 5};
  struct Case {
    std::string label;
    std::string header;
    char separator;
    Cells row;
    std::vector<media::Loan> want;
  };
  // A loan is written as the borrower, the day lent, the day due and the day it came back, with {}
  // for a day not known. An empty last day means the book is still out. The blanks around " Anna "
  // are trimmed.
  const Case cases[] = {
      {"LibraryThing, out",
       kLibraryThing,
       '\t',
       {{"Book Id", "1"},
        {"Title", "T"},
        {"Lending Patron", " Anna "},
        {"Lending Status", "On loan"},
        {"Lending Start", "[2026-12-01]"}},
       {{"Anna", dec1, {}, {}}}},
      {"LibraryThing, back",
       kLibraryThing,
       '\t',
       {{"Book Id", "1"},
        {"Title", "T"},
        {"Lending Patron", "Anna"},
        {"Lending Status", "Returned"},
        {"Lending Start", "2026-12-01"},
        {"Lending End", "2027-01-05"}},
       {{"Anna", dec1, {}, jan5}}},
      {"LibraryThing, a name alone is out",
       kLibraryThing,
       '\t',
       {{"Book Id", "1"}, {"Title", "T"}, {"Lending Patron", "Anna"}},
       {{"Anna", {}, {}, {}}}},
      {"LibraryThing, back on a day not given: no loan",
       kLibraryThing,
       '\t',
       {{"Book Id", "1"},
        {"Title", "T"},
        {"Lending Patron", "Anna"},
        {"Lending Status", "returned"}},
       {}},
      {"LibraryThing, nothing lent", kLibraryThing, '\t', {{"Book Id", "1"}, {"Title", "T"}}, {}},
      {"Tellico, not loaned", kTellico, ',', {{"Title", "T"}, {"Loaned", ""}}, {}},
      {"tomekit's own, out",
       kTomekit + kTomekitLife,
       ',',
       {{"title", "T"}, {"lent-to", "Anna"}, {"lent-on", "2026-12-01"}, {"due", "2026-12-29"}},
       {{"Anna", dec1, dec29, {}}}},
      {"tomekit's own, in",
       kTomekit + kTomekitLife,
       ',',
       {{"title", "T"}, {"lent-to", ""}, {"lent-on", ""}, {"due", ""}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ReadResult got = Read(File(Names(c.header), {c.row}, c.separator));
    ASSERT_EQ(got.books.size(), 1U);
    EXPECT_EQ(got.books[0].Loans, c.want);
    // A return without a day makes no loan, but it is no misread value either, so it leaves no
    // note. The cases here must all pass without one.
    EXPECT_TRUE(ValueNotes(got).empty());
  }
  // A day or a status that does not read is said, the rest of the loan kept.
  const ReadResult odd = Read(File(Names(kLibraryThing),
                                   {{{"Book Id", "1"},
                                     {"Title", "T"},
                                     {"Lending Patron", "Anna"},
                                     {"Lending Status", "misplaced"},
                                     {"Lending Start", "soon"}}},
                                   '\t'));
  ASSERT_EQ(odd.books.size(), 1U);
  // The unknown status does not count as a return, so the loan stays open. "misplaced" and "soon"
  // are reported one by one, which makes the two notes checked below.
  EXPECT_EQ(odd.books[0].Loans, (std::vector<media::Loan>{{"Anna", {}, {}, {}}}));
  EXPECT_EQ(ValueNotes(odd).size(), 2U);
}

// What the summary says is left out names only what the file has.
TEST(ReadingLifeTest, NothingLeftOutIsNotSaid) {
  EXPECT_TRUE(
      LeftOutNotes(Read(File(Names(kTomekit + kTomekitLife), {{{"title", "Dune"}}}))).empty());
  // A column with a blank name is not mentioned. The other three are the same name once trimmed
  // and compared without case, so it is said once, in its first spelling.
  EXPECT_THAT(LeftOutNotes(Read("title,Shelf, , Shelf ,shelf\nDune,,,,\n")),
              ::testing::ElementsAre("not kept: Shelf"));
}

// tomekit's own files read as they always have, each value as it is but the ISBNs, and
// children's books too. An ISBN loses its hyphens and blanks and goes to its own column; a value
// that is no ISBN stays as it is (the server decides); no ISBN-13 is made up.
TEST(DialectTest, TomekitColumnsUnchanged) {
  // The cells are placed by counting commas: the first yes is column 12, signed, and the last is
  // column 16, childrens. The first row has its two ISBNs in each other's column. In the third,
  // "n/a" holds the isbn-10 place, so the ISBN-10 from the other column does not replace it.
  const ReadResult got = Read(kTomekit +
                              "\nT,A; B,,978-0-306-40615-7,0306406152,,,,,,,yes,,,,yes\n"
                              "U,,,,,,,,,,,No,,,,no\n"
                              "V,,,n/a,0-306-40615-2,,,,,,,,,,,\n");
  EXPECT_EQ(got.dialect, "tomekit");
  ASSERT_EQ(got.books.size(), 3U);
  EXPECT_EQ(got.books[0].ISBN10, "0306406152");
  EXPECT_EQ(got.books[0].ISBN13, "9780306406157");
  EXPECT_EQ(got.books[2].ISBN10, "n/a");
  EXPECT_EQ(got.books[2].ISBN13, "");  // its ISBN-10, from the ISBN-13 column, made none up
  EXPECT_TRUE(got.books[0].Signed);
  EXPECT_TRUE(got.books[0].Childrens);
  EXPECT_FALSE(got.books[1].Signed);
  EXPECT_FALSE(got.books[1].Childrens);
  EXPECT_EQ(got.books[1].Authors, std::vector<std::string>{""});
  EXPECT_EQ(got.badCheckDigits, 0U);
}

// The line each book's row starts on, past blank lines and cells over several lines.
TEST(ReadBooksTest, LinesOfTheRows) {
  const ReadResult got = Read("\ntitle,notes\nA,\"x\ny\"\n\n\r\nB,z\nC,\"\n\n\"\nD,\n");
  EXPECT_THAT(got.lines, ::testing::ElementsAre(3, 7, 8, 11));
  ASSERT_EQ(got.books.size(), 4U);
  EXPECT_EQ(got.books[3].Title, "D");
}

std::string UTF16(std::u16string_view s, bool le) {
  // The text starts with the byte order mark, FF FE for little-endian and FE FF for big-endian. It
  // is the same code point in both, which lets a reader tell the byte order.
  std::string out = le ? "\xFF\xFE" : "\xFE\xFF";
  for (const char16_t c : s) {
    const char hi = static_cast<char>(c >> 8);
    const char lo = static_cast<char>(c & 0xFF);
    // The braces make a string of exactly these two characters, zero bytes included; with
    // parentheses the first would be taken as a count. Characters beyond 16 bits are already two
    // units in s, so U+1F600 comes out as the pair D83D DE00 without special care.
    out += le ? std::string{lo, hi} : std::string{hi, lo};
  }
  return out;
}

TEST(ReadBooksTest, Encodings) {
  struct Case {
    const char* name;
    std::string data;
    Encoding encoding;
    std::vector<std::string> titles;
  };
  // Past the reader's buffers before the first byte that is not UTF-8.
  std::string longer = "title\n";
  // These lines come to nearly 21,000 bytes of valid UTF-8. Only the line after them, with a lone
  // E9, shows that the file cannot be UTF-8, long after the first books have been made.
  for (int i = 0; i < 2000; ++i) longer += "Caf\xC3\xA9 " + std::to_string(i) + "\n";
  longer += "Caf\xE9\n";
  // One invalid sequence anywhere turns the whole file into Windows-1252, even behind a UTF-8 byte
  // order mark, or when the file merely ends in the middle of a character: the lone C3 at the end
  // is then read as Ã.
  const std::vector<Case> cases = {
      {"UTF-8", "title\nCaf\xC3\xA9\n", Encoding::UTF8, {"Café"}},
      {"UTF-8 with a byte order mark",
       "\xEF\xBB\xBFtitle\nCaf\xC3\xA9\n",
       Encoding::UTF8,
       {"Café"}},
      {"UTF-16LE",
       UTF16(u"title\r\nCaf\u00E9 \U0001F600\r\n", true),
       Encoding::UTF16LE,
       {"Café 😀"}},
      {"UTF-16BE", UTF16(u"title\nCaf\u00E9 \u20AC\n", false), Encoding::UTF16BE, {"Café €"}},
      {"Windows-1252",
       "title\nCaf\xE9 \x80 \x93quoted\x94\n",
       Encoding::Windows1252,
       {"Café € “quoted”"}},
      {"Windows-1252 with a UTF-8 byte order mark",
       "\xEF\xBB\xBFtitle\n\xE9\n",
       Encoding::Windows1252,
       {"é"}},
      {"UTF-8 cut short at the end", "title\nab\xC3", Encoding::Windows1252, {"abÃ"}},
      // LibraryThing's files have come in UTF-16: the tabs are seen after the conversion.
      {"tab-separated UTF-16LE",
       UTF16(u"Book Id\tTitle\tPrimary Author\n1\tL\u2019\u00C9t\u00E9, un\tX\n", true),
       Encoding::UTF16LE,
       {"L’Été, un"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadResult got = Read(c.data);
    EXPECT_EQ(got.encoding, c.encoding);
    std::vector<std::string> titles;
    titles.reserve(got.books.size());
    for (const Book& b : got.books) titles.push_back(b.Title);
    EXPECT_EQ(titles, c.titles);
  }
  // Read again from the start: every book once, the first ones converted as well.
  std::size_t calls = 0;
  StringStream in(longer);
  ReadResult out;
  ASSERT_TRUE(ReadBooks(in, out, [&](std::size_t) { ++calls; }));
  EXPECT_EQ(out.encoding, Encoding::Windows1252);
  ASSERT_EQ(out.books.size(), 2001U);
  // The two bytes of the é, C3 and A9, are now read as one character each. "Café 0" here would
  // mean that books from the first attempt were left in the result.
  EXPECT_EQ(out.books[0].Title, "CafÃ© 0");
  EXPECT_EQ(out.books[2000].Title, "Café");
  EXPECT_EQ(out.lines.size(), 2001U);
  EXPECT_GT(calls, 2001U);  // the progress starts over
}

// Notes come trimmed of white space, whatever the program, as the store loads them; the other
// texts are kept as they are.
TEST(ReadBooksTest, NotesTrimmedAsTheStoreLoadsThem) {
  // The note holds a line break and blanks at its end, and both go, while the title keeps its
  // blanks.
  const ReadResult own = Read("title,notes\n Dune ,\" first edition \n\"\n");
  ASSERT_EQ(own.books.size(), 1U);
  EXPECT_EQ(own.books[0].Title, " Dune ");
  EXPECT_EQ(own.books[0].Notes, "first edition");
  std::vector<std::string> header = Names(kLibraryThing);
  // The private comment starts with a no-break space, which is two bytes in UTF-8, so trimming
  // must know more than the ASCII blanks. In the second row the comment is only blanks, and the
  // blank line that would otherwise part the two comments must not appear.
  const ReadResult lt = Read(File(
      header,
      {{{"Book Id", "1"}, {"Title", "A"}, {"Primary Author", "B"}, {"Private Comment", "\u00A0p "}},
       {{"Book Id", "2"}, {"Title", "C"}, {"Comment", "  "}, {"Private Comment", "q"}}},
      '\t'));
  ASSERT_EQ(lt.books.size(), 2U);
  EXPECT_EQ(lt.books[0].Notes, "p");
  EXPECT_EQ(lt.books[1].Notes, "q");  // a blank comment is none
}

// Files whose columns mean nothing to tomekit are refused before any book is made of them.
TEST(ReadBooksTest, FilesWithoutAColumnTomekitReadsAreRefused) {
  // The message lists all the columns of kTomekit and kTomekitLife in their order. The text is
  // written out, so a new column has to be added here by hand.
  const std::string ownColumns =
      "its columns are title, author, authorlast, isbn-10, isbn-13, format, genre, publisher, "
      "series, volume, year, signed, description, notes, coverurl, childrens, status, owned, "
      "rating, review, tags, location, pages, language, added, readings, lent-to, lent-on, due";
  struct Case {
    const char* name;
    std::string data;
    std::string names;  // as the message gives the file's columns
  };
  std::string manyColumns = "a0";
  for (int i = 1; i < 20; ++i) manyColumns += ",a" + std::to_string(i);
  // A semicolon separates only when the header has no comma: "Titel;Autor,Jahr" is two names, the
  // first being "Titel;Autor". After eight names, or within a very long one, the list ends in "…".
  // Strings with zero bytes are given their length, since they would otherwise stop at the first
  // zero.
  const std::vector<Case> cases = {
      {"other names", "Name,Writer,Code\nDune,Frank Herbert,1\nEmma,Jane Austen,2\n",
       "Name, Writer, Code"},
      {"a semicolon file in another language", "Titel;Autor;Jahr\nDune;Frank Herbert;1965\n",
       "Titel, Autor, Jahr"},
      {"semicolons with a comma in the header", "Titel;Autor,Jahr\nDune;F,1\n",
       "Titel;Autor, Jahr"},
      {"a header only", "Name,Writer\n", "Name, Writer"},
      {"many columns", manyColumns + "\n", "a0, a1, a2, a3, a4, a5, a6, a7, …"},
      {"a process's memory map",
       "55d1c4a00000-55d1c4a02000 r--p 00000000 fd:01 1835 /usr/bin/cat\n"
       "7ffd5e1f0000-7ffd5e211000 rw-p 00000000 00:00 0 [stack]\n",
       "55d1c4a00000-55d1c4a02000 r--p 00000000…"},
      {"binary, with controls and no UTF-8", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16),
       "‰PNG"},
      {"controls in the names", std::string("a\0b,\x01\n", 6), "a\uFFFDb, \uFFFD"},
      {"empty names", ",,\n1,2,3\n", "\"\", \"\", \"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StringStream in(c.data);
    ReadResult out;
    const Status st = ReadBooks(in, out);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(),
              "no column of this file is one that tomekit reads (" + c.names + "); " + ownColumns);
    // A refused file is marked as a whole. Its rows are not listed one by one, so both lists stay
    // empty even where data rows follow the header.
    EXPECT_TRUE(out.fileRefused);
    EXPECT_TRUE(out.books.empty());
    EXPECT_TRUE(out.refused.empty());
  }
  // A binary file whose first line does not even parse.
  StringStream elf(
      std::string("\x7F"
                  "ELF\x02\x01\x01\0\0\"\x01\n\0\x03",
                  14));
  // The literal above is in two pieces because E is a hexadecimal digit: written together, the
  // escape would run on into the name. Its first line holds a single quotation mark that is never
  // closed.
  ReadResult out;
  const Status st = ReadBooks(elf, out);
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().Message(),
              ::testing::StartsWith("no column of this file is one that tomekit reads: its first "
                                    "line is no row of column names (parse error on line 1"));
  EXPECT_TRUE(out.fileRefused);
}

// A file without a column of titles makes no book: each row is refused with its line. In a file
// with one, an empty title is kept (tomekit's own export writes the books as they are).
TEST(ReadBooksTest, RowsOfAFileWithoutTitlesAreRefused) {
  const ReadResult none = Read("author,isbn-13\nFrank Herbert,9780441172719\n\nJane Austen,\n");
  EXPECT_TRUE(none.books.empty());
  EXPECT_TRUE(none.lines.empty());
  ASSERT_EQ(none.refused.size(), 2U);
  EXPECT_EQ(none.refused[0].line, 2);
  EXPECT_EQ(none.refused[1].line, 4);
  EXPECT_EQ(none.refused[1].reason, "no title: the file has no column of titles");
  EXPECT_FALSE(none.fileRefused);

  const ReadResult some = Read("title,author\nDune,F\n,G\n");
  EXPECT_THAT(some.lines, ::testing::ElementsAre(2, 3));
  EXPECT_TRUE(some.refused.empty());
}

// What spreadsheets write in much of Europe, and what old Macintosh programs wrote.
TEST(ReadBooksTest, SemicolonsAndCRLineEnds) {
  // The header has semicolons and no comma, which settles the separator for the whole file. The
  // semicolon in the quoted title does not split it. "ja" is no flag value tomekit knows, so it is
  // reported, while "no" is understood.
  const ReadResult semi = Read(
      "Title;Author;Year;Signed\nDune;Frank Herbert;1965;ja\n"
      "\"Emma; a novel\";Jane Austen;1815;no\n");
  EXPECT_EQ(semi.separator, ';');
  ASSERT_EQ(semi.books.size(), 2U);
  EXPECT_EQ(semi.books[0].Authors, std::vector<std::string>{"Frank Herbert"});
  EXPECT_EQ(semi.books[1].Title, "Emma; a novel");
  EXPECT_EQ(semi.books[1].Year, "1815");
  EXPECT_THAT(FileNotes(semi), ::testing::ElementsAre("separated by semicolons"));
  EXPECT_THAT(ValueNotes(semi), ::testing::ElementsAre("1 value of signed not understood, line 2"));

  const ReadResult mac = Read("title,author\rDune,Frank Herbert\rEmma,Jane Austen\r");
  EXPECT_TRUE(mac.crLineEnds);
  EXPECT_THAT(mac.lines, ::testing::ElementsAre(2, 3));
  ASSERT_EQ(mac.books.size(), 2U);
  EXPECT_EQ(mac.books[1].Authors, std::vector<std::string>{"Jane Austen"});
  EXPECT_THAT(FileNotes(mac), ::testing::ElementsAre("lines ended by CR"));

  // A plain comma-separated file with ordinary line ends is the normal case and gets no remark at
  // all.
  const ReadResult usual = Read("title\nDune\n");
  EXPECT_TRUE(FileNotes(usual).empty());
  EXPECT_TRUE(ValueNotes(usual).empty());
}

// Names left empty between the semicolons are no authors.
TEST(ReadBooksTest, EmptyAuthorNamesLeftOut) {
  // Blank names are dropped one by one. When none is left, as for Emma, the list still holds a
  // single empty name, the same as for a book without an author.
  const ReadResult got = Read("title,author\nDune,Frank Herbert; ; \nEmma,;\n");
  ASSERT_EQ(got.books.size(), 2U);
  EXPECT_EQ(got.books[0].Authors, std::vector<std::string>{"Frank Herbert"});
  EXPECT_EQ(got.books[1].Authors, std::vector<std::string>{""});
  // Another program's name with a semicolon is two, as the store would read it back.
  const ReadResult sg = Read(File(Names(kStoryGraph), {{{"Title", "T"}, {"Authors", "A;  B, C"}}}));
  EXPECT_EQ(sg.books[0].Authors, (std::vector<std::string>{"A", "B", "C"}));
}

// A flag is said by a file only where it has the flag's column: the others are every book's
// default, which an import that updates held books must not take for the file's.
TEST(BookReaderTest, TellsWhichFlagsTheFileGives) {
  struct Case {
    std::string header;
    bool signedGiven, ownedGiven;
  };
  const std::vector<Case> cases = {
      {"title,signed\n", true, false},
      {"title,owned,childrens\n", false, true},
      {"title,author\n", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    // The question is answered by the header right after opening, before any row is read. The
    // row's own values do not matter: "x" is no flag, and under the three-column header the row is
    // even a cell short.
    StringStream in(c.header + "Dune,x\n");
    auto reader = BookReader::Open(in);
    ASSERT_TRUE(reader) << reader.error().Message();
    EXPECT_EQ((*reader)->GivesFlag(&Book::Signed), c.signedGiven);
    EXPECT_EQ((*reader)->GivesFlag(&Book::Owned), c.ownedGiven);
  }
}

// Handed over in batches, or only checked, a file tells the reader what one reading of it whole
// tells: the rows refused and the flag values not understood add up over every batch.
TEST(BookReaderTest, TheNotesAddUpOverTheBatches) {
  std::string flagged = "title;signed\n";
  for (int i = 0; i < 9; ++i)
    flagged += "Book " + std::to_string(i) + (i < 7 ? ";maybe\n" : ";no\n");
  const std::string untitled = "author\nA\nB\n\nC\nD\n";
  // In tomekit's own files a rating of 7 is not understood, unlike calibre's points out of ten.
  // The bad values sit in different columns and rows, so notes for several columns have to be
  // carried along side by side.
  const std::string rated = "title,rating,readings,status\nA,7,,\nB,4,x,\nC,x,,read\nD,,,no\n";
  enum class Way : std::uint8_t { Batches, Checked };
  for (const std::string& text : {flagged, untitled, rated}) {
    const ReadResult whole = Read(text);
    for (const Way way : {Way::Batches, Way::Checked}) {
      SCOPED_TRACE(text.substr(0, 12) + (way == Way::Checked ? " checked" : " in batches"));
      StringStream in(text);
      auto reader = BookReader::Open(in);
      ASSERT_TRUE(reader) << reader.error().Message();
      std::vector<Book> books;
      std::vector<std::int64_t> lines;
      for (;;) {
        // Both calls take at most two rows and report End when the file is done, so the same loop
        // drives them. Nothing looks at the books handed over; only the notes and counts matter
        // here.
        const auto got =
            way == Way::Checked ? (*reader)->Skip(2) : (*reader)->Next(books, lines, 2);
        ASSERT_TRUE(got) << got.error().Message();
        if (*got == BookReader::Got::End) break;
      }
      // The notes are taken once, after the end has been reached. Taken earlier, they could cover
      // only the batches read so far.
      ReadResult told;
      (*reader)->TakeNotes(told);
      EXPECT_EQ(FileNotes(told), FileNotes(whole));
      EXPECT_EQ(ValueNotes(told), ValueNotes(whole));
      ASSERT_EQ(told.refused.size(), whole.refused.size());
      for (std::size_t i = 0; i < told.refused.size(); ++i)
        EXPECT_EQ(told.refused[i].line, whole.refused[i].line);
      // Refused rows count as rows: the untitled file makes no book, and its four refusals alone
      // make up the number.
      EXPECT_EQ((*reader)->Rows(), whole.books.size() + whole.refused.size());
    }
  }
  // The loop only shows that the ways agree with one another, so the texts themselves are checked
  // here. Up to five lines are named, and the rest are counted: 7 values, five lines and "2 more".
  EXPECT_THAT(ValueNotes(Read(flagged)),
              ::testing::ElementsAre("7 values of signed not understood, lines 2, 3, 4, 5, 6 and "
                                     "2 more"));
  EXPECT_EQ(Read(untitled).refused.size(), 4U);
  EXPECT_THAT(ValueNotes(Read(rated)),
              ::testing::ElementsAre("1 value of status not understood, line 5",
                                     "2 values of rating not understood, lines 2 and 4",
                                     "1 value of readings not understood, line 3"));
}

}  // namespace
}  // namespace tomekit::importer
