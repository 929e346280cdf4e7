#include "app/screen_tree.h"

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

std::vector<ui::ListKeyValue> Titles(const std::vector<media::Book>& books) {
  std::vector<ui::ListKeyValue> items;
  items.reserve(books.size());
  for (const media::Book& b : books) items.push_back(ui::ListKeyValue{b.ID, b.Title.str()});
  return items;
}

std::string WorkingDirectory() {
  std::vector<char> buf(PATH_MAX + 1);
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return {};
    buf.resize(buf.size() * 2);
  }
  return std::string(buf.data());
}

ScreenTree NewScreenTree(const std::vector<media::Book>& books, std::string wd) {
  ScreenTree t;
  t.titles = ui::NewList(Titles(books), 0);
  // The list's window is the box's inside: one row below the top edge, ending above the bottom
  // edge, two columns in from the left edge and ending before the right one.
  t.menu =
      ui::NewBox("tomekit", {"˄˅ select", "⏎ edit", "(n)ew", "(i)mport", "(q)uit"},
                 {ui::Content{ui::Offsets{.Top = 1, .Bottom = 2, .Left = 2, .Right = 3}, t.titles}},
                 ui::StyleActive, false);
  t.activeBookDetails = ui::NewBookDetails(std::make_shared<const media::Book>());
  t.activeBook = ui::NewBox("book", {"˄˅ select", "⏎ edit", "(esc) close"},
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
  return t;
}

void DrawFrame(term::Screen& screen, const ScreenTree& tree) {
  tree.container->Draw(screen);
  tree.popup->Draw(screen);
  tree.errorPopup->Draw(screen);
  screen.Show();
}

void PlaceErrorPopup(const ScreenTree& tree, term::Size screen) {
  // The frame, the message at Left 1, and one cell after it for the cursor and one for the right
  // edge. A title or key hint sits between the corners when the box is its length + 5 wide.
  const std::int64_t text = term::DisplayWidth(tree.errorMessage->Text());
  const std::int64_t least =
      std::max(term::DisplayWidth(kErrorTitle), term::DisplayWidth(kErrorHint)) + 5;
  const std::int64_t w = std::min(std::max(text + 3, least), screen.width);
  constexpr std::int64_t h = 3;
  const std::int64_t x = std::max<std::int64_t>((screen.width - w) / 2, 0);
  const std::int64_t y = std::max<std::int64_t>((screen.height - h) / 2, 0);
  tree.errorPopup->SetSize(x, y, h, w);
}

}  // namespace tomekit::app
