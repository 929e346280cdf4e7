#pragma once

// A second, deliberately plain reading of the CSV rules for the fuzz target to compare the fast
// reader with: it cuts the whole input into lines first (CR LF folded to LF, a CR at the very end
// dropped) and walks each line with string searches, reading further lines only while a quoted
// field is open. Slow and simple on purpose.

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tomekit::fuzz {

struct ModelOutcome {
  std::vector<std::vector<std::string>> records;
  std::string error;  // empty: the input ended cleanly
};

class LineSource {
 public:
  explicit LineSource(std::string_view in) : in_(in) {}

  // The next line with its LF (if any); false when nothing is left. Every call counts a line, the
  // one at the end too, as the record's line numbers are taken before reading on.
  bool Read(std::string& line) {
    ++number;
    if (offset_ == in_.size()) {
      line.clear();
      return false;
    }
    const std::size_t lf = in_.find('\n', offset_);
    const std::size_t end = lf == std::string_view::npos ? in_.size() : lf + 1;
    line.assign(in_.substr(offset_, end - offset_));
    offset_ = end;
    if (lf == std::string_view::npos && line.back() == '\r') line.pop_back();
    const std::size_t n = line.size();
    if (n >= 2 && line[n - 2] == '\r' && line[n - 1] == '\n') {
      line[n - 2] = '\n';
      line.pop_back();
    }
    return true;
  }

  std::int64_t number = 0;

 private:
  std::string_view in_;
  std::size_t offset_ = 0;
};

inline std::string ModelError(std::int64_t start, std::int64_t line, std::int64_t column,
                              std::string_view reason) {
  if (start != line) {
    return fmt::format("record on line {}; parse error on line {}, column {}: {}", start, line,
                       column, reason);
  }
  return fmt::format("parse error on line {}, column {}: {}", line, column, reason);
}

inline ModelOutcome ModelRead(std::string_view in, char sep = ',') {
  constexpr std::string_view kBare = "bare \" in non-quoted-field";
  constexpr std::string_view kQuote = "extraneous or missing \" in quoted-field";
  const auto lineFeedLength = [](std::string_view s) {
    return !s.empty() && s.back() == '\n' ? std::size_t{1} : std::size_t{0};
  };

  ModelOutcome out;
  LineSource lines(in);
  std::size_t fieldsPerRecord = 0;
  std::string buffer;
  for (;;) {
    bool got = false;
    while ((got = lines.Read(buffer)) && buffer.size() == lineFeedLength(buffer)) {
    }
    if (!got) return out;

    const std::int64_t start = lines.number;
    std::int64_t posLine = start;
    std::int64_t posColumn = 1;
    std::vector<std::string> record;
    std::string error;
    std::string_view line = buffer;
    bool more = true;
    while (more && error.empty()) {
      if (line.empty() || line[0] != '"') {
        const std::size_t comma = line.find(sep);
        const std::string_view field = comma == std::string_view::npos
                                           ? line.substr(0, line.size() - lineFeedLength(line))
                                           : line.substr(0, comma);
        if (const std::size_t quote = field.find('"'); quote != std::string_view::npos) {
          error =
              ModelError(start, lines.number, posColumn + static_cast<std::int64_t>(quote), kBare);
          break;
        }
        record.emplace_back(field);
        if (comma == std::string_view::npos) break;
        line.remove_prefix(comma + 1);
        posColumn += static_cast<std::int64_t>(comma) + 1;
        continue;
      }
      line.remove_prefix(1);
      posColumn += 1;
      std::string field;
      for (;;) {
        const std::size_t quote = line.find('"');
        if (quote != std::string_view::npos) {
          field.append(line.substr(0, quote));
          line.remove_prefix(quote + 1);
          posColumn += static_cast<std::int64_t>(quote) + 1;
          if (!line.empty() && line[0] == '"') {
            field.push_back('"');
            line.remove_prefix(1);
            posColumn += 1;
          } else if (!line.empty() && line[0] == sep) {
            line.remove_prefix(1);
            posColumn += 1;
            record.push_back(field);
            break;
          } else if (line.size() == lineFeedLength(line)) {
            record.push_back(field);
            more = false;
            break;
          } else {
            error = ModelError(start, lines.number, posColumn - 1, kQuote);
            break;
          }
        } else if (!line.empty()) {
          field.append(line);
          posColumn += static_cast<std::int64_t>(line.size());
          lines.Read(buffer);
          line = buffer;
          if (!line.empty()) {
            ++posLine;
            posColumn = 1;
          }
        } else {
          error = ModelError(start, posLine, posColumn, kQuote);
          break;
        }
      }
    }
    if (error.empty()) {
      if (fieldsPerRecord == 0) {
        fieldsPerRecord = record.size();
      } else if (record.size() != fieldsPerRecord) {
        error = fmt::format("record on line {}: wrong number of fields", start);
      }
    }
    if (!error.empty()) {
      out.error = error;
      return out;
    }
    out.records.push_back(std::move(record));
  }
}

}  // namespace tomekit::fuzz
