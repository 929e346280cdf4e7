// Fuzz target for the CSV reader: no input may crash, hang or leak; every record has the header's
// field count; reading in small chunks gives exactly what reading whole does; every way of marking
// a buffer gives what the plain one does; the plain line-based model agrees on every record and
// error text, with commas, tabs and semicolons; the separator chosen from the first line is one of
// the three, and CR line ends chosen read as the input with every CR an LF; ReadBooks agrees with
// the records of UTF-8 text (a book or a refused row for each, or the file refused whole) and
// reads any other bytes (UTF-16, Windows-1252) without a fault.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "csv_model.h"
#include "importer/csv.h"
#include "importer/text_stream.h"

namespace {

using tomekit::Result;
using tomekit::importer::ByteStream;
using tomekit::importer::CSVReader;
using tomekit::importer::StringStream;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant failed: %s\n", what);
    std::abort();
  }
}

class ChunkStream : public ByteStream {
 public:
  ChunkStream(const std::string& data, std::size_t chunk) : data_(data), chunk_(chunk) {}
  Result<std::size_t> Read(std::span<char> buffer) override {
    const std::size_t n = std::min({buffer.size(), chunk_, data_.size() - offset_});
    std::memcpy(buffer.data(), data_.data() + offset_, n);
    offset_ += n;
    return n;
  }
  tomekit::Status Rewind() override {
    offset_ = 0;
    return {};
  }

 private:
  const std::string& data_;
  std::size_t chunk_;
  std::size_t offset_ = 0;
};

tomekit::fuzz::ModelOutcome ReadAll(CSVReader& reader) {
  tomekit::fuzz::ModelOutcome out;
  std::vector<std::string> record;
  for (;;) {
    const auto more = reader.Next(record);
    if (!more) {
      out.error = more.error().Message();
      Check(out.error == reader.Next(record).error().Message(), "errors are sticky");
      return out;
    }
    if (!*more) return out;
    Check(!record.empty(), "a record has at least one field");
    Check(record.size() == reader.FieldsPerRecord(), "record has the header's field count");
    if (!out.records.empty()) {
      Check(record.size() == out.records.front().size(), "same count as the first record");
    }
    out.records.push_back(record);
  }
}

tomekit::fuzz::ModelOutcome ReadAll(ByteStream& in, char sep) {
  CSVReader reader(in, sep);
  return ReadAll(reader);
}

void CheckSeparator(const std::string& input, char sep) {
  StringStream whole(input);
  const auto got = ReadAll(whole, sep);

  ChunkStream chunked(input, 1 + input.size() % 7);
  const auto again = ReadAll(chunked, sep);
  Check(again.records == got.records, "chunked read gives the same records");
  Check(again.error == got.error, "chunked read gives the same error");

  const auto model = tomekit::fuzz::ModelRead(input, sep);
  if (model.records != got.records || model.error != got.error) {
    std::fprintf(stderr, "reader: %zu records, error '%s'\nmodel:  %zu records, error '%s'\n",
                 got.records.size(), got.error.c_str(), model.records.size(), model.error.c_str());
    Check(false, "reader agrees with the model");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  CheckSeparator(input, ',');
  CheckSeparator(input, '\t');
  CheckSeparator(input, ';');

  StringStream chosenIn(input);
  CSVReader chosenReader(chosenIn, CSVReader::kCommaOrTab);
  const auto chosen = ReadAll(chosenReader);
  const char sep = chosenReader.Separator();
  Check(sep == ',' || sep == '\t' || sep == ';',
        "the separator chosen is a comma, tab or semicolon");
  std::string lines = input;
  if (chosenReader.CRLineEnds()) {
    Check(input.find('\n') == std::string::npos || input.find('\n') >= CSVReader::kBufferSize,
          "CR line ends only without an LF in the first buffer");
    std::replace(lines.begin(), lines.end(), '\r', '\n');
  }
  StringStream givenIn(lines);
  const auto given = ReadAll(givenIn, sep);
  Check(chosen.records == given.records && chosen.error == given.error,
        "choosing the separator reads as giving it");

  // Books: from UTF-8 without a byte order mark, exactly one per data record.
  ChunkStream forBooks(input, 1 + size % 5);
  tomekit::importer::ReadResult out;
  const tomekit::Status st = tomekit::importer::ReadBooks(forBooks, out);
  Check(out.books.size() == out.lines.size(), "a line for every book");
  Check(std::is_sorted(out.lines.begin(), out.lines.end()), "books in file order");
  for (const auto& b : out.books) Check(b.ID == 0, "ID 0");
  StringStream raw(input);
  tomekit::importer::TextStream text(raw);
  std::vector<char> sink(4096);
  while (text.Read(sink).value_or(0) > 0) {
  }
  const bool plainUTF8 = !text.Invalid() && text.encoding() == tomekit::importer::Encoding::UTF8 &&
                         !input.starts_with("\xEF\xBB\xBF");
  if (plainUTF8) {
    Check(out.encoding == tomekit::importer::Encoding::UTF8, "UTF-8 read as UTF-8");
    Check(out.separator == sep && out.crLineEnds == chosenReader.CRLineEnds(),
          "ReadBooks tells the separator and line ends read");
    const std::size_t rows = chosen.records.empty() ? 0 : chosen.records.size() - 1;
    if (chosen.records.empty()) {
      Check(!st && out.fileRefused && out.books.empty(), "a file without a header is refused");
      if (chosen.error.empty()) {
        Check(st.error().Message() == "the file is empty" ||
                  st.error().Message() == "the file holds nothing but blank lines",
              "no record says the file is empty");
      } else {
        Check(st.error().Message().find(chosen.error) != std::string::npos,
              "a header that does not parse is refused with the reader's error");
      }
    } else if (out.fileRefused) {
      Check(!st && out.books.empty() && out.refused.empty(), "a refused file gives no book");
    } else {
      Check(out.books.size() + out.refused.size() == rows,
            "one book or one refused row per data row read");
      Check(st.has_value() == chosen.error.empty(), "ReadBooks fails exactly when the reader does");
      if (!st)
        Check(st.error().Message() == chosen.error, "ReadBooks passes the reader's error on");
    }
    if (st && !chosen.records.empty()) {
      Check(out.lines.empty() || out.lines.front() >= 2, "rows start after the header");
    }
  } else if (st) {
    // Read to the end, so the bad bytes were met. (A reading that fails before them reports its
    // error as it is.)
    Check(out.encoding != tomekit::importer::Encoding::UTF8 || input.starts_with("\xEF\xBB\xBF"),
          "bytes that are not UTF-8 are converted");
  }
  return 0;
}
