/*
 * Checks Text against the std::string it was made from, for contents on both sides of the inline
 * limit. Most tests run every entry of Cases() through construction, copying, moving or
 * assignment, with SCOPED_TRACE naming the entry that failed. The texts made here are inline or in
 * heap blocks of their own, as no packer takes part.
 */
#include "media/text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "media/book.h"

namespace tomekit::media {
namespace {

static_assert(sizeof(Text) == 16);
// std::vector moves its elements when it grows only if the move cannot throw; otherwise it would
// copy each text, with a new block for every long one.
static_assert(std::is_nothrow_move_constructible_v<Text>);
static_assert(std::is_nothrow_move_assignable_v<Text>);

struct Case {
  const char* name;
  // A std::string and not a C string, so that a case can hold NUL bytes.
  std::string bytes;
};

// Around the inline limit, long, and bytes that a C string would cut short or mangle.
const std::vector<Case>& Cases() {
  // Built once, on the first call, so the reference returned stays good and nested loops may walk
  // the same vector. The NUL cases pass a length because a string made from the bare literal would
  // stop at the first NUL.
  static const std::vector<Case> cases = {
      {"empty", ""},
      {"one byte", "a"},
      {"fifteen bytes, the most held inline", std::string(15, 'x')},
      {"sixteen bytes, the least held on the heap", std::string(16, 'y')},
      {"long", std::string(1000, 'z') + "end"},
      {"embedded NUL inline", std::string("a\0b", 3)},
      {"embedded NUL on the heap", std::string("0123456789\0abcdefghij", 21)},
      {"only NULs", std::string(15, '\0')},
      {"not UTF-8", "\xFF\xFE\xC3 \x80"},
  };
  return cases;
}

TEST(TextTest, HoldsTheBytesItIsGiven) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const Text fromString(c.bytes);
    const Text fromView(std::string_view(c.bytes));
    for (const Text* t : {&fromString, &fromView}) {
      EXPECT_EQ(t->size(), c.bytes.size());
      EXPECT_EQ(t->empty(), c.bytes.empty());
      EXPECT_EQ(t->view(), c.bytes);
      EXPECT_EQ(t->str(), c.bytes);
      EXPECT_EQ(static_cast<std::string_view>(*t), c.bytes);
      EXPECT_EQ(*t, c.bytes);
    }
    EXPECT_EQ(fromString, fromView);
  }
}

// Every length up to past the inline limit, from bytes that differ one from the next, and each
// in the middle of a longer buffer so that nothing outside the text may leak in.
TEST(TextTest, EveryShortLength) {
  std::string around(64, '#');
  for (std::size_t i = 0; i < around.size(); ++i) around[i] = static_cast<char>('A' + i % 50);
  // On a little-endian machine these lengths take every branch of SetInline: 0, 1 to 3, 4 to 7, 8,
  // and 9 to 15; from 16 on the text goes to the heap. For n = 5 it loads bytes 0..3 and 1..4 and
  // shifts the second load by 8 bits, so the overlap must agree.
  for (std::size_t n = 0; n <= 20; ++n) {
    SCOPED_TRACE(n);
    const std::string_view s = std::string_view(around).substr(7, n);
    const Text t(s);
    EXPECT_EQ(t.size(), n);
    EXPECT_EQ(t.view(), s);
    Text assigned("previous");
    assigned = s;
    EXPECT_EQ(assigned, s);
    EXPECT_EQ(Text(t), t);
  }
}

TEST(TextTest, DefaultIsEmpty) {
  const Text t;
  EXPECT_TRUE(t.empty());
  EXPECT_EQ(t.size(), 0U);
  // An inline text's data lies in the object itself, so even an empty one has an address.
  EXPECT_NE(t.data(), nullptr);
  EXPECT_EQ(t, "");
  EXPECT_EQ(t, Text(""));
}

TEST(TextTest, CopyAndMoveKeepTheValueAndLeaveTheSourceUsable) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const Text original(c.bytes);
    Text copy(original);
    EXPECT_EQ(copy, original);
    // Only heap texts could share a block by mistake; inline ones differ in address anyway.
    if (original.size() > Text::kInlineCapacity) {
      EXPECT_NE(copy.data(), original.data());  // a block of its own
    }

    Text moved(std::move(copy));
    EXPECT_EQ(moved, c.bytes);
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from text is empty
    // The move cleared the source's bytes, tag included, so this assignment finds no block to
    // free.
    copy = "reused";
    EXPECT_EQ(copy, "reused");

    Text target("something else entirely, on the heap");
    target = std::move(moved);
    EXPECT_EQ(target, c.bytes);
    EXPECT_TRUE(moved.empty());  // NOLINT(bugprone-use-after-move)
  }
}

TEST(TextTest, SelfAssignmentKeepsTheValue) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    Text t(c.bytes);
    Text& alias = t;
    t = alias;
    EXPECT_EQ(t, c.bytes);
    // Without the identity check in the move assignment, the text would free its block and then
    // clear itself.
    t = std::move(alias);
    EXPECT_EQ(t, c.bytes);
  }
}

// Every form to every other: inline to heap, heap to inline, heap to a heap block of another and
// of the same size, and from a view into the text's own bytes.
TEST(TextTest, AssignmentBetweenForms) {
  for (const Case& from : Cases()) {
    // Each case is also paired with itself. The heap cases are 16, 1003 and 21 bytes long, so
    // those pairs are the ones where Assign keeps the block and copies into it.
    for (const Case& to : Cases()) {
      SCOPED_TRACE(std::string(from.name) + " assigned " + to.name);
      Text t(from.bytes);
      t = to.bytes;
      EXPECT_EQ(t, to.bytes);
      Text other(to.bytes);
      Text u(from.bytes);
      u = other;
      EXPECT_EQ(u, to.bytes);
      EXPECT_EQ(other, to.bytes);
      Text v(from.bytes);
      v = std::string_view(to.bytes);
      EXPECT_EQ(v, to.bytes);
    }
  }
}

TEST(TextTest, AssignFromOwnBytes) {
  const std::string heap = "0123456789abcdefghijklmnopqrstuvwxyz";
  // From 36 bytes on the heap: {0, 36} keeps the size and so the block, {1, 35} and {20, 16} need
  // new blocks, and the last three end up inline.
  const std::vector<std::pair<std::size_t, std::size_t>> ranges = {{1, 35},  {0, 36}, {20, 16},
                                                                   {10, 15}, {0, 5},  {3, 0}};
  for (const auto& [pos, count] : ranges) {
    SCOPED_TRACE(std::to_string(pos) + "+" + std::to_string(count));
    Text t(heap);
    t = t.view().substr(pos, count);
    EXPECT_EQ(t, heap.substr(pos, count));
    Text small("abcdefghijklmno");
    // The modulo keeps the range within the 15 bytes: {20, 16} becomes one byte at position 5.
    small = small.view().substr(pos % 15, count % 15);
    EXPECT_EQ(small, std::string("abcdefghijklmno").substr(pos % 15, count % 15));
  }
}

TEST(TextTest, ComparesByBytes) {
  const Text a("Dune");
  // Five bytes, the NUL counted, so it differs from the four of "Dune".
  const Text nul(std::string("Dune\0", 5));
  EXPECT_EQ(a, "Dune");
  EXPECT_EQ(a, std::string("Dune"));
  EXPECT_EQ(a, std::string_view("Dune"));
  // With the text on the right, C++20 finds the same operators by swapping the operands.
  EXPECT_EQ("Dune", a);
  EXPECT_EQ(std::string_view("Dune"), a);
  EXPECT_EQ(std::string("Dune"), a);
  EXPECT_EQ(a, Text("Dune"));
  EXPECT_NE(a, nul);
  EXPECT_NE(a, "Dun");
  EXPECT_NE(a, "dune");
  EXPECT_NE(Text(std::string(16, 'a')), Text(std::string(16, 'b')));
  EXPECT_EQ(std::vector<Text>({"a", "b"}), std::vector<Text>({"a", "b"}));
}

TEST(TextTest, PrintsItsBytes) {
  std::ostringstream out;
  out << Text("[") << Text(std::string("a\0b", 3)) << Text(std::string(20, 'c')) << "]";
  // The 4 covers the bracket, a, the NUL and b.
  EXPECT_EQ(out.str(), std::string("[a\0b", 4) + std::string(20, 'c') + "]");
}

TEST(TextTest, BookComparesItsTexts) {
  Book a;
  a.Title = "Dune";
  a.Authors = {"Frank Herbert"};
  a.Description = std::string(200, 'd');
  Book b = a;
  EXPECT_EQ(a, b);
  EXPECT_EQ(b.Title, "Dune");
  // Again 200 bytes, different only in the last, so comparing lengths would not be enough.
  b.Description = std::string(199, 'd') + "e";
  EXPECT_NE(a, b);
  b = a;
  // An empty author still counts: the lists differ in length though no character was added.
  b.Authors.emplace_back("");
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace tomekit::media
