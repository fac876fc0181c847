// End-to-end runs of the velins program of the build tree for tests.
#include "tests/support/velins_run.h"

#include <sstream>

#include "platform/dos/cp437.h"
#include "tests/support/command_run.h"
#include "tests/support/files.h"
#include "tests/support/shell.h"
#include "tests/support/temp_folder.h"

namespace testsupport {
namespace fs = std::filesystem;

namespace {

// Runs velins headless through a shell command and turns its screen dumps into grids that tests
// can query. runVelins writes the script to a temporary folder, starts the program, and reads the
// dumps and the --cwd-file output back while that folder still exists. parseDump brings each dump
// to 25 rows of 80 cells, however much of it was written. That fixed size is what lets textAt,
// colorsAre and mismatches index it directly with 1-based rows and columns.
Dump parseDump(const std::string& bytes) {
    Dump dump;
    std::istringstream in(bytes);
    std::string line;
    for (int row = 0; row < 25 && std::getline(in, line); ++row) {
        std::string cp437 = platform::utf8ToCp437(line);
        // Padding comes after the conversion because only in CP437 is one byte one cell; a
        // box-drawing character takes three bytes in UTF-8. Short lines gain blanks, longer ones
        // are cut.
        cp437.resize(80, ' ');
        dump.text.push_back(cp437);
    }
    for (int row = 0; row < 25 && std::getline(in, line); ++row) {
        std::vector<std::uint8_t> attributes;
        // Two hex digits make one cell: "1F07" gives 0x1F, then 0x07. An odd digit at the end is
        // ignored.
        for (std::size_t i = 0; i + 1 < line.size() && attributes.size() < 80; i += 2) {
            attributes.push_back(
                static_cast<std::uint8_t>(std::stoi(line.substr(i, 2), nullptr, 16)));
        }
        attributes.resize(80, 0);
        dump.attribute.push_back(attributes);
    }
    // "pointer " is 8 characters long, so "pointer 12 40 visible" leaves "12 40 visible". Without
    // such a line the string stays empty.
    if (std::getline(in, line) && line.rfind("pointer ", 0) == 0) {
        dump.pointer = line.substr(8);
    }
    // A dump that ends early, even an empty one, gets blank text rows and rows of attribute 0.
    dump.text.resize(25, std::string(80, ' '));
    dump.attribute.resize(25, std::vector<std::uint8_t>(80, 0));
    return dump;
}

}  // namespace

std::string Dump::textAt(int row, int column, int length) const {
    return text[static_cast<std::size_t>(row - 1)].substr(static_cast<std::size_t>(column - 1),
                                                          static_cast<std::size_t>(length));
}

bool Dump::colorsAre(int row, int column, int length, int foreground, int background) const {
    // The background goes in the high four bits: 15 on 1 is 0x1F.
    const auto wanted = static_cast<std::uint8_t>((background << 4) | foreground);
    const auto& cells = attribute[static_cast<std::size_t>(row - 1)];
    for (int i = 0; i < length; ++i) {
        if (cells[static_cast<std::size_t>(column - 1 + i)] != wanted) {
            return false;
        }
    }
    return true;
}

RunResult runVelins(const fs::path& workFolder, const fs::path& driveC, std::string_view script,
                    std::string_view extraEnv) {
    const TempFolder scratchFolder;
    const fs::path& scratch = scratchFolder.path();

    // Give every bare "dump" its own file.
    std::istringstream lines{std::string(script)};
    std::string line;
    std::string finalScript;
    std::vector<fs::path> dumpFiles;
    while (std::getline(lines, line)) {
        if (line == "dump") {
            // The number is the count before the push, so the files are dump0, dump1 and so on. A
            // "dump" line that names its own file is passed on as it is and yields no entry in the
            // result.
            dumpFiles.push_back(scratch / ("dump" + std::to_string(dumpFiles.size())));
            line = "dump \"" + dumpFiles.back().string() + "\"";
        }
        finalScript += line + "\n";
    }
    writeFile(scratch / "script", finalScript);

    const std::string binary = std::string(VELOR_BUILD_DIR) + "/velins";
    // extraEnv comes first so that the shell takes it as variable assignments for this one
    // command.
    const CommandRun run = runInFolder(
        workFolder, std::string(extraEnv) + " " + shellQuoted(binary) + " --headless --script " +
                        shellQuoted(scratch / "script") + " --drive C=" + shellQuoted(driveC) +
                        " --cwd-file " + shellQuoted(scratch / "cwd"));
    RunResult result;
    result.status = run.status;
    result.out = run.out;
    result.err = run.err;
    result.cwdFile = readFile(scratch / "cwd");
    for (const fs::path& file : dumpFiles) {
        result.dumps.push_back(parseDump(readFile(file)));
    }
    return result;
}

std::string mismatches(const Dump& dump, const std::vector<Expected>& expected) {
    std::string report;
    for (const Expected& e : expected) {
        const int length = static_cast<int>(e.text.size());
        const std::string shown = dump.textAt(e.row, e.column, length);
        if (shown != e.text) {
            report += "row " + std::to_string(e.row) + " column " + std::to_string(e.column) +
                      ": shows \"" + platform::cp437ToUtf8(shown) + "\", expected \"" +
                      platform::cp437ToUtf8(e.text) + "\"\n";
        }
        // Text and colours are checked separately, so one expected run can add two lines to the
        // report.
        if (!dump.colorsAre(e.row, e.column, length, e.foreground, e.background)) {
            report += "row " + std::to_string(e.row) + " column " + std::to_string(e.column) +
                      ": colours are not " + std::to_string(e.foreground) + " on " +
                      std::to_string(e.background) + "\n";
        }
    }
    return report;
}

}  // namespace testsupport
