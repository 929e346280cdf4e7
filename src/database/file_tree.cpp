/*
 * Keeps a tree of files as one flat vector of nodes sorted by full path. Add cleans a path, fills
 * in its missing parents and inserts the node in order; Find relies on that order for its binary
 * search. ReadDir and ReadFile clean their argument the same way before looking, but quote the
 * caller's own spelling in errors.
 */
#include "database/file_tree.h"

#include <algorithm>
#include <utility>

namespace tomekit::database {
namespace {

// "a/b/c" gives "a/b", and "a" gives the empty path, which stands for the root. The view points
// into the argument.
std::string_view Parent(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
}

std::string_view BaseName(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// "", "." and surrounding slashes all name the same places as the bare path.
std::string_view Clean(std::string_view path) {
  while (path.starts_with("./")) path.remove_prefix(2);
  if (path == ".") return {};
  while (path.starts_with('/')) path.remove_prefix(1);
  while (path.ends_with('/')) path.remove_suffix(1);
  return path;
}

}  // namespace

MemoryFileTree::MemoryFileTree(std::vector<Node> nodes) {
  // Going through Add lets the nodes come in any order; of two with the same path the later one
  // stays.
  for (auto& n : nodes) Add(std::move(n));
}

void MemoryFileTree::AddFile(std::string path, std::string content) {
  Add(Node{std::move(path), EntryKind::File, std::move(content)});
}

void MemoryFileTree::AddDirectory(std::string path) {
  Add(Node{std::move(path), EntryKind::Directory, {}});
}

void MemoryFileTree::AddOther(std::string path) {
  Add(Node{std::move(path), EntryKind::Other, {}});
}

void MemoryFileTree::Add(Node node) {
  node.Path = std::string(Clean(node.Path));
  // The root gets no node of its own; ReadDir takes the empty path as a directory that is there.
  if (node.Path.empty()) return;
  // Goes upwards, so "a/b/c" adds "a/b" and then "a". dir is a view into node.Path, so node must
  // not be moved before the loop ends.
  for (auto dir = Parent(node.Path); !dir.empty(); dir = Parent(dir)) {
    if (Find(dir) == nullptr) {
      const auto at =
          std::lower_bound(nodes_.begin(), nodes_.end(), dir,
                           [](const Node& n, std::string_view p) { return n.Path < p; });
      nodes_.insert(at, Node{std::string(dir), EntryKind::Directory, {}});
    }
  }
  // Looked up only after the parents are in, since inserting them shifts positions and invalidates
  // iterators.
  const auto at = std::lower_bound(nodes_.begin(), nodes_.end(), std::string_view(node.Path),
                                   [](const Node& n, std::string_view p) { return n.Path < p; });
  if (at != nodes_.end() && at->Path == node.Path) {
    *at = std::move(node);
  } else {
    nodes_.insert(at, std::move(node));
  }
}

const MemoryFileTree::Node* MemoryFileTree::Find(std::string_view path) const {
  const auto at = std::lower_bound(nodes_.begin(), nodes_.end(), path,
                                   [](const Node& n, std::string_view p) { return n.Path < p; });
  // lower_bound gives the first path not less than the one asked for, so equality must still be
  // checked. The pointer lasts only until the next Add changes nodes_.
  return at != nodes_.end() && at->Path == path ? &*at : nullptr;
}

Result<std::vector<DirEntry>> MemoryFileTree::ReadDir(std::string_view path) const {
  const auto dir = Clean(path);
  if (!dir.empty()) {
    const Node* n = Find(dir);
    if (n == nullptr) return Fail("open " + std::string(path) + ": file does not exist");
    if (n->Kind != EntryKind::Directory) {
      return Fail("readdir " + std::string(path) + ": not a directory");
    }
  }
  // Paths sort so that a directory's direct children are not contiguous ("a/b" < "a/b/c" < "a/b0"),
  // so collect and sort by name.
  std::vector<DirEntry> entries;
  // Looks at each node in the tree, so the cost grows with the whole tree and not with the
  // directory.
  for (const Node& n : nodes_) {
    if (Parent(n.Path) == dir) entries.push_back(DirEntry{std::string(BaseName(n.Path)), n.Kind});
  }
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.Name < b.Name; });
  return entries;
}

Result<std::string> MemoryFileTree::ReadFile(std::string_view path) const {
  const Node* n = Find(Clean(path));
  if (n == nullptr) return Fail("open " + std::string(path) + ": file does not exist");
  if (n->Kind == EntryKind::Directory)
    return Fail("read " + std::string(path) + ": is a directory");
  if (n->Kind != EntryKind::File) return Fail("read " + std::string(path) + ": not a regular file");
  return n->Content;
}

}  // namespace tomekit::database
