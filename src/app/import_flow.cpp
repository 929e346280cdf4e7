// The import: read the file through once to check it (and, when books are held, to find those
// held already), ask about those, then read it again and store it in batches, each added to the
// collection as it is stored, and say what happened. The work goes in slices that the main loop
// steps between two looks at the keys and the signals, so that memory stays bounded by a batch
// whatever the file's size and a key or a signal is taken within a frame's time.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "app/events.h"
#include "app/import_job.h"
#include "app/main_loop.h"
#include "collection/duplicates.h"
#include "importer/byte_stream.h"
#include "importer/csv.h"
#include "importer/text_stream.h"

namespace tomekit::app {

namespace {

namespace key = term::key;

// How long a slice waits for the store to finish a batch.
constexpr std::chrono::milliseconds kStoreWait{10};
// The refused rows the error popup names; the log file has all of them.
constexpr std::size_t kRefusedShown = 3;

bool IsCancelKey(const term::Event& ev) {
  const auto* k = dynamic_cast<const term::KeyEvent*>(&ev);
  return k != nullptr && (k->Key() == key::Escape || k->Rune() == U'\x03');
}

bool IsResize(const term::Event& ev) {
  return dynamic_cast<const term::ResizeEvent*>(&ev) != nullptr;
}

std::string BaseName(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  return name.empty() ? path : name;
}

}  // namespace

App::~App() = default;

bool App::Importing() const {
  return import_ != nullptr && import_->phase != ImportJob::Phase::Asked;
}

bool App::attemptImport(const EventAttemptImport& ev) {
  // The row that listed the names a path could be completed with shows the progress now.
  tree_.completions->SetVisible(false);
  auto file = importer::FileStream::Open(ev.Filename());
  if (!file) {
    screen_.PostEvent(NewEventError(file.error()));
    return false;
  }
  auto job = std::make_unique<ImportJob>(ev.Filename(), std::move(*file));
  auto reader = importer::BookReader::Open(job->file);
  if (!reader) {
    screen_.PostEvent(NewEventError(reader.error()));
    return false;
  }
  job->reader = std::move(*reader);
  // Nothing held, nothing to look for: the first reading only checks the rows.
  const collection::Collection& c = GetCollection(state_);
  if (c.Size() > 0) {
    job->index.emplace(c);
    job->phase = ImportJob::Phase::Index;
  }
  import_ = std::move(job);
  return true;
}

void App::runImport() {
  using Clock = ImportJob::Clock;
  const auto turnStart = Clock::now();
  for (;;) {
    if (screen_.TakeFirst(IsCancelKey)) {
      endImport(true);
      Redraw();
      return;
    }
    importSlice();
    // A signal must end or stop the program promptly, also between two frames.
    screen_.TakeSignals();
    if (!Importing()) {
      // Ended, or asking about duplicates: the screen as it stands now.
      Redraw();
      return;
    }
    if (Clock::now() - turnStart >= importTiming_.every) break;
  }
  if (Clock::now() - import_->start < importTiming_.quiet) return;
  while (screen_.TakeFirst(IsResize)) resize();
  tree_.importProgress->SetText(importProgressText());
  tree_.importProgress->SetVisible(true);
  DrawFrame(screen_, tree_);
}

std::string App::importProgressText() const {
  const ImportJob& job = *import_;
  // The titles are indexed while the file is read, once a book without an ISBN asks for them.
  const bool indexing =
      job.phase == ImportJob::Phase::Index ||
      (job.phase == ImportJob::Phase::Check && job.index && job.index->IndexingTitles());
  if (indexing) {
    return fmt::format("looking for duplicates: {} of {} books held{}",
                       FormatCount(job.index->Indexed()), FormatCount(job.index->Held()),
                       job.index->IndexingTitles() ? " (titles)" : "");
  }
  switch (job.phase) {
    case ImportJob::Phase::Index:
    case ImportJob::Phase::Check:
    case ImportJob::Phase::Asked:
      return fmt::format("{} books read", FormatCount(job.reader->Rows()));
    case ImportJob::Phase::Store:
      break;
  }
  const std::size_t total = job.rows - (job.skip ? job.duplicates : 0);
  return fmt::format("{} books read, {} of {} stored, {} refused", FormatCount(job.rows),
                     FormatCount(job.stored), FormatCount(total), FormatCount(job.refused.size()));
}

void App::importSlice() {
  ImportJob& job = *import_;
  switch (job.phase) {
    case ImportJob::Phase::Index:
      if (!job.index->Step(importTiming_.held)) job.phase = ImportJob::Phase::Check;
      return;
    case ImportJob::Phase::Check:
      checkSlice();
      return;
    case ImportJob::Phase::Store:
      storeSlice();
      return;
    case ImportJob::Phase::Asked:
      return;
  }
}

void App::checkSlice() {
  ImportJob& job = *import_;
  using Got = importer::BookReader::Got;
  if (!job.index) {
    const auto got = job.reader->Skip(importTiming_.rows);
    if (!got) {
      failImport(got.error());
      return;
    }
    if (*got == Got::End) endCheck();
    return;
  }
  // Each book of the batch in hand looked up; the titles are indexed first when one needs them.
  if (job.looked == job.books.size()) {
    if (job.readAll) {
      endCheck();
      return;
    }
    job.books.clear();
    job.lines.clear();
    job.looked = 0;
    const auto got = job.reader->Next(job.books, job.lines, importTiming_.rows);
    if (!got) {
      failImport(got.error());
      return;
    }
    if (*got == Got::Again) {
      // Read again as Windows-1252: what was looked up counts no more.
      job.books.clear();
      job.lines.clear();
      job.duplicate.clear();
      job.duplicates = 0;
      return;
    }
    job.readAll = *got == Got::End;
  }
  for (; job.looked < job.books.size(); ++job.looked) {
    const media::Book& b = job.books[job.looked];
    if (!job.index->Ready(b)) {
      job.index->Step(importTiming_.held);
      return;
    }
    const bool held = job.index->Holds(b);
    job.duplicate.push_back(held);
    job.duplicates += held ? 1 : 0;
  }
}

void App::endCheck() {
  ImportJob& job = *import_;
  job.rows = job.reader->Rows();
  job.books = {};
  job.lines = {};
  job.index.reset();
  job.looked = 0;
  if (job.duplicates == 0) {
    startStore();
    return;
  }
  job.phase = ImportJob::Phase::Asked;
  tree_.importProgress->SetVisible(false);
  AskQuestion(
      tree_, screen_.GetSize(), "import",
      fmt::format("{} of {} books are already in your collection", FormatCount(job.duplicates),
                  FormatCount(job.rows)),
      {{"(s)kip them", "(s)", 0}, {"(a)dd anyway", "(a)", 0}, {"(esc) cancel", "(esc)", 0}});
  SetUIState(state_, IN_DUPLICATES);
}

void App::SkipDuplicates() {
  answerDuplicates(true);
}

void App::AddDuplicates() {
  answerDuplicates(false);
}

void App::CancelDuplicates() {
  tree_.questionPopup->SetVisible(false);
  import_.reset();
  SetUIState(state_, IN_IMPORT);
}

void App::answerDuplicates(bool skip) {
  tree_.questionPopup->SetVisible(false);
  if (!import_ || import_->phase != ImportJob::Phase::Asked) return;
  SetUIState(state_, IN_IMPORT);
  import_->skip = skip;
  import_->start = ImportJob::Clock::now();
  startStore();
}

void App::startStore() {
  ImportJob& job = *import_;
  // The encoding the first reading found: a file taken for Windows-1252 is read as that at once.
  const importer::Encoding found = job.reader->TextEncoding();
  job.reader.reset();
  job.phase = ImportJob::Phase::Store;
  job.readAll = false;
  if (auto rewound = job.file.Rewind(); !rewound) {
    failImport(rewound.error());
    return;
  }
  auto reader = importer::BookReader::Open(
      job.file, found == importer::Encoding::Windows1252 ? std::optional(found) : std::nullopt);
  if (!reader) {
    failImport(reader.error());
    return;
  }
  job.reader = std::move(*reader);
}

void App::storeSlice() {
  ImportJob& job = *import_;
  // What the store did with the batch before, once it is done.
  std::optional<ImportJob::Stored> done;
  if (job.storing.valid()) {
    // Not waited for longer than a moment: the loop looks at the keys and signals meanwhile.
    if (job.storing.wait_for(kStoreWait) != std::future_status::ready) return;
    done = job.storing.get();
  }
  const bool failed = done && !done->status;
  if (!failed && !job.readAll && !handOver()) return;
  if (done) listStored(std::move(*done));
  if (failed) {
    endImport(false);
    return;
  }
  if (job.readAll && !job.storing.valid()) endImport(false);
}

bool App::handOver() {
  ImportJob& job = *import_;
  using Got = importer::BookReader::Got;
  const std::size_t rows = importTiming_.rows;
  ImportJob::Batch batch = job.ahead.valid() ? job.ahead.get() : job.ReadBatch(rows);
  if (!batch.got || *batch.got == Got::Again) {
    // The first reading read the whole file: it changed since.
    endImport(false, batch.got ? Error(fmt::format("{}: the file changed while it was imported",
                                                   BaseName(job.path)))
                               : batch.got.error());
    return false;
  }
  if (*batch.got == Got::End) {
    job.readAll = true;
  } else {
    job.ahead = std::async(std::launch::async, [&job, rows] { return job.ReadBatch(rows); });
  }
  if (job.skip) {
    // Kept in file order, each with its line.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < batch.books.size(); ++i) {
      const std::size_t row = batch.first + i;
      if (row < job.duplicate.size() && job.duplicate[row]) continue;
      if (kept != i) {
        batch.books[kept] = std::move(batch.books[i]);
        batch.lines[kept] = batch.lines[i];
      }
      ++kept;
    }
    job.skipped += batch.books.size() - kept;
    batch.books.resize(kept);
    batch.lines.resize(kept);
  }
  job.storing = std::async(
      std::launch::async, [&store = store_, &stop = job.stop, books = std::move(batch.books),
                           lines = std::move(batch.lines)]() mutable {
        ImportJob::Stored s{std::move(books), std::move(lines), {}, {}};
        s.status = store.AddBooks(s.books, s.result,
                                  [&stop](std::size_t handled) { return handled == 0 || !stop; });
        return s;
      });
  return true;
}

void App::listStored(ImportStored s) {
  ImportJob& job = *import_;
  const database::BatchResult& result = s.result;
  job.stored += result.stored;
  for (const auto& [index, err] : result.refused) job.refused.emplace_back(s.lines[index], err);
  if (!result.idsKnown) job.idsKnown = false;
  if (job.idsKnown && result.stored > 0) {
    // Mostly every book was stored: the batch goes to the collection as it is.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < s.books.size(); ++i) {
      if (result.ids[i] == 0) continue;
      if (kept != i) s.books[kept] = std::move(s.books[i]);
      s.books[kept++].ID = result.ids[i];
    }
    s.books.resize(kept);
    GetCollection(state_).AddBatch(std::move(s.books), false);
  }
  if (!s.status) screen_.PostEvent(NewEventError(s.status.error()));
}

void App::failImport(const Error& e) {
  // Nothing was stored: the popup stays, with the error over it.
  import_.reset();
  tree_.importProgress->SetVisible(false);
  SetUIState(state_, IN_IMPORT);
  screen_.PostEvent(NewEventError(e));
}

void App::endImport(bool cancelled, std::optional<Error> error) {
  std::unique_ptr<ImportJob> owned = std::move(import_);
  ImportJob& job = *owned;
  tree_.importProgress->SetVisible(false);
  // A batch read ahead is dropped unstored (its wrong check digits counted all the same); one
  // being stored is listed once it is.
  if (job.ahead.valid()) job.ahead.wait();
  job.stop = true;
  if (job.storing.valid()) {
    import_ = std::move(owned);
    listStored(job.storing.get());
    owned = std::move(import_);
  }
  if (job.reader) {
    job.dialect = std::string(job.reader->Dialect());
    job.encoding = job.reader->TextEncoding();
    job.badCheckDigits = job.reader->BadCheckDigits();
    if (job.phase != ImportJob::Phase::Store) job.rows = job.reader->Rows();
  }
  if (error) screen_.PostEvent(NewEventError(*error));
  if (job.idsKnown) {
    GetCollection(state_).AddBatch({}, true);
  } else if (auto all = store_.GetAllBooks(); all) {
    // The server numbered the rows in a way the batch cannot tell: read them back.
    SetCollection(state_, std::make_shared<collection::Collection>(std::move(*all)));
  } else {
    screen_.PostEvent(NewEventError(all.error()));
  }
  screen_.PostEvent(NewEventCloseImport());
  SetUIState(state_, IN_MENU);
  // Where the books came from when it is not a file of tomekit's own.
  std::string from;
  if (!job.dialect.empty() && job.dialect != "tomekit") from = job.dialect;
  if (job.encoding != importer::Encoding::UTF8) {
    from += fmt::format("{}{}", from.empty() ? "" : ", ", importer::EncodingName(job.encoding));
  }
  std::string summary = fmt::format("{}{}: {} read, {} stored", BaseName(job.path),
                                    from.empty() ? "" : " (" + from + ")", FormatCount(job.rows),
                                    FormatCount(job.stored));
  if (job.skipped > 0) summary += fmt::format(", {} skipped", FormatCount(job.skipped));
  if (!job.refused.empty()) summary += fmt::format(", {} refused", FormatCount(job.refused.size()));
  if (job.badCheckDigits > 0) {
    summary += fmt::format(", {} ISBN{} with a wrong check digit", FormatCount(job.badCheckDigits),
                           job.badCheckDigits == 1 ? "" : "s");
  }
  if (cancelled) summary += ", cancelled";
  ShowStatus(tree_, summary);
  if (job.refused.empty()) return;

  // Reported once: the first few in the popup, all of them in a log file beside the books.
  std::vector<std::string> lines;
  lines.reserve(job.refused.size());
  for (const auto& [line, err] : job.refused)
    lines.push_back(fmt::format("line {}: {}", line, err.Message()));
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string logName = fmt::format("tomekit-import-{}.log", stamp);
  const std::filesystem::path logPath = std::filesystem::path(tree_.wd) / logName;
  std::string text = fmt::format("{} rows refused", FormatCount(job.refused.size()));
  {
    std::ofstream log(logPath, std::ios::trunc);
    log << job.path << "\n";
    for (const std::string& l : lines) log << l << "\n";
    log.flush();
    text += log ? fmt::format(" (all of them in {})", logName)
                : fmt::format(" (the log {} could not be written)", logPath.string());
  }
  for (std::size_t i = 0; i < lines.size() && i < kRefusedShown; ++i) text += "; " + lines[i];
  if (lines.size() > kRefusedShown) text += "; …";
  screen_.PostEvent(NewEventError(Error(text)));
}

}  // namespace tomekit::app
