#include "media/isbn.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tomekit::media {
namespace {

TEST(ISBNTest, Clean) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"978-0-306-40615-7", "9780306406157"},
      {" 0 306 40615 2 ", "0306406152"},
      {"080442957x", "080442957X"},
      {"=\"0441172717\"", "0441172717"},  // Goodreads, after the CSV quotes are read
      {"=\"\"", ""},
      {"[2070291340]", "2070291340"},  // LibraryThing
      {"[ 978-2-07-029134-2 ]", "9782070291342"},
      {"\t9780306406157\r\n", "9780306406157"},
      {"B00ABC123x", "B00ABC123X"},  // another id: only the x changes
      {"=\"[0306406152]\"", "0306406152"},
      {"[0306406152", "[0306406152"},  // a bracket without its pair is kept
      {"", ""},
  };
  for (const auto& [given, want] : cases) {
    SCOPED_TRACE(given);
    EXPECT_EQ(CleanISBN(given), want);
  }
}

TEST(ISBNTest, ShapeAndCheckDigit) {
  struct Case {
    std::string value;  // cleaned
    ISBNShape shape;
    bool valid;
    char check;  // the check digit it should have; 0 for neither shape
  };
  const std::vector<Case> cases = {
      {"080442957X", ISBNShape::ISBN10, true, 'X'},  // check value 10
      {"0306406152", ISBNShape::ISBN10, true, '2'},
      {"0441172717", ISBNShape::ISBN10, true, '7'},
      {"0306406153", ISBNShape::ISBN10, false, '2'},
      {"0804429570", ISBNShape::ISBN10, false, 'X'},
      {"X306406152", ISBNShape::None, false, 0},  // X only in the last place
      {"030640615", ISBNShape::None, false, 0},
      {"9780306406157", ISBNShape::ISBN13, true, '7'},
      {"9782070291342", ISBNShape::ISBN13, true, '2'},
      {"9791032305690", ISBNShape::ISBN13, true, '0'},
      {"9780306406158", ISBNShape::ISBN13, false, '7'},
      {"978030640615X", ISBNShape::None, false, 0},
      {"97803064061570", ISBNShape::None, false, 0},
      {"0000000000", ISBNShape::ISBN10, false, '0'},  // passes the sum, is no ISBN
      {"1111111111", ISBNShape::ISBN10, false, '1'},
      {"0000000000000", ISBNShape::ISBN13, false, '0'},
      {"", ISBNShape::None, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(ShapeOfISBN(c.value), c.shape);
    const bool valid = c.shape == ISBNShape::ISBN10 ? ValidISBN10(c.value) : ValidISBN13(c.value);
    EXPECT_EQ(valid, c.valid);
    EXPECT_EQ(ISBNCheckDigit(c.value).value_or(0), c.check);
    // Neither check accepts the other's shape.
    EXPECT_FALSE(c.shape == ISBNShape::ISBN10 ? ValidISBN13(c.value) : ValidISBN10(c.value));
  }
}

TEST(ISBNTest, Conversions) {
  EXPECT_EQ(ISBN10To13("0306406152"), "9780306406157");
  EXPECT_EQ(ISBN10To13("080442957X"), "9780804429573");
  EXPECT_EQ(ISBN10To13("2070291340"), "9782070291342");
  EXPECT_TRUE(ValidISBN13(ISBN10To13("0441172717")));
  EXPECT_EQ(ISBN13To10("9780306406157"), "0306406152");
  EXPECT_EQ(ISBN13To10("9780804429573"), "080442957X");
  EXPECT_EQ(ISBN13To10("9791032305690"), std::nullopt);  // 979 has no ISBN-10
  EXPECT_EQ(ISBN13To10("030640615"), std::nullopt);
}

}  // namespace
}  // namespace tomekit::media
