#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.h"
#include "export/csv_export.h"
#include "media/book.h"

namespace tomekit::exporter {

// The formats books are written in for other programs to read.
//   CSV:  tomekit's own (see BooksToCSV), of the fields given.
//   TSV:  a header line of the fields' CSV names, then a line per book, cells split by a tab and
//         lines ended by LF; a tab, a line break and a backslash in a value are written \t, \n
//         (\r for a CR) and \\, so that every line is one book. Every value as in the CSV:
//         authors joined by ";", flags "yes" or "no", tags joined by ", ", readings as
//         "2021-03-01/2021-03-15; /2023-01-20", the Loan field the open loan's lent-to, lent-on
//         and due (media::kLoanColumns).
//   JSON: one array of objects, one object a line, keyed by the fields' CSV names (RFC 8259):
//         authors and tags arrays of strings, flags true or false, a whole number in a field that
//         holds numbers (the year) a number, the rating (4.5) and the pages numbers, the status
//         its word, a date "YYYY-MM-DD", the readings an array of {"started": …, "finished": …}
//         with their dates, the Loan field the keys lent-to, lent-on and due of the open loan
//         (each null when the book is in); an empty text, no status or rating, no pages and a day
//         unknown null, any other text a string.
enum class Format : std::uint8_t { CSV, TSV, JSON };

// "csv", "tsv", "json".
[[nodiscard]] std::string_view FormatName(Format f);
[[nodiscard]] std::optional<Format> FormatNamed(std::string_view name);

// Writes books a row at a time in one format: Begin once, Row for each book, End once.
class TableWriter {
 public:
  // fields must outlive the writer.
  TableWriter(Format format, FieldList fields) : format_(format), fields_(fields) {}

  void Begin(std::string& out) const;
  void Row(std::string& out, const media::Book& b);
  void End(std::string& out) const;

 private:
  Format format_;
  FieldList fields_;
  std::size_t rows_ = 0;
};

// s as a JSON string, quotes included: a quote, a backslash and every control character escaped
// (\n, \t and the like by name, the others as \u00XX); the rest, UTF-8 included, as it is.
void AppendJSONString(std::string& out, std::string_view s);

// Writes the writer's table to path as WriteCSVFile writes the CSV: a temporary file beside it,
// flushed to the disk and renamed, so that a reader never sees half a file.
[[nodiscard]] Result<ExportOutcome> WriteTableFile(const std::string& path, TableWriter writer,
                                                   std::size_t count, const BookAt& at,
                                                   Replace replace);

}  // namespace tomekit::exporter
