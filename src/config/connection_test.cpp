/*
 * Checks LoadConnectionSettings on variables held in a map: the defaults, the accepted values with
 * both ends of the timeout range, and the full error text of the refused ones. Each case loads
 * afresh through LoadFrom, so no setting carries over from one case to the next.
 */
#include "config/connection.h"

#include <gtest/gtest.h>

#include <map>

namespace tomekit::config {
namespace {

using Env = std::map<std::string, std::string>;

// env is captured by reference, which holds because the lookup is used only during this call.
Result<ConnectionSettings> LoadFrom(const Env& env) {
  return LoadConnectionSettings([&env](const std::string& name) -> std::optional<std::string> {
    const auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  });
}

TEST(ConnectionSettingsTest, AbsentVariablesGiveTheDefaults) {
  const auto s = LoadFrom({});
  // The text after << is evaluated only when the assertion fails, so error() is not called on a
  // result that holds a value.
  ASSERT_TRUE(s) << s.error().Message();
  // No mode is different from Tls::Off: nullopt leaves the choice open.
  EXPECT_EQ(s->tls, std::nullopt);
  EXPECT_EQ(s->tlsCA, "");
  EXPECT_EQ(s->timeoutSeconds, 10);
}

TEST(ConnectionSettingsTest, AcceptedValues) {
  // Each row gives what it sets and the full result, so a variable that disturbed another field
  // would show.
  const struct {
    Env env;
    std::optional<Tls> tls;
    std::string ca;
    int timeout;
  } cases[] = {
      {{{"TOMEKIT_DBTLS", "off"}}, Tls::Off, "", 10},
      {{{"TOMEKIT_DBTLS", "prefer"}}, Tls::Prefer, "", 10},
      {{{"TOMEKIT_DBTLS", "require"}}, Tls::Require, "", 10},
      {{{"TOMEKIT_DBTLS", "verify"}, {"TOMEKIT_DBTLSCA", "/etc/db/ca.pem"}},
       Tls::Verify,
       "/etc/db/ca.pem",
       10},
      {{{"TOMEKIT_DBTIMEOUT", "1"}}, std::nullopt, "", 1},
      {{{"TOMEKIT_DBTIMEOUT", "3600"}}, std::nullopt, "", 3600},
  };
  for (const auto& c : cases) {
    const auto s = LoadFrom(c.env);
    ASSERT_TRUE(s) << s.error().Message();
    EXPECT_EQ(s->tls, c.tls);
    EXPECT_EQ(s->tlsCA, c.ca);
    EXPECT_EQ(s->timeoutSeconds, c.timeout);
  }
}

TEST(ConnectionSettingsTest, RefusedValuesNameTheVariableAndWhatItTakes) {
  // The values cover the empty text, the wrong case, one below and one above the range, a
  // fraction, a sign and a number too large for int.
  const struct {
    std::string name;
    std::string value;
    std::string message;
  } cases[] = {
      {"TOMEKIT_DBTLS", "", "config: TOMEKIT_DBTLS is ''; it takes off, prefer, require or verify"},
      {"TOMEKIT_DBTLS", "Verify",
       "config: TOMEKIT_DBTLS is 'Verify'; it takes off, prefer, require or verify"},
      {"TOMEKIT_DBTLS", "true",
       "config: TOMEKIT_DBTLS is 'true'; it takes off, prefer, require or verify"},
      {"TOMEKIT_DBTIMEOUT", "0",
       "config: TOMEKIT_DBTIMEOUT is '0'; it takes a whole number of seconds from 1 to 3600"},
      {"TOMEKIT_DBTIMEOUT", "3601",
       "config: TOMEKIT_DBTIMEOUT is '3601'; it takes a whole number of seconds from 1 to 3600"},
      {"TOMEKIT_DBTIMEOUT", "2.5",
       "config: TOMEKIT_DBTIMEOUT is '2.5'; it takes a whole number of seconds from 1 to 3600"},
      {"TOMEKIT_DBTIMEOUT", "-1",
       "config: TOMEKIT_DBTIMEOUT is '-1'; it takes a whole number of seconds from 1 to 3600"},
      {"TOMEKIT_DBTIMEOUT", "",
       "config: TOMEKIT_DBTIMEOUT is ''; it takes a whole number of seconds from 1 to 3600"},
      {"TOMEKIT_DBTIMEOUT", "99999999999",
       "config: TOMEKIT_DBTIMEOUT is '99999999999'; it takes a whole number of seconds from 1 to "
       "3600"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + "=" + c.value);
    // One variable at a time, so the error can come from no other.
    const auto s = LoadFrom({{c.name, c.value}});
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Message(), c.message);
  }
}

}  // namespace
}  // namespace tomekit::config
