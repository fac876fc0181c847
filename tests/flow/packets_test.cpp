// End-to-end tests of the packet scan and the selection list, run headless:
// the scan and no-packets windows, the list's picture and fields, scrolling,
// toggling, the kernel warning and the names the directory search reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/dos/dos_files.h"
#include "tests/flow/screen_rows.h"
#include "tests/support/archives.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text.h"
#include "tests/support/velins_run.h"

namespace {

using testsupport::nothingInstalled;
namespace fs = std::filesystem;
using flowtest::Segment;
using testsupport::Expected;
using testsupport::padded;
using testsupport::readFile;
using testsupport::writeFile;

// One list line: name field, length field for a named entry, status field.
std::vector<Expected> listLine(int row, const std::string& name, std::uint64_t length,
                               bool installed) {
    // Pads the name to its full 12 columns, so the blanks after a short name are compared too and
    // remains of a longer one would show. VELINS.VPK has 10 characters and gets two blanks.
    std::vector<Segment> segments = {{13, padded(name, 12), 15}};
    if (!name.empty()) {
        // The length field starts right behind the 12 name columns (13 + 12 = 25). A line without
        // a name gets no length segment, so the length passed for it is ignored.
        segments.push_back({25, padded("(" + std::to_string(length) + ")", 10), 14});
    }
    // Both forms are seven characters wide, so a line that is not selected is checked to be blank
    // there, not merely left unchecked.
    segments.push_back({40, installed ? "install" : "       ", 11});
    return flowtest::windowRow(row, 10, 68, 1, segments);
}

// The selection window without its list lines.
std::vector<Expected> selectionFrame() {
    // Covers rows 5 to 7 and 21 to 23 plus the side edges. Rows 8 to 20 are the 13 list lines,
    // which a test adds with listLine.
    auto expected = flowtest::windowEdges(5, 10, 23, 68, 1);
    flowtest::append(expected, flowtest::windowRow(6, 10, 68, 1,
                                                   {{24, "Please select Packets to install", 14}}));
    // The two separators enclose the list lines. Their 57 line characters run from column 11 to 67
    // and meet the right-hand junction at 68.
    for (int row : {7, 21}) {
        flowtest::append(expected, {{row, 10, "\xC3", 9, 1},
                                    {row, 11, std::string(57, '\xC4'), 7, 1},
                                    {row, 68, "\xB4", 11, 1}});
    }
    // The click columns of the tests follow from this text: [Install] starts at 13, the up arrow
    // (\x18) falls on 29 and the down arrow (\x19) on 35, with their left brackets at 28 and 34.
    flowtest::append(
        expected, flowtest::windowRow(22, 10, 68, 1, {{13, "[Install]      [\x18]   [\x19]", 15}}));
    return expected;
}

// The names the DOS directory search gives for *.vpk in `folder`, in its order.
std::vector<std::string> searchNames(const fs::path& folder) {
    // The folder is both drive C: and the place where the search starts, so the pattern needs no
    // path.
    platform::DriveTable drives;
    drives.map('C', folder.string());
    platform::DosFiles files(drives, folder.string());
    std::vector<std::string> names;
    platform::FoundFile found;
    // The attribute 0x10 makes the search report directories as well, which is why a folder named
    // X.VPK counts as a packet. Any error ends the loop, so a search that fails at once gives an
    // empty list; tests that depend on the number of names assert it.
    for (platform::DosError e = files.findFirst("*.vpk", 0x10, found);
         e == platform::DosError::none; e = files.findNext(found)) {
        names.push_back(found.name);
    }
    return names;
}

// Runs the program against two temporary folders. A test first puts its archives into work_, then
// runs one script to its end and compares the screens that the script dumped on the way. Dumps are
// numbered in script order, so adding a dump step shifts the indexes used after it.
class PacketList : public testing::Test {
protected:
    // The optional env is one NAME=value setting for the run, as the VELINS_LOG one below.
    testsupport::RunResult run(const std::string& script, std::string_view env = "") {
        return testsupport::runVelins(work_.path(), driveC_.path(), script, env);
    }
    // The name fields of rows 8 to 20.
    static std::vector<std::string> shownNames(const testsupport::Dump& dump) {
        // Blank lines are kept, so the result has 13 entries however short the list is.
        std::vector<std::string> names;
        for (int row = 8; row <= 20; ++row) {
            names.push_back(dump.textAt(row, 13, 12));
        }
        return names;
    }
    // Archives are found in work_ and installed files arrive in driveC_. Keeping the two apart
    // lets a test compare the listing of work_ before and after a run.
    testsupport::TempFolder work_;
    testsupport::TempFolder driveC_;
};

// Leaving the list this way installs nothing, so these runs end with the status nothingInstalled
// instead of 0.
constexpr std::string_view leaveList = "key Esc\n";
// Takes a run that went past the list through the remaining windows to its normal end, status 0.
// Each click waits for its window's text first, since a click sent earlier would meet another
// window.
constexpr std::string_view leaveSteps =
    "wait \"Soll VELOR automatisch\"\nclick 14 40\nwait \"Installation fertig\"\nclick 10 12\n";

// With an empty work folder the run passes both windows without showing a list and still ends with
// status 0. The scan window is dumped as soon as its text appears, before the next one replaces
// it.
TEST_F(PacketList, ScanWindowThenNoPacketsMessage) {
    const auto result = run(std::string(testsupport::toConfirmation) +
                            "click 9 12\nwait \"Scanning for\"\ndump\nwait \"No Packets\"\n"
                            "frames 5\ndump\n" +
                            std::string(leaveSteps));
    ASSERT_EQ(result.status, 0) << result.err;
    ASSERT_EQ(result.dumps.size(), 2u);
    const auto scan =
        flowtest::window(5, 10, 7, 68, 3, {{6, {{26, "Scanning for VELOR Packets", 15}}}});
    EXPECT_EQ(testsupport::mismatches(result.dumps[0], scan), "");
    // This window takes the same rows and columns as the scan window. Its text has four blanks on
    // either side to reach the same 26 characters, so leftovers of the scan text would be a
    // mismatch.
    const auto none =
        flowtest::window(5, 10, 7, 68, 4, {{6, {{26, "    No Packets found !    ", 15}}}});
    EXPECT_EQ(testsupport::mismatches(result.dumps[1], none), "");
}

// The click goes to row 9, the first line below the only archive. Both dumps are held against the
// same picture, so that click may change nothing.
TEST_F(PacketList, OnlyTheKernelPreselectedAndEmptyLinesInert) {
    testsupport::writeSmallArchive(work_.path() / "VELINS.VPK");
    const auto size = fs::file_size(work_.path() / "VELINS.VPK");
    const auto result = run(std::string(testsupport::toList) +
                            "dump\nclick 9 13\nframes 20\ndump\n" + std::string(leaveList));
    ASSERT_EQ(result.status, nothingInstalled) << result.err;
    ASSERT_EQ(result.dumps.size(), 2u);
    auto expected = selectionFrame();
    flowtest::append(expected, listLine(8, "VELINS.VPK", size, true));
    for (int row = 9; row <= 20; ++row) {
        flowtest::append(expected, listLine(row, "", 0, false));
    }
    for (const auto& dump : result.dumps) {
        EXPECT_EQ(testsupport::mismatches(dump, expected), "");
        EXPECT_NE(dump.pointer.find("visible"), std::string::npos) << dump.pointer;
    }
}

TEST_F(PacketList, NamesLengthsAndWhatTheSearchSkips) {
    testsupport::writeSmallArchive(work_.path() / "VELINS.VPK");
    testsupport::writeSmallArchive(work_.path() / "Mixed.Vpk");
    testsupport::writeSmallArchive(work_.path() / "longpacketname.vpk");
    testsupport::writeSmallArchive(work_.path() / ".dot.vpk");
    testsupport::writeSmallArchive(work_.path() / "notes.txt");
    fs::create_directory(work_.path() / "X.VPK");
    writeFile(work_.path() / "nine.vpk", "");
    // Setting the size without writing data gives a length of nine digits at hardly any cost in
    // disk space.
    fs::resize_file(work_.path() / "nine.vpk", 123456789);  // sparse
    writeFile(work_.path() / "eight.vpk", "");
    fs::resize_file(work_.path() / "eight.vpk", 12345678);

    const std::vector<std::string> names = searchNames(work_.path());
    ASSERT_EQ(names.size(), 6u);  // neither the dot file nor notes.txt
    const auto before = testsupport::listing(work_.path());
    // The log lies beside the drive folder, not in work_, so that writing it cannot disturb the
    // listing compared below. It is outside both temporary folders, hence the explicit removal at
    // the end.
    const fs::path log =
        driveC_.path().parent_path() / (driveC_.path().filename().string() + ".log");
    const auto result = run(std::string(testsupport::toList) + "dump\n" + std::string(leaveList),
                            "VELINS_LOG=" + log.string());
    ASSERT_EQ(result.status, nothingInstalled) << result.err;
    ASSERT_EQ(result.dumps.size(), 1u);
    const testsupport::Dump& dump = result.dumps[0];

    for (std::size_t i = 0; i < names.size(); ++i) {
        const int row = 8 + static_cast<int>(i);
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(dump.textAt(row, 13, 12), padded(names[i], 12));
        // The field holds 10 characters: (12345678) fills it exactly, while nine digits with both
        // brackets would need 11. The last branch serves the three small archives, which have the
        // same content and so the size of VELINS.VPK.
        std::string length;
        if (names[i] == "X.VPK") {
            length = "(0)";  // a directory cannot be measured
        } else if (names[i] == "NINE.VPK") {
            length = "(123456789";  // nine digits: the closing bracket is cut off
        } else if (names[i] == "EIGHT.VPK") {
            length = "(12345678)";
        } else {
            length = "(" + std::to_string(fs::file_size(work_.path() / "VELINS.VPK")) + ")";
        }
        EXPECT_EQ(dump.textAt(row, 25, 10), padded(length, 10));
        EXPECT_EQ(dump.textAt(row, 40, 7), names[i] == "VELINS.VPK" ? "install" : "       ");
    }
    // The file was written as Mixed.Vpk; the search reports it in upper case.
    EXPECT_NE(std::find(names.begin(), names.end(), "MIXED.VPK"), names.end());
    // Measuring opened every archive for byte access, the empty slot after
    // the list too: nothing may have been created or changed.
    EXPECT_EQ(testsupport::listing(work_.path()), before);
    // The directory that could not be measured must have left its name in the log.
    const std::string logText = readFile(log);
    EXPECT_NE(logText.find("X.VPK"), std::string::npos) << logText;
    fs::remove(log);
}

// One row of the scrolling table. The window shows 13 lines, so the list can move only when there
// are more archives than that.
struct ScrollCase {
    int archives;
    int afterOneDown;  // entry on the first line after one down click
};
// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter in its
// messages.
void PrintTo(const ScrollCase& c, std::ostream* out) {
    *out << c.archives << " archives";
}

class Scrolling : public PacketList, public testing::WithParamInterface<ScrollCase> {};

// Clicks down twice, then up twice, with a dump after each click. The second click of each pair
// meets the end of the list and must change nothing. With 14 archives the first line shows entries
// 0, 1, 1, 0, 0 in turn; with 13 or fewer it stays at 0.
TEST_P(Scrolling, ArrowsMoveByOneWithinTheList) {
    const ScrollCase& c = GetParam();
    for (int i = 1; i <= c.archives; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "P%02d.VPK", i);
        testsupport::writeSmallArchive(work_.path() / name);
    }
    // The expected order is taken from the search itself, not from the numbers in the names,
    // because the directory order may differ.
    const auto names = searchNames(work_.path());
    ASSERT_EQ(names.size(), static_cast<std::size_t>(c.archives));
    const std::string step = "frames 20\ndump\n";
    const auto result =
        run(std::string(testsupport::toList) + "dump\n" + "click 22 35\n" + step + "click 22 34\n" +
            step + "click 22 29\n" + step + "click 22 28\n" + step + std::string(leaveList));
    ASSERT_EQ(result.status, nothingInstalled) << result.err;
    ASSERT_EQ(result.dumps.size(), 5u);
    // The 13 names expected when entry `first` is on top, blank past the end. For 14 archives and
    // first = 1 the last line is entry 13, the final one; for a single archive 12 lines are blank.
    const auto linesFrom = [&](int first) {
        std::vector<std::string> shown;
        for (int k = 0; k < 13; ++k) {
            const auto e = static_cast<std::size_t>(first + k);
            shown.push_back(padded(e < names.size() ? names[e] : "", 12));
        }
        return shown;
    };
    EXPECT_EQ(shownNames(result.dumps[0]), linesFrom(0));
    EXPECT_EQ(shownNames(result.dumps[1]), linesFrom(c.afterOneDown)) << "one down";
    EXPECT_EQ(shownNames(result.dumps[2]), linesFrom(c.afterOneDown)) << "down at the end";
    EXPECT_EQ(shownNames(result.dumps[3]), linesFrom(0)) << "one up";
    EXPECT_EQ(shownNames(result.dumps[4]), linesFrom(0)) << "up at the top";
}

// One archive, an exactly full window and one more than fits: only the last can scroll.
INSTANTIATE_TEST_SUITE_P(Table, Scrolling,
                         testing::Values(ScrollCase{1, 0}, ScrollCase{13, 0}, ScrollCase{14, 1}),
                         [](const testing::TestParamInfo<ScrollCase>& row) {
                             return std::to_string(row.param.archives) + "Archives";
                         });

TEST_F(PacketList, KernelWarningRestoresTheListExactly) {
    testsupport::writeSmallArchive(work_.path() / "VELINS.VPK");
    testsupport::writeSmallArchive(work_.path() / "ADDON.VPK");
    const auto names = searchNames(work_.path());
    // Either archive may come first in directory order, so the kernel's row is looked up.
    const int kernelRow = names[0] == "VELINS.VPK" ? 8 : 9;
    const std::string click = "click " + std::to_string(kernelRow) + " 13\n";
    // The four dumps are the list before, the warning after deselecting the kernel, the list once
    // a click elsewhere has closed the warning, and the list after selecting the kernel again.
    const auto result = run(std::string(testsupport::toList) + "dump\n" + click +
                            "wait \"ACHTUNG\"\nframes 5\ndump\nclick 2 2\nframes 20\ndump\n" +
                            click + "frames 100\ndump\n" + std::string(leaveList));
    ASSERT_EQ(result.status, nothingInstalled) << result.err;
    ASSERT_EQ(result.dumps.size(), 4u);

    // The warning spans columns 3 to 77, wider than the list window's 10 to 68, so closing it has
    // to restore the background on both sides too.
    const auto warning = flowtest::window(
        10, 3, 14, 77, 4,
        {{11, {{36, "ACHTUNG !", 14}}},
         {12, {{12, "Entfernen Sie das Kernel nur, wenn Sie VELOR v3.00 schon", 15}}},
         {13, {{10, "einmal in das angegebene Ziel-Verzeichnis installiert haben.", 15}}}});
    EXPECT_EQ(testsupport::mismatches(result.dumps[1], warning), "");

    // After the warning everything is as before except the kernel's status.
    const testsupport::Dump& before = result.dumps[0];
    const testsupport::Dump& after = result.dumps[2];
    // Compares the whole screen. The kernel's row is split into columns 1 to 39, the status at 40
    // to 46, and 47 to 80. Attributes must match there as well, so a blank status keeps its
    // colours.
    for (int row = 1; row <= 25; ++row) {
        const auto r = static_cast<std::size_t>(row - 1);
        if (row == kernelRow) {
            EXPECT_EQ(after.textAt(row, 40, 7), "       ");
            EXPECT_EQ(after.textAt(row, 1, 39), before.textAt(row, 1, 39));
            EXPECT_EQ(after.textAt(row, 47, 34), before.textAt(row, 47, 34));
        } else {
            EXPECT_EQ(after.text[r], before.text[r]) << "row " << row;
        }
        EXPECT_EQ(after.attribute[r], before.attribute[r]) << "row " << row;
    }
    // Selecting the kernel again shows no warning.
    EXPECT_EQ(testsupport::mismatches(result.dumps[3], {{kernelRow, 40, "install", 11, 1}}), "");
    // These nine columns held "ACHTUNG !" while the warning was open. Finding the earlier text
    // there, 100 frames after the click, shows that it did not open again.
    EXPECT_EQ(result.dumps[3].textAt(11, 36, 9), before.textAt(11, 36, 9));
}

// The button stays down for 150 frames, so the press that deselects the kernel also closes the
// warning. The first dump after that is taken with the button still held, the second after its
// release.
TEST_F(PacketList, KernelWarningClosesAtOnceWhileTheButtonIsHeld) {
    testsupport::writeSmallArchive(work_.path() / "VELINS.VPK");
    const auto result = run(std::string(testsupport::toList) +
                            "dump\nmove 8 13\npress left\nframes 150\ndump\nrelease\nframes 20\n"
                            "dump\n" +
                            std::string(leaveList));
    ASSERT_EQ(result.status, nothingInstalled) << result.err;
    ASSERT_EQ(result.dumps.size(), 3u);
    // The status is blank in both dumps, so neither the long press nor the release toggles the
    // line a second time. The rows checked are the warning's 10 to 14 and the one below.
    for (std::size_t i : {1u, 2u}) {
        const testsupport::Dump& dump = result.dumps[i];
        EXPECT_EQ(dump.textAt(8, 40, 7), "       ") << "dump " << i;
        for (int row = 10; row <= 15; ++row) {
            EXPECT_EQ(dump.text[static_cast<std::size_t>(row - 1)],
                      result.dumps[0].text[static_cast<std::size_t>(row - 1)])
                << "dump " << i << " row " << row;
        }
    }
}

// Clicks on an archive other than the kernel, because deselecting the kernel would bring up the
// warning. It starts unselected, so a status that stays blank means the click was ignored.
TEST_F(PacketList, OnlyTheLeftButtonAloneToggles) {
    testsupport::writeSmallArchive(work_.path() / "VELINS.VPK");
    testsupport::writeSmallArchive(work_.path() / "ZADDON.VPK");
    const auto names = searchNames(work_.path());
    ASSERT_EQ(names.size(), 2u);
    const int addonRow = names[0] == "ZADDON.VPK" ? 8 : 9;
    const std::string at = std::to_string(addonRow);
    const auto result = run(
        std::string(testsupport::toList) + "click " + at + " 13 both\nframes 20\ndump\nclick " +
        at + " 13 right\nframes 20\ndump\n" +
        // The line region's edges: columns 12 and 66 count, 11 and 67 do not.
        "click " + at + " 11\nframes 20\ndump\nclick " + at + " 67\nframes 20\ndump\nclick " + at +
        " 12\nframes 20\ndump\nclick " + at + " 66\nframes 20\ndump\n" + std::string(leaveList));
    ASSERT_EQ(result.status, nothingInstalled) << result.err;
    ASSERT_EQ(result.dumps.size(), 6u);
    // In script order: both buttons, right button, column 11, column 67, column 12, column 66. The
    // click at 12 selects the line and the one at 66 clears it again, which shows that both edges
    // count.
    const std::vector<const char*> status = {"       ", "       ", "       ",
                                             "       ", "install", "       "};
    for (std::size_t i = 0; i < status.size(); ++i) {
        EXPECT_EQ(result.dumps[i].textAt(addonRow, 40, 7), status[i]) << "dump " << i;
    }
}

}  // namespace

namespace {

TEST_F(PacketList, The1001stArchiveIsMeasuredPreselectedAndUnpacked) {
    // Directory order is name order here: VELINS.VPK comes after the 1000
    // listed archives and lands in the slot after the list.
    for (int i = 0; i < 1000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "A%04d.VPK", i);
        writeFile(work_.path() / name, "");
    }
    testsupport::writeArchive(work_.path() / "VELINS.VPK", {{"velor.exe", "MZ kernel"}});
    const auto names = searchNames(work_.path());
    ASSERT_EQ(names.size(), 1001u);
    // The test rests on this order: only as entry 1000, counted from 0, does the kernel come after
    // the listed archives.
    ASSERT_EQ(names[1000], "VELINS.VPK");
    // Row 22, column 13 is the start of [Install]; nothing is selected by hand before it.
    const auto result =
        run(std::string(testsupport::toList) + "dump\nclick 22 13\n" + std::string(leaveSteps));
    ASSERT_EQ(result.status, 0) << result.err;
    ASSERT_EQ(result.dumps.size(), 1u);
    EXPECT_EQ(result.dumps[0].textAt(8, 13, 12), padded("A0000.VPK", 12));
    // A listed archive is not preselected. The kernel is not among the lines on screen, so its
    // unpacked file below is the proof that it was selected.
    EXPECT_EQ(result.dumps[0].textAt(8, 40, 7), "       ");
    EXPECT_TRUE(fs::exists(driveC_.path() / "velor" / "velor.exe"));
}

}  // namespace
