// Answer files of unattended installs: key = value lines that give the
// answers a person would give, read against the installer's packet list,
// and written back from a run's report (--save-answers).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/install_report.h"
#include "platform/dos/dos_files.h"

namespace velins {

// The answers of one installation. Texts are CP437.
struct Answers {
    std::string target;                // as typed into the directory field
    int targetLine = 0;                // the line that gave it (0: the default)
    bool allPackets = false;           // packets = all
    std::vector<std::string> packets;  // the named packets, as the list shows them
    bool kernel = true;                // the kernel packet stays selected
    bool autostart = false;
};

// Whether an archive of this CP437 name lies in the current folder although
// the list does not show it (it is beyond the first 1000).
using UnlistedArchive = std::function<bool(std::string_view cp437Name)>;

// Parses an answer file (UTF-8) against the packets the list shows. Returns
// false with "line N: reason" in `error` for an unknown or repeated key, a
// value that is not yes or no, a packet the list does not show, or a target
// the installer would reject or its field cannot hold.
bool parseAnswers(std::string_view text, const std::vector<std::string>& listed, Answers& answers,
                  std::string& error, const UnlistedArchive& unlisted = {});

// Why the installer could not make the target directory `target` (CP437, as
// typed) on the drives of `files`, or "" when it can: its drive is no mapped
// letter, or the folder it is to be made in does not exist (MD makes the
// last level only). The root of a mapped drive counts as there (the default
// drive C: is made when the run starts). Only asks; changes nothing.
std::string targetPlaceProblem(std::string_view target, platform::DosFiles& files);

// Per listed packet whether the answers want it installed.
std::vector<bool> wantedSelection(const Answers& answers, const std::vector<std::string>& listed);

// The answer file (UTF-8) that reproduces a run that reached the finish
// screen: its target, the add-ons chosen by name (never `all`, which would
// take more in a folder with more archives), kernel and autostart.
std::string answerFileText(const installer::InstallReport& report);

}  // namespace velins
