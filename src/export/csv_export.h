#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "error/error.h"
#include "media/book.h"
#include "media/fields.h"

// The namespace cannot be called export, which is a keyword.
namespace tomekit::exporter {

// The book at position i of what is exported, 0 <= i < count. The caller's own list (or a view of
// it) is read through this a book at a time, so that no copy of the whole list is made.
using BookAt = std::function<media::Book(std::size_t i)>;

// The books as tomekit's own CSV: a header row of the fields' CSV names in the order of
// media::kFields, then one record per book in the order given. RFC 4180 with CR LF after every
// record; a field is quoted only when it holds a comma, a quote, a CR or an LF, a quote inside
// quotes doubled. Authors are joined by ";", flags written "yes" or "no"; the Loan field is three
// columns, lent-to, lent-on and due, of the open loan (empty while the book is in: the past loans
// are not written). The bytes of the texts
// are written as they are (UTF-8, as the store keeps them), without a byte order mark.
//
// What the importer cannot read back exactly: a CR LF inside a value comes back as LF (the reader
// reads every CR LF as LF), an author name that holds ";" comes back as two names and one with
// blanks around it trimmed, and an empty list of authors comes back as one empty name. None of
// them can come from the store, which keeps the names joined by ";" and reads them back the same
// way.
[[nodiscard]] std::string BooksToCSV(std::size_t count, const BookAt& at);

// Some of the fields, in the order given (pointers into media::kFields).
using FieldList = std::span<const media::Field* const>;
// Every field, in the order of media::kFields.
[[nodiscard]] FieldList AllFields();
// A field's names in a header: its CSV name, or for the Loan field the three columns of the open
// loan (media::kLoanColumns), separated by separator.
void AppendColumnNames(std::string& out, const media::Field& f, std::string_view separator);
// BooksToCSV's header row and one record, of the fields given only.
void AppendCSVHeader(std::string& out, FieldList fields);
void AppendCSVRecord(std::string& out, const media::Book& b, FieldList fields);

// Whether WriteCSVFile may replace a file that is already there.
enum class Replace : bool { No, Yes };

// What WriteCSVFile did when it did not fail.
struct Written {
  std::size_t books = 0;
  std::uint64_t bytes = 0;
};
// Nothing was written because the path names a file and Replace::No was given. The app asks
// whether to replace it and calls again with Replace::Yes.
struct FileExists {};
using ExportOutcome = std::variant<Written, FileExists>;

// Writes BooksToCSV's text to path, taken as given (relative to the working directory). The bytes
// go to a new file beside it (".<name>.XXXXXX" in the same directory), which is flushed to the disk
// and only then renamed to path, so that a reader never sees half a file and a failure leaves an
// earlier file as it was and no temporary file behind. A replaced file keeps its permissions; a
// new one gets those of any new file (0666 less the umask). A symbolic link at path is replaced by
// the file, not followed.
//
// Errors are the texts users read: "export <path>: <reason>", the reason for example
// "is a directory", "no such directory /x", "no permission to write in /x", "the disk is full",
// "read-only file system".
[[nodiscard]] Result<ExportOutcome> WriteCSVFile(const std::string& path, std::size_t count,
                                                 const BookAt& at, Replace replace);

// The path the export offers first: books.csv in the working directory (just "books.csv" when the
// working directory cannot be named).
[[nodiscard]] std::string DefaultExportPath();

namespace internal {

// How the finished file takes its name when it may not replace one: a rename that refuses an
// existing name, or (where the file system lacks that) a hard link, which refuses one too.
enum class Publish { RenameNoReplace, Link };

// WriteCSVFile with its choices open: sync false leaves out the flush to the disk (for the
// benchmark's comparison); publish forces one way of taking the name when Replace::No.
[[nodiscard]] Result<ExportOutcome> WriteCSVFile(const std::string& path, std::size_t count,
                                                 const BookAt& at, Replace replace, bool sync,
                                                 std::optional<Publish> publish);

}  // namespace internal

}  // namespace tomekit::exporter
