// The devpk extractor: prompts for one packet archive (or is given it) and
// unpacks every entry into a folder with a running percentage on the console.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "archive/archive.h"
#include "platform/dos/dos_files.h"
#include "platform/machine/pc.h"

namespace extractor {

inline constexpr int progressColumn = 35;
inline constexpr const char* programName = "devpk";

// How the run of one archive ended.
enum class RunEnd {
    endOfArchive,  // "-= End of Archive =-": every entry is out
    fileNotFound,  // "File not found.": no such archive, or an empty one (deleted)
    failed,        // a failure, reported on the console's error channel
};

// The program-wide state of one archive's run.
struct ExtractorRun {
    ExtractorRun(platform::DosFiles& fileServices, std::string_view folder)
        : outputFolder(folder), archive(fileServices) {}

    std::string outputFolder;  // where the entries go (CP437 path); "" = the current folder
    std::string typedName;     // the name as typed or given (UTF-8), without outer blanks
    std::string archiveName;   // the same in CP437, as the file services take it
    archive::PacketArchive archive;
    archive::EntryHeader header;
};

// The typed line without its leading and trailing blanks (space, tab).
std::string trimBlanks(std::string_view line);

// The archive name in a typed line: the line up to its first control
// character (a tab counts as a blank), without its outer blanks. Keys such
// as the arrows reach a line as escape sequences; none of them ends up in
// the name.
std::string archiveNameOf(std::string_view line);

// The whole percentage of written / size (100 for an empty entry).
std::uint32_t progressPercent(std::uint32_t written, std::uint32_t size);
// The progress number field of `percent` (at most 100) written into `out`:
// a blank, the digits, a blank and "%" (" 44 %"). Gives its length, at most
// progressFieldBytes.
inline constexpr std::size_t progressFieldBytes = 6;
std::size_t writeProgressField(std::uint32_t percent, char* out);
// The same field for written / size, as a string.
std::string progressText(std::uint32_t written, std::uint32_t size);

// The text of an entry's line before its progress: "Extracting ", the name,
// "(", the size field as shown, ")".
std::string entryLineText(const archive::EntryHeader& header);

// The prompted run on the PC's DOS console: "VPK-Archive Name:", one line
// read, then extractArchive with the name in it. A failure is reported on the
// console's error channel.
RunEnd runExtractor(platform::Pc& pc, std::string_view outputFolder = {});

// Unpacks the archive `name` (UTF-8, taken as it is, relative to the file
// services' current folder) into `outputFolder` (CP437; "" = the current
// folder): one line per entry on the PC's DOS console, then "-= End of
// Archive =-", or "File not found.". Stops at the first failure with a
// report on the console's error channel.
RunEnd extractArchive(platform::Pc& pc, std::string_view name, std::string_view outputFolder = {});

}  // namespace extractor
