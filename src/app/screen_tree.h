#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "collection/collection.h"
#include "media/book.h"
#include "term/surface.h"
#include "ui/book_details.h"
#include "ui/box.h"
#include "ui/chart.h"
#include "ui/editable_text_line.h"
#include "ui/list.h"
#include "ui/message.h"
#include "ui/paragraph.h"
#include "ui/scroll_lines.h"
#include "ui/ui.h"

namespace tomekit::app {

// The list of titles and, on its last row while a filter is typed or kept, the filter's row: "/",
// the filter (the field itself while it is open) and, once the filter narrows the list, how many
// books it shows of how many. SetSize, ShowFilter and HideFilter lay the list and the field out.
class ListPane : public ui::Widget {
 public:
  ListPane(std::shared_ptr<ui::List> list, std::shared_ptr<ui::EditableTextLine> field);

  void Draw(const ui::Canvas& canvas) override;
  void SetSize(std::int64_t x, std::int64_t y, std::int64_t h, std::int64_t w) override;

  // The row with the field open, or closed with the filter it keeps; count on its right. A note
  // (why the filter shows no book) is wrapped over the list's rows, which are empty then.
  void ShowFilter(bool open, std::string count, std::string note = {});
  void HideFilter();
  [[nodiscard]] bool FilterShown() const { return shown_; }

 private:
  void layout();

  std::shared_ptr<ui::List> list_;
  std::shared_ptr<ui::EditableTextLine> field_;
  bool shown_ = false;
  bool open_ = false;
  bool countFits_ = false;  // the count has its place on the filter's row
  std::string count_;
  std::string note_;
};

// The errors the error popup has to show, in the order they came: the one shown and those waiting
// behind it. None is dropped for a later one; closing the popup shows the next.
// Invariant: waiting is empty while no error is shown (shown == 0).
struct ErrorsToShow {
  std::deque<std::string> waiting;
  std::size_t shown = 0;  // errors shown since the popup opened, the one on screen included
};

class HistoryList;

// The widgets of the screen, built once. The container holds the two panes; the popups lie
// outside it and the main loop draws them after it.
struct ScreenTree {
  std::shared_ptr<ui::List> titles;  // the list of titles, inside listPane
  std::shared_ptr<ui::EditableTextLine> filterField;
  std::shared_ptr<ListPane> listPane;  // inside menu
  std::shared_ptr<ui::Box> menu;
  std::shared_ptr<ui::BookDetails> activeBookDetails;
  std::shared_ptr<ui::Box> activeBook;
  std::shared_ptr<ui::Container> container;
  std::string wd;  // the working directory as read when the tree was built
  std::shared_ptr<ui::EditableTextLine> fileSelector;
  std::shared_ptr<ui::Box> popup;
  std::shared_ptr<ui::Paragraph> errorMessage;
  std::shared_ptr<ui::Box> errorPopup;
  std::shared_ptr<ErrorsToShow> errors;
  // The export popup, with the path to write.
  std::shared_ptr<ui::EditableTextLine> exportPath;
  std::shared_ptr<ui::Box> exportPopup;
  std::shared_ptr<ui::ScrollLines> exportCompletions;
  // The lend popup ("lend to"), with the borrower's name and the earlier borrowers a second Tab
  // lists.
  std::shared_ptr<ui::EditableTextLine> lendName;
  std::shared_ptr<ui::Box> lendPopup;
  std::shared_ptr<ui::ScrollLines> lendCompletions;
  // What the last import or export did, on the book box's bottom edge (the wider one) in place of
  // its hints until the next key; in the message popup when it does not fit there.
  std::shared_ptr<ui::MessageLine> status;
  // A message too wide for the bottom edge, centred like the error popup; the next key closes it
  // (and does what it does, as it would with the message on the edge).
  std::shared_ptr<ui::Paragraph> messageText;
  std::shared_ptr<ui::Box> messagePopup;
  // A yes/no question (before a delete, before replacing a file), centred like the error popup.
  std::shared_ptr<ui::Paragraph> question;
  std::shared_ptr<ui::Box> questionPopup;
  // The progress of a long import, in the import popup on the row below the path; visible only
  // while an import runs.
  std::shared_ptr<ui::MessageLine> importProgress;
  // The candidates of a path's completion, one a row from the progress's row down (the popup
  // grows for them, up to the screen's height, and they scroll); hidden until shown.
  std::shared_ptr<ui::ScrollLines> completions;
  // How focus and selection look on this screen (see ui::PaletteFor).
  ui::Palette palette;
  // The keys of a pane and what they do, centred over everything; they scroll when the screen is
  // too low for them.
  std::shared_ptr<ui::ScrollLines> helpText;
  std::shared_ptr<ui::Box> helpPopup;
  // The statistics of the books listed, as pictures (see stats_popup.h), centred over the panes.
  std::shared_ptr<ui::Chart> statsChart;
  std::shared_ptr<ui::Box> statsPopup;
  // The latest changes of the collection, a line each, newest first (see history_popup.h).
  std::shared_ptr<HistoryList> historyList;
  std::shared_ptr<ui::Box> historyPopup;
};

// The list's items: the collection's view, drawn through without copying a title.
class CollectionListSource : public ui::ListSource {
 public:
  // Shares the collection: the list may draw once more after the state store let go of it.
  // today: the day a book out is overdue from.
  CollectionListSource(std::shared_ptr<const collection::Collection> c,
                       std::function<media::Date()> today)
      : c_(std::move(c)), today_(std::move(today)) {}
  [[nodiscard]] std::size_t Count() const override { return c_->ShownCount(); }
  [[nodiscard]] std::int64_t KeyAt(std::size_t i) const override { return c_->ShownID(i); }
  [[nodiscard]] std::string_view TextAt(std::size_t i) const override { return c_->ShownTitle(i); }
  [[nodiscard]] bool HasColumns() const override { return true; }
  [[nodiscard]] std::string_view AuthorAt(std::size_t i) const override {
    const collection::BookView b = c_->Shown(i);
    return b.AuthorCount() > 0 ? b.Author(0) : std::string_view();
  }
  [[nodiscard]] std::string_view YearAt(std::size_t i) const override {
    return c_->Shown(i).Text(&media::Book::Year);
  }
  [[nodiscard]] bool AuthorFirst() const override {
    return c_->CurrentOrder() == collection::Order::Author;
  }
  // "↗" before a book lent out, "↗!" before one past its due day: seen without colour.
  [[nodiscard]] std::string_view MarkAt(std::size_t i) const override;

 private:
  std::shared_ptr<const collection::Collection> c_;
  std::function<media::Date()> today_;
};

// A count with a comma between thousands: "10,345".
[[nodiscard]] std::string FormatCount(std::size_t n);
// "12 of 10,345".
[[nodiscard]] std::string CountOf(std::size_t shown, std::size_t total);

// The key hints of the list, the book pane (a row closed and open) and the import popup, with
// their short forms and priorities: at 80x24 the list shows how to import, quit and find help.
std::vector<ui::Hint> ListHints();
// The list box's title for the order: "tomekit · by rating, reversed", shorter while it does not
// fit the box ("by rating, reversed", then "-rating", the command line's name of it).
[[nodiscard]] std::string ListTitle(collection::Order order, bool reversed, std::int64_t cells);
void PlaceListTitle(const ScreenTree& tree, collection::Order order, bool reversed);
std::vector<ui::Hint> BookHints();
std::vector<ui::Hint> EditHints();
// A row of several lines open: Enter breaks the line, Ctrl-S saves, Ctrl-X opens the editor.
std::vector<ui::Hint> TextAreaHints();
std::vector<ui::Hint> ImportHints();
// The help popup's: the scroll keys, and every other key closes it.
std::vector<ui::Hint> HelpHints();

// The process's working directory, or the empty text when it cannot be read.
std::string WorkingDirectory();

ScreenTree NewScreenTree(std::shared_ptr<ui::ListSource> titles, std::string wd,
                         ui::Palette palette = ui::PaletteFor(true));

// Draws the panes, the status, then the popups (the error popup last, over all), each on its own
// part of the surface, and shows the frame. Draws only: the sizes are given by the Place
// functions and the container's SetSize when the screen's size changes.
void DrawFrame(term::Surface& surface, const ScreenTree& tree);
// The status on the book box's bottom edge, between its corners where its hints are; the
// message popup placed as the error popup is.
void PlaceStatus(const ScreenTree& tree, term::Size screen);

// The error popup's size follows its text: centred, as wide as the text's widest line with its
// frame and margins (at least as wide as its title and key hint, at most the screen), and as high
// as the text wrapped at that width needs, up to the screen's height (the text's last row then
// ends with "…").
void PlaceErrorPopup(const ScreenTree& tree, term::Size screen);
// Shows an error in the error popup, or, while the popup shows one, puts it in line behind the
// others; the title counts them ("error 1 of 3") while more than one is to be read.
void ShowError(const ScreenTree& tree, term::Size screen, std::string text);
// Closes the error shown: the next one waiting takes its place. False when none was waiting and
// the popup is closed.
bool CloseError(const ScreenTree& tree, term::Size screen);
// The question, placed as the error popup is.
void PlaceQuestionPopup(const ScreenTree& tree, term::Size screen);
// Shows a question with its title and the keys that answer it.
void AskQuestion(const ScreenTree& tree, term::Size screen, std::string title, std::string text,
                 std::vector<ui::Hint> hints = {{"(y)es", "(y)", 0}, {"(n)o", "(n)", 0}});
// Shows a message on the book box's bottom edge, fitted to it (ui::FitMessage), until the next
// key; one that does not fit there opens in the message popup, titled `title`. The status holds
// the message either way.
void ShowStatus(const ScreenTree& tree, term::Size screen, ui::Message message,
                std::string title = "tomekit");
// Opens the message popup with this title, text and key hints.
void ShowMessage(const ScreenTree& tree, term::Size screen, std::string title, std::string text,
                 std::vector<ui::Hint> hints);
// Takes the message away, from the edge or the popup.
void HideStatus(const ScreenTree& tree);
// The help popup as large as its lines and the screen allow, centred; lines wider than the screen
// wrap.
void PlaceHelpPopup(const ScreenTree& tree, term::Size screen);
// The import popup at its place (below) where the screen has room; on a smaller screen it
// shrinks to it, a column free on either side, so that its frame is always whole. It grows by the
// rows of the names listed, as far as the screen's height.
void PlaceImportPopup(const ScreenTree& tree, term::Size screen);
// The export popup at the import popup's place.
void PlaceExportPopup(const ScreenTree& tree, term::Size screen);

// The lend popup at the import popup's place.
void PlaceLendPopup(const ScreenTree& tree, term::Size screen);

// Tab in the import popup's path line: completes the file or directory name before the cursor
// (see complete::CompletePath; "~" is `home`). When nothing more can be completed and
// listCandidates is set (a second Tab in a row), the names that match are shown on the popup's
// free row; any completion hides them again. True when the line changed.
bool CompleteInPath(const ScreenTree& tree, std::string_view home, bool listCandidates);
// The same for any path line, with the row that lists the candidates.
bool CompleteInPath(ui::EditableTextLine& line, ui::ScrollLines& candidates, std::string_view home,
                    bool listCandidates);
// The same for the lend popup's name, from the names of earlier borrowers (complete::CompleteName:
// the whole text before the cursor is the name).
bool CompleteInName(const ScreenTree& tree, const std::vector<std::string_view>& names,
                    bool listCandidates);

// Rows and columns of the import popup where the screen has room for it.
inline constexpr std::int64_t kPopupX = 6;
inline constexpr std::int64_t kPopupY = 3;
inline constexpr std::int64_t kPopupH = 5;
inline constexpr std::int64_t kPopupW = 80;

}  // namespace tomekit::app
