/*
 * Checks CompleteName against one small list of names, covering a single match, several, none and
 * an empty text.
 */
#include "complete/name_completion.h"

#include <gtest/gtest.h>

namespace tomekit::complete {
namespace {

TEST(NameCompletion, GrowsToTheOneNameOrTheSharedPart) {
  // Byte order puts capitals before small letters and both before "Å", so the empty text returns
  // the names in just this order, and "Anna Karenina" lends its spelling to "a".
  const std::vector<std::string_view> names = {"Anna Karenina", "Boris", "anna", "Åsa", "Åse"};
  struct Case {
    std::string_view typed;
    std::string_view text;
    std::vector<std::string> candidates;
  } cases[] = {
      {"b", "Boris", {}},
      {"BOR", "Boris", {}},
      {"anna ", "Anna Karenina", {}},
      {"a", "Anna", {"Anna Karenina", "anna"}},  // the shared part as the first spells it
      {"Anna", "Anna", {"Anna Karenina", "anna"}},
      {"Å", "Ås", {"Åsa", "Åse"}},
      {"x", "x", {}},
      {"", "", {"Anna Karenina", "Boris", "anna", "Åsa", "Åse"}},
  };
  for (const Case& c : cases) {
    const Completion got = CompleteName(c.typed, names);
    EXPECT_EQ(got.text, c.text) << c.typed;
    EXPECT_EQ(got.candidates, c.candidates) << c.typed;
  }
}

}  // namespace
}  // namespace tomekit::complete
