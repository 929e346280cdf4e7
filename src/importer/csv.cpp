#include "importer/csv.h"

#include <fmt/format.h>
#include <utf8proc.h>

#include <algorithm>
#include <span>
#include <utility>

#include "unicode/space.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tomekit::importer {
namespace {

constexpr std::string_view kBareQuote = "bare \" in non-quoted-field";
constexpr std::string_view kQuote = "extraneous or missing \" in quoted-field";

// The first byte in [p, e) equal to one of Cs, or e. p and e point into a buffer that has at
// least 16 readable bytes after every position before e, so whole 16-byte blocks may be loaded
// and the bytes past e masked off.
template <char... Cs>
inline const char* FindAny(const char* p, const char* e) noexcept {
#if defined(__SSE2__)
  while (p < e) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits = _mm_setzero_si128();
    ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(x, _mm_set1_epi8(Cs)))), ...);
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    const std::ptrdiff_t left = e - p;
    if (left < 16) mask &= (1U << left) - 1U;
    if (mask != 0) return p + __builtin_ctz(mask);
    p += std::min<std::ptrdiff_t>(16, left);
  }
  return e;
#else
  while (p < e && ((*p != Cs) && ...)) ++p;
  return p;
#endif
}

enum class Kind : std::uint8_t { Skip, Text, Authors, Signed };

// Where one column's cells go in a book.
struct Target {
  Kind kind = Kind::Skip;
  media::Text media::Book::*text = nullptr;
};

struct KnownColumn {
  std::string_view name;
  Target target;
};

const std::array<KnownColumn, 15> kKnownColumns{{
    {"title", {Kind::Text, &media::Book::Title}},
    {"author", {Kind::Authors, nullptr}},
    {"authorlast", {Kind::Text, &media::Book::SortAuthor}},
    {"isbn-10", {Kind::Text, &media::Book::ISBN10}},
    {"isbn-13", {Kind::Text, &media::Book::ISBN13}},
    {"format", {Kind::Text, &media::Book::Format}},
    {"genre", {Kind::Text, &media::Book::Genre}},
    {"publisher", {Kind::Text, &media::Book::Publisher}},
    {"series", {Kind::Text, &media::Book::Series}},
    {"volume", {Kind::Text, &media::Book::Volume}},
    {"year", {Kind::Text, &media::Book::Year}},
    {"signed", {Kind::Signed, nullptr}},
    {"description", {Kind::Text, &media::Book::Description}},
    {"notes", {Kind::Text, &media::Book::Notes}},
    {"coverurl", {Kind::Text, &media::Book::CoverURL}},
}};

// Each code point to its simple lower-case form. Bytes that are not valid UTF-8 stay as they are.
std::string ToLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  std::size_t left = s.size();
  while (left > 0) {
    if (*p < 0x80) {
      out.push_back(*p >= 'A' && *p <= 'Z' ? char(*p - 'A' + 'a') : char(*p));
      ++p;
      --left;
      continue;
    }
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t n = utf8proc_iterate(p, static_cast<utf8proc_ssize_t>(left), &cp);
    if (n <= 0) {
      out.push_back(static_cast<char>(*p));
      ++p;
      --left;
      continue;
    }
    std::array<utf8proc_uint8_t, 4> enc{};
    const utf8proc_ssize_t m = utf8proc_encode_char(utf8proc_tolower(cp), enc.data());
    out.append(reinterpret_cast<const char*>(enc.data()), static_cast<std::size_t>(m));
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return out;
}

// Makes room for the rest of the books ahead of time when the input's size is known, from the
// bytes per row so far, so that a large file does not move (and fault in) all its books once per
// doubling. At most 8 times the books read so far, which bounds the cost of a poor guess.
void ReserveAhead(std::vector<media::Book>& books, std::uint64_t consumed,
                  std::optional<std::uint64_t> total) {
  constexpr std::size_t kFirst = 64;
  const std::size_t n = books.size();
  if (n < kFirst || n != books.capacity() || !total || consumed == 0 || *total <= consumed) return;
  const double rows =
      static_cast<double>(n) * static_cast<double>(*total) / static_cast<double>(consumed) * 1.05;
  const double capped = std::min(rows, static_cast<double>(n) * 8.0);
  if (capped > static_cast<double>(n) * 2.0) books.reserve(static_cast<std::size_t>(capped) + 1);
}

}  // namespace

bool CSVReader::Fill() {
  if (eof_ || error_) return false;
  base_ += end_;
  pos_ = 0;
  end_ = 0;
  auto n = in_.Read(std::span<char>(buf_.data(), kBufferSize));
  if (!n) {
    error_ = std::move(n.error());
    return false;
  }
  if (*n == 0) {
    eof_ = true;
    return false;
  }
  end_ = std::min(*n, kBufferSize);
  return true;
}

void CSVReader::LineFeed(std::size_t i, bool crlf) noexcept {
  const std::uint64_t at = base_ + i;
  prevLineLength_ = at + 1 - lineStart_ - (crlf ? 1 : 0);
  lineStart_ = at + 1;
  ++line_;
}

Error CSVReader::ParseError(std::int64_t line, std::int64_t column, std::string_view reason) {
  if (line != recordLine_) {
    return Error(fmt::format("record on line {}; parse error on line {}, column {}: {}",
                             recordLine_, line, column, reason));
  }
  return Error(fmt::format("parse error on line {}, column {}: {}", line, column, reason));
}

std::unexpected<Error> CSVReader::Failed(Error e) {
  error_ = std::move(e);
  return std::unexpected(*error_);
}

Result<bool> CSVReader::Next(std::vector<std::string>& record) {
  if (error_) return std::unexpected(*error_);

  // Skip empty lines: LF, CR LF, and a CR that ends the input (it is dropped).
  bool startsWithCR = false;
  for (;;) {
    if (pos_ == end_ && !Fill()) {
      if (error_) return std::unexpected(*error_);
      return false;
    }
    const char c = buf_[pos_];
    if (c == '\n') {
      LineFeed(pos_++, false);
      continue;
    }
    if (c != '\r') break;
    ++pos_;
    if (pos_ == end_ && !Fill()) {
      if (error_) return std::unexpected(*error_);
      return false;
    }
    if (buf_[pos_] == '\n') {
      LineFeed(pos_++, true);
      continue;
    }
    startsWithCR = true;  // a lone CR is data, here the start of an unquoted first field
    break;
  }

  recordLine_ = line_;
  std::size_t n = 0;
  std::string* field = nullptr;
  const auto newField = [&] {
    if (n == record.size()) {
      record.emplace_back();
    } else {
      record[n].clear();
    }
    field = &record[n++];
  };

  enum class State : std::uint8_t { FieldStart, Unquoted, Quoted, AfterQuote };
  State state = State::FieldStart;
  newField();
  if (startsWithCR) {
    field->push_back('\r');
    state = State::Unquoted;
  }
  std::int64_t quoteColumn = 0;  // of the last quote seen inside a quoted field

  // One pass per state change; the unquoted and quoted states copy whole runs of plain bytes.
  bool inRecord = true;
  while (inRecord) {
    switch (state) {
      case State::FieldStart: {
        if (pos_ == end_ && !Fill()) {
          if (error_) return std::unexpected(*error_);
          inRecord = false;  // an empty last field at the end of the input
          break;
        }
        if (buf_[pos_] == '"') {
          ++pos_;
          state = State::Quoted;
        } else {
          state = State::Unquoted;
        }
        break;
      }
      case State::Unquoted: {
        const char* b = buf_.data() + pos_;
        const char* hit = FindAny<',', '\n', '\r', '"'>(b, buf_.data() + end_);
        field->append(b, hit);
        pos_ = static_cast<std::size_t>(hit - buf_.data());
        if (pos_ == end_) {
          if (!Fill()) {
            if (error_) return std::unexpected(*error_);
            inRecord = false;
          }
          break;
        }
        switch (*hit) {
          case ',':
            ++pos_;
            newField();
            state = State::FieldStart;
            break;
          case '\n':
            LineFeed(pos_++, false);
            inRecord = false;
            break;
          case '"':
            return Failed(ParseError(line_, Column(pos_), kBareQuote));
          default:  // CR
            ++pos_;
            if (pos_ == end_ && !Fill()) {
              if (error_) return std::unexpected(*error_);
              inRecord = false;  // dropped at the end of the input
            } else if (buf_[pos_] == '\n') {
              LineFeed(pos_++, true);
              inRecord = false;
            } else {
              field->push_back('\r');
            }
            break;
        }
        break;
      }
      case State::Quoted: {
        const char* b = buf_.data() + pos_;
        const char* hit = FindAny<'"', '\n', '\r'>(b, buf_.data() + end_);
        field->append(b, hit);
        pos_ = static_cast<std::size_t>(hit - buf_.data());
        bool droppedCR = false;
        if (pos_ < end_) {
          if (*hit == '"') {
            quoteColumn = Column(pos_++);
            state = State::AfterQuote;
            break;
          }
          if (*hit == '\n') {
            field->push_back('\n');
            LineFeed(pos_++, false);
            break;
          }
          ++pos_;  // CR
          if (pos_ < end_ || Fill()) {
            if (buf_[pos_] == '\n') {
              field->push_back('\n');
              LineFeed(pos_++, true);
            } else {
              field->push_back('\r');
            }
            break;
          }
          droppedCR = true;
        } else if (Fill()) {
          break;
        }
        if (error_) return std::unexpected(*error_);
        // Still open at the end of the input: the position just past the last byte of the last
        // line that has any, its line break counted as one byte.
        const std::uint64_t length = base_ + pos_ - lineStart_ - (droppedCR ? 1 : 0);
        if (length > 0) {
          return Failed(ParseError(line_, static_cast<std::int64_t>(length) + 1, kQuote));
        }
        return Failed(
            ParseError(line_ - 1, static_cast<std::int64_t>(prevLineLength_) + 1, kQuote));
      }
      case State::AfterQuote: {
        if (pos_ == end_ && !Fill()) {
          if (error_) return std::unexpected(*error_);
          inRecord = false;
          break;
        }
        const char c = buf_[pos_];
        if (c == '"') {
          field->push_back('"');
          ++pos_;
          state = State::Quoted;
          break;
        }
        if (c == ',') {
          ++pos_;
          newField();
          state = State::FieldStart;
          break;
        }
        if (c == '\n') {
          LineFeed(pos_++, false);
          inRecord = false;
          break;
        }
        if (c == '\r') {
          ++pos_;
          if (pos_ == end_ && !Fill()) {
            if (error_) return std::unexpected(*error_);
            inRecord = false;
            break;
          }
          if (buf_[pos_] == '\n') {
            LineFeed(pos_++, true);
            inRecord = false;
            break;
          }
        }
        return Failed(ParseError(line_, quoteColumn, kQuote));
      }
    }
  }

  record.resize(n);
  if (fieldsPerRecord_ == 0) {
    fieldsPerRecord_ = n;
  } else if (n != fieldsPerRecord_) {
    return Failed(Error(fmt::format("record on line {}: wrong number of fields", recordLine_)));
  }
  return true;
}

Status CSVToBooks(ByteStream& r, std::vector<media::Book>& books,
                  const std::function<void(std::size_t booksRead)>& onBook) {
  books.clear();
  CSVReader reader(r);
  std::vector<std::string> record;
  const auto header = reader.Next(record);
  if (!header) return std::unexpected(header.error());
  if (!*header) return Fail("EOF");

  // Column index to field, built once so that each row is one pass over its cells. A field whose
  // name the header lacks stays empty.
  std::vector<Target> targets(record.size());
  const auto columns = internal::parseHeader(record);
  for (const KnownColumn& known : kKnownColumns) {
    const auto it = columns.find(std::string(known.name));
    if (it != columns.end()) targets[it->second] = known.target;
  }

  const std::optional<std::uint64_t> size = r.SizeHint();
  for (;;) {
    const auto more = reader.Next(record);
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    ReserveAhead(books, reader.Offset(), size);
    media::Book& book = books.emplace_back();
    for (std::size_t i = 0; i < record.size(); ++i) {
      const Target& t = targets[i];
      switch (t.kind) {
        case Kind::Skip:
          break;
        case Kind::Text:
          // Copied, so that the record keeps its cells' capacity for the next row.
          book.*t.text = record[i];
          break;
        case Kind::Authors:
          book.Authors = internal::parseAuthors(record[i]);
          break;
        case Kind::Signed:
          book.Signed = record[i] == "yes";
          break;
      }
    }
    if (onBook) onBook(books.size());
  }
}

Result<std::vector<media::Book>> CSVToBooks(ByteStream& r) {
  std::vector<media::Book> books;
  if (auto done = CSVToBooks(r, books); !done) return std::unexpected(std::move(done.error()));
  return books;
}

namespace internal {

std::unordered_map<std::string, std::size_t> parseHeader(const std::vector<std::string>& header) {
  std::unordered_map<std::string, std::size_t> columns;
  for (std::size_t i = 0; i < header.size(); ++i) {
    columns[std::string(unicode::TrimSpace(ToLower(header[i])))] = i;
  }
  return columns;
}

std::vector<media::Text> parseAuthors(std::string_view a) {
  std::vector<media::Text> names;
  names.reserve(static_cast<std::size_t>(std::count(a.begin(), a.end(), ';')) + 1);
  for (;;) {
    const std::size_t semicolon = a.find(';');
    names.emplace_back(unicode::TrimSpace(a.substr(0, semicolon)));
    if (semicolon == std::string_view::npos) break;
    a.remove_prefix(semicolon + 1);
  }
  return names;
}

}  // namespace internal

}  // namespace tomekit::importer
