// The devpk extractor: prompts for one packet archive and unpacks every entry
// into the current folder with a running percentage on the console.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.h"
#include "platform/dos/dos_files.h"
#include "platform/frontend/console.h"

namespace extractor {

inline constexpr int progressColumn = 35;
inline constexpr const char* programName = "devpk";

// Exit statuses.
inline constexpr int exitRegular = 0;  // end of archive, or "File not found."
inline constexpr int exitFailure = 1;  // a system failure, reported on stderr
inline constexpr int exitUsage = 2;    // an unknown command-line argument

// The program-wide state of one run.
struct ExtractorRun {
    explicit ExtractorRun(platform::DosFiles& fileServices) : archive(fileServices) {}

    std::string typedName;    // the line as typed (UTF-8), without outer blanks
    std::string archiveName;  // the same in CP437, as the file services take it
    archive::PacketArchive archive;
    archive::EntryHeader header;
};

// The typed line without its leading and trailing blanks (space, tab).
std::string trimBlanks(std::string_view line);

// The progress number field: a blank, the whole percentage of written / size,
// a blank and "%" (" 44 %").
std::string progressText(std::uint32_t written, std::uint32_t size);

// The text of an entry's line before its progress: "Extracting ", the name,
// "(", the size field as shown, ")".
std::string entryLineText(const archive::EntryHeader& header);

// Handles the command line (arguments without the program name). Gives -1
// when the run goes on (no arguments), else the exit status, having written
// the help, version or usage text.
int handleArguments(const std::vector<std::string>& args, std::string& out, std::string& err);

// The whole run after the command line: prompt, read the name, unpack.
// Gives the exit status; a failure is reported on the console's error channel.
int runExtractor(platform::Console& console, platform::DosFiles& files);

}  // namespace extractor
