/*
 * Completes a path from what is on disk. CompletePath splits the text at its last slash into a
 * directory and a started name, expands a leading "~" for the lookup alone, and gathers the
 * entries that begin with that name. What they share beyond the typed part is appended, so the
 * typed text itself is never rewritten.
 */
#include "complete/path_completion.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

namespace tomekit::complete {

namespace {

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

// stat follows links, so a link to a directory counts as one; a dangling link fails and is shown
// as a plain name.
bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Completion CompletePath(std::string_view beforeCursor, std::string_view home) {
  Completion out{std::string(beforeCursor), {}};
  const std::size_t slash = beforeCursor.rfind('/');
  const std::string_view typedDir =
      slash == std::string_view::npos ? std::string_view{} : beforeCursor.substr(0, slash + 1);
  const std::string_view prefix =
      slash == std::string_view::npos ? beforeCursor : beforeCursor.substr(slash + 1);

  std::string dir(typedDir);
  if (!dir.empty() && dir[0] == '~' && (dir.size() == 1 || dir[1] == '/')) {
    dir = std::string(home) + dir.substr(1);
  } else if (dir.empty() && prefix == "~") {
    // "~" alone completes to the home directory itself.
    out.text += '/';
    return out;
  }
  const std::string listed = dir.empty() ? "." : dir;

  const std::unique_ptr<DIR, DirCloser> d(::opendir(listed.c_str()));
  if (!d) return out;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d.get())) {
    const std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    if (!name.starts_with(prefix)) continue;
    if (name.starts_with('.') && !prefix.starts_with('.')) continue;
    std::string shown(name);
    std::string full = listed;
    if (!full.ends_with('/')) full += '/';
    full += shown;
    if (IsDirectory(full)) shown += '/';
    names.push_back(std::move(shown));
  }
  if (names.empty()) return out;
  // The slashes are already on, so they take part in the order: "books.csv" comes before "books/".
  std::sort(names.begin(), names.end());

  // The part every candidate shares; a directory's "/" only when it is the one candidate.
  std::string common = names.front();
  for (const std::string& n : names) {
    std::size_t k = 0;
    while (k < common.size() && k < n.size() && common[k] == n[k]) ++k;
    common.resize(k);
  }
  // Never half a character: names that differ inside one ("é" and "è") share its first byte.
  std::size_t k = common.size();
  // "é" is C3 A9 and "è" is C3 A8: they share C3, and the next byte is a continuation byte, so k
  // steps back from 1 to 0. Stopping at the prefix's length keeps the substr below in range.
  while (k > prefix.size() && k < names.front().size() &&
         (static_cast<unsigned char>(names.front()[k]) & 0xC0) == 0x80) {
    --k;
  }
  common.resize(k);
  out.text += common.substr(prefix.size());
  if (names.size() > 1) out.candidates = std::move(names);
  return out;
}

}  // namespace tomekit::complete
