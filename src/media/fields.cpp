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
    out += b.Authors[i].view();
  }
  return out;
}

namespace {

// set(text, name) gives each name to a text made in place in the list.
template <class SetText>
std::vector<Text> SplitAuthorsWith(std::string_view a, SetText&& set) {
  std::vector<Text> names;
  std::size_t semicolon = a.find(';');
  if (semicolon == std::string_view::npos) {  // one name, the usual case
    names.reserve(1);
    set(names.emplace_back(), unicode::TrimSpace(a));
    return names;
  }
  std::size_t count = 2;
  for (std::size_t at = a.find(';', semicolon + 1); at != std::string_view::npos;
       at = a.find(';', at + 1)) {
    ++count;
  }
  names.reserve(count);
  for (;;) {
    // "Frank Herbert; ; " names one author: a name left empty is no author.
    if (const std::string_view name = unicode::TrimSpace(a.substr(0, semicolon)); !name.empty())
      set(names.emplace_back(), name);
    if (semicolon == std::string_view::npos) break;
    a.remove_prefix(semicolon + 1);
    semicolon = a.find(';');
  }
  if (names.empty()) names.emplace_back();
  return names;
}

}  // namespace

std::vector<Text> SplitAuthors(std::string_view text) {
  return SplitAuthorsWith(text, [](Text& t, std::string_view name) { t = name; });
}

std::vector<Text> SplitAuthors(std::string_view text, TextPacker& packer) {
  return SplitAuthorsWith(text, [&](Text& t, std::string_view name) { packer.Set(t, name); });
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
      b.*f.text = f.trimmed ? unicode::TrimSpace(value) : value;
      return;
  }
}

}  // namespace tomekit::media
