/*
 * Reads MariaDB option files and puts their values behind the environment.
 * EnvironmentAndOptionFiles first asks whether a setting is lacking; if so, ReadOptionFiles runs
 * one Reader over the paths in order, and WithOptionFiles wraps the groups it collected in a
 * Lookup. The Reader follows includes by recursion and writes into one shared map, so an option
 * read later overwrites the same one read before. A file that cannot be read is skipped, while a
 * malformed line stops the whole reading with an error.
 */
#include "config/option_files.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "error/system.h"

namespace tomekit::config {

namespace {

// How deep !include may nest, as in the client.
constexpr int kMaxIncludeDepth = 10;

constexpr std::string_view kSpace = " \t\r\n\v\f";

std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(kSpace);
  return s.substr(first, last - first + 1);
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The key as the client compares it: '_' and '-' alike, without "loose-".
std::string NormalKey(std::string_view key) {
  std::string k = Lower(key);
  // Replacing '_' before the prefix test lets loose_ count as loose- too: Loose_SSL_CA becomes
  // ssl-ca.
  std::ranges::replace(k, '_', '-');
  if (k.starts_with("loose-")) k.erase(0, 6);
  return k;
}

// The line up to a '#' outside quotes.
std::string_view WithoutComment(std::string_view line) {
  char quote = 0;
  bool escaped = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if ((c == '\'' || c == '"') && !escaped) {
      if (quote == 0) {
        quote = c;
      } else if (quote == c) {
        quote = 0;
      }
    }
    if (quote == 0 && c == '#') return line.substr(0, i);
    // A backslash counts only inside quotes, and one that is itself escaped does not escape the
    // next character. In "a\"#b" # c the \" leaves the quotes open, so the first # stays and the
    // second ends the line.
    escaped = quote != 0 && c == '\\' && !escaped;
  }
  return line;
}

// A value without its surrounding quotes, with the client's escapes (\n \t \r \b \s \\ \" \').
std::string Unquoted(std::string_view v) {
  // The length test keeps a lone quote character from being taken as both ends. Only the outer
  // pair goes: 'it''s' gives it''s.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    v = v.substr(1, v.size() - 2);
  }
  std::string out;
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '\\' || i + 1 == v.size()) {
      out.push_back(v[i]);
      continue;
    }
    const char next = v[++i];
    switch (next) {
      case 'n':
        out.push_back('\n');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 's':
        out.push_back(' ');
        break;
      case '\\':
      case '"':
      case '\'':
        out.push_back(next);
        break;
      default:
        // An unknown escape keeps its backslash, so \d stays \d.
        out.push_back('\\');
        out.push_back(next);
    }
  }
  return out;
}

// A directive's argument: "!include <path>" gives the path; nothing when the line is another one.
std::optional<std::string_view> Directive(std::string_view line, std::string_view name) {
  if (!line.starts_with(name) || line.size() == name.size()) return std::nullopt;
  // The name must be followed by white space, so an !includedir line is not taken for !include.
  if (kSpace.find(line[name.size()]) == std::string_view::npos) return std::nullopt;
  return Trim(line.substr(name.size()));
}

// Collects the options of the wanted groups over all files of one reading. files_ is a reference,
// so the OptionFileSystem must outlive the Reader. File and Directory call each other for
// includes, passing the depth along.
class Reader {
 public:
  Reader(const OptionFileSystem& files, const std::vector<std::string>& groups) : files_(files) {
    // Each wanted group gets an entry now, even if no file has it; the keys of out_ are then the
    // list of groups to keep.
    for (const std::string& g : groups) out_[Lower(g)];
  }

  Status File(const std::string& path, int depth) {
    // Past the limit the file is passed by without an error. Depths 0 to 10 are read, so a file
    // with one line that includes itself is read 11 times and then ends.
    if (depth > kMaxIncludeDepth) return {};
    const auto text = files_.read(path);
    if (!text) return {};
    // Both are local to one file: an included file must open its own group, and the including file
    // goes on in its group afterwards. The pointer stays good through includes, since they add no
    // entry to out_ and map nodes do not move.
    OptionGroup* group = nullptr;
    bool inGroup = false;
    std::size_t number = 0;
    std::string_view rest = *text;
    while (!rest.empty()) {
      const auto end = rest.find('\n');
      const std::string_view raw = rest.substr(0, end);
      // Without the test, npos + 1 would wrap to 0 and the last line would be read forever.
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
      ++number;
      const std::string_view line = Trim(raw);
      if (line.empty() || line.front() == '#' || line.front() == ';') continue;
      const auto bad = [&](std::string_view why) {
        return Fail(fmt::format("reading the option file {}: line {}: {}", path, number, why));
      };
      if (line.front() == '!') {
        if (const auto dir = Directive(line, "!includedir")) {
          if (auto s = Directory(std::string(*dir), depth); !s) return s;
        } else if (const auto file = Directive(line, "!include")) {
          if (auto s = File(std::string(*file), depth + 1); !s) return s;
        } else {
          return bad("not !include or !includedir");
        }
        continue;
      }
      if (line.front() == '[') {
        const auto close = line.find(']');
        if (close == std::string_view::npos) return bad("a group without its ']'");
        // Text after the ] is ignored, which lets a comment follow. For [client], close is 7 and
        // the name is the 6 characters from index 1.
        const auto found = out_.find(Lower(Trim(line.substr(1, close - 1))));
        group = found == out_.end() ? nullptr : &found->second;
        inGroup = true;
        continue;
      }
      if (!inGroup) return bad("an option before the first [group]");
      // In a group nobody asked for, options are skipped unchecked; directives and group headers
      // above still count.
      if (group == nullptr) continue;
      const std::string_view option = Trim(WithoutComment(line));
      const auto equals = option.find('=');
      // An option without a value (a bare "password" makes the client ask for it) gives nothing.
      if (equals == std::string_view::npos) continue;
      const std::string key = NormalKey(Trim(option.substr(0, equals)));
      if (key.empty()) return bad("a value without a key");
      (*group)[key] = Unquoted(Trim(option.substr(equals + 1)));
    }
    return {};
  }

  std::map<std::string, OptionGroup> Take() { return std::move(out_); }

 private:
  Status Directory(const std::string& dir, int depth) {
    auto names = files_.list(dir);
    if (!names) return {};
    // The list may come in any order, and later files win. Names compare as text: 10-a.cnf comes
    // before 9-b.cnf.
    std::ranges::sort(*names);
    for (const std::string& name : *names) {
      if (name.size() <= 4 || !name.ends_with(".cnf")) continue;
      if (auto s = File((std::filesystem::path(dir) / name).string(), depth + 1); !s) return s;
    }
    return {};
  }

  const OptionFileSystem& files_;
  std::map<std::string, OptionGroup> out_;
};

std::optional<std::string> ReadWhole(const std::string& path) {
  const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) return std::nullopt;
  std::string text;
  std::array<char, 8192> buffer{};
  for (;;) {
    const ssize_t n = read(fd.Get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    // A directory, or a read error: passed by like a file that cannot be opened.
    if (n < 0) return std::nullopt;
    if (n == 0) return text;
    text.append(buffer.data(), static_cast<std::size_t>(n));
  }
}

std::optional<std::vector<std::string>> ListDirectory(const std::string& dir) {
  std::error_code error;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    names.push_back(entry.path().filename().string());
  }
  if (error) return std::nullopt;
  return names;
}

}  // namespace

OptionFileSystem DiskOptionFiles() {
  return {ReadWhole, ListDirectory};
}

std::vector<std::string> OptionFilePaths(const std::string& home) {
  std::vector<std::string> paths = {"/etc/my.cnf", "/etc/mysql/my.cnf"};
  if (!home.empty()) paths.push_back((std::filesystem::path(home) / ".my.cnf").string());
  return paths;
}

Result<std::map<std::string, OptionGroup>> ReadOptionFiles(const OptionFileSystem& files,
                                                           const std::vector<std::string>& paths,
                                                           const std::vector<std::string>& groups) {
  Reader reader(files, groups);
  for (const std::string& path : paths) {
    if (auto s = reader.File(path, 0); !s) return std::unexpected(s.error());
  }
  return reader.Take();
}

bool LacksOptionSetting(const Lookup& lookup) {
  // Only absence counts. A variable set to the empty text is present, and a lacking
  // TOMEKIT_DBTLSCA alone is enough to have the files read.
  return std::ranges::any_of(kOptionSettings,
                             [&](const OptionSetting& s) { return !lookup(s.variable); });
}

Lookup WithOptionFiles(Lookup lookup, std::map<std::string, OptionGroup> groups) {
  return [lookup = std::move(lookup),
          groups = std::move(groups)](const std::string& name) -> std::optional<std::string> {
    if (auto v = lookup(name)) return v;
    const auto setting = std::ranges::find_if(
        kOptionSettings, [&](const OptionSetting& s) { return name == s.variable; });
    if (setting == std::end(kOptionSettings)) return std::nullopt;
    // An entry with empty text is returned too: port= in [tomekit] hides a port in [client].
    for (const char* group : {"tomekit", "client"}) {
      const auto g = groups.find(group);
      if (g == groups.end()) continue;
      if (const auto v = g->second.find(setting->key); v != g->second.end()) return v->second;
    }
    return std::nullopt;
  };
}

Result<Lookup> EnvironmentAndOptionFiles(const Lookup& environment, const OptionFileSystem& files) {
  if (!LacksOptionSetting(environment)) return environment;
  auto groups =
      ReadOptionFiles(files, OptionFilePaths(HomeDirectory(environment)), {"tomekit", "client"});
  if (!groups) return std::unexpected(groups.error());
  return WithOptionFiles(environment, std::move(*groups));
}

}  // namespace tomekit::config
