#include "control/command_line.h"

#include <gtest/gtest.h>

#include <regex>
#include <vector>

namespace pelta {
namespace {

using Action = CommandLine::Action;

CommandLine parse(std::vector<std::string_view> args) {
  return parseCommandLine(args);
}

TEST(CommandLine, ArgumentsChooseTheAction) {
  struct Case {
    std::vector<std::string_view> args;
    Action action;
  } cases[] = {
      {{}, Action::kRun},
      {{"--version"}, Action::kVersion},
      {{"--help"}, Action::kHelp},
      {{"-h"}, Action::kHelp},
      // Only these, spelled out whole.
      {{"-V"}, Action::kError},
      {{"-help"}, Action::kError},
      {{"--hel"}, Action::kError},
      {{"--HELP"}, Action::kError},
      {{"--version=1"}, Action::kError},
      {{"--help "}, Action::kError},
      {{"--"}, Action::kError},
      {{""}, Action::kError},
      {{"PELTA.PRM"}, Action::kError},
      // --config FILE, --config=FILE or -c FILE, once, with a name.
      {{"--config", "a.prm"}, Action::kRun},
      {{"--config=a.prm"}, Action::kRun},
      {{"-c", "a.prm"}, Action::kRun},
      {{"--config"}, Action::kError},
      {{"-c"}, Action::kError},
      {{"--config", ""}, Action::kError},
      {{"--config="}, Action::kError},
      {{"--configa.prm"}, Action::kError},
      {{"-ca.prm"}, Action::kError},
      {{"--conf", "a.prm"}, Action::kError},
      {{"-c", "a.prm", "-c", "b.prm"}, Action::kError},
      {{"-c", "a.prm", "x"}, Action::kError},
      {{"-c", "a.prm", "--help"}, Action::kError},
      {{"--help", "-c", "a.prm"}, Action::kError},
      // One memory action, once, with a name; --config beside it in any order.
      {{"--save-memories", "m.csv"}, Action::kSaveMemories},
      {{"--load-memories=m.csv"}, Action::kLoadMemories},
      {{"-c", "a.prm", "--load-memories", "m.csv"}, Action::kLoadMemories},
      {{"--save-memories", "m.csv", "--config=a.prm"}, Action::kSaveMemories},
      {{"--save-memories"}, Action::kError},
      {{"--load-memories="}, Action::kError},
      {{"--save-memories", "a.csv", "--load-memories", "b.csv"}, Action::kError},
      {{"--load-memories", "a.csv", "--load-memories", "a.csv"}, Action::kError},
      {{"--save-memories", "a.csv", "--help"}, Action::kError},
      {{"--save-memory", "a.csv"}, Action::kError},
      {{"--save-memoriesa.csv"}, Action::kError},
      // --serve once, with --config in any order, never with a memory action.
      {{"--serve"}, Action::kServe},
      {{"--serve", "-c", "a.prm"}, Action::kServe},
      {{"--config=a.prm", "--serve"}, Action::kServe},
      {{"--serve", "--serve"}, Action::kError},
      {{"--serve", "--save-memories", "m.csv"}, Action::kError},
      {{"--load-memories", "m.csv", "--serve"}, Action::kError},
      {{"--serve=1"}, Action::kError},
      {{"--help", "--serve"}, Action::kError},
      // --release the same way, and not beside --serve.
      {{"--release", "--config", "a.prm"}, Action::kRelease},
      {{"--release", "--serve"}, Action::kError},
      {{"--serve", "--release"}, Action::kError},
      {{"--release", "--load-memories", "m.csv"}, Action::kError},
      {{"--save-memories", "m.csv", "--release"}, Action::kError},
      // Anything after them is not taken either.
      {{"--version", "--help"}, Action::kError},
      {{"--help", "x"}, Action::kError},
      {{"--help", ""}, Action::kError},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (std::string_view a : c.args) shown += "[" + std::string(a) + "]";
    EXPECT_EQ(parse(c.args).action, c.action) << shown;
  }
}

TEST(CommandLine, ErrorIsOneLineNamingTheFirstArgumentNotTaken) {
  struct Case {
    std::vector<std::string_view> args;
    const char* text;
  } cases[] = {
      {{"x"}, "pelta: unknown argument 'x' (try --help)\n"},
      {{"x", "--help"}, "pelta: unknown argument 'x' (try --help)\n"},
      {{""}, "pelta: unknown argument '' (try --help)\n"},
      {{"--help", "--version"}, "pelta: unexpected argument '--version' (try --help)\n"},
      {{"--version", "a b", "c"}, "pelta: unexpected argument 'a b' (try --help)\n"},
      {{"--config"}, "pelta: no file name after '--config' (try --help)\n"},
      {{"-c", ""}, "pelta: no file name after '-c' (try --help)\n"},
      {{"-c", "a", "--config=b"}, "pelta: unexpected argument '--config=b' (try --help)\n"},
      {{"-c", "a", "--version"}, "pelta: unexpected argument '--version' (try --help)\n"},
      {{"-c", "a", "b"}, "pelta: unknown argument 'b' (try --help)\n"},
      {{"--save-memories", "a", "--load-memories=b"},
       "pelta: unexpected argument '--load-memories=b' (try --help)\n"},
      {{"--load-memories"}, "pelta: no file name after '--load-memories' (try --help)\n"},
      // Control bytes cannot reach the terminal; other bytes (UTF-8 text) are kept.
      {{"\x1b[2J\r\n\x7f"}, "pelta: unknown argument '\\x1B[2J\\x0D\\x0A\\x7F' (try --help)\n"},
      {{"D\xc3\xb6"}, "pelta: unknown argument 'D\xc3\xb6' (try --help)\n"},
  };
  for (const Case& c : cases) {
    const CommandLine line = parse(c.args);
    EXPECT_EQ(line.action, Action::kError) << c.text;
    EXPECT_EQ(line.text, c.text);
  }
}

TEST(CommandLine, ConfigNamesTheFileAsItIs) {
  struct Case {
    std::vector<std::string_view> args;
    const char* file;
  } cases[] = {
      {{}, ""},
      {{"--config", "a.prm"}, "a.prm"},
      {{"--config=/etc/x=y.prm"}, "/etc/x=y.prm"},
      {{"-c", "my dir/PELTA.PRM"}, "my dir/PELTA.PRM"},
      {{"-c", "--help"}, "--help"},  // the word after the option is its file, as getopt has it
      {{"--config", "-"}, "-"},
  };
  for (const Case& c : cases) {
    const CommandLine line = parse(c.args);
    EXPECT_EQ(line.action, Action::kRun) << c.file;
    EXPECT_EQ(line.configFile, c.file);
    EXPECT_EQ(line.text, "");
  }
}

TEST(CommandLine, MemoryActionsNameTheirFileAndTheSettings) {
  struct Case {
    std::vector<std::string_view> args;
    Action action;
    const char* memoryFile;
    const char* configFile;
  } cases[] = {
      {{"--save-memories", "m.csv"}, Action::kSaveMemories, "m.csv", ""},
      {{"--load-memories=dir/a=b.csv"}, Action::kLoadMemories, "dir/a=b.csv", ""},
      {{"--load-memories", "-c", "-c", "x.prm"}, Action::kLoadMemories, "-c", "x.prm"},
      {{"--config", "x.prm", "--save-memories=-"}, Action::kSaveMemories, "-", "x.prm"},
      // The server without the screen reads its settings the same way.
      {{"--serve", "--config", "/etc/pelta/PELTA.PRM"}, Action::kServe, "", "/etc/pelta/PELTA.PRM"},
  };
  for (const Case& c : cases) {
    const CommandLine line = parse(c.args);
    EXPECT_EQ(line.action, c.action) << c.memoryFile;
    EXPECT_EQ(line.memoryFile, c.memoryFile);
    EXPECT_EQ(line.configFile, c.configFile);
  }
}

TEST(CommandLine, VersionIsOneLineWithTheProjectVersion) {
  const CommandLine line = parse({"--version"});
  EXPECT_TRUE(std::regex_match(line.text, std::regex("pelta [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << line.text;
  EXPECT_EQ(line.text, versionLine() + "\n");
}

TEST(CommandLine, HelpFitsTheTerminalAndPointsToTheManualPage) {
  const std::string text = parse({"--help"}).text;
  EXPECT_EQ(text.rfind("usage: pelta", 0), 0u) << text;
  for (const char* needed : {"PELTA.PRM", "--config FILE", "-c FILE", "--save-memories FILE",
                             "--load-memories FILE", "$XDG_CONFIG_HOME/pelta", "~/.config/pelta",
                             "/etc/pelta", "--help", "-h", "--version", "ESC", "See pelta(1).",
                             // every key of the settings file
                             "MYCALL=", "COLORA=", "COLORB=", "COLORC=", "COLORD=", "COLORE=",
                             "COLORI=", "COM=HOST:PORT", "RIGCTLD=", "CLIENTS=", "TXLIMIT="})
    EXPECT_NE(text.find(needed), std::string::npos) << needed;
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  std::size_t start = 0, rows = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_LT(end - start, 80u) << text.substr(start, end - start);
    ++rows;
  }
  EXPECT_LE(rows, 24u);  // read whole on one 80x25 screen
}

}  // namespace
}  // namespace pelta
