// A DOSBox configuration that starts what velins installed: its [autoexec]
// mounts every mapped drive under its letter and, when C:\autoexec.bat
// exists, runs it, as the PC would at boot, and then closes DOSBox.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos/dos_files.h"

namespace velins {

// One drive for DOSBox: its letter and the host folder to mount.
using DosboxMount = std::pair<char, std::string>;

// Whether DOSBox's mount command can take `hostPath` in double quotes: no
// double quote and no control character.
bool mountableAsTyped(std::string_view hostPath);

// The configuration text: comments naming the command that starts it and
// how DOSBox ends, then an [autoexec] section with one `mount X "FOLDER"`
// line per drive and, when `runAutoexec`, the switch to C:, the call of
// C:\AUTOEXEC.BAT and, unless `stayAtPrompt`, the exit that closes DOSBox.
std::string dosboxConfigText(const std::vector<DosboxMount>& mounts, bool runAutoexec,
                             bool stayAtPrompt, std::string_view configPath);

// Writes the configuration for every mapped drive to `configPath`. A drive
// folder that DOSBox could not take in quotes is mounted through a symbolic
// link in CONFIG.drives/ beside the file. False with the reason in `error`.
bool writeDosboxConfig(const platform::DriveTable& drives, bool runAutoexec, bool stayAtPrompt,
                       const std::string& configPath, std::string& error);

}  // namespace velins
