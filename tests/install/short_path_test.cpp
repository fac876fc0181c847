// The progress display's shortcut is exact: a headless installation with
// many byte-by-byte tails shows the same picture in every frame, at the same
// virtual times, and leaves the same files, with the shortcut and without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/support/archives.h"
#include "tests/support/command_run.h"
#include "tests/support/files.h"
#include "tests/support/shell.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::shellQuoted;
using testsupport::writeFile;

struct InstallRun {
    int status = -1;
    std::string trace;
    std::map<std::string, std::string> files;
};

InstallRun install(const fs::path& work, const fs::path& root, const std::string& name,
                   const std::string& environment) {
    const fs::path driveC = root / name;
    fs::create_directories(driveC);
    const fs::path trace = root / (name + ".trace");
    const testsupport::CommandRun run = testsupport::runInFolder(
        work, environment + " VELOR_FRAME_TRACE=" + shellQuoted(trace) + " " +
                  shellQuoted(fs::path(VELOR_BUILD_DIR) / "velins_testing") + " --drive C=" +
                  shellQuoted(driveC) + " --unattended " + shellQuoted(root / "answers"));
    return InstallRun{run.status, readFile(trace), testsupport::listing(driveC)};
}

TEST(ShortPath, ChangesNoFrameAndNoFile) {
    testsupport::TempFolder work;
    testsupport::TempFolder root;
    // Tails of 1 to 2001 single bytes, blocks before some of them, entries
    // whose percentages change at every byte and others where they rarely do.
    for (int p = 0; p < 3; ++p) {
        std::vector<testsupport::ArchiveEntry> entries;
        for (int e = 0; e < 12; ++e) {
            const std::size_t size = 2001 + static_cast<std::size_t>((p * 12 + e) * 1733 % 9000);
            std::string data(size, '\0');
            for (std::size_t i = 0; i < size; ++i) {
                data[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(e)) & 0xFF);
            }
            entries.push_back({"F" + std::to_string(p) + "_" + std::to_string(e) + ".DAT", data});
        }
        entries.push_back({"ONE.TXT", "1"});
        testsupport::writeArchive(work.path() / ("P" + std::to_string(p) + ".VPK"), entries);
    }
    writeFile(root.path() / "answers", "packets = all\nautostart = yes\n");

    const InstallRun shortcut = install(work.path(), root.path(), "with", "");
    const InstallRun full = install(work.path(), root.path(), "without", "VELOR_NO_SHORT_PATHS=1");
    ASSERT_EQ(shortcut.status, 0);
    ASSERT_EQ(full.status, 0);
    ASSERT_GT(std::count(full.trace.begin(), full.trace.end(), '\n'), 100);
    EXPECT_EQ(shortcut.trace, full.trace);
    EXPECT_EQ(shortcut.files, full.files);
    // 36 entries and ONE.TXT, 5 data and 3 registry files, velor/ and autoexec.bat.
    EXPECT_EQ(shortcut.files.size(), 36u + 1u + 5u + 3u + 2u);
}

}  // namespace
