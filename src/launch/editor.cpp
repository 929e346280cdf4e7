/*
 * Lets the user change a text in an editor of their own and returns what was saved. EditText picks
 * the candidate commands from the environment, writes the text to a new temporary file, runs the
 * candidates until one is found, and reads the file back by its path. Run starts the editor on the
 * terminal and waits for it to end, with the interrupt keys ignored here meanwhile. The temporary
 * file is removed on every return path once it has been made, so a failed edit leaves nothing of
 * the text to return.
 */
#include "launch/editor.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>

#include "error/system.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

namespace tomekit::launch {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

}  // namespace

// Splits by a shell's quoting rules but expands nothing: $HOME stays as written. For example, vim
// -c "set tw=72" gives three words, vim, -c and set tw=72. Quoted and unquoted pieces that touch
// form one word.
Result<std::vector<std::string>> SplitCommandLine(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  // Kept apart from word being empty, so that a quoted empty argument ('') still counts as a word.
  bool inWord = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (IsBlank(c)) {
      if (inWord) words.push_back(std::exchange(word, {}));
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '\\') {
      if (++i == line.size()) return Fail("a backslash at the end");
      // A backslash before a line break joins the lines, as a shell does.
      if (line[i] != '\n') word.push_back(line[i]);
    } else if (c == '\'') {
      // Nothing is special between single quotes, a backslash included, so the text up to the next
      // one is taken whole.
      const std::size_t end = line.find('\'', i + 1);
      if (end == std::string_view::npos) return Fail("an unterminated quote (')");
      word.append(line.substr(i + 1, end - i - 1));
      i = end;
    } else if (c == '"') {
      for (++i;; ++i) {
        if (i == line.size()) return Fail("an unterminated quote (\")");
        if (line[i] == '"') break;
        // Between double quotes a backslash escapes only these characters; before another it
        // stays, so "\d" keeps both.
        if (line[i] == '\\' && i + 1 < line.size() &&
            std::string_view("\"\\$`\n").find(line[i + 1]) != std::string_view::npos) {
          ++i;
          if (line[i] == '\n') continue;
        }
        word.push_back(line[i]);
      }
    } else {
      word.push_back(c);
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

// The commands to try, in order. A variable that names an editor gives just that one, with no
// fallback to the defaults; one that can't be split is an error, even if the next variable would
// do.
Result<std::vector<std::vector<std::string>>> EditorCommands(const char* visual,
                                                             const char* editor) {
  for (const auto& [name, value] : {std::pair{"VISUAL", visual}, std::pair{"EDITOR", editor}}) {
    if (value == nullptr || *value == '\0') continue;
    auto words = SplitCommandLine(value);
    if (!words) return Fail(std::string("$") + name + ": " + words.error().Message());
    // Blanks alone name no editor: the next choice is taken.
    if (words->empty()) continue;
    return std::vector<std::vector<std::string>>{std::move(*words)};
  }
  return std::vector<std::vector<std::string>>{{"sensible-editor"}, {"vi"}};
}

namespace {

// The temporary file, removed when it goes.
class TempFile {
 public:
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  // Unlinks by name, so it also removes a new file that the editor renamed over the first.
  ~TempFile() { ::unlink(path_.c_str()); }
  [[nodiscard]] const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

Status WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(SystemReason(errno));
    // A write may take only part of the bytes; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<std::string> ReadAll(const std::string& path) {
  // Opened anew by path, as many editors save by renaming a new file into place, which the
  // descriptor written to earlier would not show. A symbolic link there is refused.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.Valid()) return Fail(SystemReason(errno));
  std::string out;
  std::array<char, 65536> buf{};
  for (;;) {
    const ssize_t n = ::read(fd.Get(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(SystemReason(errno));
    if (n == 0) return out;
    out.append(buf.data(), static_cast<std::size_t>(n));
  }
}

// While the editor runs, the keys that interrupt it are its own, as system(3) has it: Ctrl-C and
// Ctrl-\ on a terminal in its normal mode signal the whole process group.
class IgnoreInterrupts {
 public:
  IgnoreInterrupts() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &int_);
    sigaction(SIGQUIT, &ignore, &quit_);
  }
  IgnoreInterrupts(const IgnoreInterrupts&) = delete;
  IgnoreInterrupts& operator=(const IgnoreInterrupts&) = delete;
  ~IgnoreInterrupts() {
    sigaction(SIGINT, &int_, nullptr);
    sigaction(SIGQUIT, &quit_, nullptr);
  }

 private:
  // The actions found at construction, put back by the destructor.
  struct sigaction int_ {};
  struct sigaction quit_ {};
};

// Pairs init with destroy on each return from Run; a copy would destroy the same attributes twice.
struct SpawnAttributes {
  SpawnAttributes() { posix_spawnattr_init(&attr); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr); }
  posix_spawnattr_t attr{};
};

struct FileActions {
  FileActions() { posix_spawn_file_actions_init(&actions); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
  posix_spawn_file_actions_t actions{};
};

// The editor's exit: nullopt when its program was not found.
Result<std::optional<int>> Run(const std::vector<std::string>& command, const std::string& path) {
  std::vector<std::string> args = command;
  args.push_back(path);
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  // argv points into the strings of args, which must stay unchanged until the spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  SpawnAttributes attributes;
  // Every signal as by default and none blocked in the editor, whatever the screen made of them.
  sigset_t defaults;
  sigfillset(&defaults);
  // The actions of SIGKILL and SIGSTOP can't be changed, so they are left out of the set.
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes.attr, &defaults);
  posix_spawnattr_setsigmask(&attributes.attr, &none);
  // Without these flags the two sets above would have no effect.
  posix_spawnattr_setflags(&attributes.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  // The editor reads and draws on the terminal, even when the program's output goes to a file.
  FileActions actions;
  const UniqueFd tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (tty.Valid()) {
    for (const int to : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
      // The copies made by dup2 stay open in the editor, while tty itself closes on exec. With no
      // terminal to open, the editor inherits the program's own streams.
      posix_spawn_file_actions_adddup2(&actions.actions, tty.Get(), to);
    }
  }

  // Set before the spawn, so no key press falls between the two, and held until the wait is over.
  // An ignored signal stays ignored across exec, which is why the attributes reset it for the
  // editor.
  const IgnoreInterrupts ignore;
  pid_t pid = 0;
  const int spawned =
      posix_spawnp(&pid, argv[0], &actions.actions, &attributes.attr, argv.data(), environ);
  // posix_spawnp returns the error number itself and doesn't report it through errno.
  if (spawned == ENOENT) return std::optional<int>();
  if (spawned != 0) return Fail(SystemReason(spawned));
  for (;;) {
    int status = 0;
    // WUNTRACED makes the wait also return when the editor is stopped, not only when it ends.
    if (::waitpid(pid, &status, WUNTRACED) < 0) {
      if (errno == EINTR) continue;
      return Fail(SystemReason(errno));
    }
    // A stop (Ctrl-Z in the editor) would leave the screen waiting on it: it goes on at once.
    if (WIFSTOPPED(status)) {
      ::kill(pid, SIGCONT);
      continue;
    }
    if (WIFEXITED(status)) return std::optional<int>(WEXITSTATUS(status));
    return Fail("killed by signal " + std::to_string(WTERMSIG(status)));
  }
}

}  // namespace

Result<std::string> EditText(std::string_view text) {
  auto commands = EditorCommands(std::getenv("VISUAL"), std::getenv("EDITOR"));
  if (!commands) return Fail("the editor: " + commands.error().Message());
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) return Fail("the editor: no temporary directory: " + ec.message());
  std::string name = (dir / "tomekit-XXXXXX.txt").string();
  // The 4 is the length of ".txt", which must follow the six X's; the call writes the name it
  // chose into name.
  const UniqueFd fd(::mkostemps(name.data(), 4, O_CLOEXEC));
  if (!fd.Valid()) return Fail("the editor: " + name + ": " + SystemReason(errno));
  // Made only after the file was created, so that a failed creation unlinks nothing.
  const TempFile file(name);
  ::fchmod(fd.Get(), S_IRUSR | S_IWUSR);
  if (const Status written = WriteAll(fd.Get(), text); !written) {
    return Fail("the editor: " + name + ": " + written.error().Message());
  }
  for (const std::vector<std::string>& command : *commands) {
    const auto ran = Run(command, file.Path());
    if (!ran) return Fail("the editor " + command[0] + ": " + ran.error().Message());
    // Only a program not found leads to the next command; one that ran and failed ends the edit.
    if (!*ran) continue;
    if (**ran != 0) {
      return Fail("the editor " + command[0] + " failed (exit status " + std::to_string(**ran) +
                  ")");
    }
    auto edited = ReadAll(file.Path());
    if (!edited) return Fail("the editor left no file " + name + ": " + edited.error().Message());
    // Many editors end the last line with a line break. If the text had none, one is dropped: "a"
    // saved as "a\n" comes back as "a", and "a\n\n" as "a\n".
    if (!text.ends_with('\n') && edited->ends_with('\n')) edited->pop_back();
    return edited;
  }
  // One command means a variable named it; the defaults are two.
  if (commands->size() == 1) return Fail("the editor " + commands->front()[0] + " was not found");
  return Fail("no editor was found (sensible-editor, vi): VISUAL or EDITOR names one");
}

}  // namespace tomekit::launch
