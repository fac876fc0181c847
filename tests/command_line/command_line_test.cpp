// Tests of the command-line reader: getopt_long's rules, and its complaints
// in its own wording without the program name, one parse after another.
#include "platform/host/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each row gives the long name, the short letter (0 for none), whether an argument is taken, and
// the id to report. Two pairs share a beginning: --d and --ver fit two names each, while --dir and
// --vers settle on one.
constexpr platform::OptionSpec specs[] = {
    {"directory", 'C', true, 1}, {"dry-run", 'n', false, 2}, {"help", 'h', false, 3},
    {"version", 0, false, 4},    {"verbose", 0, false, 5},
};

// The options as "id" or "id=argument", then "|" and the operands.
std::string shown(const platform::ParsedCommandLine& parsed) {
    std::string text;
    for (const auto& option : parsed.options) {
        // An empty argument prints like none at all. Option 1 with "dir" followed by option 2
        // gives "1=dir 2 |".
        text += std::to_string(option.id) + (option.argument.empty() ? "" : "=" + option.argument) +
                " ";
    }
    text += "|";
    for (const auto& operand : parsed.operands) {
        text += " " + operand;
    }
    return text;
}

TEST(CommandLine, ReadsWhatGetoptReads) {
    struct Case {
        std::vector<std::string> args;
        std::string parsed;
    };
    // Options are found on both sides of an operand, and letters may be joined: -nC gives 2, then
    // C takes the next word. That word is taken even when it is "--", so the last case yields
    // "1=--", and the lone "-" is an operand.
    const std::vector<Case> cases = {
        {{}, "|"},
        {{"-hn", "x"}, "3 2 | x"},
        {{"x", "-Cdir", "y"}, "1=dir | x y"},
        {{"-nC", "dir"}, "2 1=dir |"},
        {{"--dir=a", "--dry"}, "1=a 2 |"},
        {{"--vers", "--verb", "--help"}, "4 5 3 |"},
        {{"a", "--", "-h", "--bogus"}, "| a -h --bogus"},
        {{"-", "-C", "--"}, "1=-- | -"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        platform::ParsedCommandLine parsed;
        std::string error;
        EXPECT_TRUE(platform::parseCommandLine(c.args, specs, parsed, error)) << error;
        EXPECT_EQ(shown(parsed), c.parsed);
    }
}

TEST(CommandLine, ComplainsInGetoptsWords) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // Unknown and ambiguous options are quoted as typed, including "=1" for the unknown one. Once
    // an abbreviation is resolved the full name appears, so --dir is reported as --directory. A
    // bad letter is named alone, without the group it stood in.
    const std::vector<Case> cases = {
        {{"--bogus=1"}, "unrecognized option '--bogus=1'"},
        {{"x", "-hxq"}, "invalid option -- 'x'"},
        // The element before a refused letter is no long option to complain of.
        {{"--directory=a", "-hx"}, "invalid option -- 'x'"},
        {{"--dry-run", "-xh"}, "invalid option -- 'x'"},
        {{"--d"}, "option '--d' is ambiguous; possibilities: '--directory' '--dry-run'"},
        {{"--ver"}, "option '--ver' is ambiguous; possibilities: '--version' '--verbose'"},
        {{"--version=1"}, "option '--version' doesn't allow an argument"},
        {{"--help=1"}, "option '--help' doesn't allow an argument"},
        {{"a", "-C"}, "option requires an argument -- 'C'"},
        {{"a", "-nC"}, "option requires an argument -- 'C'"},
        {{"--dir"}, "option '--directory' requires an argument"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // Both results start out empty for each case, so nothing carries over from the parse
        // before.
        platform::ParsedCommandLine parsed;
        std::string error;
        EXPECT_FALSE(platform::parseCommandLine(c.args, specs, parsed, error));
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
