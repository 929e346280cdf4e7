#include "media/fields.h"

#include <algorithm>

#include "unicode/space.h"

namespace tomekit::media {

const std::array<const Field*, kFieldCount>& DetailsOrder() {
  static const std::array<const Field*, kFieldCount> order = [] {
    std::array<const Field*, kFieldCount> o{};
    for (const Field& f : kFields) o[static_cast<std::size_t>(f.row)] = &f;
    return o;
  }();
  return order;
}

std::string JoinAuthors(const Book& b, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < b.Authors.size(); ++i) {
    if (i > 0) out += sep;
    out += b.Authors[i];
  }
  return out;
}

std::vector<std::string> SplitAuthors(std::string_view text) {
  std::vector<std::string> names;
  for (;;) {
    const std::size_t semicolon = text.find(';');
    // "Frank Herbert; ; " names one author: a name left empty is no author.
    if (const std::string_view name = unicode::TrimSpace(text.substr(0, semicolon)); !name.empty())
      names.emplace_back(name);
    if (semicolon == std::string_view::npos) break;
    text.remove_prefix(semicolon + 1);
  }
  if (names.empty()) names.emplace_back();
  return names;
}

std::string DisplayValue(const Book& b, const Field& f) {
  switch (f.kind) {
    case FieldKind::Authors:
      return JoinAuthors(b, ", ");
    case FieldKind::Flag:
      return b.*f.flag ? "true" : "false";
    case FieldKind::Text:
      break;
  }
  return b.*f.text;
}

std::string EditValue(const Book& b, const Field& f) {
  if (f.kind == FieldKind::Authors) return JoinAuthors(b, "; ");
  return DisplayValue(b, f);
}

void SetEditValue(Book& b, const Field& f, std::string_view value) {
  switch (f.kind) {
    case FieldKind::Authors:
      b.Authors = SplitAuthors(value);
      return;
    case FieldKind::Flag:
      b.*f.flag = value == "true" || value == "1";
      return;
    case FieldKind::Text:
      b.*f.text = f.trimmed ? unicode::TrimSpace(value) : value;
      return;
  }
}

}  // namespace tomekit::media
