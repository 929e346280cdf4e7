/*
 * Switches the screen between its panes and popups: the open and close handlers set widget
 * visibility, palettes and contents and record the matching UI state, but draw nothing themselves.
 * They work in pairs that meet only in State and the ScreenTree, so what an opener dims or shows,
 * its closer has to restore. A question may lie over another popup, and the kind of question
 * decides which state its close goes back to. Help can open over other states and therefore
 * remembers the one beneath it.
 */
#include "app/handlers.h"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/help.h"
#include "app/main_loop.h"
#include "app/stats_popup.h"
#include "export/csv_export.h"

namespace tomekit::app {

// The details hold their own copy, so a later change to the collection does not reach them;
// endImport posts this event again after an import that updated books.
void HandleLoadBook(const EventLoadBook& ev, State& state, const ScreenTree& tree) {
  const std::optional<media::Book> found = GetCollection(state).Find(ev.ID());
  tree.activeBookDetails->SetBook(
      std::make_shared<const media::Book>(found.value_or(media::Book{})));
}

// Menu and book swap palettes, and HandleExitBook swaps them back, so that only one of the two
// looks active.
void HandleEnterBook(State& state, const ScreenTree& tree) {
  tree.activeBook->SetStyle(tree.palette.active);
  tree.menu->SetStyle(tree.palette.inactive);
  SetUIState(state, IN_BOOK);
}

void HandleExitBook(State& state, const ScreenTree& tree) {
  SetUIState(state, IN_MENU);
  tree.activeBook->SetStyle(tree.palette.inactive);
  tree.menu->SetStyle(tree.palette.active);
}

void HandleOpenImport(Screen& screen, State& state, const ScreenTree& tree) {
  SetUIState(state, IN_IMPORT);
  tree.menu->SetStyle(tree.palette.inactive);
  tree.popup->SetVisible(true);
  PlaceImportPopup(tree, screen.GetSize());
}

// Also called directly by endImport, which hides the progress widget itself beforehand; this
// handler leaves that one alone.
void HandleCloseImport(Screen& screen, State& state, const ScreenTree& tree) {
  SetUIState(state, IN_MENU);
  screen.HideCursor();
  tree.menu->SetStyle(tree.palette.active);
  tree.popup->SetVisible(false);
  // The names a second Tab listed belong to the path as it was then.
  tree.completions->SetVisible(false);
}

void HandleOpenExport(Screen& screen, State& state, const ScreenTree& tree) {
  // books.csv in the directory the program started in, as the import popup starts there too.
  tree.exportPath->SetText(tree.wd.empty()
                               ? exporter::DefaultExportPath()
                               : (std::filesystem::path(tree.wd) / "books.csv").string());
  // The path was set afresh above, so an edit from an earlier opening does not survive.
  PlaceExportPopup(tree, screen.GetSize());
  tree.exportPopup->SetVisible(true);
  tree.menu->SetStyle(tree.palette.inactive);
  SetUIState(state, IN_EXPORT);
}

void HandleCloseExport(Screen& screen, State& state, const ScreenTree& tree) {
  tree.exportPopup->SetVisible(false);
  tree.exportCompletions->SetVisible(false);
  screen.HideCursor();
  tree.menu->SetStyle(tree.palette.active);
  SetUIState(state, IN_MENU);
}

void HandleOpenHelp(Screen& screen, State& state, const ScreenTree& tree) {
  const UIState under = GetUIState(state);
  // Opening help from within help would store IN_HELP as the state beneath, and closing would then
  // lead back to help each time.
  if (under == IN_HELP) return;
  tree.helpText->SetLines(HelpLines(KeyBindings(under)));
  PlaceHelpPopup(tree, screen.GetSize());
  tree.helpPopup->SetVisible(true);
  // No palette changes here, so HandleCloseHelp has only the popup and the state to put back.
  state.Set([under](StateData& d) {
    d.underHelp = under;
    d.ui = IN_HELP;
  });
}

void HandleCloseHelp(State& state, const ScreenTree& tree) {
  // Without help open, underHelp is left over from an earlier opening, or never set, and must not
  // become the current state.
  if (GetUIState(state) != IN_HELP) return;
  tree.helpPopup->SetVisible(false);
  state.Set([](StateData& d) { d.ui = d.underHelp; });
}

void HandleOpenStats(Screen& screen, State& state, const ScreenTree& tree, media::Date today) {
  // Computed once, at opening: the chart keeps these rows until the popup is opened again.
  tree.statsChart->SetRows(StatsRows(stats::Compute(GetCollection(state), today)));
  PlaceStatsPopup(tree, screen.GetSize());
  tree.statsPopup->SetVisible(true);
  tree.menu->SetStyle(tree.palette.inactive);
  SetUIState(state, IN_STATS);
}

void HandleCloseStats(State& state, const ScreenTree& tree) {
  if (GetUIState(state) != IN_STATS) return;
  tree.statsPopup->SetVisible(false);
  tree.menu->SetStyle(tree.palette.active);
  SetUIState(state, IN_MENU);
}

void HandleAsk(const EventAsk& ev, Screen& screen, State& state, const ScreenTree& tree) {
  switch (ev.Asked()) {
    case Question::Delete:
      AskQuestion(tree, screen.GetSize(), "delete", ev.Text());
      tree.menu->SetStyle(tree.palette.inactive);
      SetUIState(state, IN_DELETE);
      return;
    // Asked over the export popup, which has already dimmed the menu, so the palette needs no
    // change; Duplicates does the same over the import popup.
    case Question::Overwrite:
      AskQuestion(tree, screen.GetSize(), "export", ev.Text());
      SetUIState(state, IN_OVERWRITE);
      return;
    case Question::Duplicates:
      AskQuestion(tree, screen.GetSize(), "import", ev.Text(),
                  {{"(s)kip them", "(s)", 0},
                   {"(a)dd anyway", "(a)", 0},
                   {"(u)pdate them", "(u)", 0},
                   {"(esc) cancel", "(esc)", 0}});
      SetUIState(state, IN_DUPLICATES);
      return;
    case Question::Return:
      AskQuestion(tree, screen.GetSize(), "return", ev.Text());
      tree.menu->SetStyle(tree.palette.inactive);
      SetUIState(state, IN_RETURN);
      return;
    // Shares IN_DELETE with the plain delete question; only the text differs.
    case Question::ChangedDelete:
      AskQuestion(tree, screen.GetSize(), "delete", ev.Text());
      tree.menu->SetStyle(tree.palette.inactive);
      SetUIState(state, IN_DELETE);
      return;
    case Question::UndoImport:
      AskQuestion(tree, screen.GetSize(), "undo", ev.Text());
      tree.menu->SetStyle(tree.palette.inactive);
      SetUIState(state, IN_UNDO);
      return;
  }
}

// Trusts the event's question rather than the current state, so the event must name the question
// that is showing.
void HandleCloseQuestion(const EventCloseQuestion& ev, State& state, const ScreenTree& tree) {
  tree.questionPopup->SetVisible(false);
  switch (ev.Asked()) {
    case Question::Delete:
      tree.menu->SetStyle(tree.palette.active);
      SetUIState(state, IN_MENU);
      return;
    case Question::Overwrite:
      SetUIState(state, IN_EXPORT);
      return;
    // The import popup is still there beneath. An answered import goes on from resumeImport once
    // this close has been handled.
    case Question::Duplicates:
      SetUIState(state, IN_IMPORT);
      return;
    case Question::Return:
    case Question::ChangedDelete:
    case Question::UndoImport:
      tree.menu->SetStyle(tree.palette.active);
      SetUIState(state, IN_MENU);
      return;
  }
}

// Takes no State: the error lies over the current pane without changing the UI state.
void HandleError(const EventError& ev, Screen& screen, const ScreenTree& tree) {
  ShowError(tree, screen.GetSize(), ev.Err().Message());
}

}  // namespace tomekit::app
