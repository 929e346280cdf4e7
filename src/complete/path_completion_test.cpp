/*
 * Runs CompletePath against a real directory tree, since it reads the disk. SetUp builds a fresh
 * tree for each test and TearDown removes it. The table of cases uses absolute paths under root;
 * the other tests cover the two starting points that depend on surroundings, the home directory
 * and the working directory.
 */
#include "complete/path_completion.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace tomekit::complete {
namespace {

// A small tree in a temporary directory:
//   books/ (dir)  books.csv  bookmarks.txt  .hidden.csv  notes/ (dir)  notes/2024.csv
//   "my books"/ (dir)  link -> books (a link to a directory)  accents/é1.csv  accents/è2.csv
class PathCompletionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char name[] = "/tmp/tomekit-complete-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    root = name;
    ASSERT_EQ(::mkdir((root + "/books").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((root + "/notes").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((root + "/my books").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((root + "/accents").c_str(), 0700), 0);
    for (const char* f : {"/books.csv", "/bookmarks.txt", "/.hidden.csv", "/notes/2024.csv",
                          "/accents/\u00e91.csv", "/accents/\u00e82.csv"}) {
      std::ofstream(root + f) << "x";
    }
    ASSERT_EQ(::symlink((root + "/books").c_str(), (root + "/link").c_str()), 0);
  }
  void TearDown() override {
    // rm removes the link itself and does not follow it. The quotes keep the path one word for the
    // shell.
    const std::string command = "rm -rf '" + root + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  std::string root;
};

TEST_F(PathCompletionTest, Cases) {
  struct Case {
    const char* name;
    std::string typed;  // after root + "/"
    std::string want;
    std::vector<std::string> candidates;
  };
  // For "b" the three names agree up to "book", where "m" meets "s". For "books" the next bytes
  // are "." and "/", so nothing can be added and just the candidates are returned.
  const std::vector<Case> cases = {
      {"the one match, a file", "bookm", "bookmarks.txt", {}},
      {"the one match, a directory gets its slash", "no", "notes/", {}},
      {"the common part of several", "b", "book", {"bookmarks.txt", "books.csv", "books/"}},
      {"nothing more in common: unchanged, with the candidates",
       "books",
       "books",
       {"books.csv", "books/"}},
      {"inside a directory", "notes/2", "notes/2024.csv", {}},
      {"a name with a blank", "my", "my books/", {}},
      {"a link to a directory counts as one", "li", "link/", {}},
      {"no match changes nothing", "zzz", "zzz", {}},
      {"hidden names only after a dot", ".h", ".hidden.csv", {}},
      {"a directory that does not exist", "nowhere/x", "nowhere/x", {}},
      {"everything in a directory", "notes/", "notes/2024.csv", {}},
      {"names that differ inside a character share none of it",
       "accents/",
       "accents/",
       {"\u00e82.csv", "\u00e91.csv"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The typed paths all begin with root, so the home directory must play no part; a missing one
    // would show if it did.
    const Completion got = CompletePath(root + "/" + c.typed, "/nonexistent-home");
    EXPECT_EQ(got.text, root + "/" + c.want);
    EXPECT_EQ(got.candidates, c.candidates);
  }
}

TEST_F(PathCompletionTest, TildeIsTheHomeDirectoryAndStaysTyped) {
  EXPECT_EQ(CompletePath("~/no", root).text, "~/notes/");
  EXPECT_EQ(CompletePath("~/notes/2", root).text, "~/notes/2024.csv");
  EXPECT_EQ(CompletePath("~", root).text, "~/");
  // Only a leading "~" is the home directory.
  EXPECT_EQ(CompletePath(root + "/~/no", root).text, root + "/~/no");
}

TEST_F(PathCompletionTest, ARelativeNameLooksInTheWorkingDirectory) {
  char saved[4096];
  ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(::chdir(root.c_str()), 0);
  const Completion got = CompletePath("bookm", "");
  // The working directory belongs to the whole process, so it is put back before TearDown deletes
  // the tree and before other tests run.
  ASSERT_EQ(::chdir(saved), 0);
  EXPECT_EQ(got.text, "bookmarks.txt");
}

}  // namespace
}  // namespace tomekit::complete
