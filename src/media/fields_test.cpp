/*
 * Drives each row of the field table through its edit text, comparison and copying, then runs the
 * readers of ratings, tags, statuses and authors on tables of accepted and refused texts. Several
 * tests share the values of test_support::FullBook, and the expected strings repeat them, so a
 * change to that book has to be made here too. The loops over kFields take in a new field by
 * themselves, but the list of labels and the uses of kFields by index do not.
 */
#include "media/fields.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "media/test_book.h"

namespace tomekit::media {
namespace {

// The table is in the order of the store's columns while the pane goes by Field::row, so
// Description (row 25) and Notes (row 24) come out here the other way round from the table. A new
// field needs its label in this list at its row.
TEST(Fields, DetailsOrderKeepsThePaneRows) {
  std::vector<std::string> labels;
  for (const Field* f : DetailsOrder()) labels.emplace_back(f->label);
  EXPECT_EQ(
      labels,
      (std::vector<std::string>{
          "Title",     "Authors", "Sort Author", "ISBN-10",  "ISBN-13",     "Format",     "Genre",
          "Publisher", "Series",  "Volume",      "Year",     "Signed",      "Children's", "Status",
          "Owned",     "Rating",  "Tags",        "Location", "Pages",       "Language",   "Added",
          "Readings",  "Loan",    "Cover URL",   "Notes",    "Description", "Review"}));
}

// Every member of Book but the ID is reached through exactly one field, and every value goes
// through the edit text and back as it was: the collection keeps the fields as those texts.
TEST(Fields, EveryMemberOnceThroughTheTable) {
  const Book full = test_support::FullBook();
  // Starts at the defaults and is filled one field at a time, so the comparison with full after
  // the loop fails when a member that Book's equality looks at has no row in the table.
  Book copy;
  std::set<std::string_view> columns;
  std::set<std::string_view> csv;
  for (const Field& f : kFields) {
    SCOPED_TRACE(f.label);
    // Tags, Readings and Loan have an empty column name, which would count as a repeat from the
    // second one on.
    if (!f.column.empty()) {
      EXPECT_TRUE(columns.insert(f.column).second);
    }
    EXPECT_TRUE(csv.insert(f.csv).second);
    // The values must differ before the edit, or the SameValue after it would hold even if
    // SetEditValue stored nothing.
    EXPECT_FALSE(SameValue(copy, full, f));
    EXPECT_FALSE(EmptyValue(full, f));
    // The edit text is used because the display text does not carry everything: a loan's display
    // leaves out the past loans.
    ASSERT_TRUE(SetEditValue(copy, f, EditValue(full, f)));
    EXPECT_TRUE(SameValue(copy, full, f));
  }
  EXPECT_EQ(copy, full);
  Book copied;
  for (const Field& f : kFields) CopyValue(copied, full, f);
  EXPECT_EQ(copied, full);
  // Index 1 is Authors and 11 is Signed by their place in kFields, so a row inserted before them
  // shifts what these two lines test.
  EXPECT_EQ(DisplayValue(full, kFields[1]), "Fyodor Dostoevsky, Richard Pevear");
  EXPECT_EQ(DisplayValue(Book{}, kFields[11]), "false");  // Signed
  // Pointers are compared, so both lookups have to lead to the same Field object, not to equal
  // ones.
  EXPECT_EQ(&FieldOf(&Book::Review), FieldByCSV("review"));
  EXPECT_EQ(FieldByCSV("nope"), nullptr);
}

// The full book leaves no field at its default, and one of its texts is beyond ASCII, so that a
// test of all the fields leaves none out.
TEST(Fields, TheTestsFullBookSetsEveryField) {
  const Book b = test_support::FullBook();
  const Book none;
  bool beyondASCII = false;
  for (const Field& f : kFields) {
    SCOPED_TRACE(f.label);
    EXPECT_FALSE(SameValue(b, none, f));
    // Where char is signed, the bytes of a multi-byte UTF-8 character are negative and would never
    // reach 0x80 without the cast.
    for (const char c : DisplayValue(b, f))
      beyondASCII = beyondASCII || static_cast<unsigned char>(c) >= 0x80;
  }
  EXPECT_EQ(b.Authors.size(), 2U);
  EXPECT_TRUE(beyondASCII);
}

// How each kind shows in the details and in the edit row, and what a wrong value is told.
TEST(Fields, ValuesOfEachKind) {
  const Book b = test_support::FullBook();
  // Gives the display text first and the edit text second. The lookup's result is dereferenced
  // unchecked, so csv must be a name in the table.
  const auto value = [&](std::string_view csv) {
    return std::pair{DisplayValue(b, *FieldByCSV(csv)), EditValue(b, *FieldByCSV(csv))};
  };
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(value("status"), (P{"read", "read"}));
  EXPECT_EQ(value("owned"), (P{"false", "false"}));
  EXPECT_EQ(value("rating"), (P{"★★★★½ 4.5", "4.5"}));
  EXPECT_EQ(value("tags"),
            (P{"russian literature, favourites, книги", "russian literature, favourites, книги"}));
  EXPECT_EQ(value("pages"), (P{"796", "796"}));
  EXPECT_EQ(value("added"), (P{"2024-02-29", "2024-02-29"}));
  // The display tells of the open loan alone, while the edit text has a line for each loan:
  // borrower, day lent, day due and day returned, with tabs between. Boris had no due day, hence
  // his two tabs in a row, and the open loan ends in a tab with no return day after it.
  EXPECT_EQ(value("lent-to"), (P{"Anna Karenina, since 2026-12-01, due 2026-12-29",
                                 "Boris\t2025-01-05\t\t2025-02-01\n"
                                 "Anna Karenina\t2026-12-01\t2026-12-29\t"}));
  // An unknown start or end leaves its side of the slash empty, so "/" is the reading that shows
  // as undated.
  EXPECT_EQ(value("readings"), (P{"2021-03-01 – 2021-03-15; – 2023-01-20; undated",
                                  "2021-03-01/2021-03-15; /2023-01-20; /"}));
  const Book none;
  for (const Field& f : kFields) {
    // A flag has no empty state: its edit text is "false" when it is not set.
    if (f.kind == FieldKind::Flag || f.kind == FieldKind::Authors) continue;
    SCOPED_TRACE(f.label);
    EXPECT_EQ(EditValue(none, f), "");
    EXPECT_TRUE(EmptyValue(none, f));
  }

  // A typed 0 is refused although 0 quarters means no rating, since none is typed as an empty
  // text. " 4,50 " passes as 4.5, with the blanks, the comma and the last zero all allowed.
  // 2023-02-29 fails because 2023 is no leap year, and the first readings case has two good dates
  // in the wrong order.
  const struct {
    std::string_view csv;
    std::string_view typed;
    std::string_view error;  // empty: accepted
  } cases[] = {
      {"rating", "7", "a rating is 0.25 to 5 in quarter steps (such as 4.5), or empty"},
      {"rating", "4.3", "a rating is 0.25 to 5 in quarter steps (such as 4.5), or empty"},
      {"rating", "0", "a rating is 0.25 to 5 in quarter steps (such as 4.5), or empty"},
      {"rating", "-1", "a rating is 0.25 to 5 in quarter steps (such as 4.5), or empty"},
      {"rating", " 4,50 ", ""},
      {"rating", ".75", ""},
      {"added", "2021-13-01", "Added is a date as YYYY-MM-DD, or empty"},
      {"added", "2023-02-29", "Added is a date as YYYY-MM-DD, or empty"},
      {"added", "21-03-01", "Added is a date as YYYY-MM-DD, or empty"},
      {"pages", "12a", "Pages is a whole number, or empty"},
      {"pages", "99999999", "Pages is a whole number, or empty"},
      {"pages", "-3", "Pages is a whole number, or empty"},
      {"status", "finished",
       "a status is to-read, currently-reading, read, did-not-finish or empty"},
      {"status", " Currently-Reading ", ""},
      {"readings", "2021-03-15/2021-03-01",
       "the reading 2021-03-15/2021-03-01 ends before it starts"},
      {"readings", "2021-02-30/",
       "\"2021-02-30\" is no date: readings are START/END with dates as YYYY-MM-DD (either may "
       "be empty), joined by \"; \""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // Each case edits its own copy, so an accepted value does not reach the next case and a
    // refused one can be compared with b.
    Book edited = b;
    const Status s = SetEditValue(edited, *FieldByCSV(c.csv), c.typed);
    if (c.error.empty()) {
      EXPECT_TRUE(s);
    } else {
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error().Message(), c.error);
      EXPECT_EQ(edited, b);  // a refused value changes nothing
    }
  }
}

TEST(Fields, Ratings) {
  // The quarters are four times the number: 4.25 is 17, four whole stars and one quarter over, too
  // little for a half, while 0.75 is 3 and shows the half. 0.25 earns no star but keeps the blank
  // before its number. 5.25 would be 21, above the limit of 20. A point needs a digit on at least
  // one side.
  const struct {
    std::string_view text;
    std::optional<int> quarters;
    std::string_view stars;
  } cases[] = {
      {"", 0, ""},
      {"5", 20, "★★★★★ 5"},
      {"4.5", 18, "★★★★½ 4.5"},
      {"4.25", 17, "★★★★ 4.25"},
      {"0.75", 3, "½ 0.75"},
      {"0.25", 1, " 0.25"},
      {"5.25", std::nullopt, ""},
      {"4.", 16, "★★★★ 4"},
      {".", std::nullopt, ""},
      {"x", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseRating(c.text), c.quarters);
    if (c.quarters) {
      EXPECT_EQ(RatingStars(*c.quarters), c.stars);
    }
  }
}

TEST(Fields, TagsAndStatus) {
  // The later spelling of a repeated tag is dropped, so "Favourites" stays as first given, and
  // only the ends are trimmed, so "to read" keeps its inner blank.
  EXPECT_EQ(SplitTags(" sci-fi, , Favourites,favourites ,to read "),
            (std::vector<std::string>{"sci-fi", "Favourites", "to read"}));
  EXPECT_EQ(SplitTags(""), std::vector<std::string>{});
  std::vector<ReadStatus> steps{ReadStatus::None};
  // Five steps from None pass the four statuses and come back to None, which shows that the cycle
  // closes.
  for (int i = 0; i < 5; ++i) steps.push_back(NextStatus(steps.back()));
  EXPECT_EQ(steps, (std::vector<ReadStatus>{ReadStatus::None, ReadStatus::ToRead,
                                            ReadStatus::CurrentlyReading, ReadStatus::Read,
                                            ReadStatus::DidNotFinish, ReadStatus::None}));
  // An empty word gives an optional that holds None, not an empty optional, which would mean a
  // refusal.
  EXPECT_EQ(ParseStatus(""), ReadStatus::None);
  EXPECT_EQ(ParseStatus("DID-NOT-FINISH"), ReadStatus::DidNotFinish);
}

TEST(Fields, SplitAuthors) {
  // Unlike tags, a repeated author stays. Trimming goes by Unicode white space, so the ideographic
  // space, the no-break space and the paragraph separator go too.
  const struct {
    std::string_view in;
    std::vector<std::string> out;
  } cases[] = {
      {"", {""}},
      {"Ann", {"Ann"}},
      {" Ann ; Bo", {"Ann", "Bo"}},
      {" Ann ;Bob", {"Ann", "Bob"}},
      {"Ann;;Bo", {"Ann", "Bo"}},
      {"Ann;", {"Ann"}},
      {"Frank Herbert; ; ", {"Frank Herbert"}},
      {" ; ", {""}},  // no name: the one empty name an empty text is
      {";\u3000;", {""}},
      {"a;a", {"a", "a"}},
      {"\u3000Ann\u00A0;\tBob\u2029", {"Ann", "Bob"}},
      {"Ann\u200B", {"Ann\u200B"}},          // a zero-width space is no white space
      {"\xFF Ann \xC3", {"\xFF Ann \xC3"}},  // broken UTF-8 at either end stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(SplitAuthors(c.in), c.out);
  }
}

// An edit gives the field what the store will load: the names without the empty ones (the edit
// form's "A; ; " was three names), the notes trimmed (the store loads them so).
TEST(Fields, AnEditedValueIsAsTheStoreLoadsIt) {
  Book b;
  // Returns a copy of the row, which still reaches the book through its member pointers. A label
  // not in the table gives a default Field without them.
  const auto field = [](std::string_view label) {
    for (const Field& f : kFields)
      if (f.label == label) return f;
    return Field{};
  };
  ASSERT_TRUE(SetEditValue(b, field("Authors"), "Frank Herbert; ; "));
  EXPECT_EQ(b.Authors, std::vector<std::string>{"Frank Herbert"});
  ASSERT_TRUE(SetEditValue(b, field("Notes"), " \u00A0first edition \n"));
  EXPECT_EQ(b.Notes, "first edition");
  // Title is not marked trimmed in the table, so its blanks stay, while Notes above lost even a
  // no-break space.
  ASSERT_TRUE(SetEditValue(b, field("Title"), " Dune "));
  EXPECT_EQ(b.Title, " Dune ");
}

}  // namespace
}  // namespace tomekit::media
