#include "complete/name_completion.h"

#include <algorithm>
#include <string>

namespace tomekit::complete {

namespace {

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool startsWith(std::string_view name, std::string_view typed) {
  return name.size() >= typed.size() &&
         std::equal(typed.begin(), typed.end(), name.begin(),
                    [](char a, char b) { return lower(a) == lower(b); });
}

}  // namespace

Completion CompleteName(std::string_view typed, const std::vector<std::string_view>& names) {
  Completion out{std::string(typed), {}};
  std::vector<std::string_view> found;
  for (const std::string_view n : names) {
    if (startsWith(n, typed)) found.push_back(n);
  }
  if (found.empty()) return out;
  std::ranges::sort(found);
  // The shared part, as the first name spells it; never a cut through a UTF-8 character, since
  // names agree byte by byte up to it.
  std::size_t shared = found.front().size();
  for (const std::string_view n : found) {
    std::size_t i = 0;
    while (i < shared && i < n.size() && lower(n[i]) == lower(found.front()[i])) ++i;
    shared = i;
  }
  while (shared > 0 && shared < found.front().size() &&
         (static_cast<unsigned char>(found.front()[shared]) & 0xC0) == 0x80)
    --shared;
  if (shared > typed.size() || found.size() == 1)
    out.text = std::string(found.front().substr(0, shared));
  if (found.size() > 1) {
    for (const std::string_view n : found) out.candidates.emplace_back(n);
  }
  return out;
}

}  // namespace tomekit::complete
