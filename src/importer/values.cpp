#include "importer/values.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "media/date.h"
#include "unicode/space.h"

namespace tomekit::importer {
namespace {

using media::Date;

bool IsDigit(char c) noexcept {
  return c >= '0' && c <= '9';
}

bool IsAlnum(char c) noexcept {
  return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsWhite(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

char Lower(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameLetters(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != b[i]) return false;
  return true;
}

int Digits(std::string_view s) noexcept {
  int n = 0;
  for (const char c : s) n = n * 10 + (c - '0');
  return n;
}

void AppendUTF8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

struct Entity {
  std::string_view name;
  std::string_view text;
};
constexpr std::array<Entity, 18> kEntities{{
    {"amp", "&"},
    {"lt", "<"},
    {"gt", ">"},
    {"quot", "\""},
    {"apos", "'"},
    {"nbsp", " "},
    {"hellip", "…"},
    {"mdash", "—"},
    {"ndash", "–"},
    {"lsquo", "‘"},
    {"rsquo", "’"},
    {"ldquo", "“"},
    {"rdquo", "”"},
    {"laquo", "«"},
    {"raquo", "»"},
    {"copy", "©"},
    {"eacute", "é"},
    {"shy", ""},
}};

// The entity at the start of s ("&amp;", "&#233;", "&#xE9;") appended to out; its length, or 0
// when s starts with none.
std::size_t Entity(std::string_view s, std::string& out) {
  // Looked for only as far as the longest entity reaches, so that a run of "&" costs no more
  // than its length.
  const std::size_t semi = s.substr(0, 11).find(';');
  if (semi == std::string_view::npos || semi < 2) return 0;
  const std::string_view body = s.substr(1, semi - 1);
  if (body.front() == '#') {
    const bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
    const std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty()) return 0;
    char32_t cp = 0;
    for (const char c : digits) {
      int v = -1;
      if (IsDigit(c)) {
        v = c - '0';
      } else if (hex && Lower(c) >= 'a' && Lower(c) <= 'f') {
        v = Lower(c) - 'a' + 10;
      }
      if (v < 0) return 0;
      cp = cp * (hex ? 16 : 10) + static_cast<char32_t>(v);
      if (cp > 0x10FFFF) return 0;
    }
    // Nothing that is no character, and no control character but the line breaks and tabs.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || (cp < 0x20 && cp != '\n' && cp != '\t')) return 0;
    AppendUTF8(out, cp);
    return semi + 1;
  }
  for (const auto& [name, text] : kEntities) {
    if (body == name) {
      out += text;
      return semi + 1;
    }
  }
  return 0;
}

enum class Break : std::uint8_t { None, Line, Paragraph };

Break BreakOf(std::string_view tag) noexcept {
  if (SameLetters(tag, "br")) return Break::Line;
  for (const std::string_view line : {"div", "li", "tr"})
    if (SameLetters(tag, line)) return Break::Line;
  for (const std::string_view par :
       {"p", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "ul", "ol", "table", "pre"}) {
    if (SameLetters(tag, par)) return Break::Paragraph;
  }
  return Break::None;
}

void TrimBlanksAtEnd(std::string& out) {
  while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
}

// Ends the text so far with at least n line feeds (none at its start).
void EndWithBreaks(std::string& out, std::size_t n) {
  TrimBlanksAtEnd(out);
  if (out.empty()) return;
  std::size_t have = 0;
  while (have < out.size() && out[out.size() - 1 - have] == '\n') ++have;
  if (have < n) out.append(n - have, '\n');
}

// The tag at the start of s ("<br/>", "</p>", "<!-- … -->"): its length, 0 when s starts with
// none; its name (without a "/") in name. A tag holds no "<", so a search for its end stops at
// the next one; unclosed is set once a comment is found to have no end, as none after it has
// either. Either way a text is read in a time that grows with its length, not its square.
std::size_t Tag(std::string_view s, std::string_view& name, bool& unclosed) {
  if (s.size() < 3) return 0;
  if (s.starts_with("<!--")) {
    if (unclosed) return 0;
    const std::size_t end = s.find("-->", 4);
    unclosed = end == std::string_view::npos;
    return unclosed ? 0 : end + 3;
  }
  std::size_t i = 1;
  if (s[i] == '/') ++i;
  const std::size_t start = i;
  if (i >= s.size() || !(IsAlnum(s[i]) && !IsDigit(s[i]))) return 0;
  while (i < s.size() && IsAlnum(s[i])) ++i;
  name = s.substr(start, i - start);
  if (i < s.size() && !(IsWhite(s[i]) || s[i] == '/' || s[i] == '>')) return 0;
  const std::size_t end = s.find_first_of("<>", i);
  return end == std::string_view::npos || s[end] == '<' ? 0 : end + 1;
}

// Whether s holds anything HTMLToText would read as a tag: only then is its white space HTML's,
// any run of it one blank.
bool HasTag(std::string_view s) {
  bool unclosed = false;
  for (std::size_t at = s.find('<'); at != std::string_view::npos; at = s.find('<', at + 1)) {
    std::string_view name;
    if (Tag(s.substr(at), name, unclosed) > 0) return true;
  }
  return false;
}

// The day at the start of s, in 10 characters, YYYY-MM-DD or YYYY/MM/DD; s moved past it.
// Calibre's year 101 is a day unknown.
std::optional<Date> DayAtFront(std::string_view& s) {
  if (s.size() < 10) return std::nullopt;
  const char sep = s[4];
  if ((sep != '-' && sep != '/') || s[7] != sep) return std::nullopt;
  for (const std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!IsDigit(s[i])) return std::nullopt;
  const int year = Digits(s.substr(0, 4));
  const int month = Digits(s.substr(5, 2));
  const int day = Digits(s.substr(8, 2));
  s.remove_prefix(10);
  if (year == 101) return Date{};
  if (year < 1000 || !media::RealDay(year, month, day)) return std::nullopt;
  return Date{static_cast<std::int16_t>(year), static_cast<std::int8_t>(month),
              static_cast<std::int8_t>(day)};
}

// s after a dash ("-", "–") or "to" at its start and the white space after it; nullopt when it
// starts with none.
std::optional<std::string_view> AfterDash(std::string_view s) {
  for (const std::string_view dash : {"-", "–", "to "}) {
    if (s.starts_with(dash)) return unicode::TrimSpace(s.substr(dash.size()));
  }
  return std::nullopt;
}

std::optional<media::Reading> LooseReading(std::string_view piece) {
  media::Reading r;
  std::string_view rest = piece;
  if (auto to = AfterDash(rest)) {
    rest = *to;
  } else {
    const auto started = DayAtFront(rest);
    if (!started) return std::nullopt;
    rest = unicode::TrimSpace(rest);
    if (rest.empty()) return media::Reading{{}, *started};  // a lone day: the day it ended
    to = AfterDash(rest);
    if (!to) return std::nullopt;
    r.Started = *started;
    rest = *to;
  }
  if (!rest.empty()) {
    const auto finished = DayAtFront(rest);
    if (!finished || !rest.empty()) return std::nullopt;
    r.Finished = *finished;
  }
  if (r.Started.Known() && r.Finished.Known() && r.Finished < r.Started) return std::nullopt;
  return r;
}

}  // namespace

std::string HTMLToText(std::string_view html) {
  const bool tagged = HasTag(html);
  bool unclosed = false;
  std::string out;
  out.reserve(html.size());
  std::size_t i = 0;
  while (i < html.size()) {
    const char c = html[i];
    if (c == '<') {
      std::string_view name;
      if (const std::size_t n = Tag(html.substr(i), name, unclosed); n > 0) {
        switch (BreakOf(name)) {
          case Break::Line:
            if (SameLetters(name, "br")) {
              TrimBlanksAtEnd(out);
              out += '\n';
            } else {
              EndWithBreaks(out, 1);
            }
            break;
          case Break::Paragraph:
            EndWithBreaks(out, 2);
            break;
          case Break::None:
            break;
        }
        i += n;
        continue;
      }
    } else if (c == '&') {
      if (const std::size_t n = Entity(html.substr(i), out); n > 0) {
        i += n;
        continue;
      }
    } else if (tagged && IsWhite(c)) {
      // One blank for a run, none at the start of a line.
      while (i < html.size() && IsWhite(html[i])) ++i;
      if (!out.empty() && out.back() != '\n' && out.back() != ' ') out += ' ';
      continue;
    }
    out += c;
    ++i;
  }
  return std::string(unicode::TrimSpace(out));
}

std::optional<Date> LooseDate(std::string_view text) {
  text = unicode::TrimSpace(text);
  if (text.starts_with('[') && text.ends_with(']')) {
    text = unicode::TrimSpace(text.substr(1, text.size() - 2));
  }
  if (text.empty()) return Date{};
  const auto day = DayAtFront(text);
  if (!day || (!text.empty() && text.front() != 'T' && text.front() != ' ')) return std::nullopt;
  return day;
}

std::optional<int> LooseRating(std::string_view text, bool tenPoints) {
  text = unicode::TrimSpace(text);
  if (text.empty()) return 0;
  const std::size_t point = text.find_first_of(".,");
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
  const auto digits = [](std::string_view d) { return std::ranges::all_of(d, IsDigit); };
  if ((whole.empty() && fraction.empty()) || whole.size() > 2 || fraction.size() > 6 ||
      !digits(whole) || !digits(fraction)) {
    return std::nullopt;
  }
  double value = Digits(whole);
  if (!fraction.empty()) value += Digits(fraction) / std::pow(10.0, double(fraction.size()));
  if (tenPoints && value > 5) value /= 2;
  if (value > 5) return std::nullopt;
  return static_cast<int>(std::lround(value * 4));
}

std::optional<int> LooseCount(std::string_view text) {
  text = unicode::TrimSpace(text);
  if (text.size() > 7 || !std::ranges::all_of(text, IsDigit)) return std::nullopt;
  return Digits(text);
}

std::optional<std::vector<media::Reading>> LooseReadings(std::string_view text) {
  std::vector<media::Reading> readings;
  for (;;) {
    const std::size_t at = text.find_first_of(",;");
    const std::string_view piece = unicode::TrimSpace(text.substr(0, at));
    if (!piece.empty()) {
      const auto r = LooseReading(piece);
      if (!r) return std::nullopt;
      readings.push_back(*r);
    }
    if (at == std::string_view::npos) return readings;
    text.remove_prefix(at + 1);
  }
}

}  // namespace tomekit::importer
