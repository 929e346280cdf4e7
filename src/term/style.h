#pragma once

#include <cstdint>

namespace tomekit::term {

// The terminal's default colour, or one of the standard 16-colour palette.
enum class Color : std::int8_t {
  Default = -1,
  Black = 0,
  Maroon = 1,
  Green = 2,
  Olive = 3,
  Navy = 4,
  Purple = 5,
  Teal = 6,
  Silver = 7,
  Gray = 8,
  Red = 9,
  Lime = 10,
  Yellow = 11,
  Blue = 12,
  Fuchsia = 13,
  Aqua = 14,
  White = 15,
};

enum Attr : std::uint8_t {
  AttrNone = 0,
  AttrBold = 1 << 0,
  AttrUnderline = 1 << 1,
  AttrReverse = 1 << 2,
};

// A cell's colours and attribute bits. The zero style is the terminal's default colours, no
// attributes.
struct Style {
  Color fg = Color::Default;
  Color bg = Color::Default;
  std::uint8_t attrs = AttrNone;

  [[nodiscard]] constexpr Style Foreground(Color c) const { return {c, bg, attrs}; }
  [[nodiscard]] constexpr Style Background(Color c) const { return {fg, c, attrs}; }
  [[nodiscard]] constexpr Style Bold(bool on = true) const { return With(AttrBold, on); }
  [[nodiscard]] constexpr Style Underline(bool on = true) const { return With(AttrUnderline, on); }
  [[nodiscard]] constexpr Style Reverse(bool on = true) const { return With(AttrReverse, on); }

  constexpr bool operator==(const Style&) const = default;

 private:
  [[nodiscard]] constexpr Style With(std::uint8_t bit, bool on) const {
    return {fg, bg, static_cast<std::uint8_t>(on ? (attrs | bit) : (attrs & ~bit))};
  }
};

}  // namespace tomekit::term
