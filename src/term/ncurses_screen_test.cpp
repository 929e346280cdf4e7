#include "term/ncurses_screen.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "term/memory_screen.h"
#include "term/signals.h"
#include "term/terminal.h"
#include "term/text.h"
#include "unicode/utf8.h"

#define NCURSES_NOMACROS
#include <curses.h>

namespace tomekit::term {
namespace {

using namespace std::chrono_literals;

void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// The mark of the child's report n on the terminal: a string that a terminal shows nothing of.
std::string Mark(std::size_t n) {
  return "\x1b_report " + std::to_string(n) + "\x1b\\";
}

// What the child process on the pseudo terminal tells the test, one line at a time. Each report
// also leaves its mark on the terminal, behind everything the child wrote to it before: once the
// test has read the mark it has all of that output, however late the terminal passes it on.
class Reporter {
 public:
  explicit Reporter(int fd) : fd_(fd) {}
  void operator()(const std::string& line) const {
    WriteAll(STDOUT_FILENO, Mark(count_++));
    WriteAll(fd_, line + "\n");
  }

 private:
  int fd_;
  mutable std::size_t count_ = 0;
};

// Asks until done holds, every few milliseconds, for at most bound; whether it held.
bool PollUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// In the child: whether the terminal comes to hold at least n bytes of input not read yet.
bool InputWaiting(int n) {
  return PollUntil([n] {
    int waiting = 0;
    return ::ioctl(STDIN_FILENO, FIONREAD, &waiting) == 0 && waiting >= n;
  });
}

// Once the child has reported waitFor (after the reports of the steps before), the terminal
// output up to that report is kept and the action done.
struct Step {
  std::string waitFor{};
  std::string input{};
  int width = 0;  // resizes the terminal when set
  int height = 0;
  bool hangUp = false;
};

struct PtyRun {
  std::vector<std::string> reports;
  // What the terminal received up to the report each step waited for, then the rest; without
  // the reports' marks.
  std::vector<std::string> output;
  int status = -1;
};

// Runs child in a new process whose controlling terminal is a fresh pseudo terminal of the given
// type and size, playing the steps on the terminal's other side.
PtyRun RunOnPty(const char* term, const std::function<int(const Reporter&)>& child,
                const std::vector<Step>& steps, int width = 80, int height = 24) {
  PtyRun run;
  int results[2];
  if (::pipe(results) != 0) return run;
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(width);
  ws.ws_row = static_cast<unsigned short>(height);
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) return run;
  if (pid == 0) {
    ::close(results[0]);
    if (term != nullptr) {
      ::setenv("TERM", term, 1);
    } else {
      ::unsetenv("TERM");
    }
    ::signal(SIGHUP, SIG_IGN);
    const Reporter report(results[1]);
    _exit(child(report));
  }
  ::close(results[1]);

  std::string output;
  std::string reported;
  bool reportsOpen = true;
  bool outputOpen = true;  // until the terminal has passed on all the child wrote (EIO, EOF)
  // Reads whatever arrives within the wait.
  auto pump = [&](std::chrono::milliseconds wait) {
    pollfd fds[2] = {{outputOpen ? master : -1, POLLIN, 0},
                     {reportsOpen ? results[0] : -1, POLLIN, 0}};
    if (::poll(fds, 2, static_cast<int>(wait.count())) <= 0) return;
    char buf[4096];
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) {
        output.append(buf, static_cast<std::size_t>(n));
      } else {
        outputOpen = false;
      }
    }
    if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) {
      const ssize_t n = ::read(results[0], buf, sizeof buf);
      if (n > 0) {
        reported.append(buf, static_cast<std::size_t>(n));
      } else {
        reportsOpen = false;
      }
    }
  };
  // The number of the first report from `from` on that is line, if it came.
  auto findReport = [&](const std::string& line, std::size_t from) -> std::optional<std::size_t> {
    std::size_t n = 0;
    for (std::size_t start = 0, end; (end = reported.find('\n', start)) != std::string::npos;
         start = end + 1, ++n) {
      if (n >= from && reported.compare(start, end - start, line) == 0) return n;
    }
    return std::nullopt;
  };
  // Takes the output up to the end of the mark of report n, or all of it; the marks taken out.
  auto takeOutput = [&](std::optional<std::size_t> n) {
    std::string upTo = output;
    output.clear();
    if (n) {
      const std::string mark = Mark(*n);
      const std::size_t at = upTo.find(mark);
      output = upTo.substr(at + mark.size());
      upTo.resize(at + mark.size());
    }
    for (std::size_t at; (at = upTo.find("\x1b_report ")) != std::string::npos;) {
      const std::size_t end = upTo.find("\x1b\\", at);
      upTo.erase(at, end == std::string::npos ? std::string::npos : end + 2 - at);
    }
    return upTo;
  };
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  std::size_t next = 0;  // the first report a step may wait for
  for (const Step& step : steps) {
    std::optional<std::size_t> n;
    while (std::chrono::steady_clock::now() < deadline) {
      n = findReport(step.waitFor, next);
      if (n && output.find(Mark(*n)) != std::string::npos) break;
      if (!reportsOpen && !outputOpen) {
        n.reset();
        break;
      }
      pump(50ms);
    }
    if (n && output.find(Mark(*n)) == std::string::npos) n.reset();
    if (n) next = *n + 1;
    run.output.push_back(takeOutput(n));
    (void)!::write(master, step.input.data(), step.input.size());
    if (step.width > 0) {
      ws.ws_col = static_cast<unsigned short>(step.width);
      ws.ws_row = static_cast<unsigned short>(step.height);
      ::ioctl(master, TIOCSWINSZ, &ws);
    }
    if (step.hangUp) {
      ::close(master);
      master = -1;
      outputOpen = false;
    }
  }
  // The child's end: its reports closed and all it wrote to the terminal read.
  while ((reportsOpen || outputOpen) && std::chrono::steady_clock::now() < deadline) pump(50ms);
  run.output.push_back(takeOutput(std::nullopt));
  if (reportsOpen) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (master >= 0) ::close(master);
  ::close(results[0]);
  std::string line;
  for (const char c : reported) {
    if (c == '\n') {
      run.reports.push_back(std::exchange(line, {}));
    } else {
      line.push_back(c);
    }
  }
  return run;
}

// An event of the tests' own, posted beside the terminal's.
struct Numbered : Timed {
  explicit Numbered(int n) : n(n) {}
  int n;
};
using TestEvent = std::variant<KeyEvent, PasteEvent, ResizeEvent, ErrorEvent, Numbered>;

// The ncurses screen with the queue of events a program gives it.
class TestScreen final : public QueuedScreen<TestEvent> {
 public:
  explicit TestScreen(std::unique_ptr<NcursesScreen> tty)
      : QueuedScreen<TestEvent>(*tty), tty_(std::move(tty)) {}
  [[nodiscard]] Status Init() { return tty_->Init(); }
  void Fini() { tty_->Fini(); }

 private:
  std::unique_ptr<NcursesScreen> tty_;
};

std::string Describe(const std::optional<TestEvent>& event) {
  if (!event) return "null";
  if (const auto* k = std::get_if<KeyEvent>(&*event)) {
    std::string out = "key " + std::to_string(k->Key()) + " " + std::to_string(k->Rune());
    if (k->Modifiers() != 0) out += " mods " + std::to_string(k->Modifiers());
    return out;
  }
  if (const auto* p = std::get_if<PasteEvent>(&*event)) {
    std::string out = "paste ";
    for (const char c : EncodeUTF8Escaped(p->Text())) {
      if (c == '\n') {
        out += "\\n";
      } else if (c == '\x1b') {
        out += "\\e";
      } else {
        out += c;
      }
    }
    return out;
  }
  if (const auto* r = std::get_if<ResizeEvent>(&*event)) {
    return "resize " + std::to_string(r->Width()) + " " + std::to_string(r->Height());
  }
  if (const auto* e = std::get_if<ErrorEvent>(&*event)) return "error " + e->Text();
  return "other";
}

// Makes and initialises the screen in the child, reporting "ready"; nullptr after a report.
std::unique_ptr<TestScreen> Start(const Reporter& report) {
  auto screen = NcursesScreen::New();
  if (!screen) {
    report("new failed: " + screen.error().Message());
    return nullptr;
  }
  if (auto ok = (*screen)->Init(); !ok) {
    report("init failed: " + ok.error().Message());
    return nullptr;
  }
  report("ready");
  return std::make_unique<TestScreen>(std::move(*screen));
}

// The characters ncurses holds for row y, a wide character written once.
std::string CursesRow(int y, int width) {
  std::string out;
  for (int x = 0; x < width; ++x) {
    cchar_t cell{};
    mvwin_wch(stdscr, y, x, &cell);
    wchar_t text[CCHARW_MAX + 1] = {};
    attr_t attrs = 0;
    short pair = 0;
    getcchar(&cell, text, &attrs, &pair, nullptr);
    for (const wchar_t* p = text; *p != L'\0'; ++p)
      unicode::AppendUTF8(out, static_cast<char32_t>(*p));
    if (CharWidth(static_cast<char32_t>(text[0])) == 2) ++x;
  }
  return out;
}

TEST(NcursesScreenTest, NoControllingTerminalIsAnError) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setsid();  // a new session has no controlling terminal
    auto screen = NcursesScreen::New();
    _exit(!screen &&
                  screen.error().Message() == "terminal: open /dev/tty: no such device or address"
              ? 0
              : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(NcursesScreenTest, UnknownOrMissingTerminalTypeIsAnError) {
  struct Case {
    const char* term;
    std::string want;
  };
  const Case cases[] = {
      {"tomekit-no-such-terminal", "terminal: unknown terminal type \"tomekit-no-such-terminal\""},
      {"dumb", "terminal: \"dumb\" cannot move the cursor"},
      {nullptr, "terminal: TERM is not set"},
      {"", "terminal: TERM is not set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term == nullptr ? "(unset)" : c.term);
    const PtyRun run = RunOnPty(c.term,
                                [](const Reporter& report) {
                                  auto screen = NcursesScreen::New();
                                  report(screen ? "made" : screen.error().Message());
                                  report("still running");
                                  return 0;
                                },
                                {});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.reports, (std::vector<std::string>{c.want, "still running"}));
  }
}

// Every key read is reported; "q" ends the child.
int ReportKeys(const Reporter& report) {
  auto screen = Start(report);
  if (!screen) return 1;
  while (true) {
    auto event = screen->PollEvent();
    const auto* key = event ? std::get_if<KeyEvent>(&*event) : nullptr;
    if (key != nullptr && key->Key() == key::Rune && key->Rune() == U'q') break;
    report(Describe(event));
    if (!event) break;
  }
  screen->Fini();
  return 0;
}

TEST(NcursesScreenTest, KeysArriveAsTheProgramsKeyCodes) {
  struct Case {
    std::string name;
    std::string bytes;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"arrows", "\x1bOA\x1bOB\x1bOC\x1bOD", {"key 257 0", "key 258 0", "key 259 0", "key 260 0"}},
      {"arrows in normal cursor mode", "\x1b[A\x1b[D", {"key 257 0", "key 260 0"}},
      {"navigation",
       "\x1bOH\x1bOF\x1b[5~\x1b[6~\x1b[2~\x1b[3~\x1b[Z",
       {"key 261 0", "key 262 0", "key 263 0", "key 264 0", "key 265 0", "key 266 0", "key 279 0"}},
      {"function keys", "\x1bOP\x1b[15~", {"key 267 0", "key 271 0"}},
      {"enter in every form", "\r\n\x1bOM", {"key 13 13", "key 13 13", "key 13 13"}},
      {"backspaces", "\x7f\x08", {"key 127 0", "key 8 0"}},
      {"control keys carry their character", "\t\x03\x01", {"key 9 9", "key 3 3", "key 1 1"}},
      {"invalid bytes",
       "\xff\xff"
       "a\xc3(\xe6\xbc\xc3\xa9\xe0\x80\x80\xed\xa0\x80\xf4\x90\x80\x80\xc3",
       {"key 256 65533", "key 256 65533", "key 256 97", "key 256 65533", "key 256 40",
        "key 256 65533", "key 256 233", "key 256 65533", "key 256 65533", "key 256 65533",
        "key 256 65533"}},
      {"characters",
       "aQé漢😀",
       {"key 256 97", "key 256 81", "key 256 233", "key 256 28450", "key 256 128512"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PtyRun run = RunOnPty("xterm", ReportKeys, {{"ready", c.bytes + "q"}});
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> want = {"ready"};
    want.insert(want.end(), c.want.begin(), c.want.end());
    EXPECT_EQ(run.reports, want);
  }
}

// Alt and Ctrl with the arrows and the other forms of Home, End and Delete, as xterm, rxvt and
// the shells send them.
TEST(NcursesScreenTest, ModifiedKeysAndOtherFormsArrive) {
  struct Case {
    const char* term;
    std::string bytes;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"xterm",
       "\x1b[1;3D\x1b[1;3C\x1b[1;5D\x1b[1;5C",
       {"key 260 0 mods 2", "key 259 0 mods 2", "key 260 0 mods 4", "key 259 0 mods 4"}},
      {"xterm",
       "\x1b"
       "b"
       "\x1b"
       "f",
       {"key 260 0 mods 2", "key 259 0 mods 2"}},
      {"xterm",
       "\x1b[1~\x1b[4~\x1b[7~\x1b[8~\x1b[H\x1b[F\x1b[3~",
       {"key 261 0", "key 262 0", "key 261 0", "key 262 0", "key 261 0", "key 262 0", "key 266 0"}},
      {"rxvt", "\x1bOd\x1bOc", {"key 260 0 mods 4", "key 259 0 mods 4"}},
      {"linux", "\x1b[1~\x1b[4~\x1b[3~", {"key 261 0", "key 262 0", "key 266 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term) + " " + c.want.front());
    const PtyRun run = RunOnPty(c.term, ReportKeys, {{"ready", c.bytes + "q"}});
    std::vector<std::string> want = {"ready"};
    want.insert(want.end(), c.want.begin(), c.want.end());
    EXPECT_EQ(run.reports, want);
  }
}

// The screen asks for bracketed paste when it starts and turns it off when it ends; a paste
// arrives as one event with its text as it was, escape sequences and line breaks included.
TEST(NcursesScreenTest, APasteArrivesWhole) {
  const std::string big(5000, 'x');
  const PtyRun run =
      RunOnPty("xterm", ReportKeys,
               {{"ready", "a\x1b[200~one\rtwo\r\n\x1b[A\xff" + big + "\x1b[201~b\x1bOA"},
                {"key 257 0", "\x1b[200~\x1b[201~q"}});
  ASSERT_EQ(run.reports.size(), 6U) << ::testing::PrintToString(run.reports);
  EXPECT_EQ(run.reports[1], "key 256 97");
  EXPECT_EQ(run.reports[2], "paste one\\ntwo\\n\\e[A\xff" + big);
  // What follows the paste is read as keys again, escape sequences included.
  EXPECT_EQ(run.reports[3], "key 256 98");
  EXPECT_EQ(run.reports[4], "key 257 0");
  EXPECT_EQ(run.reports[5], "paste ");
  ASSERT_GE(run.output.size(), 2U);
  EXPECT_NE(run.output[0].find("\x1b[?2004h"), std::string::npos);
  EXPECT_EQ(run.output[0].find("\x1b[?2004l"), std::string::npos);
  EXPECT_NE(run.output.back().find("\x1b[?2004l"), std::string::npos);
}

// A shell turns bracketed paste off while it runs a job (bash before fg): a stop gives the
// terminal back without it and the return asks for it again. The child's process group is
// orphaned, so the stop itself is discarded and Suspend returns at once.
TEST(NcursesScreenTest, SuspendGivesBracketedPasteBackAndTakesItAgain) {
  const PtyRun run = RunOnPty("xterm",
                              [](const Reporter& report) {
                                auto screen = Start(report);
                                if (!screen) return 1;
                                (void)screen->PollEvent();
                                screen->Suspend();
                                report("back");
                                report(Describe(screen->PollEvent()));
                                return 0;
                              },
                              {{"ready", "n"}, {"back", ""}});
  EXPECT_EQ(run.reports, (std::vector<std::string>{"ready", "back", "resize 80 24"}));
  ASSERT_EQ(run.output.size(), 3U);
  const std::string& stop = run.output[1];
  const std::size_t off = stop.find("\x1b[?2004l");
  ASSERT_NE(off, std::string::npos);
  const std::size_t on = stop.rfind("\x1b[?2004h");
  ASSERT_NE(on, std::string::npos);
  EXPECT_GT(on, off);
}

// A program given the terminal (an editor) finds it in its normal mode; after it the screen takes
// it back with a resize, and a stop the program sent the process group is not the screen's.
TEST(NcursesScreenTest, HandOverGivesTheTerminalInItsNormalModeAndTakesItBack) {
  const PtyRun run = RunOnPty("xterm",
                              [](const Reporter& report) {
                                auto screen = Start(report);
                                if (!screen) return 1;
                                (void)screen->PollEvent();
                                bool canonical = false;
                                screen->HandOver([&canonical] {
                                  termios mode{};
                                  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY);
                                  if (fd >= 0 && ::tcgetattr(fd, &mode) == 0) {
                                    canonical = (mode.c_lflag & ICANON) != 0;
                                  }
                                  if (fd >= 0) ::close(fd);
                                  ::raise(SIGTSTP);
                                });
                                report(canonical ? "canonical" : "raw");
                                report(Describe(screen->PollEvent()));
                                report(Describe(screen->PollEvent()));
                                return 0;
                              },
                              {{"ready", "n"}, {"canonical", "q"}});
  EXPECT_EQ(run.reports,
            (std::vector<std::string>{"ready", "canonical", "resize 80 24", "key 256 113"}));
}

// The paste and the keys behind it read in one go: the keys after the end mark still arrive.
TEST(NcursesScreenTest, KeysRightBehindAPasteArrive) {
  static const std::string kTyped = "\x1b[200~xyz\x1b[201~ab\x1b[1;5D";
  const PtyRun run = RunOnPty("xterm",
                              [](const Reporter& report) {
                                auto screen = Start(report);
                                if (!screen) return 1;
                                // All of it waits in the terminal before the first read.
                                if (!InputWaiting(static_cast<int>(kTyped.size()))) return 2;
                                for (int i = 0; i < 4; ++i) report(Describe(screen->PollEvent()));
                                return 0;
                              },
                              {{"ready", kTyped}});
  EXPECT_EQ(run.reports, (std::vector<std::string>{"ready", "paste xyz", "key 256 97", "key 256 98",
                                                   "key 260 0 mods 4"}));
}

// The wait with a time limit: nothing typed, it ends when the limit is up; a key typed meanwhile
// ends it at once; an event posted is there without a wait.
TEST(NcursesScreenTest, WaitForEventEndsAtTheLimitOrWithTheKey) {
  const PtyRun run = RunOnPty("xterm",
                              [](const Reporter& report) {
                                auto screen = Start(report);
                                if (!screen) return 1;
                                report(screen->WaitForEvent(20ms) ? "event" : "none");
                                // The key comes well within the limit: the wait ends with it.
                                report(screen->WaitForEvent(30s) ? "event" : "none");
                                report(Describe(screen->PollEvent()));
                                screen->PostEvent(ResizeEvent(1, 1));
                                report(screen->WaitForEvent(0ms) ? "event" : "none");
                                return 0;
                              },
                              {{"none", "x"}});
  EXPECT_EQ(run.reports,
            (std::vector<std::string>{"ready", "none", "event", "key 256 120", "event"}));
}

TEST(NcursesScreenTest, HasPendingEventLooksWithoutLosingTheEvent) {
  const PtyRun run = RunOnPty("xterm",
                              [](const Reporter& report) {
                                auto screen = Start(report);
                                if (!screen) return 1;
                                report(screen->HasPendingEvent() ? "waiting" : "nothing");
                                (void)PollUntil([&] { return screen->HasPendingEvent(); });
                                report(screen->HasPendingEvent() ? "waiting" : "nothing");
                                report(Describe(screen->PollEvent()));
                                report(Describe(screen->PollEvent()));
                                screen->PostEvent(ResizeEvent(1, 1));
                                report(screen->HasPendingEvent() ? "waiting" : "nothing");
                                return 0;
                              },
                              {{"nothing", "\x1bOAz"}});
  EXPECT_EQ(run.reports, (std::vector<std::string>{"ready", "nothing", "waiting", "key 257 0",
                                                   "key 256 122", "waiting"}));
}

TEST(NcursesScreenTest, NoColoursOnAMonochromeTerminalOrWithNoColorSet) {
  struct Case {
    const char* term;
    const char* noColor;  // nullptr: unset
    bool wantColors;
  };
  const Case cases[] = {
      {"xterm-256color", nullptr, true},
      {"xterm-256color", "", true},
      {"xterm-256color", "1", false},
      {"xterm-mono", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term) + " " + (c.noColor ? c.noColor : "unset"));
    const PtyRun run =
        RunOnPty(c.term,
                 [&](const Reporter& report) {
                   if (c.noColor != nullptr) ::setenv("NO_COLOR", c.noColor, 1);
                   auto screen = Start(report);
                   if (!screen) return 1;
                   screen->SetContent(0, 0, U'x', Style{Color::Red, Color::Black, AttrReverse});
                   cchar_t cell{};
                   mvwin_wch(stdscr, 0, 0, &cell);
                   wchar_t text[CCHARW_MAX + 1] = {};
                   attr_t attrs = 0;
                   short pair = 0;
                   getcchar(&cell, text, &attrs, &pair, nullptr);
                   report(std::string(screen->HasColors() ? "colors" : "mono") +
                          (pair != 0 ? " pair" : " no-pair") +
                          ((attrs & A_REVERSE) != 0 ? " reverse" : " -"));
                   return 0;
                 },
                 {});
    ASSERT_EQ(run.reports.size(), 2U);
    EXPECT_EQ(run.reports[1], c.wantColors ? "colors pair reverse" : "mono no-pair reverse");
  }
}

// A lone Esc is read as the Escape key once the escape delay has passed with nothing behind it;
// an Esc followed at once by another sequence is a key of its own.
TEST(NcursesScreenTest, EscapeIsToldFromEscapeSequencesByTheirTiming) {
  const PtyRun run = RunOnPty(
      "xterm", ReportKeys, {{"ready", "\x1b"}, {"key 27 0", "x"}, {"key 256 120", "\x1b\x1bOAq"}});
  EXPECT_EQ(run.reports, (std::vector<std::string>{"ready", "key 27 0", "key 256 120", "key 27 0",
                                                   "key 257 0"}));
}

TEST(NcursesScreenTest, ResizeArrivesAsAnEventWithTheNewSize) {
  const PtyRun run = RunOnPty(
      "xterm",
      [](const Reporter& report) {
        auto screen = Start(report);
        if (!screen) return 1;
        const Size before = screen->GetSize();
        report("size " + std::to_string(before.width) + " " + std::to_string(before.height));
        report(Describe(screen->PollEvent()));
        const Size after = screen->GetSize();
        report("size " + std::to_string(after.width) + " " + std::to_string(after.height));
        screen->SetContent(after.width - 1, after.height - 1, U'#', {});
        screen->Show();
        report(CursesRow(static_cast<int>(after.height - 1), static_cast<int>(after.width))
                   .substr(static_cast<std::size_t>(after.width - 1)));
        return 0;
      },
      {{.waitFor = "size 80 24", .width = 100, .height = 30}});
  EXPECT_EQ(run.reports,
            (std::vector<std::string>{"ready", "size 80 24", "resize 100 30", "size 100 30", "#"}));
}

// A long task takes the signals between its slices while keys wait in the queue for the next turn
// (TakeFirst puts them there): a new window size is taken all the same and queued behind them.
TEST(NcursesScreenTest, AResizeTakenBetweenSlicesIsQueuedBehindTheWaitingKeys) {
  const PtyRun run =
      RunOnPty("xterm",
               [](const Reporter& report) {
                 auto screen = Start(report);
                 if (!screen) return 1;
                 screen->PostEvent(KeyEvent(key::Rune, U'z'));
                 report("queued");
                 (void)PollUntil(SignalPending);
                 screen->TakeSignals();
                 const Size size = screen->GetSize();
                 report("size " + std::to_string(size.width) + " " + std::to_string(size.height));
                 report(Describe(screen->PollEvent()));
                 report(Describe(screen->PollEvent()));
                 return 0;
               },
               {{.waitFor = "queued", .width = 100, .height = 30}});
  EXPECT_EQ(run.reports, (std::vector<std::string>{"ready", "queued", "size 100 30", "key 256 122",
                                                   "resize 100 30"}));
}

TEST(NcursesScreenTest, PostedEventsComeFirstInOrderAndNoneIsLost) {
  const PtyRun run = RunOnPty("xterm",
                              [](const Reporter& report) {
                                auto screen = Start(report);
                                if (!screen) return 1;
                                // The key is typed before anything is posted; it still waits behind
                                // the posts.
                                if (Describe(screen->PollEvent()) != "key 256 97") return 2;
                                screen->PostEvent(Numbered(-1));
                                if (Describe(screen->PollEvent()) != "other") return 3;
                                report("typed");
                                if (!InputWaiting(1)) return 5;  // "b"
                                constexpr int kPosts = 1000;
                                for (int i = 0; i < kPosts; ++i) screen->PostEvent(Numbered(i));
                                for (int i = 0; i < kPosts; ++i) {
                                  const auto event = screen->PollEvent();
                                  const auto* e = event ? std::get_if<Numbered>(&*event) : nullptr;
                                  if (e == nullptr || e->n != i) {
                                    report("lost post " + std::to_string(i));
                                    return 4;
                                  }
                                }
                                report("posts " + std::to_string(kPosts));
                                report(Describe(screen->PollEvent()));
                                return 0;
                              },
                              {{"ready", "a"}, {"typed", "b"}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.reports, (std::vector<std::string>{"ready", "typed", "posts 1000", "key 256 98"}))
      << run.output.back();
}

// Keys a long task's TakeFirst read ahead wait in the queue; what the program posts after them
// (the popup a key handler opens) is handed out first, and the keys follow in their order.
TEST(NcursesScreenTest, PostedEventsOvertakeTheKeysReadAhead) {
  const PtyRun run =
      RunOnPty("xterm",
               [](const Reporter& report) {
                 auto screen = Start(report);
                 if (!screen) return 1;
                 if (!InputWaiting(3)) return 2;
                 const auto none = screen->TakeFirst([](const TestEvent&) { return false; });
                 if (none) return 3;
                 screen->PostEvent(Numbered(1));
                 screen->PostEvent(Numbered(2));
                 for (int i = 0; i < 5; ++i) {
                   const auto event = screen->PollEvent();
                   const auto* n = event ? std::get_if<Numbered>(&*event) : nullptr;
                   report(n != nullptr ? "posted " + std::to_string(n->n) : Describe(event));
                 }
                 return 0;
               },
               {{"ready", "xyz"}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.reports, (std::vector<std::string>{"ready", "posted 1", "posted 2", "key 256 120",
                                                   "key 256 121", "key 256 122"}));
}

TEST(NcursesScreenTest, HangupEndsPollingWithOneErrorThenNull) {
  const PtyRun run = RunOnPty("xterm",
                              [](const Reporter& report) {
                                auto screen = Start(report);
                                if (!screen) return 1;
                                for (int i = 0; i < 3; ++i) {
                                  const std::string what = Describe(screen->PollEvent());
                                  report(what.starts_with("error ") ? "error" : what);
                                }
                                screen->Fini();
                                return 0;
                              },
                              {{.waitFor = "ready", .hangUp = true}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.reports, (std::vector<std::string>{"ready", "error", "null", "null"}));
}

TEST(NcursesScreenTest, FiniRestoresTheTerminalOnceAndEndsPolling) {
  const PtyRun run =
      RunOnPty("xterm",
               [](const Reporter& report) {
                 termios before{};
                 tcgetattr(0, &before);
                 auto screen = Start(report);
                 if (!screen) return 1;
                 termios during{};
                 tcgetattr(0, &during);
                 report((during.c_lflag & (ICANON | ECHO)) == 0 ? "raw" : "cooked");
                 (void)screen->PollEvent();  // the test reads the full-screen output first
                 screen->PostEvent(KeyEvent(key::Rune, U'z'));
                 screen->Fini();
                 screen->Fini();
                 termios after{};
                 tcgetattr(0, &after);
                 report(after.c_lflag == before.c_lflag && after.c_iflag == before.c_iflag &&
                                after.c_oflag == before.c_oflag
                            ? "restored"
                            : "not restored");
                 report(Describe(screen->PollEvent()));
                 report(screen->Init() ? "init again" : "no init after fini");
                 return 0;
               },
               {{"raw", "n"}});
  EXPECT_EQ(run.reports,
            (std::vector<std::string>{"ready", "raw", "restored", "null", "no init after fini"}));
  ASSERT_EQ(run.output.size(), 2u);
  EXPECT_NE(run.output[0].find("\x1b[?1049h"), std::string::npos);  // full screen
  EXPECT_NE(run.output[1].find("\x1b[?1049l"), std::string::npos);  // and back
}

TEST(NcursesScreenTest, RestoreFromSignalGivesTheTerminalBack) {
  const PtyRun run = RunOnPty(
      "xterm",
      [](const Reporter& report) {
        termios before{};
        tcgetattr(0, &before);
        auto screen = Start(report);
        if (!screen) return 1;
        report("drawn");
        (void)screen->PollEvent();
        NcursesScreen::RestoreFromSignal();
        NcursesScreen::RestoreFromSignal();
        termios after{};
        tcgetattr(0, &after);
        report(after.c_lflag == before.c_lflag && after.c_iflag == before.c_iflag ? "restored"
                                                                                  : "not restored");
        return 0;
      },
      {{"drawn", "n"}});
  EXPECT_EQ(run.reports, (std::vector<std::string>{"ready", "drawn", "restored"}));
  ASSERT_EQ(run.output.size(), 2u);
  const std::string& restore = run.output[1];
  EXPECT_NE(restore.find("\x1b[?1049l"), std::string::npos);
  EXPECT_NE(restore.find("\x1b[?25h"), std::string::npos);
  EXPECT_EQ(restore.find("$<"), std::string::npos);
}

// Draws a frame in the child; each Show is followed by "shown N" and waits for a key.
TEST(NcursesScreenTest, ShowSendsOnlyTheChangedCells) {
  const PtyRun run = RunOnPty(
      "xterm",
      [](const Reporter& report) {
        auto screen = Start(report);
        if (!screen) return 1;
        auto step = [&](int n) {
          screen->Show();
          report("shown " + std::to_string(n));
          (void)screen->PollEvent();
        };
        for (int x = 0; x < 10; ++x) screen->SetContent(x, 2, U'a' + static_cast<char32_t>(x), {});
        step(1);
        step(2);  // nothing changed
        screen->SetContent(4, 2, U'Z', {});
        step(3);
        screen->Clear();
        for (int x = 0; x < 10; ++x) screen->SetContent(x, 2, U'a' + static_cast<char32_t>(x), {});
        step(4);  // cleared and drawn the same again
        screen->SetContent(0, 5, U'漢', {});
        step(5);
        screen->Sync();
        report("shown 6");
        (void)screen->PollEvent();
        screen->ShowCursor(4, 2);
        screen->Show();
        report("cursor " + std::to_string(getcurx(curscr)) + " " + std::to_string(getcury(curscr)));
        step(7);
        screen->HideCursor();
        step(8);
        return 0;
      },
      {{"shown 1", "n"},
       {"shown 2", "n"},
       {"shown 3", "n"},
       {"shown 4", "n"},
       {"shown 5", "n"},
       {"shown 6", "n"},
       {"shown 7", "n"},
       {"shown 8", "n"}});
  ASSERT_EQ(run.output.size(), 9u);
  EXPECT_NE(std::find(run.reports.begin(), run.reports.end(), "cursor 4 2"), run.reports.end());
  EXPECT_NE(run.output[0].find("abcdefghij"), std::string::npos);
  EXPECT_EQ(run.output[1], "");
  EXPECT_NE(run.output[2].find('Z'), std::string::npos);
  EXPECT_LT(run.output[2].size(), 16u) << run.output[2];
  EXPECT_EQ(run.output[3].find('a'), std::string::npos) << run.output[3];
  EXPECT_NE(run.output[4].find("漢"), std::string::npos);
  EXPECT_LT(run.output[4].size(), 16u) << run.output[4];
  EXPECT_NE(run.output[5].find("\x1b[H\x1b[2J"), std::string::npos);  // everything again
  EXPECT_NE(run.output[5].find("abcdefghij"), std::string::npos);
  EXPECT_NE(run.output[5].find("漢"), std::string::npos);
  EXPECT_NE(run.output[6].find("\x1b[?25h"), std::string::npos);
  EXPECT_NE(run.output[7].find("\x1b[?25l"), std::string::npos);
}

TEST(NcursesScreenTest, CellsHoldWhatTheMemoryScreenHolds) {
  struct Write {
    int x;
    char32_t c;
  };
  struct Case {
    std::string name;
    std::vector<Write> writes;
    std::string want{};  // when the memory screen, which keeps what it is given, differs
  };
  const std::vector<Case> cases = {
      {"wide then narrow over its right half", {{2, U'漢'}, {3, U'b'}}},
      {"wide then narrow over its left half", {{2, U'漢'}, {2, U'a'}}},
      {"wide over the left half of another", {{4, U'漢'}, {3, U'字'}}},
      {"wide over the right half of another", {{2, U'漢'}, {3, U'字'}}},
      {"wide in the last column", {{9, U'漢'}}},
      {"control characters never reach the terminal",
       {{0, U'\x1b'}, {1, U'\x7f'}, {2, U'\x85'}, {3, U'\n'}},
       "\uFFFD\uFFFD\uFFFD\uFFFD      "},
      {"a lone combining mark stands on a blank", {{0, U'\u0301'}}, " \u0301         "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryScreen memory(10, 1);
    for (const Write& w : c.writes) memory.SetContent(w.x, 0, w.c, {});
    const PtyRun run = RunOnPty(
        "xterm",
        [&](const Reporter& report) {
          auto screen = Start(report);
          if (!screen) return 1;
          for (const Write& w : c.writes) screen->SetContent(w.x, 0, w.c, {});
          screen->Show();
          report(CursesRow(0, 10));
          return 0;
        },
        {}, 10, 3);
    ASSERT_EQ(run.reports.size(), 2u);
    EXPECT_EQ(run.reports[1], c.want.empty() ? memory.Row(0) : c.want);
  }
}

TEST(NcursesScreenTest, ColoursFallBackToBoldBaseColoursOnEightColourTerminals) {
  struct Case {
    const char* term;
    Color fg;
    Color bg;
    short wantFg;
    short wantBg;
    bool wantBold;
  };
  const Case cases[] = {
      {"xterm-256color", Color::Red, Color::Default, COLOR_RED + 8, -1, false},
      {"xterm-256color", Color::White, Color::Black, 15, COLOR_BLACK, false},
      {"xterm", Color::Red, Color::Default, COLOR_RED, -1, true},
      {"xterm", Color::White, Color::Black, COLOR_WHITE, COLOR_BLACK, true},
      {"xterm", Color::Gray, Color::Blue, COLOR_BLACK, COLOR_BLUE, true},
      {"xterm", Color::Maroon, Color::Default, COLOR_RED, -1, false},
      {"xterm", Color::Default, Color::Default, -1, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term) + " " + std::to_string(static_cast<int>(c.fg)));
    const PtyRun run = RunOnPty(c.term,
                                [&](const Reporter& report) {
                                  auto screen = Start(report);
                                  if (!screen) return 1;
                                  screen->SetContent(0, 0, U'x', Style{c.fg, c.bg, AttrUnderline});
                                  cchar_t cell{};
                                  mvwin_wch(stdscr, 0, 0, &cell);
                                  wchar_t text[CCHARW_MAX + 1] = {};
                                  attr_t attrs = 0;
                                  short pair = 0;
                                  getcchar(&cell, text, &attrs, &pair, nullptr);
                                  int fg = 0;
                                  int bg = 0;
                                  extended_pair_content(pair, &fg, &bg);
                                  report(std::to_string(fg) + " " + std::to_string(bg) + " " +
                                         ((attrs & A_BOLD) != 0 ? "bold" : "plain") + " " +
                                         ((attrs & A_UNDERLINE) != 0 ? "underline" : "-"));
                                  return 0;
                                },
                                {});
    ASSERT_EQ(run.reports.size(), 2u);
    EXPECT_EQ(run.reports[1], std::to_string(c.wantFg) + " " + std::to_string(c.wantBg) + " " +
                                  (c.wantBold ? "bold" : "plain") + " underline");
  }
}

}  // namespace
}  // namespace tomekit::term
