// The installer program: its program-wide state and its procedures, from the
// main flow down to the registry files.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "installer/failure_rule.h"
#include "installer/install_report.h"
#include "installer/layout.h"
#include "mouse/mouse.h"
#include "platform/machine/pc.h"
#include "screen/screen.h"

namespace installer {

// One slot of the packet list.
struct PacketSlot {
    std::string name;           // 8.3 name as the directory search reports it
    std::int32_t length = 0;    // size in bytes
    std::int16_t selected = 0;  // 1 = install
};

inline constexpr int maxListedPackets = layout::maxListedPackets;
inline constexpr int packetSlotCount = maxListedPackets + 1;

// Everything the installer's procedures share for one run.
struct Installer {
    // `log` takes the failure rule's log lines (none without it).
    explicit Installer(platform::Pc& host, LogSink log = {});

    platform::Pc& pc;
    mouse::MouseService mouse;
    screen::Screen screen;
    FailureRule failures;
    // The installer's file operations under the failure rule, for the whole
    // run: every procedure's opens, reads and writes go through these.
    RuledFiles files;

    std::string targetPath;                                // TargetPath
    bool autostart = false;                                // the autostart choice
    std::array<PacketSlot, packetSlotCount> packetList{};  // PacketList
    int packetCount = 0;
    platform::FoundFile searchBuffer;  // the directory search's transfer area (findFile)

    // The replacement files that killed runs left in the target directory
    // have been removed (by the run's first registry lock that could).
    bool staleReplacementsRemoved = false;

    // What the host is told about the run once it has ended.
    InstallReport report;
};

// The main routine: start-up to exit. Ends the program (does not return).
[[noreturn]] void runInstaller(Installer& installer);
// The same with the run's state made here.
[[noreturn]] void runInstaller(platform::Pc& pc);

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
// The archive names the scan lists, in its order, from the same directory
// search: "*.vpk" in the current directory, at most the 1000 the list shows.
std::vector<std::string> listedPacketNames(platform::DosFiles& files);
// Whether a slot name is the kernel packet VELINS.VPK (upper-cased, trailing blanks off).
bool isKernelPacketName(std::string_view name);

// --- installation steps ---------------------------------------------------
// The product's data files, which the installation steps write into the
// target directory in this order.
inline constexpr std::string_view pfadDatName = "pfad.dat";
inline constexpr std::string_view velDatName = "vel.dat";
inline constexpr std::string_view mausDatName = "maus.dat";
inline constexpr std::string_view desktopDatName = "desktop.dat";
inline constexpr std::string_view vormaDatName = "vorma.dat";
inline constexpr std::array<std::string_view, 5> dataFileNames = {
    pfadDatName, velDatName, mausDatName, desktopDatName, vormaDatName};

void runInstallSteps(Installer& installer);
void appendAutostartBlock(Installer& installer);

// --- packet installation and registry -----------------------------------------
// Whether an archive is the kernel packet, which is never registered: its
// name starts with "velins" in any case. Every other archive is an add-on.
bool isKernelArchive(std::string_view archiveName);
void installPacket(Installer& installer, std::string_view archiveName);
void registerPacket(Installer& installer, std::string_view archiveName);
void recordProgramFile(Installer& installer, std::string_view archiveName,
                       std::string_view programName, std::string_view fileName);

// What unregisterPacket did to vel.dat.
enum class Unregistered {
    freed,     // the packet's record is free now
    notNamed,  // vel.dat names no such packet: left as it was
    failed,    // vel.dat could not be read whole or written (recorded under the rule)
};
// Takes an add-on packet out of the registry of the target directory, under
// its lock: deletes the packet's program list, then frees every vel.dat
// record that names that list (the 7-byte free record in its place, 20
// records written back through a replacement). Failures are recorded under
// the failure rule; `listRemoved` tells whether no program list is left.
Unregistered unregisterPacket(Installer& installer, std::string_view archiveName,
                              bool& listRemoved);

}  // namespace installer
