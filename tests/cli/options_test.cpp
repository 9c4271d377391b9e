// The command line as GNU tools take it: every option in its long and short forms, values
// attached or following, "--" ending the options, and a usage error for everything else.

#include "cli/options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using cli::Command;
using cli::Parse;

// Each row gives one command line and the whole result expected from it, so different spellings
// can share one expectation: the first four rows all end in input a.hfg and output x.hmg. Rows
// without --signature expect 0x15, which pins the default.
TEST(Options, GnuFormsParseToTheSameOptions) {
  struct Case {
    std::vector<std::string> arguments;
    // An empty string means the row leaves that option out, so the parser must leave the field
    // empty rather than fill in a default of its own.
    std::string input, output, cable, workDir;
    int signature;
  } cases[] = {
      {{"build-image", "a.hfg", "-o", "x.hmg"}, "a.hfg", "x.hmg", "", "", 0x15},
      {{"build-image", "a.hfg", "-ox.hmg"}, "a.hfg", "x.hmg", "", "", 0x15},
      {{"build-image", "a.hfg", "--output=x.hmg"}, "a.hfg", "x.hmg", "", "", 0x15},
      {{"build-image", "--output", "x.hmg", "a.hfg"}, "a.hfg", "x.hmg", "", "", 0x15},
      {{"build-image", "a.hfg", "-o", "x", "--signature=0x14"}, "a.hfg", "x", "", "", 0x14},
      {{"build-image", "a.hfg", "-o", "x", "--work-dir=w=1"}, "a.hfg", "x", "", "w=1", 0x15},
      // After "--" a file may start with a dash.
      {{"build-image", "-o", "x", "--", "-a.hfg"}, "-a.hfg", "x", "", "", 0x15},
      {{"write", "in.hmg", "--cable=sim:s.bin"}, "in.hmg", "", "sim:s.bin", "", 0x15},
      {{"write", "--cable", "sim:s.bin", "in.hmg"}, "in.hmg", "", "sim:s.bin", "", 0x15},
      // A value may itself look like an option.
      {{"write", "in.hmg", "--cable", "--verify"}, "in.hmg", "", "--verify", "", 0x15},
  };
  for (const Case& c : cases) {
    // The rows share the same assertions, so the trace is what tells which command line failed.
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const cli::ParseResult r = Parse(c.arguments);
    // ASSERT leaves the whole test at the first row that is refused, because the options are worth
    // comparing only after a parse without error.
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.options.input, c.input);
    EXPECT_EQ(r.options.output, c.output);
    // Cables are kept as a list, while each row here names at most one. back() on an empty vector
    // is undefined, hence the test for empty first.
    EXPECT_EQ(r.options.cables.empty() ? "" : r.options.cables.back(), c.cable);
    EXPECT_EQ(r.options.workDir, c.workDir);
    EXPECT_EQ(r.options.signature, c.signature);
  }
}

// Verify is asked for, refused, or (nothing given) left to the command; the last word counts.
TEST(Options, VerifyOnOffOrLeftToTheCommand) {
  struct Case {
    std::vector<std::string> arguments;
    // Three states are needed: nullopt says that neither flag was given, which differs from an
    // explicit false.
    std::optional<bool> verify;
  } cases[] = {
      {{"write", "in.hmg"}, std::nullopt},
      {{"write", "in.hmg", "--verify"}, true},
      {{"write", "in.hmg", "--no-verify"}, false},
      {{"program", "a.hfg", "--no-verify", "--verify"}, true},
      {{"program", "a.hfg", "--verify", "--no-verify"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const cli::ParseResult r = Parse(c.arguments);
    ASSERT_EQ(r.error, "");
    // An empty optional equals only another empty one, so a parser that defaulted to false would
    // fail the first row.
    EXPECT_EQ(r.options.verify, c.verify);
  }
  EXPECT_EQ(Parse({"read", "out.hmg", "--no-verify"}).error, "unknown option '--no-verify'");
}

// --force belongs to the commands that write a file they have checked: update-firmware, program
// in firmware mode, and write.
TEST(Options, ForceOnlyWhereACheckedFileIsWritten) {
  EXPECT_TRUE(Parse({"update-firmware", "fw.hex", "--force"}).options.force);
  EXPECT_TRUE(Parse({"program", "a.hfg", "--force"}).options.force);
  EXPECT_TRUE(Parse({"write", "in.hmg", "--force"}).options.force);
  EXPECT_FALSE(Parse({"program", "a.hfg"}).options.force);
  // The build-image line also lacks its -o, yet the error expected is the unknown option: that has
  // to be reported ahead of anything missing.
  for (const char* command : {"build-image", "read", "verify"}) {
    EXPECT_EQ(Parse({command, "x", "--force"}).error, "unknown option '--force'") << command;
  }
}

// --only-changes and --full belong to the commands that write a siren, the last one given
// counts, and a full write is the default; every other command refuses both.
TEST(Options, OnlyChangesOrFullWhereASirenIsWritten) {
  struct Case {
    std::vector<std::string> arguments;
    bool onlyChanges;
  } cases[] = {
      {{"program", "a.hfg"}, false},
      {{"program", "a.hfg", "--only-changes"}, true},
      {{"write", "in.hmg", "--only-changes"}, true},
      {{"update-firmware", "fw.hex", "--only-changes"}, true},
      {{"write", "in.hmg", "--full"}, false},
      {{"program", "a.hfg", "--only-changes", "--full"}, false},
      {{"update-firmware", "--full", "fw.hex", "--only-changes"}, true},
      {{"write", "-", "--only-changes", "--cable", "sim:a", "--cable", "sim:b"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const cli::ParseResult r = Parse(c.arguments);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.options.onlyChanges, c.onlyChanges);
  }
  for (const std::string option : {"--only-changes", "--full"}) {
    for (const std::vector<std::string>& command :
         std::vector<std::vector<std::string>>{{"read", "out.hmg"},
                                               {"verify", "in.hmg"},
                                               {"identify"},
                                               {"build-image", "a.hfg", "-o", "x.hmg"},
                                               {"inspect", "in.hmg"},
                                               {"cables"}}) {
      std::vector<std::string> arguments = command;
      arguments.push_back(option);
      EXPECT_EQ(Parse(arguments).error, "unknown option '" + option + "'") << command.front();
    }
    EXPECT_EQ(Parse({"write", "in.hmg", option + "=yes"}).error,
              "option " + option + " takes no value");
  }
  // The usage lines offer the choice.
  for (const Command command : {Command::Program, Command::Write, Command::UpdateFirmware}) {
    const std::string help = cli::HelpText(command);
    EXPECT_NE(help.substr(0, help.find("\n\n")).find(" [--only-changes | --full]"),
              std::string::npos)
        << help;
  }
}

// Asking for help or the version lifts the usual demands: "write -h" names no image and "--help"
// no command, and both must parse without error. A command given before the flag is still
// recorded.
TEST(Options, HelpAndVersionAnywhere) {
  struct Case {
    std::vector<std::string> arguments;
    bool help, version;
    Command command;
  } cases[] = {
      {{"--help"}, true, false, Command::None},
      {{"-h"}, true, false, Command::None},
      {{"help"}, true, false, Command::None},
      {{"--version"}, false, true, Command::None},
      {{"-V"}, false, true, Command::None},
      {{"write", "-h"}, true, false, Command::Write},
      {{"inspect", "--version"}, false, true, Command::Inspect},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const cli::ParseResult r = Parse(c.arguments);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.options.help, c.help);
    EXPECT_EQ(r.options.version, c.version);
    EXPECT_EQ(r.options.command, c.command);
  }
}

// The message names the option as it was typed, "-o" or "--cable". In a group it names only the
// letter at fault: "-Vx" takes V as a flag, then fails on '-x'.
TEST(Options, UsageErrorsNameWhatWasWrong) {
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {{}, "no command given"},
      {{"--verbose"}, "unknown option '--verbose'"},
      {{"erase"}, "unknown command 'erase'"},
      {{"write", "in.hmg", "--verify=yes"}, "option --verify takes no value"},
      {{"write", "in.hmg", "--output=x"}, "unknown option '--output'"},
      {{"write", "in.hmg", "--cable"}, "option --cable needs a value"},
      {{"write", "in.hmg", "-Vx"}, "unknown option '-x'"},
      {{"inspect", "a.hmg", "-q"}, "unknown option '-q'"},
      {{"read", "out.hmg", "--cable", "sim:a", "--cable", "sim:b"},
       "only program and write take --cable more than once"},
      {{"read", "out.hmg", "--log", "l"}, "unknown option '--log'"},
      {{"build-image", "a.hfg", "-o"}, "option -o needs a value"},
      {{"build-image", "a.hfg"}, "missing -o IMAGE.hmg"},
      {{"build-image", "a.hfg", "-o", "x", "--signature=0x16"}, "--signature takes 0x11 to 0x15"},
      {{"inspect", "a.hmg", "b.hmg"}, "too many arguments"},
      {{"inspect", "--"}, "missing IMAGE.hmg"},
      {{"cables", "x"}, "too many arguments"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const cli::ParseResult r = Parse(c.arguments);
    // Only the start of the message is compared, so the parser may add a hint after it. "no
    // command given" checks the first 16 characters, and an empty error still fails since it is
    // shorter than what is expected.
    EXPECT_EQ(r.error.substr(0, c.error.size()), c.error);
  }
}

// -q, -v and -vv (grouped or not) set how much a command prints; the last word counts.
TEST(Options, LoudnessFromQuietToEveryDetail) {
  // Each -v adds one and -q sets -1 whatever came before. A -v after -q counts from 0 again, so
  // "-qv" gives 1, not 0, and "-vq" gives -1.
  struct Case {
    std::vector<std::string> arguments;
    int verbosity;
  } cases[] = {
      {{"write", "in.hmg"}, 0},
      {{"write", "in.hmg", "-q"}, -1},
      {{"write", "in.hmg", "--quiet"}, -1},
      {{"write", "in.hmg", "-v"}, 1},
      {{"write", "in.hmg", "--verbose"}, 1},
      {{"write", "in.hmg", "-vv"}, 2},
      {{"write", "in.hmg", "-v", "--verbose"}, 2},
      {{"write", "in.hmg", "-vvv"}, 3},
      {{"write", "in.hmg", "-qv"}, 1},
      {{"write", "in.hmg", "-vq"}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const cli::ParseResult r = Parse(c.arguments);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.options.verbosity, c.verbosity);
  }
}

// Several sirens: every --cable in order, and the log beside them; a grouped flag may end in
// one that takes a value.
TEST(Options, SeveralCablesAndALog) {
  // In "-vo" the v is accepted and the o is then looked up among the options of program, which has
  // none, so the error names '-o' alone.
  const cli::ParseResult r = Parse(
      {"program", "a.hfg", "--cable=sim:a", "--cable", "ftdi:all", "--log", "line.jsonl", "-vo"});
  EXPECT_EQ(r.error, "unknown option '-o'");
  // A lone "-" is taken as the file argument, not as an option without a letter.
  const cli::ParseResult ok =
      Parse({"write", "-", "--cable=sim:a", "--cable", "ftdi:all", "--log=line.jsonl"});
  ASSERT_EQ(ok.error, "");
  EXPECT_EQ(ok.options.input, "-");
  // Attached and following values go into the same list in command-line order. The parentheses
  // keep the macro from splitting its arguments at the comma inside the braces.
  EXPECT_EQ(ok.options.cables, (std::vector<std::string>{"sim:a", "ftdi:all"}));
  EXPECT_EQ(ok.options.log, "line.jsonl");
  // The letters are read from the left until one takes a value, which is then the rest of the
  // word: v raises the verbosity to 1, and o takes "x.hmg".
  const cli::ParseResult grouped = Parse({"build-image", "a.hfg", "-vox.hmg"});
  ASSERT_EQ(grouped.error, "");
  EXPECT_EQ(grouped.options.verbosity, 1);
  EXPECT_EQ(grouped.options.output, "x.hmg");
}

// Each command's help lists exactly the options the parser takes for it.
TEST(Options, EachCommandsHelpListsTheOptionsItTakes) {
  struct Case {
    Command command;
    const char* name;
    std::vector<std::string> listed, absent;
  } cases[] = {
      {Command::BuildImage,
       "build-image",
       {"-o, --output FILE", "--signature SIG", "--work-dir DIR", "-v, --verbose"},
       {"--cable", "--log", "--json", "--only-changes", "--full", "--voice"}},
      {Command::Inspect, "inspect", {"--extract DIR", "--json"}, {"--verbose", "--cable"}},
      {Command::Write,
       "write",
       {"--verify", "--only-changes", "--full", "--cable CABLE", "--log FILE", "-q, --quiet",
        "-v, --verbose"},
       {"--work-dir", "--json"}},
      {Command::Cables, "cables", {"-h, --help", "-V, --version"}, {"--cable"}},
      {Command::Speak,
       "speak",
       {"-o, --output FILE", "--voice LANG", "--speed WPM", "--voices", "-q, --quiet"},
       {"--verbose", "--work-dir", "--signature", "--cable"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string help = cli::HelpText(c.command);
    for (const std::string& option : c.listed) {
      EXPECT_NE(help.find("  " + option + " "), std::string::npos) << option;
    }
    for (const std::string& option : c.absent) {
      EXPECT_EQ(help.find("  " + option + " "), std::string::npos) << option;
      EXPECT_NE(Parse({c.name, "x", option + "=v"}).error, "") << option;
    }
  }
}

}  // namespace
