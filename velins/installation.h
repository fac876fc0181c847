// An installation as velins --verify and --remove read it, by the
// installer's own rules: the target directory and its vel.dat, the packet
// archives of the packet folder, and each packet's entries compared with the
// files that the installer made of them. Reads only.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/install_report.h"
#include "installer/registry.h"
#include "platform/dos/dos_files.h"
#include "platform/machine/front_end.h"

namespace velins {

// What the file of one entry is now.
enum class FileState {
    asInstalled,  // there, and byte for byte the entry
    changed,      // there, with other bytes (or it cannot be read)
    missing,      // not there, or the entry's name can be no file (never installed)
};

// One file of a packet: the entries of one DOS name make one file, and the
// last of them is what the installer left in it.
struct PacketFile {
    std::string name;  // the entry's file name (CP437) as the archive holds it
    std::string key;   // the DOS file name it was made into, upper case ("" for no file name)
    FileState state = FileState::missing;
};

// One packet archive read against the target directory.
struct PacketFiles {
    std::string archive;  // its DOS name in the packet folder
    // The archive could be opened and was not empty; openError says why not.
    bool opened = false;
    platform::DosError openError = platform::DosError::none;
    // What ended the reading before the end of the archive (none: read whole).
    installer::EarlyEnd earlyEnd = installer::EarlyEnd::none;
    std::vector<PacketFile> files;  // in the order their names first come

    // Whether every entry could be read: the packet's files are all known.
    bool readWhole() const { return opened && earlyEnd != installer::EarlyEnd::unreadable; }
    // The packet's file of DOS name `key` (upper case), or nullptr.
    const PacketFile* file(std::string_view key) const;
};

// Reads the entries of the archive `archiveName` of the current folder with
// the archive reader. With `compare`, each entry is compared with the file
// `target`\NAME that the installer made of it (opened for reading only);
// without, only the names are read and every state is missing. `poll` is
// called after each entry (the program may end there).
PacketFiles readPacketFiles(platform::DosFiles& files, std::string_view archiveName,
                            std::string_view target, bool compare,
                            const std::function<void()>& poll);

// The installation in a target directory.
struct Installation {
    std::string target;      // TargetPath (CP437), as the installer would take it
    std::string hostFolder;  // its host folder
    // vel.dat's first 20 records (missing ones free).
    std::vector<installer::registry::RegistryRecord> velDat;
    // The packet archives of the current folder, as the installer lists them.
    std::vector<std::string> archives;

    // The listed archive whose packet a vel.dat record names (by its program
    // list's name), or "".
    std::string archiveOf(const installer::registry::RegistryRecord& record) const;
    // Whether vel.dat names the packet of `archive`.
    bool names(std::string_view archive) const;
};

// Reads the installation in `typedTarget` (UTF-8, as given on the command
// line): a target directory that the installer would take, holding a
// vel.dat. False with a reason otherwise.
bool readInstallation(platform::DosFiles& files, std::string_view typedTarget,
                      Installation& installation, std::string& error);

// What a check and a removal both report before their own findings: that
// they were refused, or the installation they read.
struct InstallationReport {
    // Refused (bad usage: status 2), and why (UTF-8).
    bool refused = false;
    std::string error;
    std::string target;      // CP437
    std::string hostFolder;  // the target's host folder

    void refuse(std::string why);
    // The target as the lines name it: its glyphs, then its host folder in
    // brackets.
    std::string shownTarget() const;
};

// readInstallation for a check or a removal: `report` gets the target and
// its host folder, or is refused with the reason (false then).
bool readReportedInstallation(platform::DosFiles& files, std::string_view typedTarget,
                              Installation& installation, InstallationReport& report);

// The exit status of a check or a removal that ended for `why`: 128 + N for
// a signal, 2 for a refusal or a front end that could not start, else 0
// when `whole` and 4 when not.
int installationStatus(const InstallationReport& report, const platform::ProgramEnd& why,
                       bool whole);

// The DOS name of the packet archive of the current folder that `typed`
// (UTF-8; ".VPK" may be left out) names, in any letter case. False with a
// reason when there is none.
bool findPacketArchive(platform::DosFiles& files, std::string_view typed, std::string& archive,
                       std::string& error);

// Whether `key`, a DOS file name in upper case, is one of the product's own
// data files in the target directory (installer::dataFileNames): no packet
// removal ever deletes one.
bool isProductDataFile(std::string_view key);

}  // namespace velins
