// The installer program: its program-wide state and its procedures, from the
// main flow down to the registry files.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "installer/failure_rule.h"
#include "mouse/mouse.h"
#include "platform/machine/machine.h"
#include "screen/screen.h"

namespace installer {

// One slot of the packet list.
struct PacketSlot {
    std::string name;           // 8.3 name as the directory search reports it
    std::int32_t length = 0;    // size in bytes
    std::int16_t selected = 0;  // 1 = install
};

inline constexpr int packetSlotCount = 1001;
inline constexpr int maxListedPackets = 1000;

// Everything the installer's procedures share for one run.
struct Installer {
    explicit Installer(platform::Machine& host);

    platform::Machine& machine;
    mouse::MouseService mouse;
    screen::Screen screen;
    FailureRule failures;

    std::string targetPath;                                // TargetPath
    bool autostart = false;                                // the autostart choice
    std::array<PacketSlot, packetSlotCount> packetList{};  // PacketList
    int packetCount = 0;
    platform::FoundFile searchBuffer;  // the directory search's transfer area (findFile)
};

// The main routine: start-up to exit. Ends the program (does not return).
[[noreturn]] void runInstaller(platform::Machine& machine);

// --- main flow -------------------------------------------------------------
// TargetPath after the field: one trailing backslash removed.
std::string withoutTrailingBackslash(std::string_view text);
// Valid when characters 2 and 3 are ":\" and it has at least 4 characters.
bool isValidTargetPath(std::string_view targetPath);

// --- packet discovery and selection ------------------------------------------
// The next name of a directory search: a non-empty pattern starts a search,
// an empty one continues it; "" when there is none.
std::string findFile(Installer& installer, std::string_view pattern, int attribute);
void selectPackets(Installer& installer);
// Whether a slot name is the kernel packet VELINS.VPK (upper-cased, trailing blanks off).
bool isKernelPacketName(std::string_view name);

// --- installation steps ---------------------------------------------------
void runInstallSteps(Installer& installer);
void appendAutostartBlock(Installer& installer);

// --- packet installation and registry -----------------------------------------
void installPacket(Installer& installer, std::string_view archiveName);
void registerPacket(Installer& installer, std::string_view archiveName);
void recordProgramFile(Installer& installer, std::string_view archiveName,
                       std::string_view programName, std::string_view fileName);

}  // namespace installer
