#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ui/ui.h"

namespace tomekit::ui {

// How a piece of a one-row message gives way when the row is too narrow for it.
enum class Give : std::uint8_t {
  Whole,   // stays whole (a count), or the message does not fit
  Middle,  // shortened in its middle ("goodreads_li…export.csv"): a file name
  Right,   // cut on its right with "…", or left out (a note)
  Tail,    // left out with everything after it, "…" in its place (a later count of a progress)
};

struct MessagePiece {
  std::string text;
  Give give = Give::Whole;
};
using Message = std::vector<MessagePiece>;

// A name shortened in its middle never gets narrower than this (or than the name).
inline constexpr std::int64_t kShortestName = 9;

// The text cut to `cells` cells in its middle: its start, "…", its end; whole when it fits.
std::string ShortenMiddle(const std::string& text, std::int64_t cells);
// The text cut on the right to `cells` cells, "…" in the last one; whole when it fits.
std::string CutRight(const std::string& text, std::int64_t cells);

// The pieces, joined, in at most `cells` cells: names shortened in their middle (to 16 cells
// first), notes cut on the right and then left out (the later first), the tail of a progress
// given up, names shortened again to kShortestName. nullopt when even that is too wide: the
// message does not fit, and a caller shows it elsewhere.
std::optional<std::string> FitMessage(std::span<const MessagePiece> pieces, std::int64_t cells);
std::string JoinMessage(std::span<const MessagePiece> pieces);

// A message on one row, fitted to its width at every SetSize (FitMessage), and cut on the right
// with "…" when it does not fit at all. With padding, a blank on either side, as the titles and
// hints on a box's edges have.
class MessageLine : public Widget {
 public:
  explicit MessageLine(bool padded) : padded_(padded) {}

  void Draw(const Canvas& canvas) override;
  // The row at y from x, w cells; the height is 1.
  void SetSize(std::int64_t x, std::int64_t y, std::int64_t h, std::int64_t w) override;
  void SetMessage(Message message);
  // The whole message, blanks included when padded.
  [[nodiscard]] const std::string& Text() const { return text_; }
  // The message as the row shows it.
  [[nodiscard]] std::string Shown() const;
  // Whether the message fits the row as FitMessage allows.
  [[nodiscard]] bool Fits() const { return fitted_.has_value(); }
  // Whether it would fit a row of w cells (padding included).
  [[nodiscard]] bool FitsIn(std::int64_t w) const;

 private:
  void layout();
  [[nodiscard]] std::int64_t room(std::int64_t cells) const { return padded_ ? cells - 2 : cells; }

  bool padded_;
  Message message_;
  std::string text_;
  std::optional<std::string> fitted_;  // the message fitted to w; nullopt when it does not fit
};

}  // namespace tomekit::ui
