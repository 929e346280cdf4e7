#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace tomekit::term {

// What every event that travels through a screen's queue carries: when it was made. The events are
// plain values (the terminal's key, paste, resize and error events below, and the application's
// own, which derive from Timed as well), held in a queue of a std::variant of them (term/input.h).
class Timed {
 public:
  Timed() : when_(std::chrono::system_clock::now()) {}

  // When the event was made.
  [[nodiscard]] std::chrono::system_clock::time_point When() const { return when_; }

 private:
  std::chrono::system_clock::time_point when_;
};

// Key codes. Plain characters arrive as KeyRune with the character typed; Enter, Esc, Tab and
// Backspace as their control codes; arrows and other function keys above 256. The terminal runs
// raw, so the other control keys arrive as keys too, their code and their rune the control
// character (Ctrl-C is key 3 with rune 3): none of them sends a signal.
namespace key {
inline constexpr int CtrlC = 3;
inline constexpr int Backspace = 8;
inline constexpr int Tab = 9;
inline constexpr int Enter = 13;
inline constexpr int CtrlZ = 26;
inline constexpr int Escape = 27;
inline constexpr int CtrlBackslash = 28;
inline constexpr int Backspace2 = 127;
inline constexpr int Rune = 256;
inline constexpr int Up = 257;
inline constexpr int Down = 258;
inline constexpr int Right = 259;
inline constexpr int Left = 260;
inline constexpr int Home = 261;
inline constexpr int End = 262;
inline constexpr int PageUp = 263;
inline constexpr int PageDown = 264;
inline constexpr int Insert = 265;
inline constexpr int Delete = 266;
inline constexpr int F1 = 267;  // F1..F12 follow in order
inline constexpr int BackTab = 279;
inline constexpr int Unknown = 280;
}  // namespace key

// Modifier bits of a key: Alt (or Esc before the key), Ctrl, Shift, as the terminal reports them
// for the cursor and editing keys.
namespace mod {
inline constexpr std::uint8_t None = 0;
inline constexpr std::uint8_t Shift = 1 << 0;
inline constexpr std::uint8_t Alt = 1 << 1;
inline constexpr std::uint8_t Ctrl = 1 << 2;
}  // namespace mod

class KeyEvent : public Timed {
 public:
  // rune is the character typed: 0 for keys that type nothing (Esc, arrows, function keys);
  // control keys such as Tab carry their control character.
  KeyEvent(int key, char32_t rune, std::uint8_t modifiers = mod::None)
      : key_(key), rune_(rune), modifiers_(modifiers) {}
  [[nodiscard]] int Key() const { return key_; }
  [[nodiscard]] char32_t Rune() const { return rune_; }
  [[nodiscard]] std::uint8_t Modifiers() const { return modifiers_; }
  [[nodiscard]] bool Has(std::uint8_t modifier) const { return (modifiers_ & modifier) != 0; }

 private:
  int key_;
  char32_t rune_;
  std::uint8_t modifiers_;
};

// Text pasted into the terminal (bracketed paste): all of it at once, line breaks included, as
// code points; a byte that is not valid UTF-8 is kept as term::DecodeUTF8Escaped keeps it.
class PasteEvent : public Timed {
 public:
  explicit PasteEvent(std::u32string text) : text_(std::move(text)) {}
  [[nodiscard]] const std::u32string& Text() const { return text_; }

 private:
  std::u32string text_;
};

class ResizeEvent : public Timed {
 public:
  ResizeEvent(long width, long height) : width_(width), height_(height) {}
  [[nodiscard]] long Width() const { return width_; }
  [[nodiscard]] long Height() const { return height_; }

 private:
  long width_;
  long height_;
};

class ErrorEvent : public Timed {
 public:
  explicit ErrorEvent(std::string text) : text_(std::move(text)) {}
  [[nodiscard]] const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

// The terminal's own events. A screen's queue holds a variant that has these among its alternatives
// (see term::TerminalEvent), beside whatever the application posts.
using TermEvent = std::variant<KeyEvent, PasteEvent, ResizeEvent, ErrorEvent>;

}  // namespace tomekit::term
