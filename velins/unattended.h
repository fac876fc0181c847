// Unattended installation: the answer file (key = value lines), the headless
// script that gives those answers through the very screens a person uses, and
// the answers and outcome lines written at the end of a run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "installer/install_report.h"
#include "platform/dos/dos_files.h"
#include "platform/frontend/headless.h"

namespace platform {

// The answers of one installation. Texts are CP437.
struct Answers {
    std::string target = "C:\\velor";  // as typed into the directory field
    bool allPackets = false;           // packets = all
    std::vector<std::string> packets;  // the named packets, as the list shows them
    bool kernel = true;                // the kernel packet stays selected
    bool autostart = false;
};

// The most characters the directory field takes.
inline constexpr std::size_t maxTargetLength = 60;
// The most packets the selection list can show.
inline constexpr std::size_t maxChoosablePackets = 1000;

// The archive names the installer's selection list shows, in its order: the
// directory search of "*.vpk" in the current directory, at most 1000.
std::vector<std::string> listedPackets(DosFiles& files);

// Whether `name` is the kernel packet VELINS.VPK (any case, trailing blanks off).
bool isKernelName(std::string_view name);

// Parses an answer file (UTF-8) against the packets of the list. Returns false
// with "line N: reason" in `error` for an unknown or repeated key, a value
// that is not yes or no, a packet the list does not show, or a target the
// installer would reject or the field cannot hold.
bool parseAnswers(std::string_view text, const std::vector<std::string>& listed, Answers& answers,
                  std::string& error);

// Per listed packet whether the answers want it installed.
std::vector<bool> wantedSelection(const Answers& answers, const std::vector<std::string>& listed);

// The headless script that gives `answers` to the installer: accepts the
// terms, types the target, toggles the packets whose wanted state differs
// from the preselection (scrolling the list as needed), installs, answers the
// autostart question and confirms the finish screen.
Script unattendedScript(const Answers& answers, const std::vector<std::string>& listed);

// The answer file (UTF-8) that reproduces a run that reached the finish
// screen: its target, its selection (`all` when every listed packet was
// chosen), kernel and autostart.
std::string answerFileText(const ProgramReport& report);

// Whether every file of the installation was written completely.
bool installationComplete(const ProgramReport& report);

// What an unattended run prints: one line per packet in list order, then a
// summary naming the target and its host folder (`hostFolder`).
std::string unattendedOutput(const ProgramReport& report, std::string_view programName,
                             std::string_view hostFolder);

}  // namespace platform
