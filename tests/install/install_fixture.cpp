// Test support for the installation steps, the unpacking and the registry.
#include "tests/install/install_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "mouse/mouse.h"
#include "platform/dos/cp437.h"
#include "tests/support/files.h"

namespace installtest {
namespace fs = std::filesystem;

// Gives each test a temporary drive C:, a machine with a virtual clock and an installer working on
// that machine, plus helpers that build expected file contents and read back files and screen
// cells. InstallRun creates the folders first, maps C: to one of them, starts the machine in the
// other and builds the installer on the machine last. The clock takes the later of two times here,
// so a wait for a moment already past does not turn it back.
void CountingFrontEnd::waitUntil(std::uint64_t time) {
    now_ = std::max(now_, time);
}

void CountingFrontEnd::poll(platform::PollKind kind) {
    if (kind == platform::PollKind::other) {
        ++otherPolls;
    } else {
        // Input polls move the clock, so a loop that polls the keyboard or mouse until some time
        // has passed comes to its end.
        now_ += 1000;
    }
}

void CountingFrontEnd::stop(platform::ProgramEnd& end) {
    std::fprintf(stderr, "the program ended (code %d) inside a unit test\n", end.code);
    // _Exit runs no destructors and no exit handlers, so the remaining tests of this process do
    // not run and its temporary folder is not cleaned up here.
    std::_Exit(92);
}

InstallRun::InstallRun() {
    fs::create_directories(work());
    fs::create_directories(driveC());
    platform::DriveTable drives;
    drives.map('C', driveC().string());
    machine = std::make_unique<platform::Machine>(drives, work().string(), frontEnd);
    installer = std::make_unique<installer::Installer>(*machine);
    mouse::buildInterruptStub(installer->mouse);
    installer->targetPath = "C:\\velor";
}

InstallRun::~InstallRun() {
    // The installer was built on the machine and goes before it. Both must go here: root_ is
    // declared last and is destroyed first, so the folder would otherwise vanish while the machine
    // still exists.
    installer.reset();
    machine.reset();
}

fs::path findFile(const fs::path& folder, std::string_view name) {
    const auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
            return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        });
        return text;
    };
    for (const std::string& candidate : testsupport::namesIn(folder)) {
        if (lower(candidate) == lower(std::string(name))) {
            return folder / candidate;
        }
    }
    // Without a match the path is returned as asked for, so the caller's check meets a file that
    // does not exist.
    return folder / std::string(name);
}

std::string crlfLines(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) {
        bytes += line + "\r\n";
    }
    return bytes;
}

std::string repeatedLines(std::string_view line, std::size_t count) {
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) {
        bytes += std::string(line) + "\r\n";
    }
    return bytes;
}

std::string screenText(const platform::Machine& machine, int top, int left, int rows, int columns) {
    std::string text;
    for (int row = top; row < top + rows; ++row) {
        std::string cp437;
        for (int column = left; column < left + columns; ++column) {
            cp437.push_back(static_cast<char>(machine.video().cell(row, column).character));
        }
        text += platform::cp437ToUtf8(cp437) + "\n";
    }
    return text;
}

bool colorsAre(const platform::Machine& machine, int row, int column, int length, int foreground,
               int background) {
    for (int i = 0; i < length; ++i) {
        if (machine.video().cell(row, column + i).attribute !=
            platform::makeAttribute(foreground, background)) {
            return false;
        }
    }
    return true;
}

}  // namespace installtest
