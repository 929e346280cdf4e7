#pragma once

// Shared by the application's tests and benchmark.

#include <memory>
#include <string>
#include <vector>

#include "app/events.h"
#include "app/state.h"
#include "media/book.h"
#include "term/event.h"
#include "term/memory_screen.h"

namespace tomekit::app::test_support {

// Books with IDs first, first + 1, ... and titles "Book <ID>".
inline std::vector<media::Book> MakeBooks(std::size_t n, std::int64_t first = 1) {
  std::vector<media::Book> books(n);
  for (std::size_t i = 0; i < n; ++i) {
    books[i].ID = first + static_cast<std::int64_t>(i);
    books[i].Title = "Book " + std::to_string(books[i].ID);
  }
  return books;
}

inline Collection Share(std::vector<media::Book> books) {
  return std::make_shared<collection::Collection>(std::move(books));
}

// An event as a short text, so that tests can compare what was posted.
inline std::string Describe(const Event& ev) {
  if (const auto* e = EventAs<EventLoadBook>(ev))
    return "LoadBook(" + std::to_string(e->ID()) + ")";
  if (EventAs<EventEnterBook>(ev) != nullptr) return "EnterBook";
  if (EventAs<EventExitBook>(ev) != nullptr) return "ExitBook";
  if (EventAs<EventOpenImport>(ev) != nullptr) return "OpenImport";
  if (EventAs<EventCloseImport>(ev) != nullptr) return "CloseImport";
  if (const auto* e = EventAs<EventAttemptImport>(ev))
    return "AttemptImport(" + e->Filename() + ")";
  if (EventAs<EventOpenExport>(ev) != nullptr) return "OpenExport";
  if (EventAs<EventCloseExport>(ev) != nullptr) return "CloseExport";
  if (EventAs<EventOpenHelp>(ev) != nullptr) return "OpenHelp";
  if (EventAs<EventCloseHelp>(ev) != nullptr) return "CloseHelp";
  if (const auto* e = EventAs<EventAsk>(ev)) return "Ask(" + e->Text() + ")";
  if (EventAs<EventCloseQuestion>(ev) != nullptr) return "CloseQuestion";
  if (EventAs<EventQuit>(ev) != nullptr) return "Quit";
  if (const auto* e = EventAs<EventError>(ev)) return "Error(" + e->Err().Message() + ")";
  if (EventAs<term::KeyEvent>(ev) != nullptr) return "Key";
  if (EventAs<term::ResizeEvent>(ev) != nullptr) return "Resize";
  return "event " + std::to_string(ev.index());
}

// Takes every queued event off the screen, described.
inline std::vector<std::string> TakeQueued(term::MemoryScreen<Event>& screen) {
  std::vector<std::string> out;
  while (auto ev = screen.PollEvent()) out.push_back(Describe(*ev));
  return out;
}

}  // namespace tomekit::app::test_support
