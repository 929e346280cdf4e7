#include "app/screen_tree.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "term/text.h"

namespace tomekit::app {

namespace {

constexpr std::string_view kErrorTitle = "error";
constexpr std::string_view kErrorHint = "⏎ close";

}  // namespace

std::vector<std::string> MenuHints() {
  return {"˄˅ select", "⏎ edit", "(n)ew", "(d)elete", "(i)mport", "(e)xport", "(q)uit"};
}

std::vector<std::string> BookHints() {
  return {"˄˅ select", "⏎ edit", "(esc) close"};
}

std::vector<std::string> EditHints() {
  return {"⏎ save", "(esc) cancel"};
}

std::string WorkingDirectory() {
  std::vector<char> buf(PATH_MAX + 1);
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return {};
    buf.resize(buf.size() * 2);
  }
  return std::string(buf.data());
}

ScreenTree NewScreenTree(std::shared_ptr<ui::ListSource> titles, std::string wd) {
  ScreenTree t;
  t.titles = std::make_shared<ui::List>(std::move(titles), 0);
  // The list's window is the box's inside: one row below the top edge, ending above the bottom
  // edge, two columns in from the left edge and ending before the right one.
  t.menu =
      ui::NewBox("tomekit", MenuHints(),
                 {ui::Content{ui::Offsets{.Top = 1, .Bottom = 2, .Left = 2, .Right = 3}, t.titles}},
                 ui::StyleActive, false);
  t.activeBookDetails = ui::NewBookDetails(std::make_shared<const media::Book>());
  t.activeBook = ui::NewBox("book", BookHints(),
                            {ui::Content{ui::Offsets{.Top = 1, .Left = 2}, t.activeBookDetails}},
                            ui::StyleInactive, false);
  t.container = ui::NewContainer({ui::Content{ui::Offsets{.Percent = 1}, t.menu},
                                  ui::Content{ui::Offsets{.Percent = 2}, t.activeBook}},
                                 ui::LayoutHorizontalPercent);
  t.wd = std::move(wd);
  t.fileSelector = ui::NewEditableTextLine(t.wd);
  t.fileSelector->ResetCursor(false);
  t.fileSelector->SetStyle(ui::StyleActive.Underline());
  t.importProgress = ui::NewEditableTextLine("");
  t.importProgress->SetCursorVisible(false);  // the cursor stays in the path line
  t.importProgress->SetVisible(false);
  t.popup = ui::NewBox("import csv file", {"⏎ submit", "(esc)close"},
                       {ui::Content{ui::Offsets{.Top = 2, .Left = 2}, t.fileSelector},
                        ui::Content{ui::Offsets{.Top = 3, .Left = 2}, t.importProgress}},
                       ui::StyleActive, false);
  t.popup->SetVisible(false);
  t.errorMessage = ui::NewEditableTextLine("");
  t.errorPopup = ui::NewBox(std::string(kErrorTitle), {std::string(kErrorHint)},
                            {ui::Content{ui::Offsets{.Top = 1, .Left = 1}, t.errorMessage}},
                            ui::StyleActive.Foreground(term::Color::Red).Bold(), false);
  t.errorPopup->SetVisible(false);
  t.question = ui::NewEditableTextLine("");
  t.question->SetCursorVisible(false);
  t.exportPath = ui::NewEditableTextLine("");
  t.exportPath->SetStyle(ui::StyleActive.Underline());
  t.exportPopup = ui::NewBox("export csv file", {"⏎ write", "(esc)close"},
                             {ui::Content{ui::Offsets{.Top = 2, .Left = 2}, t.exportPath}},
                             ui::StyleActive, false);
  t.exportPopup->SetVisible(false);
  t.status = ui::NewEditableTextLine("");
  t.status->SetCursorVisible(false);
  t.status->SetVisible(false);
  t.questionPopup = ui::NewBox("delete", {"(y)es", "(n)o"},
                               {ui::Content{ui::Offsets{.Top = 1, .Left = 1}, t.question}},
                               ui::StyleActive.Bold(), false);
  t.questionPopup->SetVisible(false);
  return t;
}

void DrawFrame(term::Screen& screen, const ScreenTree& tree) {
  tree.container->Draw(screen);
  if (tree.status->Visible()) {
    // Over the bottom edges and their key hints, from the list's corner to the book pane's; the
    // edge runs on after the text.
    const term::Size size = screen.GetSize();
    const std::int64_t y = size.height - 1;
    for (std::int64_t x = 1; x < size.width - 1; ++x)
      screen.SetContent(x, y, U'─', tree.menu->Style());
    tree.status->SetSize(2, y, 1, std::max<std::int64_t>(size.width - 4, 0));
    tree.status->Draw(screen);
  }
  tree.popup->Draw(screen);
  tree.exportPopup->Draw(screen);
  tree.questionPopup->Draw(screen);
  tree.errorPopup->Draw(screen);
  screen.Show();
}

namespace {

// Centred, three rows high, as wide as the message with its frame and margins, at least as wide
// as the title and key hint and at most the screen.
void placeCentered(ui::Box& box, std::string_view message, std::string_view title,
                   std::string_view hint, term::Size screen) {
  // The frame, the message at Left 1, and one cell after it for the cursor and one for the right
  // edge. A title or key hint sits between the corners when the box is its length + 5 wide.
  const std::int64_t text = term::DisplayWidth(message);
  const std::int64_t least = std::max(term::DisplayWidth(title), term::DisplayWidth(hint)) + 5;
  const std::int64_t w = std::min(std::max(text + 3, least), screen.width);
  constexpr std::int64_t h = 3;
  const std::int64_t x = std::max<std::int64_t>((screen.width - w) / 2, 0);
  const std::int64_t y = std::max<std::int64_t>((screen.height - h) / 2, 0);
  box.SetSize(x, y, h, w);
}

}  // namespace

void PlaceErrorPopup(const ScreenTree& tree, term::Size screen) {
  placeCentered(*tree.errorPopup, tree.errorMessage->Text(), kErrorTitle, kErrorHint, screen);
}

void PlaceQuestionPopup(const ScreenTree& tree, term::Size screen) {
  placeCentered(*tree.questionPopup, tree.question->Text(), "delete", "(y)es (n)o", screen);
}

void AskQuestion(const ScreenTree& tree, term::Size screen, std::string title, std::string text) {
  tree.questionPopup->SetTitle(std::move(title));
  tree.question->SetText(text);
  PlaceQuestionPopup(tree, screen);
  tree.questionPopup->SetVisible(true);
}

void ShowStatus(const ScreenTree& tree, const std::string& text) {
  tree.status->SetText(text);
  tree.status->SetVisible(true);
}

void PlaceImportPopup(const ScreenTree& tree, term::Size screen) {
  // Its place of old where the screen has room; narrower where it has not, with a column of margin
  // on the right; on a narrow screen it moves left too, to a column of margin on either side.
  constexpr std::int64_t kNarrowest = 40;
  std::int64_t x = kPopupX;
  std::int64_t w = std::min(kPopupW, screen.width - x - 1);
  if (w < kNarrowest) {
    x = std::min<std::int64_t>(1, screen.width);
    w = std::min(kPopupW, screen.width - 2);
  }
  w = std::max<std::int64_t>(w, 0);
  const std::int64_t y = std::min(kPopupY, std::max<std::int64_t>(screen.height - kPopupH, 0));
  tree.popup->SetSize(x, y, std::min(kPopupH, screen.height), w);
}

void PlaceExportPopup(const ScreenTree& tree, term::Size screen) {
  PlaceImportPopup(tree, screen);
  tree.exportPopup->SetSize(tree.popup->X(), tree.popup->Y(), tree.popup->H(), tree.popup->W());
}

}  // namespace tomekit::app
