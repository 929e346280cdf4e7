#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "error/error.h"
#include "importer/byte_stream.h"
#include "importer/text_stream.h"
#include "media/book.h"

namespace tomekit::importer {

// What one record may take, so that no input makes the reader's memory grow without end (a file
// of zeros, a quote left open): beyond these a record is an error that names its line.
inline constexpr std::size_t kMaxField = std::size_t{16} << 20;
inline constexpr std::size_t kMaxRecord = std::size_t{64} << 20;  // bytes of the input
inline constexpr std::size_t kMaxFields = std::size_t{1} << 16;

// One record's fields, stored end to end in one block of bytes that is kept from record to record,
// so that reading a record allocates nothing once the block has grown to the longest record.
class Record {
 public:
  [[nodiscard]] std::size_t size() const noexcept { return fields_; }
  [[nodiscard]] bool empty() const noexcept { return fields_ == 0; }
  [[nodiscard]] std::string_view operator[](std::size_t i) const noexcept {
    return {bytes_.data() + bounds_[i], bounds_[i + 1] - bounds_[i]};
  }

 private:
  friend class CSVReader;

  // Room for n more bytes plus 16, so that a short run may be copied as one 16-byte block.
  char* Reserve(std::size_t n) {
    if (used_ + n + 16 > bytes_.size()) bytes_.resize(std::max(2 * bytes_.size(), used_ + n + 16));
    return bytes_.data() + used_;
  }
  void Clear() noexcept {
    used_ = 0;
    fields_ = 0;
    fieldTooLong_ = false;
    tooManyFields_ = false;
  }
  void Push(char c) {
    *Reserve(1) = c;
    ++used_;
  }
  // Appends n bytes from p, whose first 16 bytes are readable even when n is smaller.
  void AppendRun(const char* p, std::size_t n) {
    char* const to = Reserve(n);
    if (n <= 16) {
      std::memcpy(to, p, 16);  // a fixed-size copy: one load and one store
    } else {
      std::memcpy(to, p, n);
    }
    used_ += n;
  }
  void EndField() {
    if (fields_ + 1 == bounds_.size()) Grow();
    bounds_[++fields_] = used_;
    fieldTooLong_ = fieldTooLong_ || used_ - bounds_[fields_ - 1] > kMaxField;
  }
  // More room for bounds, up to exactly kMaxFields fields first, so that one more is noticed.
  void Grow() {
    const std::size_t n = bounds_.size();
    tooManyFields_ = tooManyFields_ || n > kMaxFields;
    bounds_.resize(n > kMaxFields ? 2 * n : std::min(2 * n, kMaxFields + 1));
  }
  // The length of the field being read so far.
  [[nodiscard]] std::size_t OpenFieldSize() const noexcept { return used_ - bounds_[fields_]; }

  std::string bytes_;
  std::size_t used_ = 0;
  std::size_t fields_ = 0;
  bool fieldTooLong_ = false;   // a field ended longer than kMaxField
  bool tooManyFields_ = false;  // more than kMaxFields fields
  // Field i is bytes_[bounds_[i], bounds_[i + 1]); bounds_[0] stays 0.
  std::vector<std::size_t> bounds_ = std::vector<std::size_t>(16, 0);
};

// A strict RFC 4180 record reader: fields separated by "," (or another separator), quoted fields
// that may span lines, "" for a quote inside quotes, CR LF read as LF (inside quotes too), a lone
// CR kept as data and a CR at the very end dropped, empty lines skipped (but counted), nothing
// trimmed. The first record fixes the number of fields of every later one. Lines count from 1,
// columns in bytes from 1. When the separator is chosen, a start with CRs and no LF (old
// Macintosh line ends) makes every CR of the input an LF.
class CSVReader {
 public:
  static constexpr std::size_t kBufferSize = 4096;
  // As the separator: "," unless the first line that is not empty has no comma and a tab (a
  // tab-separated export), then a tab, or a semicolon (what spreadsheets write where the comma is
  // the decimal point), then ";". The line is looked at in the input's first kBufferSize bytes;
  // when those hold a CR and no LF, the lines end at CRs.
  static constexpr char kCommaOrTab = '\0';

  explicit CSVReader(ByteStream& in, char separator = ',');
  CSVReader(const CSVReader&) = delete;
  CSVReader& operator=(const CSVReader&) = delete;

  // Reads the next record into `record`, replacing its contents. Returns false at the end of the
  // input. Errors are the texts users read, e.g. "record on line 3: wrong number of fields",
  // "parse error on line 2, column 5: bare \" in non-quoted-field", "record on line 7: a field
  // longer than 16 MiB", or the stream's own. After an error every later call returns the same
  // error.
  [[nodiscard]] Result<bool> Next(Record& record);
  // The same, each field copied into a string of its own.
  [[nodiscard]] Result<bool> Next(std::vector<std::string>& record);

  // The field count set by the first record; 0 until it has been read.
  [[nodiscard]] std::size_t FieldsPerRecord() const noexcept { return fieldsPerRecord_; }
  // Bytes of the input consumed so far.
  [[nodiscard]] std::uint64_t Offset() const noexcept { return base_ + pos_; }
  // The line on which the last record read (or failed) started.
  [[nodiscard]] std::int64_t RecordLine() const noexcept { return recordLine_; }
  // The separator in use; kCommaOrTab until the first record has been looked for.
  [[nodiscard]] char Separator() const noexcept { return sep_; }
  // The lines end at CRs (each read as an LF); known once the first record has been looked for.
  [[nodiscard]] bool CRLineEnds() const noexcept { return crLines_; }

 private:
  // Bits of a byte's class: it stops a run inside quotes (" LF CR), or outside them (those and
  // the separator).
  static constexpr std::uint8_t kStopsQuoted = 1;
  static constexpr std::uint8_t kStopsUnquoted = 2;

  // Refills the buffer once it is used up. False at the end of the input, on a read error or when
  // the record being read has grown past a bound (the error is then kept in error_).
  bool Fill();
  // The first fill when the separator is to be chosen: reads until the first line that is not
  // empty is whole or the buffer is full, then chooses.
  void FillFirst();
  // The bound the record being read has passed, if any.
  [[nodiscard]] std::optional<Error> OverBound() const;
  // Sets the classes of the bytes for the separator in use.
  void SetClasses() noexcept;
  // The data's end marked with an LF past it, so that a scan for a stop needs no bound check.
  void MarkEnd() noexcept { buf_[end_] = '\n'; }
  // The index of the first byte at or after from whose class has a bit of mask; end_ when none
  // before it does.
  [[nodiscard]] std::size_t NextStop(std::size_t from, std::uint8_t mask) const noexcept;
  // Notes the line feed at buffer index i; crlf when a CR came just before it.
  void LineFeed(std::size_t i, bool crlf) noexcept;
  [[nodiscard]] std::int64_t Column(std::size_t i) const noexcept {
    return static_cast<std::int64_t>(base_ + i - lineStart_) + 1;
  }
  Error ParseError(std::int64_t line, std::int64_t column, std::string_view reason);
  std::unexpected<Error> Failed(Error e);

  ByteStream& in_;
  char sep_;
  Record* record_ = nullptr;        // the record being read
  std::uint64_t recordStart_ = 0;   // input offset of its first byte
  std::optional<Error> readError_;  // met while the first fill looked ahead, kept for later
  // Padding after the data lets a short run be copied as one 16-byte block from any position
  // before end_; buf_[end_] is an LF (MarkEnd).
  std::array<char, kBufferSize + 16> buf_{};
  std::array<std::uint8_t, 256> classes_{};  // kStops* bits of each byte value
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::uint64_t base_ = 0;            // input offset of buf_[0]
  std::uint64_t lineStart_ = 0;       // input offset of the current line's first byte
  std::uint64_t prevLineLength_ = 0;  // length of the line before, its CR LF counted as one byte
  std::int64_t line_ = 1;
  std::int64_t recordLine_ = 0;
  std::size_t fieldsPerRecord_ = 0;
  bool eof_ = false;
  bool crLines_ = false;  // every CR read is made an LF before it is looked at
  std::optional<Error> error_;
  Record scratch_;  // for the copying Next
};

// A row that makes no book, with its line and why: "no title: the file has no column of titles".
struct RefusedRow {
  std::int64_t line = 0;
  std::string reason;
};

// The cells of one column that do not read: a flag neither yes nor no, taken as false; a rating,
// a date, a status or a number that is none, left out of its book. Told in the summary.
struct NotUnderstood {
  static constexpr std::size_t kLinesKept = 5;

  std::string_view column;          // as the header names it, lower case: "signed"
  std::size_t count = 0;            // of such cells
  std::vector<std::int64_t> lines;  // the lines of the first kLinesKept of them
};

// What reading a file of books gives.
struct ReadResult {
  std::vector<media::Book> books;   // in file order
  std::vector<std::int64_t> lines;  // lines[i]: the line of the file on which books[i]'s row starts
  std::string_view dialect;         // the program whose columns the header has: "tomekit",
                                    // "Goodreads", "StoryGraph", "LibraryThing", "Libib",
                                    // "calibre" or "Tellico"
  Encoding encoding = Encoding::UTF8;  // of the file; any other was converted to UTF-8
  std::size_t badCheckDigits = 0;      // ISBNs kept as given though their check digit is wrong
  char separator = ',';                // between the cells: ',', '\t' or ';'
  bool crLineEnds = false;             // the lines end at CRs alone (old Macintosh files)
  std::vector<RefusedRow> refused;     // the rows that made no book, in file order
  std::vector<NotUnderstood> notUnderstood;  // columns with cells not understood
  std::size_t notBooks = 0;  // rows of something else than a book (Libib's), skipped
  // The names of the file's columns that nothing was taken from, in its order.
  std::vector<std::string> notKept;
  // The file as a whole is none that tomekit reads (empty, or without any column it knows):
  // the error says why, and nothing of it is to be stored.
  bool fileRefused = false;
};

// What the summary of an import says of the file beyond its program and encoding: how its cells
// are separated when that is not the usual way ("separated by semicolons", "lines ended by CR"),
// then the values not understood ("2 values of signed not understood, lines 4 and 9", "1 value of
// rating not understood, line 3").
[[nodiscard]] std::vector<std::string> FileNotes(const ReadResult& read);
[[nodiscard]] std::vector<std::string> ValueNotes(const ReadResult& read);
// And what of it was left out: "12 items that are not books skipped", "not kept: Moods, Pace".
[[nodiscard]] std::vector<std::string> LeftOutNotes(const ReadResult& read);

// The books of a CSV file handed over a batch at a time, so that a file of any size is read in
// bounded memory: the reader keeps one record and the header's rules.
class BookReader {
 public:
  enum class Got : std::uint8_t {
    Rows,   // the batch got the rows asked for; more may follow
    End,    // the input has ended (the batch may have got some rows first)
    Again,  // the input is not UTF-8 after all: every book handed over so far is void, and the
            // reader starts over from the first row, as Windows-1252 (the header read again)
  };

  // Reads the header of in, which must outlive the reader. encoding: read as this whatever the
  // input's start says (a UTF-8 byte order mark is still dropped); without one, a byte order mark
  // decides, else the text is UTF-8, checked on the way (see Got::Again). onBook, when set, is
  // called after each book made with the number made so far (from 0 again after Got::Again).
  // Fails as ReadBooks does. told, when given, gets what the header told also when the file is
  // refused: the dialect, the encoding, the separator and line ends, and fileRefused (see
  // ReadBooks).
  [[nodiscard]] static Result<std::unique_ptr<BookReader>> Open(
      ByteStream& in, std::optional<Encoding> encoding = std::nullopt,
      std::function<void(std::size_t booksRead)> onBook = {}, ReadResult* told = nullptr);
  ~BookReader();
  BookReader(const BookReader&) = delete;
  BookReader& operator=(const BookReader&) = delete;

  // Appends up to max more books to books and the line each one's row starts on to lines; a row
  // that makes no book is noted among the refused. Errors are those of ReadBooks; after one every
  // later call fails the same way. A file's rows either all make books or none does.
  [[nodiscard]] Result<Got> Next(std::vector<media::Book>& books, std::vector<std::int64_t>& lines,
                                 std::size_t max);
  // Reads up to max more rows without making their books: for a reading that only checks that
  // the whole input reads, and counts its rows (noting, as Next does, the rows refused and the
  // flag values not understood).
  [[nodiscard]] Result<Got> Skip(std::size_t max);

  // Rows read so far (since the start over, after Got::Again); the rows of something else than a
  // book, skipped, are not among them.
  [[nodiscard]] std::size_t Rows() const noexcept;
  [[nodiscard]] std::string_view Dialect() const noexcept;
  // Whether a column of the file sets this flag: a flag without one is the Book's default in
  // every book read, which says nothing of the file.
  [[nodiscard]] bool GivesFlag(bool media::Book::*flag) const noexcept;
  // The encoding being read; known once the reader is open.
  [[nodiscard]] Encoding TextEncoding() const noexcept;
  // ISBNs kept as given though their check digit is wrong, among the books made so far.
  [[nodiscard]] std::size_t BadCheckDigits() const noexcept;
  // What the rows read so far told of the file, into out's fields beside its books and lines:
  // the dialect, the encoding, the separator and line ends, the bad check digits, the flag values
  // not understood, and the rows refused (moved out of the reader, which keeps noting later ones).
  void TakeNotes(ReadResult& out);

 private:
  struct Impl;
  explicit BookReader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// A file refused whole, named in its error: "books.csv: the file is empty".
[[nodiscard]] Error NamedRefusal(const std::string& path, const Error& e);

// Reads a CSV file whose first row names the columns into books, one per later row, in file
// order: the columns of tomekit's own files or of another program's export (see Dialects), in
// UTF-8 (a byte order mark dropped), UTF-16 with a byte order mark, or else Windows-1252, for
// which the input is rewound and read again. `out` is reset first and receives the books as they
// are read; on failure it holds those of the rows before the failing one. onBook, when set, is
// called after each book with the number read so far (from 0 again if the input is read again).
// In a file without a column of titles, every row is refused with its line: it would be a book
// without a title (an empty title cell is kept, as tomekit's own export writes one). A file is
// refused whole
// (fileRefused) when it has no record ("the file is empty", "the file holds nothing but blank
// lines"), when its first line is no row of cells, and when no column of its header is one that
// its dialect reads ("no column of this file is one that tomekit reads (Name, Writer); its
// columns are title, author, …").
[[nodiscard]] Status ReadBooks(ByteStream& in, ReadResult& out,
                               const std::function<void(std::size_t booksRead)>& onBook = {});
// The file at path, opened as FileStream::Open does (so a FIFO or a device is refused at once).
// A file refused whole is named in its error: "books.csv: the file is empty".
[[nodiscard]] Result<ReadResult> ReadBookFile(
    const std::string& path, const std::function<void(std::size_t booksRead)>& onBook = {});

// ReadBooks, the books only.
[[nodiscard]] Status CSVToBooks(ByteStream& r, std::vector<media::Book>& books,
                                const std::function<void(std::size_t booksRead)>& onBook = {});
[[nodiscard]] Result<std::vector<media::Book>> CSVToBooks(ByteStream& r);

namespace internal {

// Column name (lower-cased, white space trimmed) to column index; the last duplicate wins.
std::unordered_map<std::string, std::size_t> parseHeader(const std::vector<std::string>& header);
std::unordered_map<std::string, std::size_t> parseHeader(const Record& header);

}  // namespace internal

}  // namespace tomekit::importer
