// Tests that the examples of README.md and of the manual pages run as shown:
// every example block is run, in document order, in a scratch home folder
// with this build's programs first on PATH, and the output that a block shows
// must be the output it gives.
//
// The convention the documents follow (README.md says it to its readers):
// - The examples are README.md's fenced blocks marked `sh`, and the manual
//   pages' example blocks (.EX/.EE, .nf/.fi).
// - A block whose lines start with "$ " is a transcript: each such line is a
//   command (with the lines that continue it: after a trailing backslash, or
//   up to the end word of a here-document), and the lines below it, up to
//   the next command, are what it prints (standard output and error
//   together), compared exactly once the scratch folder's path is taken out
//   of them: the home folder reads /home/u. A transcript's exit statuses are
//   not checked: its output shows how each command ended.
// - Any other block is a script: it runs with `sh -e` and must end with
//   status 0; what it prints is not compared.
// - A block marked with a kind just before it (`<!-- example: KIND -->` on
//   the line before the fence, `.\" example: KIND` on the line before .EX)
//   is run or left out as that kind says (the table below says why).
// - Every block starts in /home/u/velor-setup, the folder of a clone whose
//   build/release is this build tree; /home/u/velor-disks holds copies of
//   the demo packets; drive C: is velins' default folder under /home/u.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/command_run.h"
#include "tests/support/files.h"
#include "tests/support/shell.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text.h"

namespace {

namespace fs = std::filesystem;
using testsupport::linesOf;
using testsupport::readFile;
using testsupport::shellQuoted;

// A kind of example that a marker names, and what the test does with it.
struct Kind {
    const char* name;
    bool run;         // run where it can be run; else never
    const char* why;  // said for every block of the kind that is not run
};

constexpr Kind kinds[] = {
    {"root", false,
     "installs onto the host with sudo or apt: a test may not change the machine it runs on"},
    {"build", false,
     "builds and tests the project: this test is itself part of that build, and it takes "
     "minutes"},
    {"terminal", false,
     "needs a person at a terminal: the full screen waits for clicks and keys (the tmux tests "
     "drive it there)"},
    {"dosbox", true,
     "runs DOSBox: only where it is installed, then without a window (SDL's dummy video and "
     "audio drivers)"},
};

const Kind* kindNamed(std::string_view name) {
    for (const Kind& kind : kinds) {
        if (name == kind.name) {
            return &kind;
        }
    }
    return nullptr;
}

// One example block as its reader sees it.
struct Example {
    std::string where;  // "README.md:42", the line of its first text line
    std::string kind;   // the marker's kind, "" when unmarked
    std::vector<std::string> lines;
};

struct Extraction {
    std::vector<Example> examples;
    std::vector<std::string> problems;  // markers that mark nothing, unknown kinds
};

// The kind a marker line names, or nothing when the line is no marker.
std::optional<std::string> markedKind(const std::string& line, std::string_view open,
                                      std::string_view close) {
    if (!line.starts_with(open) || !line.ends_with(close) ||
        line.size() < open.size() + close.size()) {
        return std::nullopt;
    }
    std::string kind = line.substr(open.size(), line.size() - open.size() - close.size());
    while (!kind.empty() && kind.back() == ' ') {
        kind.pop_back();
    }
    return kind;
}

void checkKind(const Example& example, Extraction& extraction) {
    if (!example.kind.empty() && kindNamed(example.kind) == nullptr) {
        extraction.problems.push_back(example.where + ": unknown example kind \"" + example.kind +
                                      "\"");
    }
}

// README.md's fenced `sh` blocks, with the marker on the line before each.
Extraction markdownExamples(const std::string& text, const std::string& document) {
    Extraction extraction;
    const std::vector<std::string> lines = linesOf(text);
    std::optional<std::string> pendingKind;
    int pendingLine = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (const auto kind = markedKind(line, "<!-- example: ", "-->")) {
            pendingKind = kind;
            pendingLine = static_cast<int>(i + 1);
            continue;
        }
        if (!line.starts_with("```")) {
            if (pendingKind) {
                extraction.problems.push_back(document + ":" + std::to_string(pendingLine) +
                                              ": a marker with no `sh` block after it");
                pendingKind.reset();
            }
            continue;
        }
        const bool shell = line == "```sh";
        Example example;
        example.where = document + ":" + std::to_string(i + 2);
        std::size_t end = i + 1;
        for (; end < lines.size() && !lines[end].starts_with("```"); ++end) {
            example.lines.push_back(lines[end]);
        }
        if (shell) {
            example.kind = pendingKind.value_or("");
            checkKind(example, extraction);
            extraction.examples.push_back(std::move(example));
        } else if (pendingKind) {
            extraction.problems.push_back(document + ":" + std::to_string(pendingLine) +
                                          ": a marker with no `sh` block after it");
        }
        pendingKind.reset();
        i = end;
    }
    return extraction;
}

// A manual page's .EX/.EE and .nf/.fi blocks as plain text, with the marker
// comment on the line before each.
Extraction manPageExamples(const std::string& text, const std::string& document) {
    Extraction extraction;
    const std::vector<std::string> lines = linesOf(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool ex = lines[i] == ".EX";
        if (!ex && lines[i] != ".nf") {
            if (markedKind(lines[i], ".\\\" example: ", "") &&
                (i + 1 >= lines.size() || (lines[i + 1] != ".EX" && lines[i + 1] != ".nf"))) {
                extraction.problems.push_back(document + ":" + std::to_string(i + 1) +
                                              ": a marker with no example block after it");
            }
            continue;
        }
        Example example;
        example.where = document + ":" + std::to_string(i + 2);
        if (i > 0) {
            example.kind = markedKind(lines[i - 1], ".\\\" example: ", "").value_or("");
        }
        const std::string endRequest = ex ? ".EE" : ".fi";
        std::size_t end = i + 1;
        for (; end < lines.size() && lines[end] != endRequest; ++end) {
            if (!lines[end].starts_with(".\\\"")) {
                example.lines.push_back(testsupport::roffText(lines[end]));
            }
        }
        checkKind(example, extraction);
        extraction.examples.push_back(std::move(example));
        i = end;
    }
    return extraction;
}

// One command of a transcript and what it prints.
struct Step {
    std::string command;  // its lines, joined by line ends
    std::vector<std::string> output;
};

bool isTranscript(const Example& example) {
    for (const auto& line : example.lines) {
        if (line.starts_with("$ ")) {
            return true;
        }
    }
    return false;
}

// The end word of a here-document that `line` starts (<<WORD, <<'WORD',
// <<"WORD", <<-WORD), or "" when it starts none.
std::string hereDocumentEnd(const std::string& line) {
    std::size_t at = line.find("<<");
    if (at == std::string::npos) {
        return "";
    }
    at += 2;
    if (at < line.size() && line[at] == '-') {
        ++at;
    }
    while (at < line.size() && line[at] == ' ') {
        ++at;
    }
    std::string word;
    for (; at < line.size() && line[at] != ' ' && line[at] != ';' && line[at] != '&' &&
           line[at] != '|' && line[at] != '>';
         ++at) {
        if (line[at] != '\'' && line[at] != '"') {
            word += line[at];
        }
    }
    return word;
}

// The commands of a transcript with their outputs; lines before the first
// command are a problem, reported in `problem`.
std::vector<Step> transcriptSteps(const Example& example, std::string& problem) {
    std::vector<Step> steps;
    const auto& lines = example.lines;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].starts_with("$ ")) {
            if (steps.empty()) {
                problem = "output before the first command: " + lines[i];
                return steps;
            }
            steps.back().output.push_back(lines[i]);
            continue;
        }
        Step step;
        step.command = lines[i].substr(2);
        std::string line = step.command;
        while (line.ends_with("\\") && i + 1 < lines.size()) {
            line = lines[++i];
            step.command += "\n" + line;
        }
        if (const std::string end = hereDocumentEnd(step.command); !end.empty()) {
            while (i + 1 < lines.size()) {
                step.command += "\n" + lines[++i];
                if (lines[i] == end) {
                    break;
                }
            }
        }
        steps.push_back(std::move(step));
    }
    return steps;
}

std::string replacedAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::string joinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += line + "\n";
    }
    return text;
}

bool onPath(const std::string& program) {
    return testsupport::runCommand("command -v " + shellQuoted(program) + " >/dev/null").status ==
           0;
}

// The scratch folder of one document's examples: a home folder /home/u with
// the demo packets and a clone whose build tree is this one, and a folder
// apart for the runs' outputs.
class Stage {
public:
    Stage() {
        fs::create_directories(home_ / "velor-disks");
        fs::create_directories(clone_ / "build");
        fs::create_directories(results_);
        fs::create_directory_symlink(VELOR_BUILD_DIR, clone_ / "build" / "release");
        for (const char* packet : {"VELINS.VPK", "EDITOR.VPK", "GAMES.VPK"}) {
            fs::copy_file(fs::path(VELOR_BUILD_DIR) / "demo" / packet,
                          home_ / "velor-disks" / packet);
        }
    }

    // Runs `script` from the clone with a clean environment: the build's
    // programs first on the test's own PATH, HOME the scratch home, no
    // window for DOSBox.
    testsupport::CommandRun run(const std::string& script, const std::string& shell) {
        const fs::path file = results_ / ("block" + std::to_string(++blocks_) + ".sh");
        testsupport::writeFile(file, script);
        const char* path = std::getenv("PATH");
        std::string environment =
            "HOME=" + shellQuoted(home_.string()) + " PATH=" +
            shellQuoted(std::string(VELOR_BUILD_DIR) + ":" +
                        (path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin")) +
            " LANG=C.UTF-8 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy";
        // The sanitizer build's settings go on to its programs.
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name)) {
                environment += std::string(" ") + name + "=" + shellQuoted(value);
            }
        }
        return testsupport::runInFolder(
            clone_.string(),
            "env -i " + environment + " timeout 120 " + shell + " " + shellQuoted(file.string()));
    }

    // Where the outputs of transcript step `step` of the next block go.
    fs::path stepOutput(int step) const {
        return results_ /
               ("block" + std::to_string(blocks_ + 1) + "-step" + std::to_string(step) + ".out");
    }

    // `text` with the scratch folder's path taken out: /home/u stays.
    std::string shown(const std::string& text) const {
        return replacedAll(text, root_.path().string(), "");
    }

private:
    testsupport::TempFolder root_;
    fs::path home_ = root_ / "home" / "u";
    fs::path clone_ = home_ / "velor-setup";
    fs::path results_ = root_ / "results";
    int blocks_ = 0;
};

void runTranscript(Stage& stage, const Example& example) {
    std::string problem;
    const std::vector<Step> steps = transcriptSteps(example, problem);
    ASSERT_EQ(problem, "");
    // One shell runs the commands in turn, each one's output into a file.
    std::vector<fs::path> outputs;
    std::string script;
    for (std::size_t k = 0; k < steps.size(); ++k) {
        outputs.push_back(stage.stepOutput(static_cast<int>(k)));
        const std::string out = outputs.back().string();
        script += "{ " + steps[k].command + "\n} >" + shellQuoted(out) +
                  " 2>&1\necho \"status $?\" >" + shellQuoted(out + ".status") + "\n";
    }
    const testsupport::CommandRun run = stage.run(script, "sh");
    ASSERT_EQ(run.status, 0) << "the transcript did not run to its end\n" << run.out << run.err;
    for (std::size_t k = 0; k < steps.size(); ++k) {
        const std::string got = stage.shown(readFile(outputs[k]));
        // The output as it came, to copy into the document.
        EXPECT_EQ(got, joinedLines(steps[k].output))
            << "$ " << steps[k].command << "\n--- it printed ("
            << testsupport::firstLine(readFile(outputs[k].string() + ".status")) << "):\n"
            << got << "---";
    }
}

void runScript(Stage& stage, const Example& example) {
    const testsupport::CommandRun run = stage.run(joinedLines(example.lines), "sh -e");
    EXPECT_EQ(run.status, 0) << joinedLines(example.lines) << "--- standard output:\n"
                             << stage.shown(run.out) << "--- standard error:\n"
                             << stage.shown(run.err);
}

// Runs every example of `extraction` in order on one stage; gives how many ran.
int runExamples(const Extraction& extraction) {
    for (const auto& problem : extraction.problems) {
        ADD_FAILURE() << problem;
    }
    Stage stage;
    int ran = 0;
    for (const Example& example : extraction.examples) {
        SCOPED_TRACE(example.where);
        const Kind* kind = example.kind.empty() ? nullptr : kindNamed(example.kind);
        if (!example.kind.empty() && kind == nullptr) {
            continue;  // reported above
        }
        const bool needsDosbox = kind != nullptr && std::string_view(kind->name) == "dosbox";
        if ((kind != nullptr && !kind->run) || (needsDosbox && !onPath("dosbox"))) {
            std::cout << "[ not run  ] " << example.where << " (" << kind->name << ": " << kind->why
                      << (needsDosbox ? "; dosbox is not installed" : "") << ")\n";
            continue;
        }
        ++ran;
        if (isTranscript(example)) {
            runTranscript(stage, example);
        } else {
            runScript(stage, example);
        }
    }
    return ran;
}

TEST(Examples, OfTheReadmeRunAsShown) {
    const std::string readme = readFile(fs::path(VELOR_SOURCE_DIR) / "README.md");
    ASSERT_FALSE(readme.empty());
    const Extraction extraction = markdownExamples(readme, "README.md");
    EXPECT_GT(runExamples(extraction), 0);
}

TEST(Examples, OfTheManualPagesRunAsShown) {
    for (const char* page : {"velins.1", "devpk.1", "vpk.1"}) {
        SCOPED_TRACE(page);
        const std::string document = std::string("docs/man/") + page;
        const std::string text = readFile(fs::path(VELOR_SOURCE_DIR) / document);
        ASSERT_FALSE(text.empty()) << document;
        EXPECT_GT(runExamples(manPageExamples(text, document)), 0);
    }
}

// The readers must find what the documents hold, or the tests above would
// pass on no examples at all.
TEST(Examples, ReadersFindBlocksMarkersAndTranscripts) {
    const Extraction markdown = markdownExamples(
        "text\n```sh\necho one\n```\n<!-- example: root -->\n```sh\nsudo x\n```\n"
        "```text\nnot run\n```\n<!-- example: nonsense -->\n```sh\nx\n```\n"
        "<!-- example: build -->\nprose\n",
        "R");
    ASSERT_EQ(markdown.examples.size(), 3u);
    EXPECT_EQ(markdown.examples[0].where, "R:3");
    EXPECT_EQ(markdown.examples[0].kind, "");
    EXPECT_EQ(joinedLines(markdown.examples[0].lines), "echo one\n");
    EXPECT_EQ(markdown.examples[1].kind, "root");
    EXPECT_EQ(joinedLines(markdown.problems),
              "R:14: unknown example kind \"nonsense\"\nR:16: a marker with no `sh` block after "
              "it\n");

    const Extraction page = manPageExamples(
        ".PP\n.RS\n.\\\" example: terminal\n.EX\nvelins \\-\\-drive C=$HOME\n.EE\n.RE\n"
        ".nf\n$ cat > a <<\\(aqEND\\(aq\nkey Esc\nEND\n$ echo \\(dqC:\\evelor\\(dq\nC:\\velor\n"
        ".fi\n",
        "P");
    ASSERT_EQ(page.examples.size(), 2u);
    EXPECT_EQ(page.examples[0].kind, "terminal");
    EXPECT_EQ(joinedLines(page.examples[0].lines), "velins --drive C=$HOME\n");
    EXPECT_TRUE(isTranscript(page.examples[1]));
    std::string problem;
    const std::vector<Step> steps = transcriptSteps(page.examples[1], problem);
    EXPECT_EQ(problem, "");
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].command, "cat > a <<'END'\nkey Esc\nEND");
    EXPECT_TRUE(steps[0].output.empty());
    EXPECT_EQ(steps[1].command, "echo \"C:\\velor\"");
    EXPECT_EQ(joinedLines(steps[1].output), "C:\\velor\n");

    Example continued{"C", "", {"$ a \\", "  b", "out", "$ c"}};
    const std::vector<Step> joined = transcriptSteps(continued, problem);
    ASSERT_EQ(joined.size(), 2u);
    EXPECT_EQ(joined[0].command, "a \\\n  b");
    EXPECT_EQ(joinedLines(joined[0].output), "out\n");
    Example early{"E", "", {"output", "$ a"}};
    transcriptSteps(early, problem);
    EXPECT_EQ(problem, "output before the first command: output");
}

}  // namespace
