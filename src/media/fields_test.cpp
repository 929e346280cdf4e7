#include "media/fields.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "media/test_book.h"

namespace tomekit::media {
namespace {

TEST(Fields, DetailsOrderKeepsThePaneRows) {
  std::vector<std::string> labels;
  for (const Field* f : DetailsOrder()) labels.emplace_back(f->label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Title", "Authors", "Sort Author", "ISBN-10",
                                              "ISBN-13", "Format", "Genre", "Publisher", "Series",
                                              "Volume", "Year", "Signed", "Children's", "Cover URL",
                                              "Notes", "Description"}));
}

// Every member of Book but the ID is reached through exactly one field: a book whose every field
// holds a value of its own survives being taken apart and put together from the table.
TEST(Fields, EveryMemberOnceThroughTheTable) {
  Book b;
  int n = 0;
  std::set<std::string_view> columns;
  for (const Field& f : kFields) {
    EXPECT_TRUE(columns.insert(f.column).second) << f.column;
    const std::string v = "v" + std::to_string(n++);
    if (f.kind == FieldKind::Text) b.*f.text = v;
    if (f.kind == FieldKind::Flag) b.*f.flag = true;
    if (f.kind == FieldKind::Authors) b.Authors = {"A " + v, "B"};
  }
  Book copy;
  for (const Field& f : kFields) SetEditValue(copy, f, EditValue(b, f));
  EXPECT_EQ(copy, b);
  EXPECT_EQ(DisplayValue(b, kFields[1]), "A v1, B");
  EXPECT_EQ(DisplayValue(Book{}, kFields[11]), "false");  // Signed
}

// The tests' full book is full: every field set, flags true, two authors, and a field that is not
// ASCII, so that a test of all the fields leaves none out.
TEST(Fields, TheTestsFullBookSetsEveryField) {
  const Book b = test_support::FullBook();
  bool beyondASCII = false;
  for (const Field& f : kFields) {
    SCOPED_TRACE(f.label);
    switch (f.kind) {
      case FieldKind::Text: {
        const std::string v = DisplayValue(b, f);
        EXPECT_FALSE(v.empty());
        for (const char c : v) beyondASCII = beyondASCII || static_cast<unsigned char>(c) >= 0x80;
        break;
      }
      case FieldKind::Authors:
        EXPECT_EQ(b.Authors.size(), 2U);
        break;
      case FieldKind::Flag:
        EXPECT_TRUE(b.*f.flag);
        break;
    }
  }
  EXPECT_TRUE(beyondASCII);
}

TEST(Fields, SplitAuthors) {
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
  const auto field = [](std::string_view label) {
    for (const Field& f : kFields)
      if (f.label == label) return f;
    return Field{};
  };
  SetEditValue(b, field("Authors"), "Frank Herbert; ; ");
  EXPECT_EQ(b.Authors, std::vector<std::string>{"Frank Herbert"});
  SetEditValue(b, field("Notes"), " \u00A0first edition \n");
  EXPECT_EQ(b.Notes, "first edition");
  SetEditValue(b, field("Title"), " Dune ");
  EXPECT_EQ(b.Title, " Dune ");
}

}  // namespace
}  // namespace tomekit::media
