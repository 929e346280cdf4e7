/*
 * Checks the option files from the text of a file to the settings the program ends up with. Most
 * tests keep both the environment and the files in maps: Env and Table turn them into the Lookup
 * and the OptionFileSystem that EnvironmentAndOptionFiles takes, and Resolve runs the result
 * through both loaders. One test uses real files in a temporary directory, for what the table does
 * not show, such as a file without read permission.
 */
#include "config/option_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/connection.h"

namespace tomekit::config {
namespace {

using ::testing::HasSubstr;

using Files = std::map<std::string, std::string>;

// A table of files; a directory lists the files whose paths start with it.
OptionFileSystem Table(const Files& files) {
  OptionFileSystem fs;
  // Both lambdas copy the table, so the caller's map may be a temporary.
  fs.read = [files](const std::string& path) -> std::optional<std::string> {
    const auto f = files.find(path);
    if (f == files.end()) return std::nullopt;
    return f->second;
  };
  fs.list = [files](const std::string& dir) -> std::optional<std::vector<std::string>> {
    std::vector<std::string> names;
    // The slash is added where it lacks, so that /etc/my.d does not also match /etc/my.data; the
    // cases write !includedir both with and without it.
    const std::string prefix = dir.ends_with('/') ? dir : dir + "/";
    for (const auto& [path, text] : files) {
      // A further slash after the prefix means a deeper directory, whose files a listing of dir
      // would not name.
      if (path.starts_with(prefix) && path.find('/', prefix.size()) == std::string::npos) {
        names.push_back(path.substr(prefix.size()));
      }
    }
    if (names.empty()) return std::nullopt;
    // Not in name order, as a directory may list them.
    std::ranges::reverse(names);
    return names;
  };
  return fs;
}

Lookup Env(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
    const auto v = vars.find(name);
    if (v == vars.end()) return std::nullopt;
    return v->second;
  };
}

// HOME is set, so HomeDirectory does not go on to the password database and the paths are the same
// on every machine.
const std::map<std::string, std::string> kNoEnvironment = {{"HOME", "/home/reader"}};

// The settings the program ends up with, from this environment and these files.
struct Settings {
  Config config;
  ConnectionSettings connection;
};
Settings Resolve(const std::map<std::string, std::string>& env, const Files& files) {
  const auto lookup = EnvironmentAndOptionFiles(Env(env), Table(files));
  EXPECT_TRUE(lookup) << lookup.error().Message();
  // EXPECT does not leave the function, so this return keeps the lines below from dereferencing an
  // error.
  if (!lookup) return {};
  // The same lookup feeds both loaders, because TOMEKIT_DBTLSCA lands in ConnectionSettings and
  // the other five settings in Config.
  auto c = Load(*lookup);
  auto s = LoadConnectionSettings(*lookup);
  EXPECT_TRUE(c && s);
  return {c.value_or(Config{}), s.value_or(ConnectionSettings{})};
}

TEST(OptionFiles, TheFilesAndTheirGroups) {
  struct Case {
    const char* name;
    Files files;
    std::map<std::string, std::string> env;
    // user, password, host, port, database, ssl-ca
    std::vector<std::string> want;
  };
  // With includes, user goes from before to a to b, because conf.d is read in name order and after
  // the line above it; host stays a, as 20-b.cnf has none. In the quotes case the file holds a\\b,
  // with two backslashes, which gives one. The empty TOMEKIT_DBHOST hides the file's host, while
  // the absent TOMEKIT_DBPASS lets its password through. HOME is empty rather than absent in the
  // last case, since an absent one would lead to the password database.
  const Case cases[] = {
      {"a [tomekit] group in ~/.my.cnf",
       {{"/home/reader/.my.cnf",
         "[tomekit]\nuser=me\npassword=s3cret\nhost=db.example.org\nport=3306\n"
         "database=books\nssl-ca=/etc/ssl/ca.pem\n"}},
       kNoEnvironment,
       {"me", "s3cret", "db.example.org", "3306", "books", "/etc/ssl/ca.pem"}},
      {"a [client] group, '_' for '-', spaces, upper-case keys, loose-",
       {{"/etc/mysql/my.cnf",
         "[client]\n  USER = me\n\tpassword\t=\tpw\nloose-host=h\nport = 1\n"
         "database=db\nssl_ca=ca.pem\n"}},
       kNoEnvironment,
       {"me", "pw", "h", "1", "db", "ca.pem"}},
      {"[tomekit] wins over [client], whatever their order",
       {{"/etc/my.cnf", "[tomekit]\nuser=mine\n"},
        {"/home/reader/.my.cnf", "[client]\nuser=theirs\npassword=pw\n"}},
       kNoEnvironment,
       {"mine", "pw", "", "", "", ""}},
      {"a later file and a later line win",
       {{"/etc/my.cnf", "[client]\nuser=first\nhost=h1\n"},
        {"/etc/mysql/my.cnf", "[client]\nuser=second\n"},
        {"/home/reader/.my.cnf", "[client]\nhost=h2\nhost=h3\n"}},
       kNoEnvironment,
       {"second", "", "h3", "", "", ""}},
      {"the environment wins, an empty variable too",
       {{"/home/reader/.my.cnf", "[client]\nuser=file\npassword=file\nhost=file\n"}},
       {{"HOME", "/home/reader"}, {"TOMEKIT_DBUSER", "env"}, {"TOMEKIT_DBHOST", ""}},
       {"env", "file", "", "", "", ""}},
      {"other groups and other keys are passed by",
       {{"/etc/my.cnf",
         "[mysqld]\nuser=mysql\n[client-server]\nport=1\n[client]\nsocket=/run/s\n"
         "default-character-set=utf8mb4\n[mariadb-client]\nuser=x\n"}},
       kNoEnvironment,
       {"", "", "", "", "", ""}},
      {"comments, quotes and escapes",
       {{"/home/reader/.my.cnf",
         "# a comment\n; another\n\n[client]  # the group\npassword = \"a b#c\"  # quoted\n"
         "user = 'it''s'\nhost = h # trailing\ndatabase=\"tab\\there\"\nport=\n"
         "ssl-ca=a\\\\b\n"}},
       kNoEnvironment,
       {"it''s", "a b#c", "h", "", "tab\there", "a\\b"}},
      {"an option without a value gives none",
       {{"/etc/my.cnf", "[client]\npassword=pw\n"},
        {"/home/reader/.my.cnf", "[client]\npassword\n"}},
       kNoEnvironment,
       {"", "pw", "", "", "", ""}},
      {"!include and !includedir, its .cnf files in name order",
       {{"/etc/mysql/my.cnf",
         "[client]\nuser=before\n!includedir /etc/mysql/conf.d/\n!include /etc/extra.cnf\n"},
        {"/etc/mysql/conf.d/10-a.cnf", "[client]\nuser=a\nhost=a\n"},
        {"/etc/mysql/conf.d/20-b.cnf", "[client]\nuser=b\n"},
        {"/etc/mysql/conf.d/30-c.txt", "[client]\nuser=not-a-cnf\n"},
        {"/etc/extra.cnf", "[tomekit]\ndatabase=books\n"}},
       kNoEnvironment,
       {"b", "", "a", "", "books", ""}},
      {"missing files, an included file and directory missing",
       {{"/home/reader/.my.cnf",
         "!include /nowhere.cnf\n!includedir /nowhere.d\n[client]\nuser=me\n"}},
       kNoEnvironment,
       {"me", "", "", "", "", ""}},
      {"an include that includes itself ends",
       {{"/etc/my.cnf", "[client]\nuser=me\n!include /etc/my.cnf\n"}},
       kNoEnvironment,
       {"me", "", "", "", "", ""}},
      {"without HOME, no ~/.my.cnf is read from the table",
       {{"/home/reader/.my.cnf", "[client]\nuser=me\n"}},
       {{"HOME", ""}},
       {"", "", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Settings s = Resolve(c.env, c.files);
    EXPECT_EQ(s.config.DBUser, c.want[0]);
    EXPECT_EQ(s.config.DBPass, c.want[1]);
    EXPECT_EQ(s.config.DBHost, c.want[2]);
    EXPECT_EQ(s.config.DBPort, c.want[3]);
    EXPECT_EQ(s.config.DBName, c.want[4]);
    EXPECT_EQ(s.connection.tlsCA, c.want[5]);
  }
}

TEST(OptionFiles, BadLinesNameTheFileAndTheLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"user=me\n", "line 1: an option before the first [group]"},
      {"# fine\n[client\nuser=me\n", "line 2: a group without its ']'"},
      {"[client]\n=value\n", "line 2: a value without a key"},
      {"[client]\n!exec rm -rf /\n", "line 2: not !include or !includedir"},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    const auto lookup =
        EnvironmentAndOptionFiles(Env(kNoEnvironment), Table({{"/home/reader/.my.cnf", text}}));
    ASSERT_FALSE(lookup);
    EXPECT_EQ(lookup.error().Message(),
              std::string("reading the option file /home/reader/.my.cnf: ") + want);
  }
  // In an included file, that file is named.
  const auto lookup = EnvironmentAndOptionFiles(
      Env(kNoEnvironment),
      Table({{"/etc/my.cnf", "[client]\n!include /etc/bad.cnf\n"}, {"/etc/bad.cnf", "\n\nx=1\n"}}));
  ASSERT_FALSE(lookup);
  EXPECT_EQ(lookup.error().Message(),
            "reading the option file /etc/bad.cnf: line 3: an option before the first [group]");
}

TEST(OptionFiles, NotReadWhenTheEnvironmentHasEverySetting) {
  const std::map<std::string, std::string> env = {
      {"HOME", "/home/reader"},  {"TOMEKIT_DBUSER", "u"}, {"TOMEKIT_DBPASS", "p"},
      {"TOMEKIT_DBHOST", "h"},   {"TOMEKIT_DBPORT", "1"}, {"TOMEKIT_DBNAME", "d"},
      {"TOMEKIT_DBTLSCA", "ca"},
  };
  // A bad file stops no start that does not need it.
  const auto lookup =
      EnvironmentAndOptionFiles(Env(env), Table({{"/home/reader/.my.cnf", "garbage\n"}}));
  ASSERT_TRUE(lookup) << lookup.error().Message();
  EXPECT_EQ((*lookup)("TOMEKIT_DBUSER"), "u");
}

TEST(OptionFiles, TheMissingSettingsReportNamesWhatNeitherGivesAndMasksThePassword) {
  const Settings s =
      Resolve(kNoEnvironment, {{"/home/reader/.my.cnf", "[client]\nuser=me\npassword=s3cret\n"}});
  ASSERT_TRUE(MissingDatabaseSettings(s.config));
  const std::string report = MissingSettingsReport(s.config);
  // s3cret has six characters, hence six asterisks; a password from a file is masked like one from
  // the environment.
  EXPECT_THAT(report, HasSubstr("DBUser:me DBPass:****** DBHost: "));
  EXPECT_EQ(report.find("s3cret"), std::string::npos);
  EXPECT_EQ(MissingVariablesReport(s.config),
            "missing or empty: TOMEKIT_DBHOST TOMEKIT_DBPORT TOMEKIT_DBNAME");
}

TEST(OptionFiles, OnDiskAFileThatCannotBeReadIsPassedBy) {
  // The process id keeps runs side by side out of each other's directory.
  const auto dir =
      std::filesystem::temp_directory_path() / ("tomekit-option-files-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "conf.d");
  const auto write = [](const std::filesystem::path& p, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is written out before
    // the files are read.
    std::ofstream(p) << text;
  };
  write(dir / "my.cnf", "[client]\nuser=me\n!includedir " + (dir / "conf.d").string() + "\n");
  write(dir / "conf.d" / "a.cnf", "[client]\nhost=h\n");
  write(dir / "conf.d" / "b.cnf", "[client]\nhost=unread\n");
  // Mode 0 makes open fail for an ordinary user. b.cnf sorts after a.cnf, so if it is read, its
  // host wins and shows.
  chmod((dir / "conf.d" / "b.cnf").c_str(), 0);
  const bool root = geteuid() == 0;  // root reads it all the same
  const OptionFileSystem disk = DiskOptionFiles();
  // The first path is absent and the second is a directory, which opens but cannot be read as a
  // file; neither may keep the third from being read.
  const auto groups = ReadOptionFiles(
      disk, {(dir / "absent.cnf").string(), (dir / "conf.d").string(), (dir / "my.cnf").string()},
      {"client"});
  // Removed before the assertions, since a failed ASSERT returns at once and would leave the
  // directory behind. groups holds its own strings.
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(groups) << groups.error().Message();
  const OptionGroup& client = groups->at("client");
  EXPECT_EQ(client.at("user"), "me");
  EXPECT_EQ(client.at("host"), root ? "unread" : "h");
}

TEST(OptionFiles, ThePathsTheClientReads) {
  EXPECT_EQ(OptionFilePaths("/home/reader"),
            (std::vector<std::string>{"/etc/my.cnf", "/etc/mysql/my.cnf", "/home/reader/.my.cnf"}));
  // An empty home drops the third path instead of giving a relative .my.cnf.
  EXPECT_EQ(OptionFilePaths(""), (std::vector<std::string>{"/etc/my.cnf", "/etc/mysql/my.cnf"}));
}

}  // namespace
}  // namespace tomekit::config
