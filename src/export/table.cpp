/*
 * Turns books into CSV, TSV or JSON text, appended to a string the caller owns. TableWriter
 * switches on its format at each step: Begin writes the header line or the opening bracket, Row
 * writes one book, and End closes the JSON array. CSV goes to AppendCSVHeader and AppendCSVRecord,
 * while TSV and JSON rows are built here, each field's kind choosing how its value is taken from
 * the book. The row count is the one thing that changes between calls, and JSON places its commas
 * by it, so a writer serves a single table.
 */
#include "export/table.h"

#include <fmt/format.h>

#include <array>

#include "media/date.h"
#include "media/fields.h"
#include "media/loans.h"

namespace tomekit::exporter {
namespace {

// A text JSON can take as a number that reads back as the same text: no leading zero, no plus,
// no fraction, and short enough for any reader's doubles.
bool IsWholeNumber(std::string_view s) {
  // Just one minus is dropped: "-50" is judged as "50", "-" is left empty and refused, and "--5"
  // fails at its second minus.
  if (!s.empty() && s.front() == '-') s.remove_prefix(1);
  // Fifteen digits stay below 2^53 (about 9.007e15), up to which a double holds each whole number
  // exactly.
  if (s.empty() || s.size() > 15) return false;
  if (s.front() == '0' && s.size() > 1) return false;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "2021-03-15", or null for a day unknown.
void AppendJSONDate(std::string& out, media::Date d) {
  if (d.Known()) {
    AppendJSONString(out, media::FormatDate(d));
  } else {
    out += "null";
  }
}

// The backslash is escaped along with the rest so that the text can be read back: a tab becomes
// \t, while a backslash followed by a "t" becomes \\t.
void AppendTSVCell(std::string& out, std::string_view s) {
  for (const char c : s) {
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
}

void AppendTSVRow(std::string& out, const media::Book& b, FieldList fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += '\t';
    const media::Field& f = *fields[i];
    switch (f.kind) {
      case media::FieldKind::Text:
        AppendTSVCell(out, b.*f.text);
        break;
      case media::FieldKind::Authors:
        AppendTSVCell(out, media::JoinAuthors(b, ";"));
        break;
      case media::FieldKind::Flag:
        out += b.*f.flag ? "yes" : "no";
        break;
      case media::FieldKind::Loans: {
        const media::Loan* open = media::OpenLoan(b);
        // Both branches write exactly two tabs, for three cells, to match the three names in the
        // header. With fewer, the cells of the fields after the loan would slide to the left.
        if (open != nullptr) {
          AppendTSVCell(out, open->Borrower);
          out += '\t' + media::FormatDate(open->Lent) + '\t' + media::FormatDate(open->Due);
        } else {
          out += "\t\t";
        }
        break;
      }
      default:
        // The remaining kinds share one text form, escaped like any other cell so that it can't
        // break the row.
        AppendTSVCell(out, media::EditValue(b, f));
        break;
    }
  }
  out += '\n';
}

void AppendJSONObject(std::string& out, const media::Book& b, FieldList fields) {
  out += '{';
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    const media::Field& f = *fields[i];
    // Handled before the shared key code because this one field gives three keys; the continue
    // below keeps f.csv from being written as a further one.
    if (f.kind == media::FieldKind::Loans) {
      // The open loan's three columns; each null while the book is in.
      const media::Loan* open = media::OpenLoan(b);
      AppendJSONString(out, media::kLoanColumns[0]);
      out += ':';
      if (open != nullptr) {
        AppendJSONString(out, open->Borrower);
      } else {
        out += "null";
      }
      // Column 0, the borrower, is already written, so d is 1 for the day lent and 2 for the day
      // due. With no open loan an empty Date is passed, which comes out as null.
      for (std::size_t d = 1; d < media::kLoanColumns.size(); ++d) {
        out += ',';
        AppendJSONString(out, media::kLoanColumns[d]);
        out += ':';
        AppendJSONDate(out, open == nullptr ? media::Date{} : d == 1 ? open->Lent : open->Due);
      }
      continue;
    }
    AppendJSONString(out, f.csv);
    out += ':';
    // The key and its colon are already out, so each kind has to append exactly one value here; a
    // kind without a case would leave broken JSON.
    switch (f.kind) {
      case media::FieldKind::Text: {
        const std::string_view v = b.*f.text;
        if (v.empty()) {
          out += "null";
        } else if (f.numeric && IsWholeNumber(v)) {
          out += v;
        } else {
          AppendJSONString(out, v);
        }
        break;
      }
      case media::FieldKind::Authors: {
        // The store reads an empty list back as one empty name: neither is a name.
        out += '[';
        // A flag rather than the index decides the comma, as empty names are skipped: for {"",
        // "Ann"} the index would put a comma before the first name written.
        bool first = true;
        for (const std::string& name : b.Authors) {
          if (name.empty()) continue;
          if (!first) out += ',';
          first = false;
          AppendJSONString(out, name);
        }
        out += ']';
        break;
      }
      case media::FieldKind::Flag:
        out += b.*f.flag ? "true" : "false";
        break;
      case media::FieldKind::Status:
        if (b.Status == media::ReadStatus::None) {
          out += "null";
        } else {
          AppendJSONString(out, media::StatusWord(b.Status));
        }
        break;
      case media::FieldKind::Rating:
        // "4.5", "4.25" and "5" are JSON numbers as they are.
        out += b.Rating == 0 ? std::string("null") : media::FormatRating(b.Rating);
        break;
      case media::FieldKind::Number:
        out += b.*f.number == 0 ? std::string("null") : std::to_string(b.*f.number);
        break;
      case media::FieldKind::Date:
        AppendJSONDate(out, b.*f.date);
        break;
      case media::FieldKind::Tags:
        out += '[';
        for (std::size_t t = 0; t < b.Tags.size(); ++t) {
          if (t > 0) out += ',';
          AppendJSONString(out, b.Tags[t]);
        }
        out += ']';
        break;
      case media::FieldKind::Readings:
        out += '[';
        for (std::size_t r = 0; r < b.Readings.size(); ++r) {
          if (r > 0) out += ',';
          out += "{\"started\":";
          AppendJSONDate(out, b.Readings[r].Started);
          out += ",\"finished\":";
          AppendJSONDate(out, b.Readings[r].Finished);
          out += '}';
        }
        out += ']';
        break;
      case media::FieldKind::Loans:
        break;  // above
    }
  }
  out += '}';
}

}  // namespace

std::string_view FormatName(Format f) {
  switch (f) {
    case Format::CSV:
      return "csv";
    case Format::TSV:
      return "tsv";
    case Format::JSON:
      return "json";
  }
  // Reached just for a value outside the enum, where running off the end without a return would be
  // undefined.
  return "csv";
}

// Compares with FormatName's own words, so the two can't disagree. The match is exact, case
// included, and a format added to the enum must be added to this list as well.
std::optional<Format> FormatNamed(std::string_view name) {
  for (const Format f : {Format::CSV, Format::TSV, Format::JSON}) {
    if (FormatName(f) == name) return f;
  }
  return std::nullopt;
}

void AppendJSONString(std::string& out, std::string_view s) {
  out += '"';
  for (const char c : s) {
    // Where char is signed, the bytes of a UTF-8 sequence are negative and would pass the test for
    // being below 0x20; as unsigned they are 0x80 or more and are copied unchanged.
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (u < 0x20) {
          out += fmt::format("\\u{:04x}", u);
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void TableWriter::Begin(std::string& out) const {
  switch (format_) {
    case Format::CSV:
      AppendCSVHeader(out, fields_);
      break;
    case Format::TSV:
      for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (i > 0) out += '\t';
        // A field may give several names, as the loan does, so the separator is passed on to go
        // between those too.
        AppendColumnNames(out, *fields_[i], "\t");
      }
      out += '\n';
      break;
    case Format::JSON:
      // No line break yet: the first Row brings its own, and without rows End closes the array on
      // the same line.
      out += '[';
      break;
  }
}

void TableWriter::Row(std::string& out, const media::Book& b) {
  switch (format_) {
    case Format::CSV:
      AppendCSVRecord(out, b, fields_);
      break;
    case Format::TSV:
      AppendTSVRow(out, b, fields_);
      break;
    case Format::JSON:
      // The comma goes before each object but the first, since Row can't know whether another book
      // follows.
      out += rows_ == 0 ? "\n" : ",\n";
      AppendJSONObject(out, b, fields_);
      break;
  }
  ++rows_;
}

void TableWriter::End(std::string& out) const {
  if (format_ == Format::JSON) out += rows_ == 0 ? "]\n" : "\n]\n";
}

}  // namespace tomekit::exporter
