/*
 * Checks how parseCommandLine() turns an argument list into a CommandLine: the action chosen, the
 * line printed for a refusal, and the values handed on to the program. Most tests walk a table
 * whose rows go through parse(); the rows have no names, so a failure message streams something
 * that tells them apart. Error lines and the model list are compared whole, so new wording in the
 * parser needs the same change here. The help text is checked for the words it must contain and
 * for its size on the screen.
 */
#include "control/command_line.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/text_pattern.h"

namespace pelta {
namespace {

using Action = CommandLine::Action;

// Takes a vector, which a braced list in a test can build and which owns the storage the span
// looks at. It lives until the return, long enough because CommandLine holds strings of its own
// and no views.
CommandLine parse(std::vector<std::string_view> args) {
  return parseCommandLine(args);
}

// Compares the action alone; texts and values have their own tests. Refused rows stand near
// accepted ones that differ in one detail: "-c a.prm" is taken and "-ca.prm" is not, although
// "-r/dev/ttyUSB0" may be joined to its value.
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
      // rigctld's options, with any action; each value once, in any of getopt's spellings.
      {{"--serve", "-r", "/dev/ttyUSB0", "-t", "4532"}, Action::kServe},
      {{"-r/dev/ttyUSB0", "-t4532", "-s4800", "-m2002", "-vvv"}, Action::kRun},
      {{"--rig-file=shack:4001", "--port=4532", "--listen-addr=::", "--verbose"}, Action::kRun},
      {{"--save-memories", "m.csv", "-r", "/dev/ttyUSB0"}, Action::kSaveMemories},
      {{"-r", "/dev/a", "-r", "/dev/b"}, Action::kError},
      {{"-t", "1", "--port", "2"}, Action::kError},
      {{"-r"}, Action::kError},
      {{"-t", ""}, Action::kError},
      {{"-vx"}, Action::kError},
      {{"--list"}, Action::kList},
      {{"-l"}, Action::kList},
      {{"-l", "-r", "/dev/a"}, Action::kError},
      {{"-r", "/dev/a", "-l"}, Action::kError},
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
    // Brackets mark where an argument starts and ends, so that an empty one or a trailing space
    // shows: {"--help", ""} prints as [--help][] and {"--help "} as [--help ].
    for (std::string_view a : c.args) shown += "[" + std::string(a) + "]";
    EXPECT_EQ(parse(c.args).action, c.action) << shown;
  }
}

// "Unknown" is for a word that matches no option. "Unexpected" is for a known option that cannot
// stand where it does, and for whatever follows --help or --version, even a plain word such as 'a
// b'. Arguments are judged from left to right, so {"x", "--help"} names x and the help is not
// printed.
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

// A refused value is shown after its option with a space, however it was typed:
// "--serial-speed=19200" is reported as "--serial-speed 19200". Options not taken lose their value
// in the report, so "-pRTS" is named as -p and "--set-conf=a=b" as --set-conf. The valid -r beside
// them is left out of the list.
TEST(CommandLine, RigctldOptionsAreCheckedAndTheOnesNotTakenNamed) {
  struct Case {
    std::vector<std::string_view> args;
    const char* text;
  } cases[] = {
      {{"-s", "9600"}, "pelta: -s 9600: this family speaks 4800 baud only\n"},
      {{"--serial-speed=19200"},
       "pelta: --serial-speed 19200: this family speaks 4800 baud only\n"},
      {{"-m", "2"},
       "pelta: -m 2: not a Hamlib model number of this family (pelta -l lists them)\n"},
      {{"-m", "2014"},
       "pelta: -m 2014: not a Hamlib model number of this family (pelta -l lists them)\n"},
      {{"-t", "65536"}, "pelta: -t 65536: takes a port number from 1 to 65535\n"},
      {{"-r", "ttyUSB0"},
       "pelta: -r ttyUSB0: takes a device path, HOST:PORT or 1 to 4, as COM= does\n"},
      {{"-T", "a b"}, "pelta: -T a b: takes an address or a host name\n"},
      {{"-m", "2002", "-m", "2011"}, "pelta: unexpected argument '-m' (try --help)\n"},
      // Every option of rigctld's that pelta does not take, named in one line, whatever else
      // is there; their values are not taken for arguments.
      {{"--serve", "-P", "RTS", "-r", "/dev/ttyUSB0", "--set-conf=a=b", "-o"},
       "pelta: rigctld's -P, --set-conf, -o are not taken by pelta (try --help)\n"},
      {{"-C", "x"}, "pelta: rigctld's -C is not taken by pelta (try --help)\n"},
      {{"-pRTS"}, "pelta: rigctld's -p is not taken by pelta (try --help)\n"},
      {{"--civaddr", "1"}, "pelta: rigctld's --civaddr is not taken by pelta (try --help)\n"},
  };
  for (const Case& c : cases) {
    const CommandLine line = parse(c.args);
    EXPECT_EQ(line.action, Action::kError) << c.text;
    EXPECT_EQ(line.text, c.text);
  }
}

TEST(CommandLine, RigctldOptionsSayWhatTheySet) {
  // Mixes the spellings in one call: a value joined to its short option, a value in the next
  // argument, and a long option.
  const CommandLine line = parse({"--serve", "-r/dev/ttyUSB0", "--port", "4533", "-T", "::", "-s",
                                  "4800", "-m", "2011", "-v"});
  // Stops the test on a refusal, as the options checked below would then say nothing; the parser's
  // own error line is shown instead.
  ASSERT_EQ(line.action, Action::kServe) << line.text;
  // An unset optional is unequal to any value, so this also proves that the option was recorded.
  EXPECT_EQ(line.options.port, "/dev/ttyUSB0");
  EXPECT_EQ(line.options.listenPort, "4533");
  EXPECT_EQ(line.options.listenHost, "::");
  EXPECT_EQ(line.options.model, 2011);
  EXPECT_TRUE(line.options.verbose);
  // The options stand as typed and in typed order, so "--port" is not shortened to "-t".
  // setsFile() rests on this list being non-empty, which is why -s, -m and -v must stay out of it.
  EXPECT_EQ(line.options.given, (std::vector<std::string>{"-r", "--port", "-T"}));
  EXPECT_TRUE(line.options.setsFile());
  // -s, -m and -v set nothing the file holds: the file is still needed.
  EXPECT_FALSE(parse({"-s", "4800", "-m", "2002", "-v"}).options.setsFile());
  // The brackets around an IPv6 address are taken off, so "[::1]" is stored as "::1".
  EXPECT_EQ(parse({"-T", "[::1]"}).options.listenHost, "::1");
}

// The heading, the column widths and the order by number are all part of the comparison, so a
// model added to the family must be added here in its place.
TEST(CommandLine, ListNamesEveryModelWithItsHamlibNumber) {
  EXPECT_EQ(parse({"-l"}).text,
            "Hamlib  model\n  2002  TS-440S\n  2006  TS-711\n  2008  TS-811\n  2011  TS-940S\n"
            "  2025  TS-140S\n");
}

// The name is kept byte for byte, with no path worked out and no check that the file exists. In
// the joined form only the first '=' divides option from value, so "--config=/etc/x=y.prm" gives
// "/etc/x=y.prm".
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
    // Text is what the program prints before it ends, so an action that goes on to run must leave
    // it empty.
    EXPECT_EQ(line.text, "");
  }
}

// An option that needs a value takes the next word whatever it looks like. In {"--load-memories",
// "-c", "-c", "x.prm"} the first -c is therefore the memory file, and the second is the option
// that names the settings file.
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
    // For --serve the expected name is empty: the field is filled by the memory actions alone.
    EXPECT_EQ(line.memoryFile, c.memoryFile);
    EXPECT_EQ(line.configFile, c.configFile);
  }
}

TEST(CommandLine, VersionIsOneLineWithTheProjectVersion) {
  const CommandLine line = parse({"--version"});
  EXPECT_TRUE(testing::matchesPattern(line.text, "pelta #.#.#\n")) << line.text;
  // versionLine() has no line end, and the printed text adds one. The bare string matters
  // elsewhere too: FaceDoor compares it with the version in a hello, where a line end would make
  // equal versions differ.
  EXPECT_EQ(line.text, versionLine() + "\n");
}

TEST(CommandLine, HelpFitsTheTerminalAndPointsToTheManualPage) {
  const std::string text = parse({"--help"}).text;
  // With position 0, rfind() can match only at the very start, so this asks whether the text
  // begins with the usage line.
  EXPECT_EQ(text.rfind("usage: pelta", 0), 0u) << text;
  // Each entry is searched for as a plain substring, so the spacing and the order of option names
  // count: "--rig-file DEV, -r DEV" must appear exactly so. A new option or settings key belongs
  // in this list as well as in the help.
  for (const char* needed :
       {"PELTA.PRM", "--config FILE", "-c FILE", "--save-memories FILE", "--load-memories FILE",
        "$XDG_CONFIG_HOME/pelta", "~/.config/pelta", "/etc/pelta", "--help", "-h", "--version",
        "ESC", "See pelta(1).",
        // every key of the settings file
        "MYCALL=", "COLORA=", "COLORB=", "COLORC=", "COLORD=", "COLORE=", "COLORI=",
        "COM=HOST:PORT", "RIGCTLD=", "CLIENTS=", "TXLIMIT=",
        // rigctld's options and the status of settings that cannot be used
        "--rig-file DEV, -r DEV", "--port PORT, -t PORT", "--listen-addr ADDR, -T ADDR",
        "--serial-speed 4800, -s 4800", "--model ID, -m ID", "--verbose, -v", "--list, -l", "78"})
    EXPECT_NE(text.find(needed), std::string::npos) << needed;
  // Must stop the test when it fails, because back() on an empty string is undefined.
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  // A row is counted at its line end, so text after the last line end would be neither measured
  // nor counted; the check above rules that out.
  std::size_t start = 0, rows = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    // The length leaves out the line end. A row of 79 characters passes and one of 80 fails, which
    // keeps the last column free, where a terminal may wrap. Lengths are in bytes, so a UTF-8
    // letter counts more than once.
    EXPECT_LT(end - start, 80u) << text.substr(start, end - start);
    ++rows;
  }
  // At most 24 rows leaves one of the 25 for the shell's prompt after the text.
  EXPECT_LE(rows, 24u);  // read whole on one 80x25 screen
}

}  // namespace
}  // namespace pelta
