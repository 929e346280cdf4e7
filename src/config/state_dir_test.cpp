/*
 * Checks the choice of path with environments built from maps, and the making of directories on
 * the real file system. The path cases touch no disk. The others run in a fixture that gives each
 * test an empty root under the temporary directory and removes it afterwards.
 */
#include "config/state_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace tomekit::config {
namespace {

Lookup Env(std::map<std::string, std::string> vars) {
  // The lambda owns the map, so the Lookup outlives the argument. An absent name gives nullopt, a
  // name set to "" an empty string.
  return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
    const auto v = vars.find(name);
    if (v == vars.end()) return std::nullopt;
    return v->second;
  };
}

TEST(StateDirectory, FromXdgStateHomeOrHome) {
  const std::pair<std::map<std::string, std::string>, const char*> cases[] = {
      {{{"XDG_STATE_HOME", "/var/state"}, {"HOME", "/home/reader"}}, "/var/state/tomekit"},
      {{{"HOME", "/home/reader"}}, "/home/reader/.local/state/tomekit"},
      {{{"XDG_STATE_HOME", ""}, {"HOME", "/home/reader"}}, "/home/reader/.local/state/tomekit"},
      {{{"XDG_STATE_HOME", "relative"}, {"HOME", "/home/reader"}},
       "/home/reader/.local/state/tomekit"},
  };
  for (const auto& [env, want] : cases) {
    const auto dir = StateDirectory(Env(env));
    ASSERT_TRUE(dir) << dir.error().Message();
    EXPECT_EQ(*dir, want);
  }
  EXPECT_FALSE(StateDirectory(Env({{"HOME", ""}})));
}

mode_t ModeOf(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  // The mask drops the file type bits, so the result compares with a plain 0700.
  return st.st_mode & 07777;
}

class MadeStateDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time apart.
    root = std::filesystem::temp_directory_path() / ("tomekit-state-" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
  }
  void TearDown() override { std::filesystem::remove_all(root); }
  std::filesystem::path root;
};

TEST_F(MadeStateDirectory, IsTheUsersAloneWithItsParentsWhateverTheUmask) {
  // The umask belongs to the whole process, so it is put back before the assertions, which can
  // leave the test early.
  const mode_t old = ::umask(0);
  const auto dir = MakeStateDirectory(Env({{"HOME", root.string()}}));
  ::umask(old);
  ASSERT_TRUE(dir) << dir.error().Message();
  EXPECT_EQ(*dir, (root / ".local/state/tomekit").string());
  EXPECT_EQ(ModeOf(*dir), 0700U);
  EXPECT_EQ(ModeOf(root / ".local"), 0700U);
  EXPECT_EQ(ModeOf(root / ".local/state"), 0700U);
  // Made once: a second call takes it as it is.
  std::filesystem::permissions(*dir, std::filesystem::perms(0750));
  ASSERT_TRUE(MakeStateDirectory(Env({{"HOME", root.string()}})));
  // A second chmod would have turned 0750 back into 0700.
  EXPECT_EQ(ModeOf(*dir), 0750U);
}

TEST_F(MadeStateDirectory, AFileInTheWayIsAnError) {
  std::ofstream(root / "tomekit") << "not a directory\n";
  const auto dir = MakeStateDirectory(Env({{"XDG_STATE_HOME", root.string()}}));
  // mkdir answers EEXIST for the file too, so this error comes from the directory check at the
  // end.
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().Message(), (root / "tomekit").string() + ": not a directory");
}

}  // namespace
}  // namespace tomekit::config
