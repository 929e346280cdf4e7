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

const Field* FieldByCSV(std::string_view name) {
  const auto it = std::ranges::find(kFields, name, &Field::csv);
  return it == kFields.end() ? nullptr : &*it;
}

std::string JoinAuthors(const Book& b, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < b.Authors.size(); ++i) {
    if (i > 0) out += sep;
    out += b.Authors[i].view();
  }
  return out;
}

std::vector<Text> SplitAuthors(std::string_view text) {
  std::vector<Text> names;
  std::size_t start = 0;
  for (;;) {
    const auto semicolon = text.find(';', start);
    const std::string_view name =
        text.substr(start, semicolon == std::string_view::npos ? semicolon : semicolon - start);
    names.emplace_back(unicode::TrimSpace(name));
    if (semicolon == std::string_view::npos) return names;
    start = semicolon + 1;
  }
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
  return (b.*f.text).str();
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
      b.*f.text = value;
      return;
  }
}

}  // namespace tomekit::media
