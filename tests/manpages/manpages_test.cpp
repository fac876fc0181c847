// Tests of the manual pages: they list the same options, environment variables
// and exit statuses as the programs' --help texts, render without warnings,
// and are installed with the programs (and the package's documents) by cmake
// --install.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/command_run.h"
#include "tests/support/files.h"
#include "tests/support/shell.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text.h"

namespace {

namespace fs = std::filesystem;
using testsupport::CommandRun;
using testsupport::linesOf;
using testsupport::readFile;
using testsupport::shellQuoted;
using Names = std::set<std::string>;

// Runs `command` with its standard error in its standard output.
CommandRun runMerged(const std::string& command) {
    // The redirection goes last, so error text lands in `out` beside normal output. The groff
    // check relies on this: it expects `out` to be empty, which would hide warnings if they stayed
    // on standard error.
    return testsupport::runCommand(command + " 2>&1");
}

// A set iterates in sorted order, so equal sets give equal strings, and a failed comparison prints
// the names themselves. Sorting is by character, not by value: 130 comes before 2.
std::string joined(const Names& names) {
    std::string text;
    for (const auto& name : names) {
        text += (text.empty() ? "" : " ") + name;
    }
    return text;
}

// The names of `listed` that `known` lacks.
Names missingFrom(const Names& listed, const Names& known) {
    // The check runs one way; calling it again with the arguments swapped finds the names extra on
    // the other side.
    Names missing;
    for (const auto& name : listed) {
        if (known.count(name) == 0) {
            missing.insert(name);
        }
    }
    return missing;
}

// Command-line options (-x, --long-name) written as words of `text`.
void addOptions(const std::string& text, Names& options) {
    // The dash must follow the start, a blank or one of [ | ( and a comma, so "full-screen" and
    // "not--this" yield nothing while "[-b]" yields -b. Group 1 leaves that leading character out
    // of the name.
    static const std::regex option(R"((?:^|[\s\[|(,])(--?[A-Za-z][A-Za-z0-9-]*))");
    // The iterator refers to both the text and the regex while it runs, so both have to outlive
    // the loop. A default-constructed iterator marks the end.
    for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it) {
        options.insert((*it)[1].str());
    }
}

// The drive variables stand for one family, however many letters a text names.
std::string variableFamily(const std::string& name) {
    // The whole name must match, so exactly one letter may follow the last underscore;
    // VELINS_DRIVE_A and VELINS_DRIVE_Z both become VELINS_DRIVE_X, and a longer ending stays as
    // it is.
    static const std::regex drive("VELINS_DRIVE_[A-Z]");
    return std::regex_match(name, drive) ? "VELINS_DRIVE_X" : name;
}

// Environment variables in `text`: every upper-case name with an underscore,
// and, when `leading`, the upper-case word that starts the text.
void addVariables(const std::string& text, bool leading, Names& variables) {
    // The underscore keeps out ordinary capitals such as DIR. The last character must be a letter
    // or digit, so a bare prefix ending in an underscore is not taken for a variable.
    static const std::regex withUnderscore(R"(\b[A-Z][A-Z0-9]*_[A-Z0-9_]*[A-Z0-9]\b)");
    for (std::sregex_iterator it(text.begin(), text.end(), withUnderscore), end; it != end; ++it) {
        variables.insert(variableFamily(it->str()));
    }
    // This catches names without an underscore, such as TERM. The word boundary rejects a
    // capitalised word like "Terminal", because a lower-case letter follows its T.
    static const std::regex first(R"(^\s*([A-Z][A-Z0-9_]*)\b)");
    std::smatch match;
    if (leading && std::regex_search(text, match, first)) {
        variables.insert(variableFamily(match[1].str()));
    }
}

// Numbers written as words of `text`.
void addNumbers(const std::string& text, Names& numbers) {
    // The closing separator is only looked at, not consumed, so it can also open the next number:
    // "0,2" gives both 0 and 2.
    static const std::regex number(R"((?:^|[\s,:(])(\d+)(?=[\s,.;)]|$))");
    for (std::sregex_iterator it(text.begin(), text.end(), number), end; it != end; ++it) {
        numbers.insert((*it)[1].str());
    }
}

struct Listing {
    Names options;
    Names variables;
    Names exitStatuses;
};

// What a --help text lists: options anywhere, variables in the item lines of
// its "Environment:" block, statuses in its "Exit status:" block.
void addHelpText(const std::string& help, Listing& listing) {
    // Options are taken from the whole text before the loop, so those in the usage line count too;
    // the blocks below matter just for variables and statuses.
    addOptions(help, listing.options);
    enum class Block { none, environment, exitStatus } block = Block::none;
    for (const auto& line : linesOf(help)) {
        // The search also returns npos for an empty line, so empty and blank-only lines both end
        // the current block.
        if (line.find_first_not_of(' ') == std::string::npos) {
            block = Block::none;
            continue;
        }
        if (line.rfind("Environment:", 0) == 0) {
            block = Block::environment;
            continue;
        }
        if (line.rfind("Exit status:", 0) == 0) {
            block = Block::exitStatus;
            // The heading is 12 characters long and statuses may follow it on the same line,
            // unlike the environment heading, whose remainder is ignored. The blank left in front
            // serves as the first number's separator.
            addNumbers(line.substr(12), listing.exitStatuses);
            continue;
        }
        // Blank lines were dropped above, so a line that starts with two blanks has at least a
        // third character and line[2] is in range.
        if (block == Block::environment) {
            // Item lines start with two blanks and the name; deeper lines continue.
            addVariables(line, line.rfind("  ", 0) == 0 && line[2] != ' ', listing.variables);
        } else if (block == Block::exitStatus) {
            addNumbers(line, listing.exitStatuses);
        }
    }
}

// One roff source line as plain text: font and spacing escapes dropped, the
// request name removed, quotes around request arguments dropped.
std::string plainRoff(std::string line) {
    line = testsupport::roffText(std::move(line));
    if (!line.empty() && line[0] == '.') {
        const std::size_t space = line.find(' ');
        // A request without arguments becomes an empty line. For ".BI --drive " followed by a
        // quoted " X" and "= DIR", the quotes go but the blank inside them stays, giving two
        // blanks before X.
        line = space == std::string::npos ? "" : line.substr(space + 1);
        std::erase(line, '"');
    }
    return line;
}

struct ManSection {
    std::vector<std::string> tags;  // the tag line of every .TP item, plain
    std::string text;               // the whole section, plain
};

// Walks the page once, collecting lines between the wanted .SH heading and the next one. A missing
// section gives an empty result, the same as a section without content.
ManSection manSection(const std::string& page, const std::string& title) {
    ManSection section;
    bool inside = false;
    bool tagNext = false;
    for (const auto& line : linesOf(page)) {
        if (line.rfind(".SH ", 0) == 0) {
            std::string name = line.substr(4);
            std::erase(name, '"');
            // Assigned at each heading rather than just set, so the next heading with another
            // title closes the section. Quotes are removed first, so a quoted EXIT STATUS matches
            // the plain title.
            inside = name == title;
            continue;
        }
        // Roff comment lines are skipped before the tag check, so one standing between .TP and its
        // tag line is not mistaken for the tag.
        if (!inside || line.rfind(".\\\"", 0) == 0) {
            continue;
        }
        if (line == ".TP") {
            tagNext = true;
            continue;
        }
        const std::string plain = plainRoff(line);
        // The tag line goes into both `tags` and `text`, so a search of the whole text also sees
        // what the tags name.
        if (tagNext) {
            section.tags.push_back(plain);
            tagNext = false;
        }
        section.text += plain + "\n";
    }
    return section;
}

struct Program {
    const char* name;
    // Each inner list holds the arguments after the program name. The vpk subcommands have their
    // own help, and all four runs are merged into one listing to compare with its single page.
    std::vector<std::vector<std::string>> helpCalls;  // each one --help run
};

const std::vector<Program>& programs() {
    static const std::vector<Program> all = {
        {"velins", {{"--help"}}},
        {"devpk", {{"--help"}}},
        {"vpk", {{"--help"}, {"create", "--help"}, {"list", "--help"}, {"test", "--help"}}},
    };
    return all;
}

fs::path manPage(const std::string& program) {
    return fs::path(VELOR_SOURCE_DIR) / "docs" / "man" / (program + ".1");
}

Listing helpListing(const Program& program) {
    Listing listing;
    for (const auto& call : program.helpCalls) {
        std::string command = shellQuoted(std::string(VELOR_BUILD_DIR) + "/" + program.name);
        for (const auto& argument : call) {
            command += " " + shellQuoted(argument);
        }
        const CommandRun result = runMerged(command);
        // EXPECT rather than ASSERT, because the ASSERT macros need a function returning void. A
        // failed run is reported with its output, and the remaining calls still contribute.
        EXPECT_EQ(result.status, 0) << command << "\n" << result.out;
        addHelpText(result.out, listing);
    }
    return listing;
}

TEST(ManPages, ListWhatTheHelpTextsList) {
    for (const auto& program : programs()) {
        SCOPED_TRACE(program.name);
        const Listing help = helpListing(program);
        const std::string page = readFile(manPage(program.name));
        ASSERT_FALSE(page.empty()) << manPage(program.name);

        // `tagged` holds names with an item of their own, `mentioned` those anywhere in the
        // section. Everything in --help must be tagged, and everything mentioned must be in
        // --help, so prose cannot name an option the program does not list.
        Listing tagged;
        Listing mentioned;
        const ManSection options = manSection(page, "OPTIONS");
        const ManSection environment = manSection(page, "ENVIRONMENT");
        const ManSection exits = manSection(page, "EXIT STATUS");
        for (const auto& tag : options.tags) {
            addOptions(tag, tagged.options);
        }
        addOptions(options.text, mentioned.options);
        for (const auto& tag : environment.tags) {
            addVariables(tag, true, tagged.variables);
        }
        // Running text may begin with a capitalised word that is no variable, so the leading-word
        // rule is off here. Names like TERM are therefore found in the tags alone, and the
        // insertion below brings them into the check against --help.
        addVariables(environment.text, false, mentioned.variables);
        mentioned.variables.insert(tagged.variables.begin(), tagged.variables.end());
        for (const auto& tag : exits.tags) {
            addNumbers(tag, tagged.exitStatuses);
        }

        // Empty help listings would let the subset checks pass without comparing anything.
        EXPECT_FALSE(help.options.empty());
        EXPECT_FALSE(help.exitStatuses.empty());
        EXPECT_EQ(joined(missingFrom(help.options, tagged.options)), "")
            << "options of --help without an item in OPTIONS";
        EXPECT_EQ(joined(missingFrom(mentioned.options, help.options)), "")
            << "options in OPTIONS that --help does not list";
        EXPECT_EQ(joined(missingFrom(help.variables, tagged.variables)), "")
            << "variables of --help without an item in ENVIRONMENT";
        EXPECT_EQ(joined(missingFrom(mentioned.variables, help.variables)), "")
            << "variables in ENVIRONMENT that --help does not list";
        // Statuses are compared for equality, using tags alone on the page side, since prose there
        // may hold other numbers. On the help side every separate number in the block counts, so
        // that block must not contain unrelated ones.
        EXPECT_EQ(joined(tagged.exitStatuses), joined(help.exitStatuses))
            << "exit statuses of EXIT STATUS against --help";
    }
}

// The parsers above must see what they are meant to see, or the test above
// would pass on two empty lists.
TEST(ManPages, ParsersFindTheListedNames) {
    Listing help;
    addHelpText(
        "usage: x [--alpha FILE] [-b]\n  --gamma-ray N   not--this or full-screen\n\n"
        "Environment:\n  VELINS_DRIVE_A .. VELINS_DRIVE_Z=DIR  drives\n  TERM  the\n"
        "                 terminal, not DIR nor NOT_THIS_1\n\n"
        "Exit status: 0 ok, 2 bad usage of 80 x 25,\n130 interrupted.\n",
        help);
    // The second dash sorts before letters, which puts the long options ahead of -b.
    EXPECT_EQ(joined(help.options), "--alpha --gamma-ray -b");
    // NOT_THIS_1 is found even on a continuation line because of its underscores; DIR has none and
    // does not start an item. Both drive names fold into one.
    EXPECT_EQ(joined(help.variables), "NOT_THIS_1 TERM VELINS_DRIVE_X");
    // The 80 and 25 of the screen size are collected as well, which shows that numbers are not
    // filtered by meaning. 130 is found at the start of the second line.
    EXPECT_EQ(joined(help.exitStatuses), "0 130 2 25 80");

    const ManSection section = manSection(
        ".SH OPTIONS\n.TP\n.BI \\-\\-drive \" X\" = DIR\nwins over \\fB\\-\\-other\\fR.\n"
        ".SH \"EXIT STATUS\"\n.TP\n.B 4\ntext\n",
        "OPTIONS");
    // A single tag proves that the next .SH ended the section: the 4 below it belongs to EXIT
    // STATUS.
    ASSERT_EQ(section.tags.size(), 1u);
    EXPECT_EQ(section.tags[0], "--drive  X = DIR");
    Names options;
    addOptions(section.text, options);
    EXPECT_EQ(joined(options), "--drive --other");
    EXPECT_EQ(manSection(".SH \"EXIT STATUS\"\n.TP\n.B 4\n", "EXIT STATUS").tags[0], "4");
}

TEST(ManPages, HaveEverySectionAUserLooksFor) {
    const std::vector<std::pair<std::string, std::string>> pages = {
        {"velins", "DRIVES"}, {"devpk", "NAMES AND HOST FILES"}, {"vpk", "NAMES AND HOST FILES"}};
    const std::string readme = readFile(fs::path(VELOR_SOURCE_DIR) / "README.md");
    const std::size_t start = readme.find("velins() {");
    ASSERT_NE(start, std::string::npos) << "the README's shell function";
    // The first closing brace alone at the start of a line ends the function; indented braces do
    // not. Adding 3 keeps the newline, the brace and its newline: with start 100 and a match at
    // 150, the length is 53.
    const std::string function = readme.substr(start, readme.find("\n}\n", start) + 3 - start);
    for (const auto& [program, names] : pages) {
        SCOPED_TRACE(program);
        const std::string page = readFile(manPage(program));
        // c_str() gives all elements the type const char*, which the braced list needs for its
        // element type to be deduced.
        for (const std::string title :
             {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", names.c_str(), "ENVIRONMENT",
              "EXIT STATUS", "FILES", "EXAMPLES", "SHELL FUNCTION", "SEE ALSO"}) {
            EXPECT_FALSE(manSection(page, title).text.empty()) << "section " << title;
        }
        // The shell function is the README's, line for line.
        std::string shown;
        for (const auto& line : linesOf(page)) {
            // A non-empty `shown` doubles as the flag for being inside the function, so copying
            // starts at its first line and goes on until the lone brace, which is added before the
            // loop stops.
            if (line.rfind("velins() {", 0) == 0 || !shown.empty()) {
                shown += plainRoff(line) + "\n";
                if (line == "}") {
                    break;
                }
            }
        }
        EXPECT_EQ(shown, function);
    }
}

std::string findInPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    // An unset PATH becomes an empty string, from which getline reads no folder, so the result is
    // empty just as when nothing is found.
    std::istringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        // An empty entry in PATH stands for the current folder.
        const fs::path candidate = fs::path(folder.empty() ? "." : folder) / program;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
    }
    return "";
}

TEST(ManPages, RenderWithoutWarnings) {
    const std::string groff = findInPath("groff");
    if (groff.empty()) {
        GTEST_SKIP() << "groff is not installed: the pages' rendering is not checked";
    }
    for (const auto& program : programs()) {
        // -ww turns on all warnings and -z suppresses the formatted page, so whatever is printed
        // is a diagnostic. The output is checked besides the status because groff can warn and
        // still exit with 0.
        const std::string command = shellQuoted(groff) + " -man -Tutf8 -ww -z " +
                                    shellQuoted(manPage(program.name).string());
        const CommandRun result = runMerged(command);
        EXPECT_EQ(result.status, 0) << command;
        EXPECT_EQ(result.out, "") << command;
    }
}

TEST(ManPages, InstallWithTheProgramsUnderAPrefix) {
    const fs::path build = VELOR_BUILD_DIR;
    if (!fs::exists(build / "cmake_install.cmake") || access(VELOR_CMAKE_COMMAND, X_OK) != 0) {
        GTEST_SKIP() << "no cmake or no install script in " << build
                     << ": cmake --install is not checked";
    }
    const testsupport::TempFolder prefix;
    const std::string command = shellQuoted(VELOR_CMAKE_COMMAND) + " --install " +
                                shellQuoted(build.string()) + " --prefix " +
                                shellQuoted(prefix.path().string());
    const CommandRun result = runMerged(command);
    ASSERT_EQ(result.status, 0) << command << "\n" << result.out;

    // These folders are expected to be relative to the prefix, since the names gathered below are
    // made relative to it before comparing.
    const fs::path bin = fs::path(VELOR_INSTALL_BINDIR);
    const fs::path man1 = fs::path(VELOR_INSTALL_MANDIR) / "man1";
    const fs::path doc = VELOR_INSTALL_DOCDIR;
    const Names expected = {(bin / "devpk").string(),        (bin / "velins").string(),
                            (bin / "vpk").string(),          (man1 / "devpk.1.gz").string(),
                            (man1 / "velins.1.gz").string(), (man1 / "vpk.1.gz").string(),
                            (doc / "copyright").string(),    (doc / "changelog.gz").string()};
    Names installed;
    for (const auto& entry : fs::recursive_directory_iterator(prefix.path())) {
        if (!entry.is_directory()) {
            installed.insert(fs::relative(entry.path(), prefix.path()).string());
        }
    }
    // Full equality means a stray extra file fails the test as well as a missing one; folders were
    // left out above.
    EXPECT_EQ(joined(installed), joined(expected));
    for (const auto& program : programs()) {
        SCOPED_TRACE(program.name);
        const fs::path installedProgram = prefix / bin / program.name;
        EXPECT_EQ(access(installedProgram.c_str(), X_OK), 0);
        EXPECT_EQ(runMerged(shellQuoted(installedProgram.string()) + " --help").status, 0);
        // Compressed as Debian wants, the page itself unchanged.
        const fs::path page = prefix / man1 / (std::string(program.name) + ".1.gz");
        // gzip's own error messages are merged into the output, so a damaged archive also shows up
        // as a difference from the source page.
        EXPECT_EQ(runMerged("gzip -dc " + shellQuoted(page.string())).out,
                  readFile(manPage(program.name)));
    }
}

}  // namespace
