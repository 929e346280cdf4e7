// Fuzz target for the CSV reader: no input may crash, hang or leak; every record has the header's
// field count; reading in small chunks gives exactly what reading whole does; the plain line-based
// model agrees on every record and error text; CSVToBooks agrees with the records.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "csv_model.h"
#include "importer/csv.h"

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

 private:
  const std::string& data_;
  std::size_t chunk_;
  std::size_t offset_ = 0;
};

tomekit::fuzz::ModelOutcome ReadAll(ByteStream& in) {
  tomekit::fuzz::ModelOutcome out;
  CSVReader reader(in);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  StringStream whole(input);
  const auto got = ReadAll(whole);

  ChunkStream chunked(input, 1 + size % 7);
  const auto again = ReadAll(chunked);
  Check(again.records == got.records, "chunked read gives the same records");
  Check(again.error == got.error, "chunked read gives the same error");

  const auto model = tomekit::fuzz::ModelRead(input);
  if (model.records != got.records || model.error != got.error) {
    std::fprintf(stderr, "reader: %zu records, error '%s'\nmodel:  %zu records, error '%s'\n",
                 got.records.size(), got.error.c_str(), model.records.size(), model.error.c_str());
    Check(false, "reader agrees with the model");
  }

  StringStream forBooks(input);
  std::vector<tomekit::media::Book> books;
  const tomekit::Status st = tomekit::importer::CSVToBooks(forBooks, books);
  const std::size_t rows = got.records.empty() ? 0 : got.records.size() - 1;
  Check(books.size() == rows, "one book per data row read");
  if (got.records.empty() && got.error.empty()) {
    Check(!st && st.error().Message() == "EOF", "no record gives EOF");
  } else {
    Check(st.has_value() == got.error.empty(), "CSVToBooks fails exactly when the reader does");
    if (!st) Check(st.error().Message() == got.error, "CSVToBooks passes the reader's error on");
  }
  for (const auto& b : books) Check(b.ID == 0 && !b.Childrens, "ID 0 and Childrens false");
  return 0;
}
