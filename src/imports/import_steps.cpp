/*
 * Takes imported books to the database in batches and puts the outcome into words. DropHeld
 * removes rows marked as duplicates, StoreBatch hands books to the store, and KeepStored uses the
 * ids in the BatchResult, matched by position, to keep the books that were stored. The counts and
 * notes of a Tally become one summary line through SummaryParts and a list of reasons through
 * RefusedLines, and WriteRefusedLog saves such a list as a new file in the state directory.
 */
#include "imports/import_steps.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "config/config.h"
#include "config/state_dir.h"
#include "error/system.h"

namespace tomekit::imports {

std::string FormatCount(std::size_t n) {
  std::string digits = std::to_string(n);
  // Works from the right, so an inserted comma does not shift the places still to come: 1234567
  // becomes 1234,567 and then 1,234,567. The index is signed because it starts below 0 for one or
  // two digits, and i > 0 keeps a comma from the front of 123.
  for (auto i = static_cast<std::ptrdiff_t>(digits.size()) - 3; i > 0; i -= 3)
    digits.insert(static_cast<std::size_t>(i), ",");
  return digits;
}

// books and lines run in parallel and must be equally long; first is the place of books[0] in
// duplicate. With first 100, three books and only duplicate[101] set, the second book goes, the
// third moves into its slot and 1 is returned. Rows beyond the end of duplicate are kept.
std::size_t DropHeld(std::vector<media::Book>& books, std::vector<std::int64_t>& lines,
                     std::size_t first, const std::vector<bool>& duplicate) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < books.size(); ++i) {
    const std::size_t row = first + i;
    if (row < duplicate.size() && duplicate[row]) continue;
    // Skips moving a book onto itself as long as nothing has been dropped.
    if (kept != i) {
      books[kept] = std::move(books[i]);
      lines[kept] = lines[i];
    }
    ++kept;
  }
  const std::size_t dropped = books.size() - kept;
  books.resize(kept);
  lines.resize(kept);
  return dropped;
}

// The callback answers true while 0 books are handled, even with stop set, and after that only
// until stop is set. It holds stop by reference, so a change made by another thread during the
// call is seen.
Status StoreBatch(database::Store& store, std::span<const media::Book> books,
                  database::BatchResult& result, const std::atomic<bool>& stop) {
  return store.AddBooks(books, result,
                        [&stop](std::size_t handled) { return handled == 0 || !stop; });
}

// result must come from storing these same books in this order, as ids are matched by index. An id
// of 0 marks a book that was not stored, and it is removed.
void KeepStored(std::vector<media::Book>& books, const database::BatchResult& result) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < books.size(); ++i) {
    if (result.ids[i] == 0) continue;
    if (kept != i) books[kept] = std::move(books[i]);
    // The id is set after the move, which would otherwise overwrite it.
    books[kept++].ID = result.ids[i];
  }
  books.resize(kept);
}

// Each part brings its own separator, so the parts joined with nothing between them make the line.
// A file books.csv of tomekit's own in UTF-16LE, with 1200 rows, 1180 stored and no notes, starts
// "books.csv (UTF-16LE): 1,200 read, 1,180 stored". The counts after these two appear only when
// above 0.
std::vector<SummaryPart> SummaryParts(const Tally& t) {
  using Fit = SummaryPart::Fit;
  std::string name = std::filesystem::path(t.path).filename().string();
  // A path that ends in a slash has no file name, so the whole path is shown.
  if (name.empty()) name = t.path;
  // Where the books came from when it is not a file of tomekit's own.
  std::string from;
  if (!t.dialect.empty() && t.dialect != "tomekit") from = t.dialect;
  if (t.encoding != importer::Encoding::UTF8) {
    from += fmt::format("{}{}", from.empty() ? "" : ", ", importer::EncodingName(t.encoding));
  }
  for (const std::string& note : importer::FileNotes(t.read))
    from += (from.empty() ? "" : ", ") + note;
  std::vector<SummaryPart> parts{{std::move(name), Fit::Middle}};
  if (!from.empty()) parts.push_back({" (" + from + ")", Fit::Right});
  parts.push_back(
      {fmt::format(": {} read, {} stored", FormatCount(t.rows), FormatCount(t.stored))});
  if (t.updated > 0) parts.push_back({fmt::format(", {} updated", FormatCount(t.updated))});
  if (t.skipped > 0) parts.push_back({fmt::format(", {} skipped", FormatCount(t.skipped))});
  if (t.Refused() > 0) parts.push_back({fmt::format(", {} refused", FormatCount(t.Refused()))});
  if (t.badCheckDigits > 0) {
    parts.push_back({fmt::format(", {} ISBN{} with a wrong check digit",
                                 FormatCount(t.badCheckDigits), t.badCheckDigits == 1 ? "" : "s"),
                     Fit::Right});
  }
  for (const std::string& note : importer::ValueNotes(t.read))
    parts.push_back({", " + note, Fit::Right});
  for (const std::string& note : importer::LeftOutNotes(t.read))
    parts.push_back({", " + note, Fit::Right});
  if (t.cancelled) parts.push_back({", cancelled"});
  return parts;
}

std::string Summary(const Tally& t) {
  std::string out;
  for (const SummaryPart& part : SummaryParts(t)) out += part.text;
  return out;
}

std::vector<std::string> RefusedLines(const Tally& t) {
  std::vector<std::pair<std::int64_t, std::string>> byLine;
  byLine.reserve(t.Refused());
  // Refusals come from two lists, and the sort below puts them in the order of the file. Being
  // stable, it leaves those of t.refused ahead of the reader's own on the same line.
  for (const auto& [line, err] : t.refused) byLine.emplace_back(line, err.Message());
  for (const importer::RefusedRow& row : t.read.refused) byLine.emplace_back(row.line, row.reason);
  std::ranges::stable_sort(byLine, {}, &std::pair<std::int64_t, std::string>::first);
  std::vector<std::string> lines;
  lines.reserve(byLine.size());
  for (const auto& [line, why] : byLine) lines.push_back(fmt::format("line {}: {}", line, why));
  return lines;
}

Result<std::string> WriteRefusedLog(const std::string& path,
                                    const std::vector<std::string>& lines) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string text = path + "\n";
  for (const std::string& l : lines) text += l + "\n";

  const auto made = config::MakeStateDirectory(config::FromEnvironment);
  if (!made) return std::unexpected(made.error());
  const std::filesystem::path dir(*made);
  constexpr int kTries = 100;
  // Two logs begun in the same second share a stamp; the second gets "-2" before ".log", and so on
  // up to "-100".
  for (int n = 1; n <= kTries; ++n) {
    const std::string name = n == 1 ? fmt::format("tomekit-import-{}.log", stamp)
                                    : fmt::format("tomekit-import-{}-{}.log", stamp, n);
    const std::filesystem::path at = dir / name;
    // O_EXCL makes the open fail when the name exists, so an earlier log is never overwritten, and
    // mode 0600 keeps other users from reading it.
    UniqueFd fd(::open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.Valid()) {
      // Only a name already taken, by a file or a symbolic link, is worth another try; other
      // errors end the search.
      if (errno == EEXIST || errno == ELOOP) continue;
      return Fail(fmt::format("{}: {}", at.string(), SystemReason(errno)));
    }
    // write may take fewer bytes than asked, so the loop goes on from done, and a call interrupted
    // by a signal is repeated.
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t w = ::write(fd.Get(), text.data() + done, text.size() - done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return Fail(fmt::format("{}: {}", at.string(), SystemReason(errno)));
      done += static_cast<std::size_t>(w);
    }
    // Closed by hand because some file systems report a failed write only at this point.
    if (const int err = fd.Close(); err != 0) {
      return Fail(fmt::format("{}: {}", at.string(), SystemReason(err)));
    }
    return at.string();
  }
  return Fail(
      fmt::format("{}: {} names taken already", (dir / "tomekit-import-*").string(), kTries));
}

}  // namespace tomekit::imports
