// The import: read the file through once to check it (and, when books are held, to find those
// held already), ask about those, then read it again and store it in batches, each added to the
// collection as it is stored, and say what happened. The work goes in slices that the main loop
// steps between two looks at the keys and the signals, so that memory stays bounded by a batch
// whatever the file's size and a key or a signal is taken within a frame's time.
#include <fmt/format.h>

#include <chrono>
#include <filesystem>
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
#include "imports/import_steps.h"

namespace tomekit::app {

namespace {

namespace key = term::key;

// How long a slice waits for the store to finish a batch.
constexpr std::chrono::milliseconds kStoreWait{10};
// The refused rows the error popup names; the log file has all of them.
constexpr std::size_t kRefusedShown = 3;

// Esc or Ctrl-C, or the popup's close that an Esc typed behind the Enter posted.
bool IsCancelKey(const Event& ev) {
  if (std::holds_alternative<EventCloseImport>(ev)) return true;
  const auto* k = std::get_if<term::KeyEvent>(&ev);
  return k != nullptr && (k->Key() == key::Escape || k->Rune() == U'\x03');
}

bool IsResize(const Event& ev) {
  return std::holds_alternative<term::ResizeEvent>(ev);
}

std::string BaseName(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  return name.empty() ? path : name;
}

}  // namespace

bool App::Importing() const {
  return import_ != nullptr && import_->phase != ImportJob::Phase::Asked;
}

void App::StopStoring() {
  if (!import_) return;
  ImportJob& job = *import_;
  job.stop = true;
  if (job.ahead.valid()) job.ahead.wait();
  if (job.storing.valid()) job.storing.wait();
}

bool App::attemptImport(const EventAttemptImport& ev) {
  // Only the open popup starts an import, and not while it runs or asks one already, nor while
  // the error of an attempt before is on its way to the error popup or shown: an Enter typed
  // before the user could read that error is not an answer to it. (An attempt that replaced an
  // import asking about its duplicates left the question showing in the popup's state.)
  if (import_ || GetUIState(state_) != IN_IMPORT || tree_.errorPopup->Visible() ||
      attemptErrors_ > 0) {
    return true;
  }
  // The row that listed the names a path could be completed with shows the progress now.
  tree_.completions->SetVisible(false);
  PlaceImportPopup(tree_, screen_.GetSize());
  auto file = importer::FileStream::Open(ev.Filename());
  if (!file) {
    postAttemptError(file.error());
    return false;
  }
  auto job = std::make_unique<ImportJob>(ev.Filename(), std::move(*file));
  // A file that is none tomekit reads is refused here, before anything is stored.
  importer::ReadResult told;
  auto reader = importer::BookReader::Open(job->file, std::nullopt, {}, &told);
  if (!reader) {
    postAttemptError(told.fileRefused ? importer::NamedRefusal(ev.Filename(), reader.error())
                                      : reader.error());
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
  tree_.importProgress->SetMessage(importProgress());
  tree_.importProgress->SetVisible(true);
  DrawFrame(screen_, tree_);
}

ui::Message App::importProgress() const {
  const ImportJob& job = *import_;
  // The titles are indexed while the file is read, once a book without an ISBN asks for them.
  const bool indexing =
      job.phase == ImportJob::Phase::Index ||
      (job.phase == ImportJob::Phase::Check && job.index && job.index->IndexingTitles());
  if (indexing) {
    ui::Message m{{fmt::format("looking for duplicates: {} of {} books held",
                               FormatCount(job.index->Indexed()), FormatCount(job.index->Held()))}};
    if (job.index->IndexingTitles()) m.push_back({" (titles)", ui::Give::Tail});
    return m;
  }
  switch (job.phase) {
    case ImportJob::Phase::Index:
    case ImportJob::Phase::Check:
    case ImportJob::Phase::Asked:
      return {{fmt::format("{} books read", FormatCount(job.reader->Rows()))}};
    case ImportJob::Phase::Store:
      break;
  }
  const std::size_t total =
      job.rows - job.read.refused.size() - (job.skip || job.update ? job.duplicates : 0);
  // The later counts give way whole, never cut in their digits.
  ui::Message m{{fmt::format("{} books read", FormatCount(job.rows))},
                {fmt::format(", {} of {} stored", FormatCount(job.stored), FormatCount(total)),
                 ui::Give::Tail}};
  if (job.update) {
    m.push_back(
        {fmt::format(", {} of {} updated", FormatCount(job.updated), FormatCount(job.duplicates)),
         ui::Give::Tail});
  }
  m.push_back(
      {fmt::format(", {} refused", FormatCount(job.refused.size() + job.read.refused.size())),
       ui::Give::Tail});
  return m;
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
      job.heldIDs.clear();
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
    const std::int64_t id = job.index->HeldID(b);
    job.duplicate.push_back(id != 0);
    job.heldIDs.push_back(id);
    job.duplicates += id != 0 ? 1 : 0;
  }
}

void App::endCheck() {
  ImportJob& job = *import_;
  job.rows = job.reader->Rows();
  // What the file told is learned here, where every row has been read once; the second reading
  // finds the same and is not asked.
  job.reader->TakeNotes(job.read);
  job.notesTaken = true;
  job.books = {};
  job.lines = {};
  job.index.reset();
  job.looked = 0;
  if (job.rows > 0 && job.read.refused.size() == job.rows) {
    // No row makes a book: there is nothing to store.
    endImport(false);
    return;
  }
  if (job.duplicates == 0) {
    startStore();
    return;
  }
  job.phase = ImportJob::Phase::Asked;
  tree_.importProgress->SetVisible(false);
  screen_.PostEvent(NewEventAsk(Question::Duplicates,
                                fmt::format("{} of {} books are already in your collection",
                                            FormatCount(job.duplicates), FormatCount(job.rows))));
}

void App::SkipDuplicates() {
  answerDuplicates(Answer::Skip);
}

void App::AddDuplicates() {
  answerDuplicates(Answer::Add);
}

void App::UpdateDuplicates() {
  answerDuplicates(Answer::Update);
}

void App::CancelDuplicates() {
  import_.reset();
  screen_.PostEvent(NewEventCloseQuestion(Question::Duplicates));
}

void App::answerDuplicates(Answer answer) {
  screen_.PostEvent(NewEventCloseQuestion(Question::Duplicates));
  if (!import_ || import_->phase != ImportJob::Phase::Asked) return;
  import_->skip = answer == Answer::Skip;
  import_->update = answer == Answer::Update;
  import_->answered = true;
}

void App::resumeImport() {
  // The import goes on once its question has closed, never under it.
  if (!import_ || import_->phase != ImportJob::Phase::Asked || !import_->answered) return;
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
  importer::ReadResult told;
  auto reader = importer::BookReader::Open(
      job.file, found == importer::Encoding::Windows1252 ? std::optional(found) : std::nullopt, {},
      &told);
  if (!reader) {
    failImport(told.fileRefused ? importer::NamedRefusal(job.path, reader.error())
                                : reader.error());
    return;
  }
  job.reader = std::move(*reader);
  if (job.update) job.given = imports::FlagsGiven(*job.reader);
  // The file's batches and its updates are one change, for the history and for u.
  store_.OpenGroup(changelog::ChangeKind::Import, BaseName(job.path));
}

void App::storeSlice() {
  ImportJob& job = *import_;
  // What the store did with the batch before, once it is done.
  std::optional<ImportJob::Stored> done;
  if (job.storing.valid()) {
    // Not waited for longer than a moment: the loop looks at the keys and signals meanwhile.
    if (job.storing.wait_for(kStoreWait) != std::future_status::ready) return;
    done = takeStored();
  }
  const bool failed = done && !done->status;
  // The books a batch updated are in the collection before the next batch is merged with them.
  if (done && job.update) {
    listStored(std::move(*done));
    done.reset();
  }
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
  if (job.skip)
    job.skipped += imports::DropHeld(batch.books, batch.lines, batch.first, job.duplicate);
  imports::Updates updates;
  if (job.update) {
    const collection::Collection& c = GetCollection(state_);
    imports::TakeUpdates(
        batch.books, batch.lines, batch.first, job.heldIDs,
        [&c](std::int64_t id) { return c.Find(id); }, job.given, updates);
  }
  // The store calls its wait hook on the thread that runs the statement: while the batch is
  // stored, a hook that only looks at the stop flag, and the main loop draws the progress
  // meanwhile. A statement the server answers ends, so that a stop comes at the next commit; one
  // that keeps the import waiting past the moment the screen would say so is given up. The app's
  // own hook is put back once the batch is taken (takeStored).
  store_.SetWaitHook([&stop = job.stop](std::chrono::milliseconds waited) {
    return !stop || waited < kWaitingShownAfter;
  });
  job.storing = std::async(
      std::launch::async, [&store = store_, &stop = job.stop, books = std::move(batch.books),
                           lines = std::move(batch.lines), updates = std::move(updates)]() mutable {
        ImportJob::Stored s{std::move(books), std::move(lines), {}, {}, std::move(updates), {}};
        if (!s.updates.changes.empty()) {
          s.status = imports::UpdateBatch(store, s.updates.changes, s.updateResult, stop);
          if (!s.status || s.updateResult.cancelled) return s;
        }
        s.status = imports::StoreBatch(store, s.books, s.result, stop);
        return s;
      });
  return true;
}

App::ImportStored App::takeStored() {
  ImportStored s = import_->storing.get();
  hookWaits();
  return s;
}

void App::listStored(ImportStored s) {
  ImportJob& job = *import_;
  const database::BatchResult& result = s.result;
  job.stored += result.stored;
  for (const auto& [index, err] : result.refused) job.refused.emplace_back(s.lines[index], err);
  if (!s.updates.changes.empty()) listUpdated(s);
  if (!result.idsKnown) job.idsKnown = false;
  if (result.cancelled) job.cancelled = true;
  if (job.idsKnown && result.stored > 0) {
    // Mostly every book was stored: the batch goes to the collection as it is.
    imports::KeepStored(s.books, result);
    GetCollection(state_).AddBatch(std::move(s.books), false);
  }
  if (!s.status) screen_.PostEvent(NewEventError(s.status.error()));
}

void App::listUpdated(const ImportStored& s) {
  ImportJob& job = *import_;
  const database::BatchResult& result = s.updateResult;
  job.updated += result.stored;
  for (const auto& [index, err] : result.refused)
    job.refused.emplace_back(s.updates.lines[index], err);
  if (result.cancelled) job.cancelled = true;
  if (!s.status || result.cancelled) {
    // Which of the batch were saved is not known here: the collection is read again at the end.
    job.idsKnown = false;
    return;
  }
  collection::Collection& c = GetCollection(state_);
  std::size_t refused = 0;
  for (std::size_t i = 0; i < s.updates.changes.size(); ++i) {
    if (refused < result.refused.size() && result.refused[refused].first == i) {
      ++refused;
      continue;
    }
    c.Update(s.updates.changes[i].second);
  }
}

void App::failImport(const Error& e) {
  // Nothing was stored: the popup stays, with the error over it.
  import_.reset();
  store_.CloseGroup();
  tree_.importProgress->SetVisible(false);
  SetUIState(state_, IN_IMPORT);
  postAttemptError(e);
}

void App::postAttemptError(Error e) {
  ++attemptErrors_;
  screen_.PostEvent(NewEventError(std::move(e)));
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
    listStored(takeStored());
    owned = std::move(import_);
  }
  store_.CloseGroup();
  if (job.reader) {
    job.dialect = std::string(job.reader->Dialect());
    job.encoding = job.reader->TextEncoding();
    job.badCheckDigits = job.reader->BadCheckDigits();
    if (job.phase != ImportJob::Phase::Store) job.rows = job.reader->Rows();
    // Cut short in the first reading: what the rows read so far told.
    if (!job.notesTaken) job.reader->TakeNotes(job.read);
  }
  cancelled = cancelled || job.cancelled;
  if (error) screen_.PostEvent(NewEventError(*error));
  if (job.idsKnown) {
    GetCollection(state_).AddBatch({}, true);
  } else if (auto all = store_.GetAllBooks(); all) {
    // The server numbered the rows in a way the batch cannot tell: read them back.
    // The new collection lists the books as the old one did.
    const collection::Collection& before = GetCollection(state_);
    auto read = std::make_shared<collection::Collection>(std::move(*all));
    read->SetFilter(before.Filter(), before.FilterDay());
    read->SetOrder(before.CurrentOrder());
    read->SetReversed(before.Reversed());
    SetCollection(state_, std::move(read));
  } else {
    screen_.PostEvent(NewEventError(all.error()));
  }
  // Closed here and now: a key that waits already is handled with the popup gone, not before a
  // posted close.
  HandleCloseImport(screen_, state_, tree_);
  // The book shown may be one the file updated.
  if (job.updated > 0) screen_.PostEvent(NewEventLoadBook(tree_.titles->SelectedID()));
  imports::Tally tally;
  tally.path = job.path;
  tally.dialect = job.dialect;
  tally.encoding = job.encoding;
  tally.rows = job.rows;
  tally.stored = job.stored;
  tally.skipped = job.skipped;
  tally.updated = job.updated;
  tally.badCheckDigits = job.badCheckDigits;
  tally.cancelled = cancelled;
  tally.refused = std::move(job.refused);
  tally.read = std::move(job.read);
  // The file's name shortens in its middle and the notes give way before a count is cut; a
  // summary that does not fit the edge even so opens in a popup.
  ui::Message summary;
  for (imports::SummaryPart& part : imports::SummaryParts(tally)) {
    using Fit = imports::SummaryPart::Fit;
    summary.push_back({std::move(part.text), part.fit == Fit::Middle  ? ui::Give::Middle
                                             : part.fit == Fit::Right ? ui::Give::Right
                                                                      : ui::Give::Whole});
  }
  const std::size_t refused = tally.Refused();
  if (refused == 0) {
    ShowStatus(tree_, screen_.GetSize(), std::move(summary), "import");
    return;
  }

  // Reported once: the first few in the popup, all of them in a log file in the state directory
  // (whose path the summary names too); the reader's and the server's in the order of their
  // lines.
  const std::vector<std::string> lines = imports::RefusedLines(tally);
  std::string text = fmt::format("{} rows refused", FormatCount(refused));
  const auto logPath = imports::WriteRefusedLog(job.path, lines);
  text += logPath ? fmt::format(" (all of them in {})", *logPath)
                  : fmt::format(" (the log could not be written: {})", logPath.error().Message());
  if (logPath) summary.push_back({", listed in " + *logPath, ui::Give::Middle});
  ShowStatus(tree_, screen_.GetSize(), std::move(summary), "import");
  for (std::size_t i = 0; i < lines.size() && i < kRefusedShown; ++i) text += "; " + lines[i];
  if (lines.size() > kRefusedShown) text += "; …";
  screen_.PostEvent(NewEventError(Error(text)));
}

}  // namespace tomekit::app
