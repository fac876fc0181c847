// Packet archives for tests, built byte by byte.
#include "tests/support/archives.h"

#include "tests/support/files.h"

namespace testsupport {

std::string archiveBytes(const std::vector<ArchiveEntry>& entries, bool endMarker) {
    // Built in one allocation of its final size: archives of the largest
    // entries are tens of megabytes, and no copy of them should stay behind
    // in the test's memory (a forked child's peak would count it).
    std::size_t sizeBytes = endMarker ? 22 : 0;
    for (const ArchiveEntry& entry : entries) {
        sizeBytes += 22 + entry.data.size();
    }
    std::string bytes;
    bytes.reserve(sizeBytes);
    for (const ArchiveEntry& entry : entries) {
        std::string name = entry.name;
        name.resize(12, ' ');
        std::string size =
            entry.sizeText.empty() ? std::to_string(entry.data.size()) : entry.sizeText;
        size.resize(10, ' ');
        bytes += name;
        bytes += size;
        bytes += entry.data;
    }
    if (endMarker) {
        bytes += std::string(12, '\0') + std::string(10, ' ');
    }
    return bytes;
}

void writeArchive(const std::filesystem::path& file, const std::vector<ArchiveEntry>& entries) {
    writeFile(file, archiveBytes(entries, false));
}

void writeSmallArchive(const std::filesystem::path& file) {
    writeArchive(file, {{"readme.txt", "hello\r\n"}});
}

void writeKernelAndAddOns(const std::filesystem::path& folder) {
    writeArchive(folder / "VELINS.VPK",
                 {{"velor.exe", std::string(100, 'V')}, {"velor.hlp", std::string(3000, 'h')}});
    writeArchive(folder / "EDITOR.VPK", {{"edit.exe", std::string(2002, 'E')},
                                         {"tools.vel", "tools"},
                                         {"readme.txt", std::string(2001, 'r')}});
    writeArchive(folder / "GAMES.VPK", {{"games.exe", "games"}, {"SETUP.EXE", "setup"}});
}

}  // namespace testsupport
