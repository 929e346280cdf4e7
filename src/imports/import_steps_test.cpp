// The summary of an import: its pieces, and which of them give way where it must be shortened.

#include "imports/import_steps.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tomekit::imports {
namespace {

using Fit = SummaryPart::Fit;

std::vector<std::pair<std::string, Fit>> Parts(const Tally& t) {
  std::vector<std::pair<std::string, Fit>> out;
  for (const SummaryPart& p : SummaryParts(t)) out.emplace_back(p.text, p.fit);
  return out;
}

// What was left out of the file is said after the counts, as notes: cut or dropped before a count
// is, so that the summary keeps fitting a narrow edge.
TEST(SummaryTest, WhatWasLeftOutIsANoteAfterTheCounts) {
  Tally t;
  t.path = "/home/ann/libib_library.csv";
  t.dialect = "Libib";
  t.rows = 1204;
  t.stored = 1180;
  t.skipped = 24;
  t.read.notUnderstood.push_back({"rating", 1, {7}});
  t.read.notBooks = 12;
  t.read.notKept = {"id", "price", "esrb"};
  t.cancelled = true;
  EXPECT_THAT(Parts(t),
              ::testing::ElementsAre(
                  std::pair{std::string("libib_library.csv"), Fit::Middle},
                  std::pair{std::string(" (Libib)"), Fit::Right},
                  std::pair{std::string(": 1,204 read, 1,180 stored"), Fit::Whole},
                  std::pair{std::string(", 24 skipped"), Fit::Whole},
                  std::pair{std::string(", 1 value of rating not understood, line 7"), Fit::Right},
                  std::pair{std::string(", 12 items that are not books skipped"), Fit::Right},
                  std::pair{std::string(", not kept: id, price, esrb"), Fit::Right},
                  std::pair{std::string(", cancelled"), Fit::Whole}));
  EXPECT_EQ(Summary(t),
            "libib_library.csv (Libib): 1,204 read, 1,180 stored, 24 skipped, 1 value of rating "
            "not understood, line 7, 12 items that are not books skipped, not kept: id, price, "
            "esrb, cancelled");

  Tally own;
  own.path = "books.csv";
  own.rows = own.stored = 2;
  EXPECT_EQ(Summary(own), "books.csv: 2 read, 2 stored");
}

}  // namespace
}  // namespace tomekit::imports
