#include "imports/update.h"

#include <algorithm>
#include <cassert>
#include <unordered_map>

#include "media/fields.h"

namespace tomekit::imports {

GivenFlags FlagsGiven(const importer::BookReader& reader) {
  GivenFlags given;
  for (const media::Field& f : media::kFields) {
    if (f.kind == media::FieldKind::Flag && reader.GivesFlag(f.flag)) given.push_back(f.flag);
  }
  return given;
}

std::vector<media::Reading> MergedReadings(const std::vector<media::Reading>& held,
                                           const std::vector<media::Reading>& file) {
  // A reading the file dates is the held one of the same days, or a new one. A reading without
  // dates (Goodreads' re-reads: a count, the last one dated) stands for any held reading that no
  // dated one of the file matched, so a newer export with one more reading adds one, not two.
  std::vector<media::Reading> out = held;
  std::vector<bool> matched(held.size(), false);
  std::vector<bool> isHeld(file.size(), false);
  const auto undated = [](const media::Reading& r) {
    return !r.Started.Known() && !r.Finished.Known();
  };
  for (std::size_t k = 0; k < file.size(); ++k) {
    if (undated(file[k])) continue;
    for (std::size_t i = 0; i < held.size() && !isHeld[k]; ++i) {
      if (!matched[i] && held[i] == file[k]) isHeld[k] = matched[i] = true;
    }
  }
  // In the file's order, so that a reading's place among the new ones stays as the file has it.
  for (std::size_t k = 0; k < file.size(); ++k) {
    if (undated(file[k])) {
      const auto free = std::ranges::find(matched, false);
      if (free != matched.end()) {
        *free = true;
        continue;
      }
    } else if (isHeld[k]) {
      continue;
    }
    out.push_back(file[k]);
  }
  return out;
}

std::vector<media::Loan> MergedLoans(const std::vector<media::Loan>& held,
                                     const std::vector<media::Loan>& file) {
  std::vector<media::Loan> out = held;
  const auto openAtEnd = [&] { return !out.empty() && out.back().Open(); };
  for (const media::Loan& f : file) {
    const auto same = std::ranges::find_if(
        out, [&](const media::Loan& l) { return l.Borrower == f.Borrower && l.Lent == f.Lent; });
    if (same != out.end()) {
      // A file from before the book came back does not lend it again.
      if (!f.Open() || same->Open()) *same = f;
    } else if (f.Open()) {
      if (openAtEnd()) {
        out.back() = f;
      } else {
        out.push_back(f);
      }
    } else {
      out.insert(openAtEnd() ? out.end() - 1 : out.end(), f);
    }
  }
  assert(std::ranges::none_of(out.begin(), out.empty() ? out.end() : out.end() - 1,
                              &media::Loan::Open));
  return out;
}

media::Book Updated(const media::Book& held, const media::Book& file, const GivenFlags& given) {
  media::Book b = held;
  for (const media::Field& f : media::kFields) {
    switch (f.kind) {
      case media::FieldKind::Flag:
        if (std::ranges::find(given, f.flag) != given.end()) b.*f.flag = file.*f.flag;
        break;
      case media::FieldKind::Tags:
        // SplitTags keeps the first of the tags of the same letters: the held one.
        if (!file.Tags.empty()) {
          b.Tags = media::SplitTags(media::JoinTags(held.Tags) + ", " + media::JoinTags(file.Tags));
        }
        break;
      case media::FieldKind::Readings:
        b.Readings = MergedReadings(held.Readings, file.Readings);
        break;
      case media::FieldKind::Loans:
        b.Loans = MergedLoans(held.Loans, file.Loans);
        break;
      default:
        if (!media::EmptyValue(file, f)) media::CopyValue(b, file, f);
        break;
    }
  }
  b.ID = held.ID;
  return b;
}

void TakeUpdates(std::vector<media::Book>& books, std::vector<std::int64_t>& lines,
                 std::size_t first, std::span<const std::int64_t> heldIDs,
                 const std::function<std::optional<media::Book>(std::int64_t)>& find,
                 const GivenFlags& given, Updates& updates) {
  // A held book updated by an earlier row of the batch, at its place among the changes.
  std::unordered_map<std::int64_t, std::size_t> updated;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < books.size(); ++i) {
    const std::size_t row = first + i;
    const std::int64_t id = row < heldIDs.size() ? heldIDs[row] : 0;
    if (id != 0) {
      if (const auto at = updated.find(id); at != updated.end()) {
        auto& change = updates.changes[at->second];
        change.second = Updated(change.second, books[i], given);
        updates.lines[at->second] = lines[i];
        continue;
      }
      if (std::optional<media::Book> held = find(id)) {
        media::Book to = Updated(*held, books[i], given);
        updated.emplace(id, updates.changes.size());
        updates.changes.emplace_back(std::move(*held), std::move(to));
        updates.lines.push_back(lines[i]);
        continue;
      }
    }
    // Not held, or no longer: added as the file has it.
    if (kept != i) {
      books[kept] = std::move(books[i]);
      lines[kept] = lines[i];
    }
    ++kept;
  }
  books.resize(kept);
  lines.resize(kept);
}

Status UpdateBatch(database::Store& store,
                   std::span<const std::pair<media::Book, media::Book>> changes,
                   database::BatchResult& result, const std::atomic<bool>& stop) {
  return store.UpdateBooks(changes, result,
                           [&stop](std::size_t handled) { return handled == 0 || !stop; });
}

}  // namespace tomekit::imports
