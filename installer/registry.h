// The record layout of vel.dat and the .hrp program lists, as pure functions
// that the registry operations build on (and that velins reads an
// installation's registry with), and the lock of one registry update.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace installer {
struct Installer;
class RuledFiles;
}  // namespace installer

namespace installer::registry {

inline constexpr std::size_t velDatRecords = 20;
inline constexpr std::size_t programListRecords = 40;
// An item longer than this (only in a damaged file) keeps its first bytes;
// the rest of it is read and dropped.
inline constexpr std::size_t maxItemBytes = 32767;

// One line of two string fields.
struct RegistryRecord {
    std::string first;   // packet name, or program name
    std::string second;  // list name, or program file name

    // Free when both fields are empty.
    bool isFree() const { return first.empty() && second.empty(); }
    bool operator==(const RegistryRecord&) const = default;
};

// The names a packet's archive name gives.
struct PacketNames {
    std::string packetName;  // archive name up to its first "."
    std::string listName;    // first 8 characters of packetName + ".hrp"
};
PacketNames packetNamesOf(std::string_view archiveName);

// Supplies the next bytes of a file: how many it put into the buffer, 0 at
// the end (or after a failure).
using ByteSource = std::function<std::size_t(std::span<std::uint8_t>)>;

// Reads records from the start of a file until its end, or until `maxRecords`
// records are complete. Items are separated by commas and line ends; blanks
// and line ends before an item are skipped; double quotes and 1Ah bytes are
// dropped; an item ends at the end of the file too. Two items make a record;
// a last record with one item has an empty second field. Never fails.
std::vector<RegistryRecord> readRecords(const ByteSource& source, std::size_t maxRecords);
// The same over bytes in memory.
std::vector<RegistryRecord> parseRecords(std::string_view bytes, std::size_t maxRecords);

// The record as a line without its CR LF: "first","second".
std::string recordLine(const RegistryRecord& record);
std::vector<std::string> recordLines(std::span<const RegistryRecord> records);

// Puts `entry` into the first free record among the first `limit` records;
// false (and nothing changed) when none of them is free.
bool enterFirstFree(std::vector<RegistryRecord>& records, std::size_t limit,
                    const RegistryRecord& entry);

// Whether a record of `records` names the program list `listName` in its
// second field (in any letter case, as DOS names match).
bool namesList(std::span<const RegistryRecord> records, std::string_view listName);
// Whether a record names the program list `listName` in its second field, in
// any letter case (as DOS names match).
bool recordNamesList(const RegistryRecord& record, std::string_view listName);
// vel.dat after a packet is taken out: the first 20 records read (missing
// ones free), with every record that names `listName` free.
std::vector<RegistryRecord> freedVelDat(std::vector<RegistryRecord> records,
                                        std::string_view listName);

// vel.dat after registering: the first 20 records read (missing ones free),
// with the packet in the first free one (if any).
std::vector<RegistryRecord> updatedVelDat(std::vector<RegistryRecord> records,
                                          const PacketNames& names);
// A program list after recording: the records read with the program in the
// first free one among the first 40 of them, padded with free records to 40;
// records beyond the 40th are kept as they are, after the 40.
std::vector<RegistryRecord> updatedProgramList(std::vector<RegistryRecord> records,
                                               const RegistryRecord& program);

// A whole program list as read for recording. Records beyond the 40th (only in
// a damaged or hand-edited list) are kept packed in one string, so that their
// memory stays about the size of their bytes in the file.
struct ProgramList {
    std::vector<RegistryRecord> records;  // the first 40 records read, at most
    // Each record beyond the 40th as first "," second LF; the reader never
    // puts a comma or line end into a field.
    std::string recordsBeyond;
};
// Reads a whole program list by the rules of readRecords. Never fails.
ProgramList readProgramList(const ByteSource& source);
// The same over bytes in memory.
ProgramList parseProgramList(std::string_view bytes);
// Calls `line` with each line of the list in file order, as recordLine gives
// it: the records, then those beyond the 40th.
void forEachRecordLine(const ProgramList& list, const std::function<void(std::string_view)>& line);
// The list after recording, by the rule of updatedProgramList; the records
// beyond the 40th stay as they are.
ProgramList updatedProgramList(ProgramList list, const RegistryRecord& program);

// Holds the lock of the target directory for one read-modify-write of its
// registry files: installers that run at once into one directory take
// turns, so that none writes back a table another has changed since it was
// read. A run that had to wait says so once per directory, in the log and
// in the report's notices. The run's first lock also removes the
// replacement files that runs killed before they could rename or remove
// them left in the directory. A wait that a signal interrupted means that
// the run is ending: the update is not made (see `interrupted`). A lock that
// cannot be had for another reason is recorded under the failure rule, and
// the update goes on without it.
class RegistryLock {
public:
    RegistryLock(Installer& installer, RuledFiles& files);
    ~RegistryLock();
    RegistryLock(const RegistryLock&) = delete;
    RegistryLock& operator=(const RegistryLock&) = delete;

    // Whether a signal interrupted the wait: then nothing is read or
    // written, and each file the update was for is recorded with
    // `leftUnwritten` as one of the installation not written.
    bool interrupted() const { return interrupted_; }
    void leftUnwritten(std::string_view dosPath) const;

private:
    Installer& installer_;
    RuledFiles& files_;
    int lock_;
    bool interrupted_ = false;
};

}  // namespace installer::registry
