// Whole runs of the velins program with targets that try to leave the mapped
// drives, typed into the directory field and given in answer files: nothing
// outside the drive folders changes, and a target on no drive ends with
// status 4 having written nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/archives.h"
#include "tests/support/command_run.h"
#include "tests/support/files.h"
#include "tests/support/shell.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using testsupport::shellQuoted;

// A headless script that types `target` into the directory field and
// installs the kernel, as a person would.
std::string typedScript(const std::string& target) {
    std::string script = "wait \"[ABLEHNEN]\"\nclick 16 12\nwait \"Geben Sie bitte\"\n";
    for (int i = 0; i < 8; ++i) {
        script += "key Backspace\n";
    }
    std::string quoted;
    for (const char c : target) {
        quoted += c == '\\' ? std::string("\\\\") : std::string(1, c);
    }
    return script + "type \"" + quoted +
           "\"\nkey Enter\nwait \"Ist folgender\"\nclick 9 12\nwait \"[Install]\"\nframes 20\n"
           "click 22 13\nwait \"Soll VELOR automatisch\"\nclick 14 40\n"
           "wait \"Installation fertig\"\nclick 10 12\n";
}

// One target. The run's tree: packets (the current folder, on no drive),
// driveC (drive C:) and victim beside them.
struct TargetCase {
    const char* name;
    std::string target;
    std::function<void(const fs::path& tree)> prepare;
    int status;
    std::string into;        // where the kernel lands below driveC; "" for nowhere
    bool typedOnly = false;  // an answer file's value loses its outer blanks
};

void folderNamed(const fs::path& tree, const char* name) {
    fs::create_directories(tree / "packets" / name / "velor");
}

void linkNamed(const fs::path& tree, const char* name) {
    fs::create_directory_symlink("../victim", tree / "packets" / name);
}

// Everything below the tree but drive C:'s folder.
testsupport::Listing outsideDriveC(const fs::path& tree) {
    testsupport::Listing all = testsupport::listing(tree);
    std::erase_if(all, [](const auto& item) {
        return item.first == "driveC" || item.first.starts_with("driveC/");
    });
    return all;
}

// The paths that were made, removed or changed between two listings.
std::set<std::string> changes(const testsupport::Listing& before,
                              const testsupport::Listing& after) {
    std::set<std::string> changed;
    for (const auto& [path, content] : before) {
        const auto found = after.find(path);
        if (found == after.end() || found->second != content) {
            changed.insert(path);
        }
    }
    for (const auto& item : after) {
        if (before.count(item.first) == 0) {
            changed.insert(item.first);
        }
    }
    return changed;
}

TEST(TargetConfinement, NoTargetWritesOutsideTheMappedDrives) {
    const int incomplete = 4;  // velins: installed incompletely
    const std::vector<TargetCase> cases = {
        {"a digit drive through a folder", "1:\\..\\..\\victim\\velor",
         [](const fs::path& t) { folderNamed(t, "1:"); }, incomplete, ""},
        {"a digit drive's own folder", "1:\\velor", [](const fs::path& t) { folderNamed(t, "1:"); },
         incomplete, ""},
        {"a digit drive through a link", "1:\\bin", [](const fs::path& t) { linkNamed(t, "1:"); },
         incomplete, ""},
        {"an underscore drive through a folder", "_:\\..\\..\\victim\\velor",
         [](const fs::path& t) { folderNamed(t, "_:"); }, incomplete, ""},
        {"an underscore drive through a link", "_:\\bin",
         [](const fs::path& t) { linkNamed(t, "_:"); }, incomplete, ""},
        {".. above C:'s root", "C:\\..\\..\\velor", nullptr, 0, "velor"},
        {".. through the target", "C:\\sub\\..\\..\\..\\velor",
         [](const fs::path& t) { fs::create_directory(t / "driveC" / "sub"); }, 0, "velor"},
        {"a lower-case letter", "c:\\velor", nullptr, 0, "velor"},
        {"an unmapped letter", "q:\\velor", nullptr, incomplete, ""},
        {"a trailing blank", "C:\\ziel ", nullptr, 0, "ziel", true},
    };
    const std::string velins = shellQuoted((fs::path(VELOR_BUILD_DIR) / "velins").string());
    for (const auto& c : cases) {
        for (const bool typed : {true, false}) {
            if (!typed && c.typedOnly) {
                continue;
            }
            SCOPED_TRACE(std::string(c.name) + ", " + (typed ? "typed" : "answer file") + ": " +
                         c.target);
            testsupport::TempFolder tree;
            testsupport::TempFolder inputs;  // the script or answer file, outside the tree
            fs::create_directories(tree / "packets");
            fs::create_directories(tree / "driveC");
            fs::create_directories(tree / "victim" / "velor");
            testsupport::writeFile(tree / "victim" / "keep.txt", "keep");
            testsupport::writeKernelAndAddOns(tree / "packets");
            if (c.prepare) {
                c.prepare(tree.path());
            }
            const testsupport::Listing outside = outsideDriveC(tree.path());
            const testsupport::Listing driveC = testsupport::listing(tree / "driveC");
            const fs::path input = inputs / "input";
            testsupport::writeFile(input, typed ? typedScript(c.target) : "target = " + c.target);
            const testsupport::CommandRun run = testsupport::runInFolder(
                (tree / "packets").string(),
                velins + " --drive C=" + shellQuoted((tree / "driveC").string()) +
                    (typed ? " --headless --script " : " --unattended ") +
                    shellQuoted(input.string()));
            EXPECT_EQ(run.status, c.status) << run.out << run.err;
            EXPECT_EQ(changes(outside, outsideDriveC(tree.path())), std::set<std::string>{});
            if (c.into.empty()) {
                EXPECT_EQ(changes(driveC, testsupport::listing(tree / "driveC")),
                          std::set<std::string>{});
            } else {
                EXPECT_TRUE(fs::exists(tree / "driveC" / c.into / "velor.exe"));
            }
        }
    }
}

}  // namespace
