/*
 * Fills a Config from named variables and reports on what it lacks. Load turns each field name
 * into a variable name, asks the given Lookup for it and keeps the struct's default when the
 * answer is nullopt; the overload without arguments passes the process environment. The check for
 * missing settings and the list of missing variables walk the same table of five fields, so they
 * agree on what counts as missing. Both reports are built from a finished Config, so they cannot
 * tell an unset database variable from an empty one.
 */
#include "config/config.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "unicode/utf8.h"

namespace tomekit::config {

namespace {

constexpr std::string_view kPrefix = "TOMEKIT_";

// Only ASCII a to z change, whatever the locale: DBUser gives TOMEKIT_DBUSER.
std::string VariableName(std::string_view field) {
  std::string name(kPrefix);
  for (const char c : field) {
    name.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return name;
}

// The exact spellings a strict boolean parser accepts.
constexpr std::array<std::string_view, 6> kTrue{"1", "t", "T", "TRUE", "true", "True"};
// The error text joins both tables as they stand, so a change of order or spelling here changes
// the message.
constexpr std::array<std::string_view, 6> kFalse{"0", "f", "F", "FALSE", "false", "False"};

std::optional<bool> ParseBool(std::string_view v) {
  for (const auto t : kTrue) {
    if (v == t) return true;
  }
  for (const auto f : kFalse) {
    if (v == f) return false;
  }
  return std::nullopt;
}

// The settings without which there is no database to reach, in the report's order.
std::array<std::pair<std::string_view, const std::string*>, 5> DatabaseSettings(const Config& c) {
  // The pointers lead into c, so the array must not outlive the Config it was made from.
  return {{{"DBUser", &c.DBUser},
           {"DBPass", &c.DBPass},
           {"DBHost", &c.DBHost},
           {"DBPort", &c.DBPort},
           {"DBName", &c.DBName}}};
}

std::string Masked(std::string_view secret) {
  // One asterisk per character, so that only the length can be read. A byte that is not part of
  // well-formed UTF-8 (a Latin-1 "£", say) is a character of its own.
  return std::string(unicode::CountCharacters(secret), '*');
}

}  // namespace

Result<Config> Load(const Lookup& lookup) {
  Config c;
  const auto text = [&](std::string_view field, std::string& into) {
    // An absent variable leaves the default in place; one set to the empty text replaces it.
    if (auto v = lookup(VariableName(field))) into = std::move(*v);
  };
  const auto boolean = [&](std::string_view field, bool& into) -> Status {
    const std::string name = VariableName(field);
    const auto v = lookup(name);
    if (!v) return {};
    const auto parsed = ParseBool(*v);
    if (!parsed) {
      return Fail(fmt::format(
          "config: assigning {} to {}: converting '{}' to type bool. details: parsing \"{}\": "
          "invalid syntax (true is one of {}, false one of {})",
          name, field, *v, *v, fmt::join(kTrue, " "), fmt::join(kFalse, " ")));
    }
    into = *parsed;
    return {};
  };

  text("DBType", c.DBType);
  text("DBUser", c.DBUser);
  text("DBPass", c.DBPass);
  text("DBHost", c.DBHost);
  text("DBPort", c.DBPort);
  text("DBName", c.DBName);
  text("DiscogsToken", c.DiscogsToken);
  text("DiscogsUser", c.DiscogsUser);
  // A bad boolean ends the reading here, before Debug is looked at.
  if (auto s = boolean("DiscogsPersist", c.DiscogsPersist); !s) return std::unexpected(s.error());
  text("DiscogsCacheFile", c.DiscogsCacheFile);
  if (auto s = boolean("Debug", c.Debug); !s) return std::unexpected(s.error());
  return c;
}

std::optional<std::string> FromEnvironment(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::string HomeDirectory(const Lookup& environment) {
  if (auto home = environment("HOME")) return *home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // The call returns 0 with found left null when the user has no entry, so both are tested. pw_dir
  // points into buffer, and the returned string copies it before buffer goes.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return "";
}

Result<Config> Load() {
  return Load(FromEnvironment);
}

bool MissingDatabaseSettings(const Config& c) {
  return std::ranges::any_of(DatabaseSettings(c),
                             [](const auto& setting) { return setting.second->empty(); });
}

std::string MissingSettingsReport(const Config& c) {
  // Doubled braces print one brace each.
  return fmt::format(
      "vars: {{DBType:{} DBUser:{} DBPass:{} DBHost:{} DBPort:{} DBName:{} DiscogsToken:{} "
      "DiscogsUser:{} DiscogsPersist:{} DiscogsCacheFile:{} Debug:{}}}",
      c.DBType, c.DBUser, Masked(c.DBPass), c.DBHost, c.DBPort, c.DBName, Masked(c.DiscogsToken),
      c.DiscogsUser, c.DiscogsPersist, c.DiscogsCacheFile, c.Debug);
}

std::string MissingVariablesReport(const Config& c) {
  std::vector<std::string> missing;
  for (const auto& [field, value] : DatabaseSettings(c)) {
    if (value->empty()) missing.push_back(VariableName(field));
  }
  return fmt::format("missing or empty: {}", fmt::join(missing, " "));
}

}  // namespace tomekit::config
