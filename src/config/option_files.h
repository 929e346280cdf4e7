#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "error/error.h"

namespace tomekit::config {

// The files a MariaDB client reads its options from, as text: read and listed through these two,
// so that the reading runs on a table of files in the tests.
struct OptionFileSystem {
  // A file's text; nullopt when it is absent or cannot be opened (the client passes such a file
  // by).
  std::function<std::optional<std::string>(const std::string& path)> read;
  // The names of the entries of a directory, in any order; nullopt when it cannot be listed.
  std::function<std::optional<std::vector<std::string>>(const std::string& dir)> list;
};

// The disk's.
[[nodiscard]] OptionFileSystem DiskOptionFiles();

// The files in the order the client reads them: /etc/my.cnf, /etc/mysql/my.cnf, and ~/.my.cnf
// when home is not empty.
[[nodiscard]] std::vector<std::string> OptionFilePaths(const std::string& home);

// The options of one group, by key ('_' written as '-'); a later line wins over an earlier one.
using OptionGroup = std::map<std::string, std::string>;

// Reads the files in order, each with its !include and !includedir (the directory's *.cnf files
// in name order), and keeps the options of the groups asked for. As in the client: a line that is
// empty or starts with '#' or ';' is a comment, '#' outside quotes ends a line's value, a value in
// quotes loses them, an option without a value has none, and "loose-" in front of a key is
// dropped. An option outside every group, or a group without its ']', is an error naming the file
// and the line.
[[nodiscard]] Result<std::map<std::string, OptionGroup>> ReadOptionFiles(
    const OptionFileSystem& files, const std::vector<std::string>& paths,
    const std::vector<std::string>& groups);

// The variables whose values the option files can give, with their keys.
struct OptionSetting {
  const char* variable;
  const char* key;
};
inline constexpr OptionSetting kOptionSettings[] = {
    {"TOMEKIT_DBUSER", "user"}, {"TOMEKIT_DBPASS", "password"}, {"TOMEKIT_DBHOST", "host"},
    {"TOMEKIT_DBPORT", "port"}, {"TOMEKIT_DBNAME", "database"}, {"TOMEKIT_DBTLSCA", "ssl-ca"},
};

// Whether lookup lacks one of the variables that the option files can give.
[[nodiscard]] bool LacksOptionSetting(const Lookup& lookup);

// A lookup that answers from lookup first and, for a variable it lacks, from the option groups
// [tomekit] and then [client].
[[nodiscard]] Lookup WithOptionFiles(Lookup lookup, std::map<std::string, OptionGroup> groups);

// The environment with the option files behind it: the files are read only when the
// environment lacks one of the variables they can give.
[[nodiscard]] Result<Lookup> EnvironmentAndOptionFiles(const Lookup& environment,
                                                       const OptionFileSystem& files);

}  // namespace tomekit::config
