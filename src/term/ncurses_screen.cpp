#include "term/ncurses_screen.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "error/system.h"
#include "term/signals.h"
#include "term/text.h"

// The curses macros (erase, move, clear, timeout...) would clash with ordinary C++ names.
#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

namespace tomekit::term {

namespace {

// Reads that fail this many times in a row, without a signal between them, mean the terminal is
// gone (a killed pane, a hangup) rather than an interrupted read.
constexpr int kMaxFailedReads = 3;
// What Read returns besides the terminal's keys: a signal is in the pipe; the terminal is gone.
constexpr int kSignalled = -2;
constexpr int kGone = -3;

bool IsUTF8Locale() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr &&
         (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// Wide characters only reach the terminal through ncursesw in a UTF-8 character type. The program
// normally sets the locale from the environment in main; a process still in the "C" locale gets
// the environment's, and if that is plain C as well, C.UTF-8, since every text here is UTF-8.
void EnsureUTF8Locale() {
  if (IsUTF8Locale()) return;
  std::setlocale(LC_CTYPE, "");
  if (IsUTF8Locale()) return;
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  if (current != nullptr &&
      (std::strcmp(current, "C") == 0 || std::strcmp(current, "POSIX") == 0)) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
  }
}

// What a fatal-signal handler needs to give the terminal back, kept where it can read it without
// locks or allocation: the terminal's descriptor, its mode before the screen took it over, and
// the escape strings that leave full-screen mode.
struct SignalRestore {
  static constexpr std::size_t kCapacity = 512;
  std::atomic<int> fd{-1};
  termios saved{};
  std::array<char, kCapacity> bytes{};
  std::size_t length = 0;
};

SignalRestore gRestore;

// Whether tigetstr found a string: it answers (char*)-1 for a capability that is not one.
bool IsCapabilityString(const char* value) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): ncurses' own marker, compared and never followed
  return value != nullptr && value != reinterpret_cast<const char*>(-1);
}

// Appends a terminfo string without its "$<n>" padding, which only ncurses' own output routine
// understands.
void AppendCapability(std::string& out, const char* name) {
  const char* value = tigetstr(name);
  if (!IsCapabilityString(value)) return;
  for (const char* p = value; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    out.push_back(*p);
  }
}

using Fd = UniqueFd;

struct FileCloser {
  // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): the unique_ptr below is the owner
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A string that ncurses allocated for the caller (keybound).
struct CurseStringFree {
  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)
  void operator()(char* p) const { std::free(p); }
};
using CurseString = std::unique_ptr<char, CurseStringFree>;

TermEvent Key(int key, char32_t rune) {
  return KeyEvent(key, rune);
}

// Function keys to this program's key codes; 0 for keys it does not know.
int FunctionKey(int code) {
  switch (code) {
    case KEY_UP:
      return key::Up;
    case KEY_DOWN:
      return key::Down;
    case KEY_RIGHT:
      return key::Right;
    case KEY_LEFT:
      return key::Left;
    case KEY_HOME:
      return key::Home;
    case KEY_END:
      return key::End;
    case KEY_PPAGE:
      return key::PageUp;
    case KEY_NPAGE:
      return key::PageDown;
    case KEY_IC:
      return key::Insert;
    case KEY_DC:
      return key::Delete;
    case KEY_BTAB:
      return key::BackTab;
    case KEY_ENTER:
      return key::Enter;
    case KEY_BACKSPACE:
      return key::Backspace2;
    default:
      break;
  }
  if (code >= KEY_F(1) && code <= KEY_F(12)) return key::F1 + (code - KEY_F(1));
  return 0;
}

// A character read from the terminal as a key event.
TermEvent CharacterKey(char32_t c) {
  switch (c) {
    case U'\r':
    case U'\n':
      return Key(key::Enter, U'\r');
    case 0x1B:
      return Key(key::Escape, 0);
    case 0x08:
      return Key(key::Backspace, 0);
    case 0x7F:
      return Key(key::Backspace2, 0);
    default:
      break;
  }
  if (c < 0x20) return Key(static_cast<int>(c), c);  // Tab, Ctrl-C...: the control character
  return Key(key::Rune, c);
}

// Terminals that ignore the keypad-transmit request keep sending the cursor keys in their other
// form (CSI for SS3 or the reverse); both forms mean the same key.
void DefineCursorKeys() {
  struct Sequence {
    const char* bytes;
    int code;
  };
  static constexpr Sequence kSequences[] = {
      {"\x1b[A", KEY_UP},    {"\x1b[B", KEY_DOWN}, {"\x1b[C", KEY_RIGHT}, {"\x1b[D", KEY_LEFT},
      {"\x1b[H", KEY_HOME},  {"\x1b[F", KEY_END},  {"\x1bOA", KEY_UP},    {"\x1bOB", KEY_DOWN},
      {"\x1bOC", KEY_RIGHT}, {"\x1bOD", KEY_LEFT}, {"\x1bOH", KEY_HOME},  {"\x1bOF", KEY_END},
  };
  for (const Sequence& seq : kSequences) {
    if (key_defined(seq.bytes) == 0) define_key(seq.bytes, seq.code);
  }
}

// Keys that terminfo entries often leave out, in the forms xterm, rxvt and the Linux console
// send: words with Alt or Ctrl and the arrows (Esc b and Esc f are the shells' Alt words), and
// Home, End and Delete in their other forms. Each gets a code of its own above ncurses' keys,
// unless the entry already names the sequence.
struct ExtraKey {
  const char* bytes;
  int key;
  std::uint8_t modifiers;
};
constexpr ExtraKey kExtraKeys[] = {
    {"\x1b[1;3D", key::Left, mod::Alt},
    {"\x1b[1;3C", key::Right, mod::Alt},
    {"\x1b[1;5D", key::Left, mod::Ctrl},
    {"\x1b[1;5C", key::Right, mod::Ctrl},
    {"\x1b[1;9D", key::Left, mod::Alt},
    {"\x1b[1;9C", key::Right, mod::Alt},
    {"\x1bOd", key::Left, mod::Ctrl},
    {"\x1bOc", key::Right, mod::Ctrl},
    {"\x1b\x1b[D", key::Left, mod::Alt},
    {"\x1b\x1b[C", key::Right, mod::Alt},
    {"\x1b"
     "b",
     key::Left, mod::Alt},
    {"\x1b"
     "f",
     key::Right, mod::Alt},
    {"\x1b[1~", key::Home, mod::None},
    {"\x1b[7~", key::Home, mod::None},
    {"\x1b[4~", key::End, mod::None},
    {"\x1b[8~", key::End, mod::None},
    {"\x1b[3~", key::Delete, mod::None},
    {"\x1b[H", key::Home, mod::None},
    {"\x1b[F", key::End, mod::None},
    {"\x1bOH", key::Home, mod::None},
    {"\x1bOF", key::End, mod::None},
};
// What the terminal sends around pasted text once bracketed paste is on.
constexpr const char* kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";
constexpr const char* kBracketedPasteOn = "\x1b[?2004h";
constexpr const char* kBracketedPasteOff = "\x1b[?2004l";
// A paste whose end mark does not come within this time ends with what has arrived.
constexpr int kPasteWaitMs = 500;
// How long the rest of an escape sequence may take, as set_escdelay is told.
constexpr int kEscapeDelayMs = 25;

// NO_COLOR set and not empty: the user wants no colours whatever the terminal can do.
bool NoColorRequested() {
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && *value != '\0';
}

}  // namespace

struct NcursesScreen::Impl {
  Fd tty;
  std::string termName;
  File in;
  File out;
  SCREEN* screen = nullptr;
  WINDOW* input = nullptr;  // a pad: reading from it never refreshes the drawing
  bool active = false;
  bool gone = false;
  bool defaultColors = false;
  bool fewColors = false;  // fewer than 16: the bright half falls back to bold base colours
  // A colour pair for each foreground and background: Default and the 16 colours.
  static constexpr std::size_t kColorSlots = 17;
  std::array<short, kColorSlots * kColorSlots> pairs{};
  // What each cell of the drawing holds since the last Clear: 0 narrow, 1 the left half of a wide
  // character, 2 its right half. Writing over one half of a wide character blanks the other, so
  // that ncurses' picture and the terminal's agree.
  std::vector<std::uint8_t> halves;
  int width = 0;
  int height = 0;
  bool wantCursor = false;
  bool cursorShown = true;  // as the terminal starts
  int cursorX = 0;
  int cursorY = 0;
  bool repaint = false;
  // Events made outside a read (a resize after a stop or a new window size), handed on in order at
  // the end of the call that made them.
  std::vector<TermEvent> made;
  int pushedBack = ERR;  // a byte read too far, read again first
  std::unique_ptr<SignalPipe> signals;
  std::function<void()> onEndSignal;
  int readError = 0;  // the errno of the read that found the terminal gone

  void TakeSize();
  void Leave();
  void Reenter();
  // Bytes read from the terminal past a paste's end mark, read as keys before anything else.
  std::string pendingBytes;
  bool colors = false;  // the terminal has colours and the user did not turn them off
  // ncurses' codes of the extra keys and of the paste start, as DefineExtraKeys found them.
  struct ExtraCode {
    int code;
    int key;
    std::uint8_t modifiers;
  };
  std::vector<ExtraCode> extraCodes;
  int pasteStartCode = 0;

  int Read();
  int ReadPending();
  void DefineExtraKeys();
  void SetBracketedPaste(bool on);
  TermEvent ReadPaste();
  [[nodiscard]] std::optional<TermEvent> ExtraKeyEvent(int code) const;
  char32_t ReadCharacter(int lead);
  short Pair(Color fg, Color bg);
  void Put(int x, int y, const cchar_t& c);
  void Blank(int x, int y);
  void Resized();
};

short NcursesScreen::Impl::Pair(Color fg, Color bg) {
  if (!colors || (fg == Color::Default && bg == Color::Default)) return 0;
  auto index = [](Color c) {
    const int slot = static_cast<int>(c) + 1;  // Default (-1) takes the first
    return static_cast<std::size_t>(slot);
  };
  short& pair = pairs[index(fg) * kColorSlots + index(bg)];
  if (pair >= 0) return pair;
  auto curses = [this](Color c, int fallback) {
    int n = static_cast<int>(c);
    if (n < 0) return defaultColors ? -1 : fallback;
    if (fewColors && n >= 8) n -= 8;
    return n < COLORS ? n : fallback;
  };
  const int allocated = alloc_pair(curses(fg, COLOR_WHITE), curses(bg, COLOR_BLACK));
  pair = static_cast<short>(allocated < 0 ? 0 : allocated);
  return pair;
}

void NcursesScreen::Impl::Put(int x, int y, const cchar_t& c) {
  // At the bottom-right cell the write succeeds but the cursor cannot advance: ERR says only that.
  (void)mvwadd_wch(stdscr, y, x, &c);
}

void NcursesScreen::Impl::Blank(int x, int y) {
  cchar_t blank{};
  const wchar_t text[] = {L' ', L'\0'};
  setcchar(&blank, text, A_NORMAL, 0, nullptr);
  Put(x, y, blank);
  halves[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
         static_cast<std::size_t>(x)] = 0;
}

// The size as the terminal has it now: the screen's own SIGWINCH handler leaves the resizing of
// ncurses' windows to the loop, outside the handler.
void NcursesScreen::Impl::TakeSize() {
  winsize ws{};
  if (::ioctl(tty.Get(), TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0 &&
      (ws.ws_row != LINES || ws.ws_col != COLS)) {
    resize_term(ws.ws_row, ws.ws_col);
  }
  Resized();
}

// Out of full-screen mode for a while (a stop), the terminal as it was before Init.
void NcursesScreen::Impl::Leave() {
  SetBracketedPaste(false);
  if (!cursorShown) curs_set(1);
  cursorShown = true;
  endwin();
}

// Back in full-screen mode after a stop or a continue: the program's terminal modes again (a shell
// may have set its own meanwhile; bash turns bracketed paste off before it runs fg), the size the
// terminal has now, and a resize event, so that the next frame repaints every cell (ncurses leaves
// the alternate screen's keys and modes to that frame's update).
void NcursesScreen::Impl::Reenter() {
  reset_prog_mode();
  SetBracketedPaste(true);
  TakeSize();
  made.emplace_back(ResizeEvent(width, height));
}

void NcursesScreen::Impl::Resized() {
  getmaxyx(stdscr, height, width);
  halves.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  // What the terminal shows after a resize is unknown: the next Show repaints everything.
  repaint = true;
}

NcursesScreen::NcursesScreen(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

NcursesScreen::~NcursesScreen() {
  Fini();
}

Result<std::unique_ptr<NcursesScreen>> NcursesScreen::New() {
  EnsureUTF8Locale();
  auto impl = std::make_unique<Impl>();
  impl->pairs.fill(-1);
  impl->tty = Fd(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (impl->tty.Get() < 0) return Fail("terminal: open /dev/tty: " + SystemReason(errno));
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') return Fail("terminal: TERM is not set");
  impl->termName = term;
  // Looking the type up here, with an error code asked for, keeps ncurses from printing a message
  // and exiting, which it may do when newterm meets a type it does not know.
  int err = 0;
  if (setupterm(term, impl->tty.Get(), &err) != OK) {
    switch (err) {
      case 1:
        return Fail("terminal: \"" + impl->termName + "\" is a hardcopy terminal");
      case -1:
        return Fail("terminal: no terminfo database found for \"" + impl->termName + "\"");
      default:
        return Fail("terminal: unknown terminal type \"" + impl->termName + "\"");
    }
  }
  // Without cursor addressing (TERM=dumb, an editor's shell buffer) no full screen can be drawn.
  const char* cup = tigetstr("cup");
  const bool addressable = IsCapabilityString(cup);
  if (cur_term != nullptr) del_curterm(cur_term);
  if (!addressable) return Fail("terminal: \"" + impl->termName + "\" cannot move the cursor");
  return std::unique_ptr<NcursesScreen>(new NcursesScreen(std::move(impl)));
}

Status NcursesScreen::Init() {
  Impl& s = *impl_;
  if (s.active) return {};
  if (s.screen != nullptr || s.gone) return Fail("terminal: the screen was already finalised");
  const int fd = s.tty.Get();
  termios saved{};
  if (tcgetattr(fd, &saved) != 0) return Fail("terminal: tcgetattr: " + SystemReason(errno));
  // Before newterm: ncurses catches SIGINT, SIGTERM, SIGTSTP and SIGWINCH itself only when they are
  // left at their defaults, and its handlers draw from inside the handler.
  auto signals = SignalPipe::Install();
  if (!signals) return std::unexpected(signals.error());
  s.signals = std::move(*signals);
  s.in = File(fdopen(::dup(fd), "r"));
  s.out = File(fdopen(::dup(fd), "w"));
  if (!s.in || !s.out) return Fail("terminal: fdopen /dev/tty: " + SystemReason(errno));
  s.screen = newterm(s.termName.c_str(), s.out.get(), s.in.get());
  if (s.screen == nullptr) return Fail("terminal: cannot start \"" + s.termName + "\"");
  set_term(s.screen);

  raw();
  noecho();
  nonl();  // Enter arrives as CR whatever the terminal's newline mode
  set_escdelay(kEscapeDelayMs);
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  DefineCursorKeys();
  s.DefineExtraKeys();
  s.input = newpad(1, 1);
  if (s.input != nullptr) {
    keypad(s.input, TRUE);
    // Reads never wait in ncurses: the wait is a poll of the terminal and the signal pipe at once.
    wtimeout(s.input, 0);
  }
  s.colors = has_colors() && !NoColorRequested();
  if (s.colors) {
    start_color();
    s.defaultColors = use_default_colors() == OK;
    s.fewColors = COLORS < 16;
  }
  leaveok(stdscr, TRUE);
  s.Resized();
  s.repaint = false;

  std::string restore;
  AppendCapability(restore, "sgr0");
  AppendCapability(restore, "cnorm");
  AppendCapability(restore, "rmkx");
  AppendCapability(restore, "rmcup");
  restore += kBracketedPasteOff;
  gRestore.saved = saved;
  gRestore.length = std::min(restore.size(), gRestore.bytes.size());
  std::memcpy(gRestore.bytes.data(), restore.data(), gRestore.length);
  gRestore.fd.store(::dup(fd));

  s.active = true;
  // The first frame paints every cell over what the terminal showed before.
  wnoutrefresh(stdscr);
  doupdate();
  s.SetBracketedPaste(true);
  return {};
}

void NcursesScreen::Fini() {
  if (!impl_) return;
  Impl& s = *impl_;
  if (s.screen != nullptr) {
    // Only the screen that took the terminal over owns what the signal handler would restore.
    const int fd = gRestore.fd.exchange(-1);
    if (fd >= 0) ::close(fd);
    set_term(s.screen);
    if (s.active) s.SetBracketedPaste(false);
    if (!s.cursorShown) curs_set(1);
    if (s.input != nullptr) delwin(s.input);
    s.input = nullptr;
    endwin();
    delscreen(s.screen);
    s.screen = nullptr;
  }
  // After the terminal is back: a signal that came in the meantime is delivered now.
  s.signals.reset();
  s.out.reset();
  s.in.reset();
  s.active = false;
  s.gone = true;
  s.made.clear();
}

void NcursesScreen::RestoreFromSignal() noexcept {
  const int fd = gRestore.fd.exchange(-1);
  if (fd < 0) return;
  std::size_t done = 0;
  while (done < gRestore.length) {
    const ssize_t n = ::write(fd, gRestore.bytes.data() + done, gRestore.length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  tcsetattr(fd, TCSANOW, &gRestore.saved);
}

void NcursesScreen::Clear() {
  Impl& s = *impl_;
  if (!s.active) return;
  werase(stdscr);
  std::fill(s.halves.begin(), s.halves.end(), 0);
}

Size NcursesScreen::GetSize() const {
  const Impl& s = *impl_;
  if (!s.active) return {};
  return {s.width, s.height};
}

void NcursesScreen::SetContent(std::int64_t x, std::int64_t y, char32_t mainc,
                               std::u32string_view combining, Style style) {
  Impl& s = *impl_;
  if (!s.active || x < 0 || y < 0 || x >= s.width || y >= s.height) return;
  const int cx = static_cast<int>(x);
  const int cy = static_cast<int>(y);
  const auto row = static_cast<std::size_t>(cy) * static_cast<std::size_t>(s.width);
  auto half = [&](int col) -> std::uint8_t& {
    return s.halves[row + static_cast<std::size_t>(col)];
  };

  // Never let a control character reach the terminal, nor a code point that is not one.
  if (IsControl(mainc) || mainc > 0x10FFFF || (mainc >= 0xD800 && mainc <= 0xDFFF)) {
    mainc = kReplacementCharacter;
  }
  std::array<wchar_t, CCHARW_MAX + 1> text{};
  std::size_t n = 0;
  int width = CharWidth(mainc);
  if (width == 0) {  // a lone mark stands on a blank
    text[n++] = L' ';
    text[n++] = static_cast<wchar_t>(mainc);
    width = 1;
  } else {
    text[n++] = static_cast<wchar_t>(mainc);
  }
  for (const char32_t m : combining) {
    if (n >= CCHARW_MAX) break;
    if (IsControl(m) || m > 0x10FFFF || (m >= 0xD800 && m <= 0xDFFF)) continue;
    // After a zero-width joiner a wide character belongs to the cell too (an emoji family).
    const bool joined = CharWidth(m) == 2 && n > 0 && text[n - 1] == L'\u200D';
    if (CharWidth(m) != 0 && !joined) continue;
    text[n++] = static_cast<wchar_t>(m);
  }
  if (width == 2 && cx + 1 >= s.width) {  // half a wide character does not fit: a blank
    text[0] = L' ';
    n = 1;
    width = 1;
  }
  text[n] = L'\0';

  attr_t attrs = A_NORMAL;
  if ((style.attrs & AttrBold) != 0) attrs |= A_BOLD;
  if ((style.attrs & AttrUnderline) != 0) attrs |= A_UNDERLINE;
  if ((style.attrs & AttrReverse) != 0) attrs |= A_REVERSE;
  if (s.colors && s.fewColors && static_cast<int>(style.fg) >= 8) attrs |= A_BOLD;
  cchar_t cell{};
  setcchar(&cell, text.data(), attrs, s.Pair(style.fg, style.bg), nullptr);
  // setcchar keeps only the zero-width characters after the first; the members of an emoji
  // family that follow its joiners go into the cell as they are, so that the terminal gets the
  // whole sequence and draws it on the cells the first one takes.
  for (std::size_t i = 1; i < n && i < CCHARW_MAX; ++i) cell.chars[i] = text[i];

  if (half(cx) == 2 && cx > 0) s.Blank(cx - 1, cy);
  if (half(cx) == 1 && width == 1 && cx + 1 < s.width) s.Blank(cx + 1, cy);
  if (width == 2 && half(cx + 1) == 1 && cx + 2 < s.width) s.Blank(cx + 2, cy);
  s.Put(cx, cy, cell);
  if (width == 2) {
    half(cx) = 1;
    half(cx + 1) = 2;
  } else {
    half(cx) = 0;
  }
}

void NcursesScreen::ShowCursor(std::int64_t x, std::int64_t y) {
  Impl& s = *impl_;
  s.wantCursor = true;
  s.cursorX = static_cast<int>(std::clamp<std::int64_t>(x, -1, 1 << 20));
  s.cursorY = static_cast<int>(std::clamp<std::int64_t>(y, -1, 1 << 20));
}

void NcursesScreen::HideCursor() {
  impl_->wantCursor = false;
}

void NcursesScreen::Show() {
  Impl& s = *impl_;
  if (!s.active) return;
  // A cursor outside the screen is not shown.
  const bool cursor = s.wantCursor && s.cursorX >= 0 && s.cursorY >= 0 && s.cursorX < s.width &&
                      s.cursorY < s.height;
  if (!cursor && s.cursorShown) {  // hidden before drawing, so it does not wander over the frame
    curs_set(0);
    s.cursorShown = false;
  }
  if (s.repaint) {
    clearok(curscr, TRUE);
    s.repaint = false;
  }
  if (cursor) {
    leaveok(stdscr, FALSE);
    wmove(stdscr, s.cursorY, s.cursorX);
  } else {
    leaveok(stdscr, TRUE);
  }
  wnoutrefresh(stdscr);
  doupdate();
  if (cursor && !s.cursorShown) {
    curs_set(1);
    s.cursorShown = true;
  }
}

void NcursesScreen::Sync() {
  Impl& s = *impl_;
  if (!s.active) return;
  s.repaint = true;
  Show();
}

void NcursesScreen::Beep() {
  if (impl_->active) beep();
}

int NcursesScreen::Impl::Read() {
  if (pushedBack != ERR) return std::exchange(pushedBack, ERR);
  if (!pendingBytes.empty()) return ReadPending();
  int failures = 0;
  bool readable = false;
  readError = 0;
  while (true) {
    errno = 0;
    const int c = wgetch(input);
    if (c != ERR) return c;
    if (errno != 0 && errno != EINTR && errno != EAGAIN) readError = errno;
    // Readable but nothing read, again and again, is the end of input.
    if (readable && ++failures >= kMaxFailedReads) return kGone;
    std::array<pollfd, 2> fds{pollfd{tty.Get(), POLLIN, 0},
                              pollfd{signals ? signals->ReadFd() : -1, POLLIN, 0}};
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      readError = errno;
      return kGone;
    }
    if ((fds[1].revents & POLLIN) != 0) return kSignalled;
    readable = (fds[0].revents & POLLIN) != 0;
    if (!readable && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return kGone;
  }
}

// The next key of the bytes read past a paste: an escape sequence that ncurses knows as a key
// (the longest one), or a byte.
int NcursesScreen::Impl::ReadPending() {
  constexpr std::size_t kLongestKey = 16;
  if (pendingBytes[0] == '\x1b') {
    // A key that the paste's last read cut off (ncurses calls that a prefix): the rest follows
    // within the escape delay, as ncurses itself would wait for it.
    while (pendingBytes.size() < kLongestKey && key_defined(pendingBytes.c_str()) < 0) {
      pollfd p{tty.Get(), POLLIN, 0};
      if (::poll(&p, 1, kEscapeDelayMs) <= 0) break;
      std::array<char, kLongestKey> more{};
      const ssize_t n = ::read(tty.Get(), more.data(), more.size());
      if (n <= 0) break;
      pendingBytes.append(more.data(), static_cast<std::size_t>(n));
    }
    for (std::size_t len = std::min(pendingBytes.size(), kLongestKey); len >= 2; --len) {
      const std::string seq = pendingBytes.substr(0, len);
      const int code = key_defined(seq.c_str());
      if (code > 0) {
        pendingBytes.erase(0, len);
        return code;
      }
    }
  }
  const int byte = static_cast<unsigned char>(pendingBytes[0]);
  pendingBytes.erase(0, 1);
  return byte;
}

char32_t NcursesScreen::Impl::ReadCharacter(int lead) {
  // ncurses' own wide-character read keeps swallowing keys after a byte that starts no character,
  // so the bytes are put together here: a sequence cut short is U+FFFD, and the byte that cut it
  // is read again as the start of the next key.
  int length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
  } else {
    return kReplacementCharacter;
  }
  std::string bytes(1, static_cast<char>(lead));
  while (static_cast<int>(bytes.size()) < length) {
    const int b = Read();
    if (b < 0x80 || b > 0xBF) {
      pushedBack = b;
      return kReplacementCharacter;
    }
    bytes.push_back(static_cast<char>(b));
  }
  const std::u32string decoded = DecodeUTF8(bytes);
  return decoded.size() == 1 ? decoded[0] : kReplacementCharacter;
}

bool NcursesScreen::Read(EventSink& sink) {
  Impl& s = *impl_;
  if (!s.active || s.input == nullptr) return false;
  while (true) {
    const int c = s.Read();
    if (c == kSignalled) {
      actOnSignals();
      if (s.made.empty()) continue;
      putMade(sink);
      return true;
    }
    if (c == kGone) {
      // Once the terminal is gone, every later read says so with false.
      s.active = false;
      const std::string reason = s.readError != 0 ? SystemReason(s.readError) : "end of input";
      sink.Put(ErrorEvent("terminal: read /dev/tty: " + reason));
      return true;
    }
    if (c == KEY_RESIZE) {
      s.Resized();
      sink.Put(ResizeEvent(s.width, s.height));
      return true;
    }
    if (c == s.pasteStartCode && c != 0) {
      sink.Put(s.ReadPaste());
      return true;
    }
    if (auto extra = s.ExtraKeyEvent(c)) {
      sink.Put(std::move(*extra));
      return true;
    }
    if (c >= KEY_MIN) {
      const int code = FunctionKey(c);
      if (c == KEY_MOUSE && code == 0) continue;
      if (code == key::Enter) {
        sink.Put(Key(key::Enter, U'\r'));
      } else {
        sink.Put(Key(code != 0 ? code : key::Unknown, 0));
      }
      return true;
    }
    if (c >= 0x80) {
      sink.Put(CharacterKey(s.ReadCharacter(c)));
      return true;
    }
    if (c >= 0) {
      sink.Put(CharacterKey(static_cast<char32_t>(c)));
      return true;
    }
  }
}

void NcursesScreen::putMade(EventSink& sink) {
  for (TermEvent& event : impl_->made) sink.Put(std::move(event));
  impl_->made.clear();
}

void NcursesScreen::actOnSignals() {
  Impl& s = *impl_;
  if (!s.signals) return;
  bool resized = false;
  for (const int sig : s.signals->Take()) {
    if (IsEndSignal(sig)) {
      Fini();
      if (s.onEndSignal) std::exchange(s.onEndSignal, nullptr)();
      EndBySignal(sig);
    }
    if (sig == SIGTSTP) {
      suspend();
      resized = false;  // the return took the size and posted it
    } else if (sig == SIGCONT && s.active) {
      // A hangup comes with a SIGCONT: then the next read reports the terminal gone instead.
      pollfd p{s.tty.Get(), 0, 0};
      if (::poll(&p, 1, 0) == 0) {
        s.Reenter();
        resized = false;
      }
    } else if (sig == SIGWINCH && s.active) {
      resized = true;
    }
  }
  // Behind the events already queued (keys a long task left for the next turn), never in their
  // place.
  if (!resized) return;
  s.TakeSize();
  s.made.emplace_back(ResizeEvent(s.width, s.height));
}

void NcursesScreen::OnEndSignal(std::function<void()> last) {
  impl_->onEndSignal = std::move(last);
}

void NcursesScreen::suspend() {
  Impl& s = *impl_;
  if (!s.active || !s.signals) return;
  s.Leave();
  s.signals->Stop();
  s.Reenter();
}

void NcursesScreen::Suspend(EventSink& sink) {
  suspend();
  putMade(sink);
}

void NcursesScreen::HandOver(EventSink& sink, const std::function<void()>& run) {
  Impl& s = *impl_;
  if (!s.active) {
    run();
    return;
  }
  s.Leave();
  run();
  // A stop or a new size that came meanwhile was the program's (an editor's Ctrl-Z reaches the
  // whole process group): the screen takes the terminal as it is now. An end signal still ends.
  if (s.signals) {
    for (const int sig : s.signals->Take()) {
      if (!IsEndSignal(sig)) continue;
      Fini();
      if (s.onEndSignal) std::exchange(s.onEndSignal, nullptr)();
      EndBySignal(sig);
    }
  }
  s.Reenter();
  putMade(sink);
}

void NcursesScreen::TakeSignals(EventSink& sink) {
  if (SignalPending() && impl_->active) actOnSignals();
  putMade(sink);
}

bool NcursesScreen::InputWaiting() {
  Impl& s = *impl_;
  if (!s.active || s.input == nullptr) return false;
  if (s.pushedBack != ERR || !s.pendingBytes.empty()) return true;
  // The input never waits; what this finds is read again first by the next read.
  const int c = wgetch(s.input);
  if (c == ERR) return false;
  s.pushedBack = c;
  return true;
}

bool NcursesScreen::WaitInput(EventSink& sink, std::chrono::milliseconds limit) {
  Impl& s = *impl_;
  // Gone: the read says so at once.
  if (!s.active || s.input == nullptr) return true;
  if (InputWaiting()) return true;
  std::array<pollfd, 2> fds{pollfd{s.tty.Get(), POLLIN, 0},
                            pollfd{s.signals ? s.signals->ReadFd() : -1, POLLIN, 0}};
  const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(limit.count()));
  // Interrupted: a signal's byte is in the pipe, looked at by the next wait or read.
  if (ready < 0) return errno != EINTR;
  if (ready == 0) return false;
  if ((fds[1].revents & POLLIN) != 0) {
    // A signal that makes no event (a continue without a new size) is no reason to read.
    actOnSignals();
    const bool made = !s.made.empty();
    putMade(sink);
    if (made) return true;
  }
  return fds[0].revents != 0;
}

bool NcursesScreen::Finished() const {
  return impl_->gone;
}

bool NcursesScreen::HasColors() const {
  return impl_->colors;
}

void NcursesScreen::Impl::DefineExtraKeys() {
  // Codes above every key ncurses knows that no sequence is bound to yet: the entry's own extra
  // keys (kLFT5 and the like) take codes above KEY_MAX too.
  int next = KEY_MAX + 1;
  auto freeCode = [&next] {
    while (CurseString(keybound(next, 0)) != nullptr) ++next;
    return next++;
  };
  for (const ExtraKey& k : kExtraKeys) {
    int code = key_defined(k.bytes);
    if (code < 0) continue;  // a prefix of a longer key of the entry: leave the entry alone
    if (code == 0) {
      code = freeCode();
      if (define_key(k.bytes, code) != OK) continue;
    }
    extraCodes.push_back(ExtraCode{code, k.key, k.modifiers});
  }
  int code = key_defined(kPasteStart);
  if (code == 0) {
    code = freeCode();
    if (define_key(kPasteStart, code) != OK) code = 0;
  }
  pasteStartCode = code > 0 ? code : 0;
}

std::optional<TermEvent> NcursesScreen::Impl::ExtraKeyEvent(int code) const {
  for (const ExtraCode& e : extraCodes) {
    if (e.code == code) return KeyEvent(e.key, 0, e.modifiers);
  }
  return std::nullopt;
}

void NcursesScreen::Impl::SetBracketedPaste(bool on) {
  if (!out) return;
  std::fputs(on ? kBracketedPasteOn : kBracketedPasteOff, out.get());
  std::fflush(out.get());
}

TermEvent NcursesScreen::Impl::ReadPaste() {
  // The pasted bytes as they come, without ncurses turning any of them into keys, up to the end
  // mark. Line breaks arrive as CR (a terminal sends Enter's code) and are given back as LF.
  // ncurses reads a byte at a time, a system call or two each; the paste comes from the terminal
  // in large reads instead. ncurses has read nothing past the start mark (no longer key begins
  // with it); the bytes read past the end mark are read as keys next (see ReadPending).
  std::string bytes = std::exchange(pendingBytes, {});
  std::array<char, 16384> buf{};
  const int fd = tty.Get();
  std::size_t searched = 0;
  while (true) {
    const std::size_t end = bytes.find(kPasteEnd, searched);
    if (end != std::string::npos) {
      pendingBytes = bytes.substr(end + kPasteEnd.size());
      bytes.resize(end);
      break;
    }
    searched = bytes.size() >= kPasteEnd.size() ? bytes.size() - kPasteEnd.size() + 1 : 0;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, kPasteWaitMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buf.data(), static_cast<std::size_t>(n));
  }
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r') {
      text.push_back('\n');
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      text.push_back(bytes[i]);
    }
  }
  return PasteEvent(DecodeUTF8Escaped(text));
}

}  // namespace tomekit::term
