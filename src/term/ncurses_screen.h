#pragma once

#include <functional>
#include <memory>

#include "error/error.h"
#include "term/terminal.h"

namespace tomekit::term {

// The screen on the controlling terminal (/dev/tty), through ncursesw: its surface, its input and
// its job control; a QueuedScreen over it gives the main loop its queue of events. Standard output
// and standard error are left alone, so they can be redirected while the screen is up.
class NcursesScreen final : public Terminal {
 public:
  // Opens the controlling terminal. Fails (never crashes) when there is none, when its TERM is
  // unset or unknown, or when the type cannot address the cursor. The program sets its locale
  // from the environment first (main does); a process still in the "C" character type gets the
  // environment's, or C.UTF-8 when that is plain C too, since every text drawn is UTF-8.
  [[nodiscard]] static Result<std::unique_ptr<NcursesScreen>> New();
  ~NcursesScreen() override;
  NcursesScreen(const NcursesScreen&) = delete;
  NcursesScreen& operator=(const NcursesScreen&) = delete;

  // Switches the terminal to full-screen mode: the alternate screen, raw keys (Ctrl-C, Ctrl-Z and
  // Ctrl-\ are keys, not signals), Enter as 13 in every newline mode, a 25 ms wait to tell Esc
  // from escape sequences, and bracketed paste (a paste arrives as one PasteEvent). From here to
  // Fini the end signals, SIGTSTP, SIGCONT and SIGWINCH go through a signal pipe that Read
  // watches beside the terminal (term/signals.h).
  [[nodiscard]] Status Init();
  // Gives the terminal back its normal mode and contents. Safe to call more than once.
  void Fini();
  // Restores the terminal from a signal handler: async-signal-safe, writes only with write(2).
  static void RestoreFromSignal() noexcept;
  // Runs once when an end signal is taken, after the terminal has been given back and before the
  // signal is raised again. It runs in the program's own flow (where the signal is taken: an
  // event wait, TakeSignals), never in the handler, so it may close what should end cleanly.
  void OnEndSignal(std::function<void()> last);

  void Clear() override;
  [[nodiscard]] Size GetSize() const override;
  using Surface::SetContent;
  void SetContent(std::int64_t x, std::int64_t y, char32_t mainc, std::u32string_view combining,
                  Style style) override;
  void ShowCursor(std::int64_t x, std::int64_t y) override;
  void HideCursor() override;
  void Show() override;
  void Sync() override;
  void Beep() override;
  bool Read(EventSink& sink) override;
  bool InputWaiting() override;
  bool WaitInput(EventSink& sink, std::chrono::milliseconds limit) override;
  void Suspend(EventSink& sink) override;
  void TakeSignals(EventSink& sink) override;
  void HandOver(EventSink& sink, const std::function<void()>& run) override;
  // After Fini.
  [[nodiscard]] bool Finished() const override;
  // False when the terminal's entry has no colours or NO_COLOR is set and not empty.
  [[nodiscard]] bool HasColors() const override;

  struct Impl;

 private:
  explicit NcursesScreen(std::unique_ptr<Impl> impl);
  // Acts on the signals in the pipe; a new size is taken and kept as a resize event.
  void actOnSignals();
  // Stops and continues (Suspend without handing on the resize it makes).
  void suspend();
  // Hands the events made outside a read (by signals) to sink, in order.
  void putMade(EventSink& sink);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tomekit::term
