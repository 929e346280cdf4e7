#include "importer/csv.h"

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <utility>

namespace tomekit::importer {
namespace {

constexpr std::string_view kBareQuote = "bare \" in non-quoted-field";
constexpr std::string_view kQuote = "extraneous or missing \" in quoted-field";

}  // namespace

CSVReader::CSVReader(ByteStream& in, char separator) : in_(in), sep_(separator) {
  if (sep_ != kCommaOrTab) SetClasses();
  MarkEnd();
}

void CSVReader::SetClasses() noexcept {
  classes_.fill(0);
  for (const char c : {'"', '\n', '\r'}) {
    classes_[static_cast<unsigned char>(c)] = kStopsQuoted | kStopsUnquoted;
  }
  classes_[static_cast<unsigned char>(sep_)] |= kStopsUnquoted;
}

bool CSVReader::Fill() {
  if (eof_ || error_) return false;
  if (record_ != nullptr) {
    if (auto over = OverBound()) {
      error_ = std::move(*over);
      return false;
    }
  }
  if (readError_) {
    error_ = std::move(readError_);
    readError_.reset();
    return false;
  }
  if (sep_ == kCommaOrTab) {
    FillFirst();
    return end_ > 0;
  }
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
  if (crLines_)
    std::replace(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(end_), '\r', '\n');
  MarkEnd();
  return true;
}

void CSVReader::FillFirst() {
  // Reads until the first line that is not empty has its LF (or the buffer is full), looking at
  // each byte once.
  std::size_t n = 0;
  std::size_t from = std::string_view::npos;  // where that line starts
  std::size_t lf = std::string_view::npos;
  while (n < kBufferSize && lf == std::string_view::npos) {
    auto got = in_.Read(std::span<char>(buf_.data() + n, kBufferSize - n));
    if (!got) {
      readError_ = std::move(got.error());  // given after the records of the bytes before it
      break;
    }
    if (*got == 0) {
      eof_ = true;
      break;
    }
    const std::size_t was = n;
    n += std::min(*got, kBufferSize - n);
    const std::string_view have(buf_.data(), n);
    if (from == std::string_view::npos) from = have.find_first_not_of("\r\n", was);
    if (from != std::string_view::npos) lf = have.find('\n', std::max(from, was));
  }
  // Old Macintosh files end their lines with a CR alone: with no LF in sight, every CR is one.
  const std::string_view have(buf_.data(), n);
  if (have.find('\n') == std::string_view::npos && have.find('\r') != std::string_view::npos) {
    crLines_ = true;
    std::replace(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(n), '\r', '\n');
    from = have.find_first_not_of('\n');
    if (from != std::string_view::npos) lf = have.find('\n', from);
  }
  std::string_view line;
  if (from != std::string_view::npos) {
    line = have.substr(from, lf == std::string_view::npos ? lf : lf - from);
  }
  sep_ = ',';
  if (line.find(',') == std::string_view::npos) {
    if (line.find('\t') != std::string_view::npos) {
      sep_ = '\t';
    } else if (line.find(';') != std::string_view::npos) {
      sep_ = ';';
    }
  }
  SetClasses();
  end_ = n;
  MarkEnd();
  if (n == 0 && readError_) {
    error_ = std::move(readError_);
    readError_.reset();
  }
}

std::optional<Error> CSVReader::OverBound() const {
  if (record_->OpenFieldSize() > kMaxField || record_->fieldTooLong_) {
    return Error(fmt::format("record on line {}: a field longer than 16 MiB", recordLine_));
  }
  if (base_ + pos_ - recordStart_ > kMaxRecord) {
    return Error(fmt::format("record on line {}: longer than 64 MiB", recordLine_));
  }
  if (record_->tooManyFields_) {
    return Error(fmt::format("record on line {}: more than {} fields", recordLine_, kMaxFields));
  }
  return std::nullopt;
}

std::size_t CSVReader::NextStop(std::size_t from, std::uint8_t mask) const noexcept {
  // buf_[end_] stops every scan. Eight bytes at a time are looked up before one test, which may
  // read up to seven bytes of the padding past end_.
  const auto* const b = reinterpret_cast<const unsigned char*>(buf_.data());
  const std::uint8_t* const cls = classes_.data();
  std::size_t i = from;
  for (;;) {
    const unsigned any = cls[b[i]] | cls[b[i + 1]] | cls[b[i + 2]] | cls[b[i + 3]] | cls[b[i + 4]] |
                         cls[b[i + 5]] | cls[b[i + 6]] | cls[b[i + 7]];
    if ((any & mask) != 0) break;
    i += 8;
  }
  while ((cls[b[i]] & mask) == 0) ++i;
  return i;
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
  recordStart_ = base_ + pos_ - (startsWithCR ? 1 : 0);
  record.Clear();
  record_ = &record;
  // No way out of this function leaves record_ pointing at the caller's record.
  const struct Unset {
    Record*& r;
    ~Unset() { r = nullptr; }
  } unset{record_};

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
        const char sep = sep_;
        std::size_t pos = pos_;
        for (;;) {
          const std::size_t stop = NextStop(pos, kStopsUnquoted);
          if (stop != pos) record.AppendRun(buf + pos, stop - pos);
          pos = stop;
          if (pos == end || buf[pos] != sep) break;
          ++pos;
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
        const char* hit = buf_.data() + NextStop(pos_, kStopsQuoted);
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
        if (c == sep_) {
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
  if (auto over = OverBound()) return Failed(std::move(*over));
  const std::size_t n = record.size();
  if (fieldsPerRecord_ == 0) {
    fieldsPerRecord_ = n;
  } else if (n != fieldsPerRecord_) {
    return Failed(Error(fmt::format("record on line {}: wrong number of fields", recordLine_)));
  }
  return true;
}

}  // namespace tomekit::importer
