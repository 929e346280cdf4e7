/*
 * Exercises the splitting of an editor's command line, the choice of commands to try, and a whole
 * edit through a temporary file. The first two groups only compare strings and words; the
 * fixture's cases write small shell scripts, name one in $VISUAL and let EditText run it. The
 * environment belongs to the whole process, so EDITOR is cleared before each of these cases and
 * VISUAL after it.
 */
#include "launch/editor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tomekit::launch {
namespace {

using ::testing::HasSubstr;
using Words = std::vector<std::string>;

// Pairs worth telling apart: inside double quotes \$ loses its backslash but \d keeps it, and ''
// is one empty word while an empty line has no words.
TEST(SplitCommandLineTest, AsAShellSplitsAPlainLine) {
  const struct {
    std::string line;
    Words want;
  } cases[] = {
      {"vi", {"vi"}},
      {"  emacs  -nw\t", {"emacs", "-nw"}},
      {"code --wait", {"code", "--wait"}},
      {"'/opt/my editor/bin/ed' -x", {"/opt/my editor/bin/ed", "-x"}},
      {R"("a \"b\" \\ \$c \d")", {R"(a "b" \ $c \d)"}},
      {R"(a\ b c\\d)", {"a b", R"(c\d)"}},
      {"x'y'\"z\"", {"xyz"}},
      {"''", {""}},
      {"nano $HOME ~ *", {"nano", "$HOME", "~", "*"}},  // nothing expanded
      {"", {}},
      {"   ", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto got = SplitCommandLine(c.line);
    // An error holds no value, so the case must stop here before *got is read.
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(*got, c.want);
  }
  for (const std::string bad : {"vi 'x", "vi \"x", "vi \\"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(SplitCommandLine(bad));
  }
}

TEST(EditorCommandsTest, VisualThenEditorThenTheDefaults) {
  using Commands = std::vector<Words>;
  EXPECT_EQ(EditorCommands("nvim -u NONE", "nano"), (Commands{{"nvim", "-u", "NONE"}}));
  EXPECT_EQ(EditorCommands(nullptr, "nano"), (Commands{{"nano"}}));
  EXPECT_EQ(EditorCommands("", "nano"), (Commands{{"nano"}}));
  // Blanks alone split into no words, so such a $VISUAL counts as unset, as an empty one does.
  EXPECT_EQ(EditorCommands("  ", nullptr), (Commands{{"sensible-editor"}, {"vi"}}));
  EXPECT_EQ(EditorCommands(nullptr, nullptr), (Commands{{"sensible-editor"}, {"vi"}}));
  // A $VISUAL that cannot be split is reported at once; the usable $EDITOR is not taken in its
  // place.
  const auto bad = EditorCommands("vi 'x", "nano");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "$VISUAL: an unterminated quote (')");
}

// A directory of its own for the scripts that stand in for an editor.
class EditTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "editor-test-XXXXXX").string();
    // mkdtemp writes the name it chose over the X's in tmpl, so dir is taken from tmpl only
    // afterwards.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    ::unsetenv("EDITOR");
  }
  void TearDown() override {
    ::unsetenv("VISUAL");
    std::filesystem::remove_all(dir);
  }
  // A script named name (blanks allowed) that runs body with the file as "$2" after one option.
  std::string Script(const std::string& name, const std::string& body) {
    const std::filesystem::path path = dir / name;
    // The unnamed stream closes at the end of this statement, so the script is complete before
    // anything runs it.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    // Replaces the mode with 0700; without the execute bit the script could not be run directly.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
  }
  // A missing or empty file reads as an empty string.
  std::string Read(const std::string& name) {
    std::ifstream in(dir / name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::filesystem::path dir;
};

TEST_F(EditTextTest, TheEditorEditsAFileOfItsOwnThatGoesAfter) {
  const std::string record = (dir / "seen").string();
  // The script records its two arguments, the file's mode and the file's text, in that order, and
  // only then overwrites the file. The blank in its name makes the quotes in $VISUAL necessary.
  const std::string script = Script("my editor.sh", "printf '%s\\n' \"$1\" \"$2\" > '" + record +
                                                        "'\n"
                                                        "stat -c %a \"$2\" >> '" +
                                                        record +
                                                        "'\n"
                                                        "cat \"$2\" >> '" +
                                                        record +
                                                        "'\n"
                                                        "printf 'one\\ntwo\\n' > \"$2\"");
  ::setenv("VISUAL", ("'" + script + "' --wait").c_str(), 1);
  const auto edited = EditText("the text\nas it was");
  ASSERT_TRUE(edited) << edited.error().Message();
  // The line break vi-like editors end the file with is taken off: the text had none.
  EXPECT_EQ(*edited, "one\ntwo");
  // The reads follow the order in which the script wrote its record.
  std::istringstream seen(Read("seen"));
  std::string option, file, mode, text1, text2;
  std::getline(seen, option);
  std::getline(seen, file);
  std::getline(seen, mode);
  std::getline(seen, text1);
  std::getline(seen, text2);
  EXPECT_EQ(option, "--wait");
  EXPECT_THAT(file, HasSubstr("tomekit-"));
  EXPECT_EQ(mode, "600");
  EXPECT_EQ(text1 + "\n" + text2, "the text\nas it was");
  // The script could still stat and read this path, so its absence now shows that EditText removed
  // it.
  EXPECT_FALSE(std::filesystem::exists(file));
  // A text that ended with a line break keeps the editor's.
  EXPECT_EQ(EditText("x\n").value_or("?"), "one\ntwo\n");
}

TEST_F(EditTextTest, AFailingOrMissingEditorIsAnError) {
  // These commands carry no option, so the file arrives as "$1" here. No script is written for
  // "none", which makes it the editor that is not found.
  const struct {
    std::string visual;
    std::string want;
  } cases[] = {
      {Script("fails", "exit 3"), "failed (exit status 3)"},
      {Script("killed", "kill -9 $$"), "killed by signal 9"},
      {(dir / "none").string(), "was not found"},
      {Script("removes", "rm -f \"$1\""), "left no file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.visual);
    ::setenv("VISUAL", c.visual.c_str(), 1);
    const auto edited = EditText("text");
    ASSERT_FALSE(edited);
    EXPECT_THAT(edited.error().Message(), HasSubstr(c.want));
  }
}

}  // namespace
}  // namespace tomekit::launch
