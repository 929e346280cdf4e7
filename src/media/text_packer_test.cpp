#include "media/text_packer.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tomekit::media {
namespace {

// Whether the page holding p is still mapped: msync fails with ENOMEM on an unmapped range.
bool Mapped(char* p) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  char* const start = p - (reinterpret_cast<std::uintptr_t>(p) & (page - 1));
  return ::msync(start, 1, MS_ASYNC) == 0;
}

// A text of the given size that differs from its neighbours in its first and last bytes.
std::string Numbered(std::size_t i, std::size_t size) {
  std::string s = std::to_string(i) + ":";
  s.resize(std::max(size, s.size()), static_cast<char>('a' + i % 26));
  s.resize(size);
  if (!s.empty()) s.back() = static_cast<char>('A' + i % 26);
  return s;
}

// What the hooks were told: every part of every chunk mapped (two per chunk) and how many parts
// the packer has started to fill.
struct Chunks {
  std::vector<char*> mapped;
  std::vector<std::size_t> sizes;
  std::size_t filling = 0;
  TextPacker::Hooks Hooks() {
    return {[this](char* bytes, std::size_t size) {
              mapped.push_back(bytes);
              sizes.push_back(size);
            },
            [this] { ++filling; }};
  }
};

TEST(TextPackerTest, TextsHoldTheirBytesAcrossChunks) {
  // Enough texts of every kind to fill several chunks: inline, packed at both ends of the packed
  // range, and too long to pack.
  const std::vector<std::size_t> sizes = {
      0, 1, 15, 16, 17, 100, 1000, TextPacker::kMaxPacked, TextPacker::kMaxPacked + 1};
  Chunks chunks;
  std::vector<Text> texts;
  std::vector<std::string> expected;
  {
    TextPacker packer(0, chunks.Hooks());
    for (std::size_t i = 0; i < 4000; ++i) {
      const std::string s = Numbered(i, sizes[i % sizes.size()]);
      texts.push_back(packer.Make(s));
      expected.push_back(s);
    }
  }
  EXPECT_GE(chunks.mapped.size(), 2 * 3U);
  // Every part filled, but perhaps the last chunk's second one; each part right after the other.
  EXPECT_GE(chunks.filling + 1, chunks.mapped.size());
  EXPECT_LE(chunks.filling, chunks.mapped.size());
  for (std::size_t k = 0; k + 1 < chunks.mapped.size(); k += 2) {
    EXPECT_EQ(chunks.mapped[k] + chunks.sizes[k], chunks.mapped[k + 1]);
    EXPECT_EQ(chunks.sizes[k] + chunks.sizes[k + 1] + 16, TextPacker::kChunkSize);
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ASSERT_EQ(texts[i], expected[i]) << i;
    ASSERT_EQ(texts[i].size(), expected[i].size()) << i;
  }
}

TEST(TextPackerTest, AChunkGoesWithItsLastText) {
  Chunks chunks;
  std::vector<Text> texts;
  texts.reserve(10);
  std::optional<TextPacker> packer(std::in_place, 0, chunks.Hooks());
  for (int i = 0; i < 10; ++i) texts.push_back(packer->Make(Numbered(i, 40)));
  ASSERT_EQ(chunks.mapped.size(), 2U);
  char* const chunk = chunks.mapped.front();
  packer.reset();
  EXPECT_TRUE(Mapped(chunk));  // the texts still use it

  // Copies are texts of their own: they outlive the chunk.
  const std::vector<Text> copies = texts;
  texts.resize(1);
  EXPECT_TRUE(Mapped(chunk));
  // Assigning over the last packed text drops it like destroying it does.
  texts.front() = "short";
  EXPECT_FALSE(Mapped(chunk));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(copies[static_cast<std::size_t>(i)], Numbered(i, 40));
}

// A packed text is copied, moved and assigned like any other; a copy is never packed.
TEST(TextPackerTest, PackedTextsBehaveAsAnyText) {
  TextPacker packer;
  const std::string value = Numbered(7, 50);
  Text t = packer.Make(value);
  Text copy = t;
  EXPECT_EQ(copy, value);
  EXPECT_NE(copy.data(), t.data());
  Text moved = std::move(copy);
  EXPECT_EQ(moved, value);
  EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move)
  Text& alias = t;
  t = alias;
  EXPECT_EQ(t, value);
  t = t.view().substr(3, 30);  // from its own bytes, into a text of another size
  EXPECT_EQ(t, value.substr(3, 30));
  Text u = packer.Make(value);
  u = u.view().substr(0, 10);  // to inline
  EXPECT_EQ(u, value.substr(0, 10));
  Text w = packer.Make(value);
  w = packer.Make(Numbered(8, 60));  // packed over packed
  EXPECT_EQ(w, Numbered(8, 60));
  w = std::string(TextPacker::kMaxPacked + 1, 'x');  // to a block of its own
  EXPECT_EQ(w.size(), TextPacker::kMaxPacked + 1);
}

TEST(TextPackerTest, TextsMayBeDroppedOnOtherThreads) {
  Chunks chunks;
  std::vector<Text> a;
  std::vector<Text> b;
  {
    TextPacker packer(0, chunks.Hooks());
    for (int i = 0; i < 20000; ++i) (i % 2 == 0 ? a : b).push_back(packer.Make(Numbered(i, 64)));
  }
  ASSERT_FALSE(chunks.mapped.empty());
  std::thread one([&] { a.clear(); });
  std::thread two([&] { b.clear(); });
  one.join();
  two.join();
  for (char* chunk : chunks.mapped) EXPECT_FALSE(Mapped(chunk));
}

TEST(TextPackerTest, MapsChunksAheadAndLeavesThemAloneUntilFilling) {
  Chunks chunks;
  {
    TextPacker packer(2, chunks.Hooks());
    EXPECT_TRUE(chunks.mapped.empty());  // nothing until the first packed text
    std::vector<Text> texts;
    const Text inline_text = packer.Make("short");
    EXPECT_TRUE(chunks.mapped.empty());
    const Text first = packer.Make(Numbered(1, 100));
    EXPECT_EQ(chunks.mapped.size(), 2 * 3U);  // the one being filled and two ahead
    EXPECT_EQ(chunks.filling, 1U);            // its first part
    // Every part not begun is untouched: still all zero.
    const auto untouched = [&](std::size_t from) {
      const std::string zeros(4096, '\0');
      for (std::size_t k = from; k < chunks.mapped.size(); ++k) {
        EXPECT_EQ(std::memcmp(chunks.mapped[k], zeros.data(), zeros.size()), 0) << "part " << k;
      }
    };
    untouched(1);
    const std::string more(1000, 'm');
    for (std::size_t written = 0; written < TextPacker::kFirstPart; written += more.size()) {
      texts.push_back(packer.Make(more));
    }
    EXPECT_EQ(chunks.filling, 2U);  // and now its second
    untouched(2);
  }
  // The packer's own references went with it; the spare chunks had no texts.
  for (std::size_t k = 1; k < chunks.mapped.size(); ++k) EXPECT_FALSE(Mapped(chunks.mapped[k]));
}

}  // namespace
}  // namespace tomekit::media
