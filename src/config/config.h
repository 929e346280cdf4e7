#pragma once

#include <functional>
#include <optional>
#include <string>

#include "error/error.h"

namespace tomekit::config {

// The settings, read once from the environment at start-up. Each field comes from the variable
// TOMEKIT_<FIELD NAME IN UPPER CASE>; only the database settings and Debug change what the
// program does.
struct Config {
  std::string DBType = "sql";
  std::string DBUser;
  std::string DBPass;
  std::string DBHost;
  std::string DBPort;
  std::string DBName;
  std::string DiscogsToken;
  std::string DiscogsUser;
  bool DiscogsPersist = false;
  std::string DiscogsCacheFile = ".recordsCache";
  bool Debug = false;
};

// Looks a variable up: nullopt when it is absent, the (possibly empty) text when it is set.
using Lookup = std::function<std::optional<std::string>(const std::string& name)>;
// The Lookup of the process environment.
[[nodiscard]] std::optional<std::string> FromEnvironment(const std::string& name);

// $HOME as the lookup has it (set but empty stays empty), or else the user's home directory from
// the password database; empty when neither has one.
[[nodiscard]] std::string HomeDirectory(const Lookup& environment);

// Reads every field in declaration order. A boolean that does not parse stops the reading with
// the reader's error, which lists the accepted spellings.
[[nodiscard]] Result<Config> Load(const Lookup& lookup);
// The same, from the process environment.
[[nodiscard]] Result<Config> Load();

// True when one of the five database settings is empty.
[[nodiscard]] bool MissingDatabaseSettings(const Config& c);

// "vars: {DBType:sql DBUser: ...}" with DBPass and DiscogsToken masked, one '*' per character.
[[nodiscard]] std::string MissingSettingsReport(const Config& c);
// The line after that report: "missing or empty: TOMEKIT_DBPASS TOMEKIT_DBNAME", the database
// settings' variables that are unset or empty, in the report's order.
[[nodiscard]] std::string MissingVariablesReport(const Config& c);

}  // namespace tomekit::config
