// Packet archives for tests, built byte by byte apart from the programs'
// own code: per entry a 12-byte name field and a 10-byte size field, both
// blank-filled, then the data; optionally the end marker after the last.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct ArchiveEntry {
    std::string name;  // written into the 12-byte field, blank-filled
    std::string data;
    std::string sizeText = {};  // the size field as stored; default: the data's length
};

// The bytes of an archive of `entries`, followed by the end marker (a name
// field of zero bytes and a blank size field) when `endMarker`.
std::string archiveBytes(const std::vector<ArchiveEntry>& entries, bool endMarker);
// Writes archiveBytes(entries, false) to `file`.
void writeArchive(const std::filesystem::path& file, const std::vector<ArchiveEntry>& entries);
// A small archive of one entry.
void writeSmallArchive(const std::filesystem::path& file);
// The packets of a whole installation in `folder`: the kernel VELINS.VPK
// (2 files) and the add-ons EDITOR.VPK (3 files, 2 of them programs) and
// GAMES.VPK (2 files), listed in DOS name order EDITOR, GAMES, VELINS.
void writeKernelAndAddOns(const std::filesystem::path& folder);

}  // namespace testsupport
