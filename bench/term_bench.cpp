// Sending frames through the ncurses screen to a pseudo terminal of 200x60, the size the widget
// benchmarks draw at. The benchmarks run in a child whose controlling terminal is the pseudo
// terminal; the parent reads and drops what the terminal receives.
#include <benchmark/benchmark.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "term/ncurses_screen.h"

namespace {

using tomekit::term::Color;
using tomekit::term::NcursesScreen;
using tomekit::term::Style;

constexpr int kWidth = 200;
constexpr int kHeight = 60;

NcursesScreen* gScreen = nullptr;

// Every cell of the screen, the characters shifted by `shift` so that each frame differs.
void DrawFrame(NcursesScreen& screen, int shift) {
  screen.Clear();
  const Style styles[] = {Style{Color::White, Color::Black}, Style{Color::Gray, Color::Black},
                          Style{Color::Red, Color::Default}.Bold()};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const char32_t c = U'a' + static_cast<char32_t>((x + y + shift) % 26);
      screen.SetContent(x, y, c, styles[(x / 40 + y) % 3]);
    }
  }
}

void BM_ShowEveryCellChanged(benchmark::State& state) {
  int shift = 0;
  for (auto _ : state) {
    DrawFrame(*gScreen, ++shift);
    gScreen->Show();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_ShowEveryCellChanged);

// The usual turn of the main loop: the whole tree drawn again, one row's worth changed.
void BM_ShowOneRowChanged(benchmark::State& state) {
  int n = 0;
  for (auto _ : state) {
    DrawFrame(*gScreen, 0);
    const int row = ++n % kHeight;
    for (int x = 0; x < kWidth / 3; ++x) gScreen->SetContent(x, row, U'#', Style{});
    gScreen->Show();
  }
}
BENCHMARK(BM_ShowOneRowChanged);

void BM_ShowNothingChanged(benchmark::State& state) {
  for (auto _ : state) {
    DrawFrame(*gScreen, 0);
    gScreen->Show();
  }
}
BENCHMARK(BM_ShowNothingChanged);

int RunBenchmarks(int argc, char** argv) {
  auto screen = NcursesScreen::New();
  if (!screen) {
    std::fprintf(stderr, "%s\n", screen.error().Message().c_str());
    return 1;
  }
  if (auto ok = (*screen)->Init(); !ok) {
    std::fprintf(stderr, "%s\n", ok.error().Message().c_str());
    return 1;
  }
  gScreen = screen->get();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  (*screen)->Fini();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The report goes where this process's output went, not to the pseudo terminal.
  const int out = dup(STDOUT_FILENO);
  const int err = dup(STDERR_FILENO);
  winsize ws{};
  ws.ws_col = kWidth;
  ws.ws_row = kHeight;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) {
    std::perror("forkpty");
    return 1;
  }
  if (pid == 0) {
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    setenv("TERM", "xterm-256color", 1);
    std::exit(RunBenchmarks(argc, argv));
  }
  char buf[1 << 16];
  while (read(master, buf, sizeof buf) > 0) {
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
