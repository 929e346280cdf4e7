#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"

namespace tomekit::database {

enum class EntryKind { File, Directory, Other };

struct DirEntry {
  std::string Name;
  EntryKind Kind = EntryKind::File;

  bool operator==(const DirEntry&) const = default;
};

// A read-only tree of files, addressed by slash-separated paths relative to its root ("a/b.sql").
class FileTree {
 public:
  virtual ~FileTree() = default;
  // The entries directly inside path, in name (byte) order.
  [[nodiscard]] virtual Result<std::vector<DirEntry>> ReadDir(std::string_view path) const = 0;
  // The whole content of the regular file at path.
  [[nodiscard]] virtual Result<std::string> ReadFile(std::string_view path) const = 0;
};

// A tree held in memory. Parent directories of added paths exist implicitly.
class MemoryFileTree : public FileTree {
 public:
  struct Node {
    std::string Path;
    EntryKind Kind = EntryKind::File;
    std::string Content;
  };

  MemoryFileTree() = default;
  explicit MemoryFileTree(std::vector<Node> nodes);

  void AddFile(std::string path, std::string content);
  void AddDirectory(std::string path);
  // An entry that is neither a regular file nor a directory (a link, a device).
  void AddOther(std::string path);

  [[nodiscard]] Result<std::vector<DirEntry>> ReadDir(std::string_view path) const override;
  [[nodiscard]] Result<std::string> ReadFile(std::string_view path) const override;

 private:
  void Add(Node node);
  const Node* Find(std::string_view path) const;

  std::vector<Node> nodes_;  // sorted by Path
};

// The migration files compiled into the program: migrations/mysql/*.sql, byte for byte.
[[nodiscard]] const FileTree& EmbeddedMigrations();

}  // namespace tomekit::database
