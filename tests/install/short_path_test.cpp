// The progress display's shortcuts are exact: a headless installation of
// byte-by-byte tails, of tiny entries and of 1,999-byte ones shows the same
// picture in every frame, at the same virtual times, and leaves the same
// files, with the shortcuts (runs of steps that change nothing left out, the
// pointer pair left out around a drawing) and without them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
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

// The sizes of a shape's entries, packet by packet.
struct Shape {
    const char* name;
    std::vector<std::vector<std::size_t>> packets;
};

std::vector<std::size_t> sizesOf(int count, const std::function<std::size_t(int)>& size) {
    std::vector<std::size_t> sizes;
    for (int i = 0; i < count; ++i) {
        sizes.push_back(size(i));
    }
    return sizes;
}

// Each shape installed unattended with the shortcuts and without them: every
// picture, every frame (with its virtual time) and every file the same.
TEST(ShortPath, ChangesNoFrameAndNoFile) {
    const std::vector<Shape> shapes = {
        // Tails of 1 to 2001 single bytes, blocks before some of them,
        // entries whose percentages change at every byte and others where
        // they rarely do, and a 1-byte entry.
        {"tails",
         [] {
             std::vector<std::vector<std::size_t>> packets;
             for (int p = 0; p < 3; ++p) {
                 packets.push_back(sizesOf(12, [p](int e) {
                     return 2001 + static_cast<std::size_t>((p * 12 + e) * 1733 % 9000);
                 }));
                 packets.back().push_back(1);
             }
             return packets;
         }()},
        // Tiny entries, most of whose steps draw, and many entry boxes.
        {"tiny",
         {sizesOf(150, [](int e) { return 10 + static_cast<std::size_t>(e * 379 % 491); }),
          sizesOf(150, [](int e) { return 10 + static_cast<std::size_t>(e * 211 % 491); })}},
        // Entries of 1,999 bytes: every byte a step of its own.
        {"1999",
         {sizesOf(20, [](int) { return std::size_t{1999}; }),
          sizesOf(20, [](int) { return std::size_t{1999}; })}},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        testsupport::TempFolder work;
        testsupport::TempFolder root;
        std::size_t entryCount = 0;
        for (std::size_t p = 0; p < shape.packets.size(); ++p) {
            std::vector<testsupport::ArchiveEntry> entries;
            for (std::size_t e = 0; e < shape.packets[p].size(); ++e) {
                std::string data(shape.packets[p][e], '\0');
                for (std::size_t i = 0; i < data.size(); ++i) {
                    data[i] = static_cast<char>((i * 7 + e) & 0xFF);
                }
                entries.push_back(
                    {"F" + std::to_string(p) + "_" + std::to_string(e) + ".DAT", data});
            }
            entryCount += entries.size();
            testsupport::writeArchive(work.path() / ("P" + std::to_string(p) + ".VPK"), entries);
        }
        writeFile(root.path() / "answers", "packets = all\nautostart = yes\n");

        const InstallRun shortcut = install(work.path(), root.path(), "with", "");
        const InstallRun full =
            install(work.path(), root.path(), "without", "VELOR_NO_SHORT_PATHS=1");
        ASSERT_EQ(shortcut.status, 0);
        ASSERT_EQ(full.status, 0);
        ASSERT_GT(std::count(full.trace.begin(), full.trace.end(), '\n'), 100);
        EXPECT_TRUE(shortcut.trace == full.trace) << "the frame traces differ";
        EXPECT_EQ(shortcut.files, full.files);
        // The entries, the 5 data files, a registry list per add-on packet,
        // velor/ and autoexec.bat.
        EXPECT_EQ(shortcut.files.size(), entryCount + 5 + shape.packets.size() + 2);
    }
}

}  // namespace
