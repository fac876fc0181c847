// The machine: the display status port never repeats a value without waiting
// for the next edge, and device calls reach the front end.
#include <gtest/gtest.h>

#include <cstdio>
#include <span>
#include <vector>

#include "platform/machine/machine.h"
#include "tests/support/temp_folder.h"

namespace {

using platform::FrameTiming;
using platform::PollKind;

// A front end on a virtual clock that records what the machine asks of it.
struct RecordingFrontEnd : platform::FrontEnd {
    std::uint64_t now() override { return time; }
    void waitUntil(std::uint64_t target) override {
        waits.push_back(target);
        time = std::max(time, target);
    }
    void poll(PollKind kind) override {
        polls.push_back(kind);
        time += 1000;
    }
    platform::DosDate today() override { return date; }
    void stop(platform::ProgramEnd& end) override { stops.push_back(end.code); }

    std::uint64_t time = 0;
    platform::DosDate date{12, 24, 2026};
    std::vector<int> stops;
    std::vector<std::uint64_t> waits;
    std::vector<PollKind> polls;
};

struct MachineTest : testing::Test {
    RecordingFrontEnd frontEnd;
    platform::Machine machine{platform::DriveTable{}, testing::TempDir(), frontEnd};
};

TEST_F(MachineTest, StatusPortAlternatesAtTheRetraceEdges) {
    std::uint8_t previous = 0;  // the port reads 0 before the first retrace
    for (int i = 0; i < 20; ++i) {
        const std::uint8_t value = machine.readPort(0x3DA);
        EXPECT_NE(value, previous) << "read " << i;
        EXPECT_EQ(value & ~0x08, 0);
        previous = value;
    }
    // Twenty reads: ten frames, each wait landing on an edge.
    ASSERT_EQ(frontEnd.waits.size(), 20u);
    EXPECT_EQ(frontEnd.waits.back(), FrameTiming::frameStart(10));
    EXPECT_EQ(frontEnd.polls.size(), 20u);
    EXPECT_EQ(frontEnd.polls.front(), PollKind::statusPort);
    EXPECT_EQ(machine.readPort(0x60), 0xFF);
}

TEST_F(MachineTest, StatusPortWaitsOnlyWhenTheValueWouldRepeat) {
    frontEnd.time = FrameTiming::nextEdge(0) + 10;  // inside the first retrace
    EXPECT_EQ(machine.readPort(0x3DA), 0x08);
    EXPECT_TRUE(frontEnd.waits.empty());
}

TEST_F(MachineTest, DeviceCallsPollTheFrontEnd) {
    machine.keyboard().push(platform::Key{0, platform::scan::up});
    EXPECT_EQ(machine.readKey(), std::string("\0\x48", 2));
    EXPECT_EQ(machine.readKey(), "");
    platform::Registers show{1, 0, 0, 0};
    machine.mouseInterrupt(show);
    platform::Registers read{3, 0, 0, 0};
    machine.mouseInterrupt(read);
    EXPECT_EQ(frontEnd.polls, (std::vector<PollKind>{PollKind::keyboardRead, PollKind::keyboardRead,
                                                     PollKind::other, PollKind::mouseRead}));
    EXPECT_TRUE(machine.mouse().pointerVisible());
    EXPECT_EQ(machine.mouse().readCount(), 1u);
}

TEST_F(MachineTest, FarCallRoutesInterrupt33hToTheDriver) {
    const std::vector<std::uint8_t> code = {0xB8, 0x01, 0x00, 0xCD, 0x33, 0xCD, 0x10, 0xCB};
    machine.memory().writeBytes(0x300, code);
    const platform::FarCallResult result = machine.farCall(0x300);
    EXPECT_EQ(result.error, "interrupt 10h not served at offset 0305h");
    EXPECT_TRUE(machine.mouse().pointerVisible());
}

TEST_F(MachineTest, DateComesFromTheFrontEnd) {
    EXPECT_EQ(machine.date(), (platform::DosDate{12, 24, 2026}));
    frontEnd.date = platform::DosDate{2, 29, 2028};
    EXPECT_EQ(machine.date(), (platform::DosDate{2, 29, 2028}));
}

// Without a host runner an exit still flushes and closes the files before
// the process ends with the program's code.
TEST_F(MachineTest, ExitWithoutARunnerFlushesTheFiles) {
    const testsupport::TempFolder scratch;
    const std::string folder = scratch.path().string() + "/";
    EXPECT_EXIT(
        {
            platform::DriveTable drives;
            drives.map('C', folder);
            platform::Machine exiting(drives, folder, frontEnd);
            platform::FileHandle handle = platform::noHandle;
            if (exiting.files().create("C:\\MEXIT.TXT", handle) == platform::DosError::none) {
                const std::uint8_t byte = 'x';
                (void)exiting.files().write(handle, std::span<const std::uint8_t>(&byte, 1));
            }
            exiting.exit(7);
        },
        testing::ExitedWithCode(7), "");
    std::FILE* file = std::fopen((folder + "MEXIT.TXT").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(std::fgetc(file), 'x');
    std::fclose(file);
}

}  // namespace
