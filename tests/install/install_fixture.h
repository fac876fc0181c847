// Test support for the installation steps, the unpacking and the registry:
// one installer run on a fresh temporary drive C:, with a virtual-time front
// end that counts the program's device calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "installer/installer.h"
#include "platform/machine/front_end.h"
#include "platform/machine/machine.h"
#include "tests/support/temp_folder.h"

namespace installtest {

// Virtual time that moves only when the program waits or polls.
class CountingFrontEnd : public platform::FrontEnd {
public:
    std::uint64_t now() override { return now_; }
    void waitUntil(std::uint64_t time) override;
    void poll(platform::PollKind kind) override;
    platform::DosDate today() override { return date; }
    // A unit test's program never ends: says so and ends the process.
    void stop(platform::ProgramEnd& end) override;

    // The date the program reads.
    platform::DosDate date{12, 24, 2026};

    // Device calls other than mouse and keyboard reads (pointer show/hide ...).
    std::uint64_t otherPolls = 0;

private:
    std::uint64_t now_ = 0;
};

// A fresh folder tree: work/ (the current folder, holding the archives) and
// c/ (drive C:). The installer's target is C:\velor unless changed.
class InstallRun {
public:
    InstallRun();
    ~InstallRun();
    InstallRun(const InstallRun&) = delete;
    InstallRun& operator=(const InstallRun&) = delete;

    const std::filesystem::path& root() const { return root_.path(); }
    std::filesystem::path work() const { return root_ / "work"; }
    std::filesystem::path driveC() const { return root_ / "c"; }
    // The host folder of C:\velor (not created).
    std::filesystem::path target() const { return driveC() / "velor"; }

    CountingFrontEnd frontEnd;
    std::unique_ptr<platform::Machine> machine;
    std::unique_ptr<installer::Installer> installer;

private:
    testsupport::TempFolder root_;
};

// The host file of `name` in `folder` without regard to letter case.
std::filesystem::path findFile(const std::filesystem::path& folder, std::string_view name);
// Lines joined, each followed by CR LF.
std::string crlfLines(const std::vector<std::string>& lines);
// `count` copies of one line, each followed by CR LF.
std::string repeatedLines(std::string_view line, std::size_t count);

// A screen region of page 0: characters as UTF-8 rows ending in '\n'.
std::string screenText(const platform::Machine& machine, int top, int left, int rows, int columns);
// Whether every cell of a run on page 0 has the colours foreground on background.
bool colorsAre(const platform::Machine& machine, int row, int column, int length, int foreground,
               int background);

}  // namespace installtest
