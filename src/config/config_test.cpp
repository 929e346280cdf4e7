/*
 * Checks the reading of a Config and its two reports against variables held in a map, so the
 * process environment plays no part. From wraps a map as a Lookup, and With lays extra variables
 * over the complete database set in kDatabase. The tests go from single rules, such as defaults,
 * exact names and strict booleans, to whole report texts compared character by character.
 */
#include "config/config.h"

#include <gtest/gtest.h>

#include <map>

namespace tomekit::config {
namespace {

using Env = std::map<std::string, std::string>;

// The lambda keeps its own copy of env, so a temporary map may be passed and the Lookup can
// outlive it.
Lookup From(const Env& env) {
  return [env](const std::string& name) -> std::optional<std::string> {
    const auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
}

// All five database settings have a value here, so MissingDatabaseSettings is false until a test
// blanks one.
const Env kDatabase{{"TOMEKIT_DBUSER", "u"},
                    {"TOMEKIT_DBPASS", "p"},
                    {"TOMEKIT_DBHOST", "h"},
                    {"TOMEKIT_DBPORT", "3306"},
                    {"TOMEKIT_DBNAME", "d"}};

// env is a copy, so kDatabase stays as it is; where both maps have a key, the value in more wins.
Env With(Env env, const Env& more) {
  for (const auto& [k, v] : more) env[k] = v;
  return env;
}

TEST(ConfigTest, DefaultsApplyOnlyToAbsentVariables) {
  const auto c = Load(From(kDatabase));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->DBType, "sql");
  EXPECT_EQ(c->DiscogsCacheFile, ".recordsCache");
  EXPECT_FALSE(c->DiscogsPersist);
  EXPECT_FALSE(c->Debug);
  EXPECT_EQ(c->DBUser, "u");
  EXPECT_EQ(c->DBPort, "3306");
  EXPECT_FALSE(MissingDatabaseSettings(*c));

  // Set but empty is not absent: the empty text replaces the default sql.
  const auto empty = Load(From(With(kDatabase, {{"TOMEKIT_DBTYPE", ""}})));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->DBType, "");
}

TEST(ConfigTest, TextIsTakenUnchanged) {
  // The blanks at both ends must come through as well, since a trim would alter a password.
  const auto c = Load(From(With(kDatabase, {{"TOMEKIT_DBPASS", "  p@ss:w/rd "}})));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->DBPass, "  p@ss:w/rd ");
}

TEST(ConfigTest, OnlyThePrefixedUpperCaseNameIsRead) {
  // Each name misses TOMEKIT_DBUSER in one way: no prefix, lower case, and mixed case after the
  // prefix. None may fill DBUser.
  const auto c = Load(From({{"DBUSER", "a"}, {"tomekit_dbuser", "b"}, {"TOMEKIT_DBuser", "c"}}));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->DBUser, "");
  EXPECT_TRUE(MissingDatabaseSettings(*c));
}

TEST(ConfigTest, StrictBooleans) {
  struct Case {
    std::string value;
    std::optional<bool> want;  // nullopt: the reading fails
  };
  // {} stands for nullopt. The refused values include near misses: a leading blank, the spelling
  // tRUE, the number 2 and the empty text, which counts as set and so is parsed.
  const Case cases[] = {
      {"1", true},      {"t", true},      {"T", true},  {"TRUE", true}, {"true", true},
      {"True", true},   {"0", false},     {"f", false}, {"F", false},   {"FALSE", false},
      {"false", false}, {"False", false}, {"yes", {}},  {"on", {}},     {"", {}},
      {" true", {}},    {"tRUE", {}},     {"2", {}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE("value '" + tc.value + "'");
    const auto c = Load(From(With(kDatabase, {{"TOMEKIT_DEBUG", tc.value}})));
    if (tc.want) {
      ASSERT_TRUE(c);
      EXPECT_EQ(c->Debug, *tc.want);
    } else {
      ASSERT_FALSE(c);
      EXPECT_EQ(c.error().Message(), "config: assigning TOMEKIT_DEBUG to Debug: converting '" +
                                         tc.value + "' to type bool. details: parsing \"" +
                                         tc.value +
                                         "\": invalid syntax (true is one of 1 t T TRUE true "
                                         "True, false one of 0 f F FALSE false False)");
    }
  }
}

TEST(ConfigTest, TheFirstBadBooleanStopsTheReading) {
  // Both values are bad. DiscogsPersist is read before Debug, so its error is the one returned.
  const auto c = Load(From({{"TOMEKIT_DISCOGSPERSIST", "yes"}, {"TOMEKIT_DEBUG", "no"}}));
  ASSERT_FALSE(c);
  EXPECT_NE(c.error().Message().find("TOMEKIT_DISCOGSPERSIST to DiscogsPersist"),
            std::string::npos);
}

TEST(ConfigTest, MissingSettingsReport) {
  struct Case {
    std::string name;
    Env env;
    std::string want;
    std::string missing;  // the line after the report
  };
  // Masks count characters: pä漢 takes 1 + 2 + 3 = 6 bytes but gives three asterisks. In the token
  // of the last case nothing after the a is well formed, so its 1 + 2 + 2 + 3 bytes give eight.
  const Case cases[] = {
      {"nothing set",
       {},
       "vars: {DBType:sql DBUser: DBPass: DBHost: DBPort: DBName: DiscogsToken: DiscogsUser: "
       "DiscogsPersist:false DiscogsCacheFile:.recordsCache Debug:false}",
       "missing or empty: TOMEKIT_DBUSER TOMEKIT_DBPASS TOMEKIT_DBHOST TOMEKIT_DBPORT "
       "TOMEKIT_DBNAME"},
      {"one-character password, no host",
       {{"TOMEKIT_DBUSER", "me"}, {"TOMEKIT_DBPASS", "x"}, {"TOMEKIT_DEBUG", "1"}},
       "vars: {DBType:sql DBUser:me DBPass:* DBHost: DBPort: DBName: DiscogsToken: DiscogsUser: "
       "DiscogsPersist:false DiscogsCacheFile:.recordsCache Debug:true}",
       "missing or empty: TOMEKIT_DBHOST TOMEKIT_DBPORT TOMEKIT_DBNAME"},
      {"twelve characters and a token",
       {{"TOMEKIT_DBPASS", "abcdefghijkl"},
        {"TOMEKIT_DISCOGSTOKEN", "tok"},
        {"TOMEKIT_DISCOGSPERSIST", "true"}},
       "vars: {DBType:sql DBUser: DBPass:************ DBHost: DBPort: DBName: DiscogsToken:*** "
       "DiscogsUser: DiscogsPersist:true DiscogsCacheFile:.recordsCache Debug:false}",
       "missing or empty: TOMEKIT_DBUSER TOMEKIT_DBHOST TOMEKIT_DBPORT TOMEKIT_DBNAME"},
      {"multi-byte secret counts characters",
       {{"TOMEKIT_DBPASS", "pä漢"}},
       "vars: {DBType:sql DBUser: DBPass:*** DBHost: DBPort: DBName: DiscogsToken: DiscogsUser: "
       "DiscogsPersist:false DiscogsCacheFile:.recordsCache Debug:false}",
       "missing or empty: TOMEKIT_DBUSER TOMEKIT_DBHOST TOMEKIT_DBPORT TOMEKIT_DBNAME"},
      {"bytes outside UTF-8 count one each",
       // Latin-1 "£°§" (continuation bytes in UTF-8), a cut-off "漢", an overlong "/", a surrogate
       {{"TOMEKIT_DBPASS", "\xA3\xB0\xA7"},
        {"TOMEKIT_DISCOGSTOKEN", "a\xE6\xBC\xC0\xAF\xED\xA0\x80"}},
       "vars: {DBType:sql DBUser: DBPass:*** DBHost: DBPort: DBName: DiscogsToken:******** "
       "DiscogsUser: DiscogsPersist:false DiscogsCacheFile:.recordsCache Debug:false}",
       "missing or empty: TOMEKIT_DBUSER TOMEKIT_DBHOST TOMEKIT_DBPORT TOMEKIT_DBNAME"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const auto c = Load(From(tc.env));
    ASSERT_TRUE(c);
    // No case sets TOMEKIT_DBHOST, so at least one database setting is empty throughout.
    EXPECT_TRUE(MissingDatabaseSettings(*c));
    EXPECT_EQ(MissingSettingsReport(*c), tc.want);
    EXPECT_EQ(MissingVariablesReport(*c), tc.missing);
  }
}

}  // namespace
}  // namespace tomekit::config
