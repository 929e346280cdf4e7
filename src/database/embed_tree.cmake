# Turns the files under ${ROOT}/migrations into a C++ source that holds each file's bytes and a
# listing of every entry with its kind, in name order.
# Usage: cmake -DROOT=<dir> -DOUT=<file.cpp> -P embed_tree.cmake
file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${ROOT}" "${ROOT}/migrations/*")
list(APPEND entries migrations)
list(SORT entries)

set(arrays "")
set(listing "")
set(index 0)
foreach(entry IN LISTS entries)
  string(REPLACE "\\" "\\\\" literal "${entry}")
  string(REPLACE "\"" "\\\"" literal "${literal}")
  if(IS_SYMLINK "${ROOT}/${entry}")
    string(APPEND listing "    {\"${literal}\", EntryKind::Other, nullptr, 0},\n")
  elseif(IS_DIRECTORY "${ROOT}/${entry}")
    string(APPEND listing "    {\"${literal}\", EntryKind::Directory, nullptr, 0},\n")
  else()
    file(READ "${ROOT}/${entry}" hex HEX)
    string(LENGTH "${hex}" hex_length)
    math(EXPR size "${hex_length} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    if(size EQUAL 0)
      set(bytes "0")
    endif()
    string(APPEND arrays "const unsigned char file${index}[] = {${bytes}};\n")
    string(APPEND listing "    {\"${literal}\", EntryKind::File, file${index}, ${size}},\n")
    math(EXPR index "${index} + 1")
  endif()
endforeach()

set(content "// Generated from src/database/migrations by embed_tree.cmake. Do not edit.
#include <cstddef>

#include \"database/file_tree.h\"

namespace tomekit::database {
namespace {

${arrays}
struct EmbeddedEntry {
  const char* path;
  EntryKind kind;
  const unsigned char* data;
  std::size_t size;
};

const EmbeddedEntry embedded[] = {
${listing}};

}  // namespace

const FileTree& EmbeddedMigrations() {
  static const MemoryFileTree tree = [] {
    MemoryFileTree t;
    for (const EmbeddedEntry& e : embedded) {
      if (e.kind == EntryKind::Directory) {
        t.AddDirectory(e.path);
      } else if (e.kind == EntryKind::Other) {
        t.AddOther(e.path);
      } else {
        t.AddFile(e.path, std::string(reinterpret_cast<const char*>(e.data), e.size));
      }
    }
    return t;
  }();
  return tree;
}

}  // namespace tomekit::database
")

# Rewrite only on change, so that an unchanged tree does not rebuild its users.
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
  if(old STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${content}")
