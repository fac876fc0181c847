// End-to-end runs of the velins program of the build tree for tests:
// headless scripts and the screen dumps they produce.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// velins' status of a run the user ended before installing anything
// (velins::ExitStatus::nothingInstalled).
inline constexpr int nothingInstalled = 1;

// One parsed screen dump: characters as CP437 bytes, attributes as bytes.
struct Dump {
    std::vector<std::string> text;                     // 25 rows of 80 CP437 bytes
    std::vector<std::vector<std::uint8_t>> attribute;  // 25 rows of 80 attributes
    std::string pointer;                               // "ROW COL visible|hidden"

    // `length` characters of a row from a column (both 1-based).
    std::string textAt(int row, int column, int length) const;
    // Whether every cell of the run has the attribute of foreground on background.
    bool colorsAre(int row, int column, int length, int foreground, int background) const;
};

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
    std::vector<Dump> dumps;  // in script order of the dump commands
    std::string cwdFile;      // what --cwd-file received
};

// One velins run in `workFolder` (the current folder) with drive C mapped on
// `driveC`. The script may use "dump" without a file name: each becomes a
// numbered dump file that the result holds. `extraEnv` is put before the
// command ("VELINS_LOG=... ").
RunResult runVelins(const std::filesystem::path& workFolder, const std::filesystem::path& driveC,
                    std::string_view script, std::string_view extraEnv = "");

// A row check that names the row and column when it fails.
struct Expected {
    int row;
    int column;
    std::string text;  // CP437
    int foreground;
    int background;
};
// Empty when every expected run matches, else a description of each mismatch.
std::string mismatches(const Dump& dump, const std::vector<Expected>& expected);

// Script lines that reach a screen from the start.
inline constexpr std::string_view toTerms = "wait \"[ABLEHNEN]\"\nframes 5\n";
inline constexpr std::string_view toDirectory =
    "wait \"[ABLEHNEN]\"\nclick 16 12\nwait \"Geben Sie bitte\"\nframes 5\n";
inline constexpr std::string_view toConfirmation =
    "wait \"[ABLEHNEN]\"\nclick 16 12\nwait \"Geben Sie bitte\"\nkey Enter\n"
    "wait \"Ist folgender\"\nframes 5\n";
inline constexpr std::string_view toList =
    "wait \"[ABLEHNEN]\"\nclick 16 12\nwait \"Geben Sie bitte\"\nkey Enter\n"
    "wait \"Ist folgender\"\nclick 9 12\nwait \"[Install]\"\nframes 20\n";

}  // namespace testsupport
