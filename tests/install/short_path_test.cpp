// The progress display's shortcuts are exact: a headless installation of
// byte-by-byte tails, of tiny entries, of 1,999-byte and of 2,001-byte ones
// shows the same frames, at the same virtual times, and leaves the same
// files, with the shortcuts and without them. With the pointer pair's
// shortcuts alone (runs of steps that change nothing left out, the pair left
// out around a drawing) every picture is the same too; the collapse of a
// stretch of unseen drawings into its last one leaves pictures out, but no
// frame, and is refused where a script's wait could find its text in them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>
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

// velins_testing run in `work` with drive C at root/name and `arguments`
// after it, under `environment` and with its frames traced.
InstallRun install(const fs::path& work, const fs::path& root, const std::string& name,
                   const std::string& environment, const std::string& arguments) {
    const fs::path driveC = root / name;
    fs::create_directories(driveC);
    const fs::path trace = root / (name + ".trace");
    const testsupport::CommandRun run = testsupport::runInFolder(
        work, environment + " VELOR_FRAME_TRACE=" + shellQuoted(trace) + " " +
                  shellQuoted(fs::path(VELOR_BUILD_DIR) / "velins_testing") +
                  " --drive C=" + shellQuoted(driveC) + " " + arguments);
    return InstallRun{run.status, readFile(trace), testsupport::listing(driveC)};
}

// The lines of a trace that start with `kind` ("picture" or "frame").
std::vector<std::string> traceLines(const std::string& trace, const std::string& kind) {
    std::vector<std::string> kept;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(kind + " ", 0) == 0) {
            kept.push_back(line);
        }
    }
    return kept;
}

// Writes archives P0.VPK, P1.VPK, ... into `folder`, one a packet, with
// entries of the sizes given; gives the number of entries.
std::size_t writePackets(const fs::path& folder,
                         const std::vector<std::vector<std::size_t>>& packets) {
    std::size_t entryCount = 0;
    for (std::size_t p = 0; p < packets.size(); ++p) {
        std::vector<testsupport::ArchiveEntry> entries;
        for (std::size_t e = 0; e < packets[p].size(); ++e) {
            std::string data(packets[p][e], '\0');
            for (std::size_t i = 0; i < data.size(); ++i) {
                data[i] = static_cast<char>((i * 7 + e) & 0xFF);
            }
            entries.push_back({"F" + std::to_string(p) + "_" + std::to_string(e) + ".DAT", data});
        }
        entryCount += entries.size();
        testsupport::writeArchive(folder / ("P" + std::to_string(p) + ".VPK"), entries);
    }
    return entryCount;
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

// Each shape installed unattended with every shortcut, with the pointer
// pair's alone and with none: with the pair's alone every picture and frame
// (with its virtual time) is the one the full steps give; with the collapse
// too, every frame, with fewer pictures; and every file the same.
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
        // Entries of 2,001 bytes, the longest tail.
        {"2001",
         {sizesOf(20, [](int) { return std::size_t{2001}; }),
          sizesOf(20, [](int) { return std::size_t{2001}; })}},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        testsupport::TempFolder work;
        testsupport::TempFolder root;
        const std::size_t entryCount = writePackets(work.path(), shape.packets);
        writeFile(root.path() / "answers", "packets = all\nautostart = yes\n");
        const std::string unattended = "--unattended " + shellQuoted(root.path() / "answers");

        const InstallRun all = install(work.path(), root.path(), "all", "", unattended);
        const InstallRun pair =
            install(work.path(), root.path(), "pair", "VELOR_NO_SHORT_PATHS=collapse", unattended);
        const InstallRun full =
            install(work.path(), root.path(), "full", "VELOR_NO_SHORT_PATHS=1", unattended);
        ASSERT_EQ(all.status, 0);
        ASSERT_EQ(pair.status, 0);
        ASSERT_EQ(full.status, 0);
        const std::vector<std::string> fullPictures = traceLines(full.trace, "picture");
        const std::vector<std::string> fullFrames = traceLines(full.trace, "frame");
        ASSERT_GT(fullPictures.size(), 100u);
        ASSERT_GT(fullFrames.size(), 100u);
        EXPECT_TRUE(pair.trace == full.trace) << "the pair's shortcuts change the trace";
        EXPECT_TRUE(traceLines(all.trace, "frame") == fullFrames) << "the frames differ";
        // The collapse did leave drawings out, so that the frames compared
        // stand for it.
        EXPECT_LT(traceLines(all.trace, "picture").size(), fullPictures.size());
        EXPECT_EQ(all.files, full.files);
        EXPECT_EQ(pair.files, full.files);
        // The entries, the 5 data files, a registry list per add-on packet,
        // velor/ and autoexec.bat.
        EXPECT_EQ(full.files.size(), entryCount + 5 + shape.packets.size() + 2);
    }
}

// A script that waits for an entry percentage sees it with every shortcut:
// the drawings that could show it are not collapsed. (Collapsed, an entry of
// 1,999 bytes would show no percentage from 10 to 98.) The kernel packet
// alone, preselected.
TEST(ShortPath, AWaitForAPercentageStillSeesIt) {
    testsupport::TempFolder work;
    testsupport::TempFolder root;
    testsupport::writeArchive(work.path() / "VELINS.VPK", {{"A.DAT", std::string(1999, 'a')},
                                                           {"B.DAT", std::string(1999, 'b')},
                                                           {"C.DAT", std::string(1999, 'c')}});
    writeFile(root.path() / "script",
              "wait \"[ABLEHNEN]\"\nclick 16 12\nwait \"Geben Sie bitte\"\nkey Enter\n"
              "wait \"Ist folgender\"\nclick 9 12\nwait \"[Install]\"\nframes 20\n"
              "click 22 13\nwait \" 50 %\"\ndump " +
                  (root.path() / "half.txt").string() +
                  "\nwait \"Soll VELOR automatisch\"\nclick 14 40\n"
                  "wait \"Installation fertig\"\nclick 10 12\n");
    const InstallRun run = install(work.path(), root.path(), "c", "",
                                   "--headless --script " + shellQuoted(root.path() / "script"));
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(readFile(root.path() / "half.txt").find(" 50 %"), std::string::npos);
    EXPECT_EQ(run.files.size(), 3u + 5 + 1);  // the entries, the data files and velor/
}

}  // namespace
