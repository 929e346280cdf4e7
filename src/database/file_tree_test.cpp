/*
 * Checks the in-memory tree through its public calls: the order and kinds of a listing, parents
 * that appear by themselves, and the exact text of errors.
 */
#include "database/file_tree.h"

#include <gtest/gtest.h>

namespace tomekit::database {
namespace {

TEST(MemoryFileTree, ListsInNameOrderWithKinds) {
  MemoryFileTree tree;
  tree.AddFile("m/b.sql", "B");
  tree.AddFile("m/a.sql", "A");
  tree.AddDirectory("m/c");
  // Lies one level deeper, so the listing of m must show c but not inner.sql.
  tree.AddFile("m/c/inner.sql", "I");
  tree.AddOther("m/link");
  // '.' sorts before '0' in byte order, so b.sql comes before b0.sql.
  tree.AddFile("m/b0.sql", "B0");

  const auto entries = tree.ReadDir("m");
  ASSERT_TRUE(entries);
  EXPECT_EQ(*entries, (std::vector<DirEntry>{{"a.sql", EntryKind::File},
                                             {"b.sql", EntryKind::File},
                                             {"b0.sql", EntryKind::File},
                                             {"c", EntryKind::Directory},
                                             {"link", EntryKind::Other}}));
  // m was not added by itself; it exists as the parent of the files.
  EXPECT_EQ(*tree.ReadDir(""), (std::vector<DirEntry>{{"m", EntryKind::Directory}}));
  EXPECT_EQ(*tree.ReadFile("m/c/inner.sql"), "I");
}

TEST(MemoryFileTree, Errors) {
  MemoryFileTree tree;
  // The explicit length keeps the zero byte; without it the string would end after "x".
  tree.AddFile("m/a.sql", std::string("x\0y", 3));
  EXPECT_EQ(tree.ReadFile("m/a.sql")->size(), 3U);
  EXPECT_EQ(tree.ReadDir("nope").error().Message(), "open nope: file does not exist");
  EXPECT_EQ(tree.ReadDir("m/a.sql").error().Message(), "readdir m/a.sql: not a directory");
  EXPECT_EQ(tree.ReadFile("m").error().Message(), "read m: is a directory");
  EXPECT_EQ(tree.ReadFile("m/b.sql").error().Message(), "open m/b.sql: file does not exist");
}

}  // namespace
}  // namespace tomekit::database
