#include "importer/csv.h"

#include <fmt/format.h>
#include <utf8proc.h>

#include <algorithm>
#include <bit>
#include <deque>
#include <span>
#include <utility>

#include "importer/prefault.h"
#include "media/text_packer.h"
#include "unicode/space.h"

#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#endif

namespace tomekit::importer {
namespace {

constexpr std::string_view kBareQuote = "bare \" in non-quoted-field";
constexpr std::string_view kQuote = "extraneous or missing \" in quoted-field";

// Inputs from this size on have their memory faulted in by a second thread.
constexpr std::uint64_t kPrefaultFrom = std::uint64_t{4} << 20;
// Books' slots handed to that thread at a time, and how far ahead of the last book it keeps.
constexpr std::size_t kPrefaultStep = 8192;
constexpr std::size_t kPrefaultAhead = 16384;
constexpr std::size_t kPrefaultHeadStart = 4096;

enum class Kind : std::uint8_t { Text, Authors, Signed };

// Where one column's cells go in a book.
struct Target {
  Kind kind;
  media::Text media::Book::*text;  // for Kind::Text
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
// doubling. Room that is reserved but never filled costs address space, not memory, so the guess
// may be generous; it is still held to 1024 times the books read so far, which bounds a poor one.
void ReserveAhead(std::vector<media::Book>& books, std::uint64_t consumed,
                  std::optional<std::uint64_t> total) {
  constexpr std::size_t kFirst = 256;
  const std::size_t n = books.size();
  if (n < kFirst || n != books.capacity() || !total || consumed == 0 || *total <= consumed) return;
  const double rows =
      static_cast<double>(n) * static_cast<double>(*total) / static_cast<double>(consumed) * 1.1;
  const double capped = std::min(rows, static_cast<double>(n) * 1024.0);
  if (capped > static_cast<double>(n) * 2.0) books.reserve(static_cast<std::size_t>(capped) + 1);
}

// The books' array: the slot of each next book, with room made ahead of time and, when a
// prefaulter is given, the slots ahead handed to it (up to the number of books the input appears
// to hold) and each piece claimed back just before the first book is made in it.
class BookSlots {
 public:
  BookSlots(std::vector<media::Book>& books, std::optional<std::uint64_t> size,
            Prefaulter* prefaulter)
      : books_(books), size_(size), prefaulter_(prefaulter) {}

  // A new, empty book at the end; consumed is the input read up to the end of its row.
  media::Book& Next(std::uint64_t consumed) {
    const std::size_t n = books_.size();
    if (n == books_.capacity()) {
      // The array is about to move: every slot handed over comes back first.
      for (const Slots& slots : handedOver_) prefaulter_->Claim(slots.ticket);
      handedOver_.clear();
      ReserveAhead(books_, consumed, size_);
      // Grown here rather than by emplace_back, so that the slots handed over below all lie past
      // the book about to be made.
      if (books_.capacity() == n) books_.reserve(std::max<std::size_t>(2 * n, 16));
      // The slots right ahead would be claimed back before the thread got to them.
      handedTo_ = std::min(books_.capacity(), n + kPrefaultHeadStart);
    }
    // Never the slot of a book already made, nor of the one about to be.
    handedTo_ = std::max(handedTo_, n + 1);
    if (prefaulter_ != nullptr && size_ && n + kPrefaultAhead > handedTo_) {
      const auto expected =
          static_cast<std::size_t>(static_cast<double>(n + 1) * static_cast<double>(*size_) /
                                   static_cast<double>(std::max<std::uint64_t>(consumed, 1)));
      const std::size_t to = std::min({books_.capacity(), expected, handedTo_ + kPrefaultStep});
      if (to > handedTo_) {
        handedOver_.push_back(
            {handedTo_,
             prefaulter_->Add(books_.data() + handedTo_, (to - handedTo_) * sizeof(media::Book))});
        handedTo_ = to;
      }
    }
    while (!handedOver_.empty() && handedOver_.front().from <= n) {
      prefaulter_->Claim(handedOver_.front().ticket);
      handedOver_.pop_front();
    }
    return books_.emplace_back();
  }

 private:
  struct Slots {
    std::size_t from;
    Prefaulter::Ticket ticket;
  };

  std::vector<media::Book>& books_;
  const std::optional<std::uint64_t> size_;
  Prefaulter* const prefaulter_;
  std::deque<Slots> handedOver_;  // oldest first
  std::size_t handedTo_ = 0;      // slots before this one are made or handed over
};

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
  Classify();
  return true;
}

namespace {

// Bit k of the results marks byte k of one 64-byte block: commas, and the other bytes that stop a
// run (quote, LF, CR).
struct Marks {
  std::uint64_t commas;
  std::uint64_t others;
};

#if defined(__x86_64__)
__attribute__((target("avx2"))) Marks MarkAvx2(const char* p) noexcept {
  const __m256i comma = _mm256_set1_epi8(',');
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i cr = _mm256_set1_epi8('\r');
  Marks m{0, 0};
  for (int k = 0; k < 2; ++k) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
    const auto c = static_cast<std::uint64_t>(
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, comma))));
    const auto o = static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(x, quote), _mm256_cmpeq_epi8(x, lf)),
                        _mm256_cmpeq_epi8(x, cr)))));
    m.commas |= c << (32 * k);
    m.others |= o << (32 * k);
  }
  return m;
}

__attribute__((target("avx2"))) void MarkAllAvx2(const char* buf, std::size_t words,
                                                 std::uint64_t* unquoted,
                                                 std::uint64_t* quoted) noexcept {
  for (std::size_t w = 0; w < words; ++w) {
    const Marks m = MarkAvx2(buf + w * 64);
    quoted[w] = m.others;
    unquoted[w] = m.others | m.commas;
  }
}

const bool kHaveAvx2 = __builtin_cpu_supports("avx2");
#endif

Marks Mark(const char* p) noexcept {
  Marks m{0, 0};
#if defined(__SSE2__)
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  for (int k = 0; k < 4; ++k) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const auto c = static_cast<std::uint64_t>(
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, comma))));
    const auto o = static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, lf)), _mm_cmpeq_epi8(x, cr)))));
    m.commas |= c << (16 * k);
    m.others |= o << (16 * k);
  }
#else
  for (std::size_t k = 0; k < 64; ++k) {
    const char c = p[k];
    m.commas |= std::uint64_t{c == ','} << k;
    m.others |= std::uint64_t{c == '"' || c == '\n' || c == '\r'} << k;
  }
#endif
  return m;
}

}  // namespace

void CSVReader::Classify() noexcept {
  words_ = (end_ + 63) / 64;
#if defined(__x86_64__)
  if (kHaveAvx2) {
    MarkAllAvx2(buf_.data(), words_, unquotedStops_.data(), quotedStops_.data());
  } else
#endif
  {
    for (std::size_t w = 0; w < words_; ++w) {
      const Marks m = Mark(buf_.data() + w * 64);
      quotedStops_[w] = m.others;
      unquotedStops_[w] = m.others | m.commas;
    }
  }
  // The bytes after the data are left over from earlier reads.
  if (const std::size_t tail = end_ % 64; tail != 0) {
    const std::uint64_t keep = (std::uint64_t{1} << tail) - 1;
    quotedStops_[words_ - 1] &= keep;
    unquotedStops_[words_ - 1] &= keep;
  }
}

std::size_t CSVReader::NextStop(const std::uint64_t* stops, std::size_t words, std::size_t end,
                                std::size_t from) noexcept {
  std::size_t w = from / 64;
  if (w >= words) return end;
  std::uint64_t bits = stops[w] & (~std::uint64_t{0} << (from % 64));
  while (bits == 0) {
    if (++w == words) return end;
    bits = stops[w];
  }
  return w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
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

std::vector<std::string> Record::Strings() const {
  std::vector<std::string> out;
  out.reserve(size());
  for (std::size_t i = 0; i < size(); ++i) out.emplace_back((*this)[i]);
  return out;
}

Result<bool> CSVReader::Next(std::vector<std::string>& record) {
  auto more = Next(scratch_);
  if (more && *more) {
    record.resize(scratch_.size());
    for (std::size_t i = 0; i < scratch_.size(); ++i) record[i].assign(scratch_[i]);
  }
  return more;
}

Result<bool> CSVReader::Next(Record& record) {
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
  record.Clear();

  enum class State : std::uint8_t { FieldStart, Unquoted, Quoted, AfterQuote };
  State state = State::FieldStart;
  if (startsWithCR) {
    record.Push('\r');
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
        // Field after field while they are plain and in the buffer, without a pass through the
        // loop for each. Locals, since every byte stored through the record could, as far as the
        // compiler knows, have changed the members.
        const char* const buf = buf_.data();
        const std::size_t end = end_;
        const std::size_t words = words_;
        const std::uint64_t* const stops = unquotedStops_.data();
        std::size_t pos = pos_;
        // The marks of the block holding pos, those before pos cleared.
        std::size_t w = pos / 64;
        std::uint64_t bits = w < words ? stops[w] & (~std::uint64_t{0} << (pos % 64)) : 0;
        for (;;) {
          while (bits == 0 && w + 1 < words) bits = stops[++w];
          const std::size_t stop =
              bits == 0 ? end : w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
          if (stop != pos) record.AppendRun(buf + pos, stop - pos);
          pos = stop;
          if (pos == end || buf[pos] != ',') break;
          ++pos;
          bits &= bits - 1;  // this comma
          record.EndField();
          if (pos == end || buf[pos] == '"') {
            state = State::FieldStart;
            break;
          }
        }
        pos_ = pos;
        if (state == State::FieldStart) break;
        if (pos_ == end_) {
          if (!Fill()) {
            if (error_) return std::unexpected(*error_);
            inRecord = false;
          }
          break;
        }
        switch (buf_[pos_]) {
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
              record.Push('\r');
            }
            break;
        }
        break;
      }
      case State::Quoted: {
        const char* b = buf_.data() + pos_;
        const char* hit = buf_.data() + NextStop(quotedStops_.data(), words_, end_, pos_);
        if (hit != b) record.AppendRun(b, static_cast<std::size_t>(hit - b));
        pos_ = static_cast<std::size_t>(hit - buf_.data());
        bool droppedCR = false;
        if (pos_ < end_) {
          if (*hit == '"') {
            quoteColumn = Column(pos_++);
            state = State::AfterQuote;
            break;
          }
          if (*hit == '\n') {
            record.Push('\n');
            LineFeed(pos_++, false);
            break;
          }
          ++pos_;  // CR
          if (pos_ < end_ || Fill()) {
            if (buf_[pos_] == '\n') {
              record.Push('\n');
              LineFeed(pos_++, true);
            } else {
              record.Push('\r');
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
          record.Push('"');
          ++pos_;
          state = State::Quoted;
          break;
        }
        if (c == ',') {
          ++pos_;
          record.EndField();
          if (pos_ < end_ && buf_[pos_] != '"') {
            state = State::Unquoted;
          } else {
            state = State::FieldStart;
          }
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

  record.EndField();
  const std::size_t n = record.size();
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
  Record record;
  const auto header = reader.Next(record);
  if (!header) return std::unexpected(header.error());
  if (!*header) return Fail("EOF");

  // Where each column goes, worked out once. A field whose name the header lacks stays empty.
  struct TextColumn {
    std::size_t index;
    media::Text media::Book::*field;
  };
  std::vector<TextColumn> textColumns;
  std::optional<std::size_t> authorsColumn;
  std::optional<std::size_t> signedColumn;
  const auto columns = internal::parseHeader(record);
  for (const KnownColumn& known : kKnownColumns) {
    const auto it = columns.find(std::string(known.name));
    if (it == columns.end()) continue;
    switch (known.target.kind) {
      case Kind::Text:
        textColumns.push_back({it->second, known.target.text});
        break;
      case Kind::Authors:
        authorsColumn = it->second;
        break;
      case Kind::Signed:
        signedColumn = it->second;
        break;
    }
  }

  const std::optional<std::uint64_t> size = r.SizeHint();
  // A large file's fresh memory is faulted in by a second thread ahead of use: the books' array
  // and the chunks that hold their texts, each piece claimed back just before it is first written.
  const bool prefault = size && *size >= kPrefaultFrom;
  Prefaulter prefaulter;
  std::deque<Prefaulter::Ticket> chunkParts;  // in the order the packer mapped them
  media::TextPacker::Hooks hooks;
  if (prefault) {
    hooks.mapped = [&](char* bytes, std::size_t n) {
      chunkParts.push_back(prefaulter.Add(bytes, n));
    };
    hooks.filling = [&] {
      prefaulter.Claim(chunkParts.front());
      chunkParts.pop_front();
    };
  }
  media::TextPacker packer(prefault ? 2 : 0, std::move(hooks));
  // Stops the thread before the packer unmaps the chunks it was given.
  const struct StopFirst {
    Prefaulter& p;
    ~StopFirst() { p.Stop(); }
  } stopFirst{prefaulter};
  BookSlots slots(books, size, prefault ? &prefaulter : nullptr);

  for (;;) {
    const auto more = reader.Next(record);
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    media::Book& book = slots.Next(reader.Offset());
    for (const TextColumn& c : textColumns) packer.Set(book.*c.field, record[c.index]);
    if (authorsColumn) book.Authors = internal::parseAuthors(record[*authorsColumn], packer);
    if (signedColumn) book.Signed = record[*signedColumn] == "yes";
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

std::unordered_map<std::string, std::size_t> parseHeader(const Record& header) {
  return parseHeader(header.Strings());
}

// set(text, name) gives each name to a text made in place in the list.
template <class SetText>
std::vector<media::Text> SplitAuthors(std::string_view a, SetText&& set) {
  std::vector<media::Text> names;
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
    set(names.emplace_back(), unicode::TrimSpace(a.substr(0, semicolon)));
    if (semicolon == std::string_view::npos) break;
    a.remove_prefix(semicolon + 1);
    semicolon = a.find(';');
  }
  return names;
}

std::vector<media::Text> parseAuthors(std::string_view a) {
  return SplitAuthors(a, [](media::Text& t, std::string_view name) { t = name; });
}

std::vector<media::Text> parseAuthors(std::string_view a, media::TextPacker& packer) {
  return SplitAuthors(a, [&](media::Text& t, std::string_view name) { packer.Set(t, name); });
}

}  // namespace internal

}  // namespace tomekit::importer
