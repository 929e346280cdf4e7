#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/store.h"

namespace tomekit::database {
namespace {

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// The text as the server's UUID type reads it (8-4-4-4-12 lower-case hex digits), version 7 and
// the RFC's variant; one call's identifiers ascend, so that the unique index grows at its end.
TEST(NewBookUIDs, VersionSevenTextsInAscendingOrder) {
  const std::vector<std::string> uids = NewBookUIDs(300);
  ASSERT_EQ(uids.size(), 300U);
  for (const std::string& u : uids) {
    SCOPED_TRACE(u);
    ASSERT_EQ(u.size(), 36U);
    for (std::size_t i = 0; i < u.size(); ++i) {
      if (i == 8 || i == 13 || i == 18 || i == 23) {
        EXPECT_EQ(u[i], '-');
      } else {
        EXPECT_TRUE(IsHexDigit(u[i])) << "at " << i;
      }
    }
    EXPECT_EQ(u[14], '7');
    EXPECT_NE(std::string("89ab").find(u[19]), std::string::npos);
  }
  for (std::size_t i = 1; i < uids.size(); ++i) EXPECT_LT(uids[i - 1], uids[i]);
  EXPECT_NE(NewBookUID(), NewBookUID());
}

}  // namespace
}  // namespace tomekit::database
