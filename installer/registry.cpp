// The program registry in the target directory: vel.dat, the table of
// installed add-on packets, and one .hrp list of program files per packet.
#include <algorithm>
#include <array>

#include "installer/installer.h"
#include "installer/registry.h"
#include "platform/dos/cp437.h"

namespace installer {
namespace registry {

PacketNames packetNamesOf(std::string_view archiveName) {
    PacketNames names;
    names.packetName = std::string(archiveName.substr(0, archiveName.find('.')));
    names.listName = names.packetName.substr(0, 8) + ".hrp";
    return names;
}

namespace {

// Splits a byte stream into items, one byte at a time, across reads, and
// hands each finished item to its sink (which may move from it).
class ItemSplitter {
public:
    using Sink = std::function<void(std::string&)>;
    explicit ItemSplitter(Sink sink) : sink_(std::move(sink)) {}

    void take(std::uint8_t byte) {
        if (!inItem_) {
            if (byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n' || byte == 0x1A) {
                return;
            }
            if (byte == ',') {
                finish();  // an empty item
                return;
            }
            inItem_ = true;
        }
        if (byte == ',' || byte == '\r' || byte == '\n') {
            finish();
            return;
        }
        if (byte == '"' || byte == 0x1A) {
            return;
        }
        if (current_.size() < maxItemBytes) {
            current_.push_back(static_cast<char>(byte));
        }
    }
    // The end of the file ends an item in progress.
    void end() {
        if (inItem_) {
            finish();
        }
    }

private:
    void finish() {
        sink_(current_);
        current_.clear();
        inItem_ = false;
    }

    Sink sink_;
    std::string current_;
    bool inItem_ = false;
};

// Feeds the bytes of `source` to `splitter` until the end of the file, or
// until `wantsMore` turns false (checked before every byte and every read).
void splitItems(const ByteSource& source, ItemSplitter& splitter,
                const std::function<bool()>& wantsMore) {
    std::array<std::uint8_t, 4096> buffer{};
    while (wantsMore()) {
        const std::size_t got = source(buffer);
        if (got == 0) {
            splitter.end();
            break;
        }
        for (std::size_t i = 0; i < got && wantsMore(); ++i) {
            splitter.take(buffer[i]);
        }
    }
}

// Pairs items into records; an odd last item gets an empty second field.
std::vector<RegistryRecord> recordsOf(std::vector<std::string> items) {
    std::vector<RegistryRecord> records;
    records.reserve((items.size() + 1) / 2);
    for (std::size_t i = 0; i < items.size(); i += 2) {
        RegistryRecord record;
        record.first = std::move(items[i]);
        if (i + 1 < items.size()) {
            record.second = std::move(items[i + 1]);
        }
        records.push_back(std::move(record));
    }
    return records;
}

// A ByteSource over bytes in memory.
ByteSource memorySource(std::string_view bytes, std::size_t& offset) {
    return [bytes, &offset](std::span<std::uint8_t> buffer) {
        const std::size_t count = std::min(buffer.size(), bytes.size() - offset);
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), count, buffer.begin());
        offset += count;
        return count;
    };
}

}  // namespace

std::vector<RegistryRecord> readRecords(const ByteSource& source, std::size_t maxRecords) {
    const std::size_t maxItems = maxRecords > SIZE_MAX / 2 ? SIZE_MAX : maxRecords * 2;
    std::vector<std::string> items;
    ItemSplitter splitter([&](std::string& item) { items.push_back(std::move(item)); });
    splitItems(source, splitter, [&] { return items.size() < maxItems; });
    items.resize(std::min(items.size(), maxItems));
    return recordsOf(std::move(items));
}

std::vector<RegistryRecord> parseRecords(std::string_view bytes, std::size_t maxRecords) {
    std::size_t offset = 0;
    return readRecords(memorySource(bytes, offset), maxRecords);
}

ProgramList readProgramList(const ByteSource& source) {
    constexpr std::size_t keptItems = programListRecords * 2;
    ProgramList list;
    std::vector<std::string> items;
    // Beyond the 40th record each item goes straight into the packed records.
    bool recordOpen = false;
    ItemSplitter splitter([&](std::string& item) {
        if (items.size() < keptItems) {
            items.push_back(std::move(item));
            return;
        }
        list.recordsBeyond += item;
        list.recordsBeyond += recordOpen ? '\n' : ',';
        recordOpen = !recordOpen;
    });
    splitItems(source, splitter, [] { return true; });
    if (recordOpen) {
        list.recordsBeyond += '\n';  // a last record of one item: empty second field
    }
    list.records = recordsOf(std::move(items));
    return list;
}

ProgramList parseProgramList(std::string_view bytes) {
    std::size_t offset = 0;
    return readProgramList(memorySource(bytes, offset));
}

std::string recordLine(const RegistryRecord& record) {
    return "\"" + record.first + "\",\"" + record.second + "\"";
}

std::vector<std::string> recordLines(std::span<const RegistryRecord> records) {
    std::vector<std::string> lines;
    lines.reserve(records.size());
    for (const RegistryRecord& record : records) {
        lines.push_back(recordLine(record));
    }
    return lines;
}

bool enterFirstFree(std::vector<RegistryRecord>& records, std::size_t limit,
                    const RegistryRecord& entry) {
    const std::size_t end = std::min(limit, records.size());
    for (std::size_t i = 0; i < end; ++i) {
        if (records[i].isFree()) {
            records[i] = entry;
            return true;
        }
    }
    return false;
}

bool recordNamesList(const RegistryRecord& record, std::string_view listName) {
    return !record.second.empty() &&
           platform::dosUpper(record.second) == platform::dosUpper(listName);
}

bool namesList(std::span<const RegistryRecord> records, std::string_view listName) {
    return std::any_of(records.begin(), records.end(), [&](const RegistryRecord& record) {
        return recordNamesList(record, listName);
    });
}

std::vector<RegistryRecord> freedVelDat(std::vector<RegistryRecord> records,
                                        std::string_view listName) {
    records.resize(velDatRecords);
    for (RegistryRecord& record : records) {
        if (recordNamesList(record, listName)) {
            record = RegistryRecord{};
        }
    }
    return records;
}

std::vector<RegistryRecord> updatedVelDat(std::vector<RegistryRecord> records,
                                          const PacketNames& names) {
    records.resize(velDatRecords);
    enterFirstFree(records, velDatRecords, RegistryRecord{names.packetName, names.listName});
    return records;
}

std::vector<RegistryRecord> updatedProgramList(std::vector<RegistryRecord> records,
                                               const RegistryRecord& program) {
    // Only records that the file held can take the program; the padding
    // comes after the entry is made.
    enterFirstFree(records, programListRecords, program);
    if (records.size() < programListRecords) {
        records.resize(programListRecords);
    }
    return records;
}

void forEachRecordLine(const ProgramList& list, const std::function<void(std::string_view)>& line) {
    for (const RegistryRecord& record : list.records) {
        line(recordLine(record));
    }
    const std::string_view packed = list.recordsBeyond;
    std::string text;
    for (std::size_t pos = 0; pos < packed.size();) {
        const std::size_t comma = packed.find(',', pos);
        const std::size_t end = packed.find('\n', comma);
        text = "\"";
        text += packed.substr(pos, comma - pos);
        text += "\",\"";
        text += packed.substr(comma + 1, end - comma - 1);
        text += '"';
        line(text);
        pos = end + 1;
    }
}

ProgramList updatedProgramList(ProgramList list, const RegistryRecord& program) {
    list.records = updatedProgramList(std::move(list.records), program);
    return list;
}

RegistryLock::RegistryLock(Installer& installer, RuledFiles& files)
    : installer_(installer), files_(files) {
    const Ruled<RuledFiles::DirectoryLock> taken = files.lockDirectory(installer.targetPath);
    lock_ = taken.value.lock;
    interrupted_ = taken.error == platform::DosError::lockViolation;
    // Every program that makes replacements here holds this lock while they
    // exist, or still runs: what a process that is gone left is no one's.
    if (lock_ != platform::noLock && !installer.staleReplacementsRemoved) {
        installer.staleReplacementsRemoved =
            files.removeStaleReplacements(lock_) == platform::DosError::none;
    }
    if (!taken.value.waited) {
        return;
    }
    const std::string notice =
        "waited for another installer's registry update in " + installer.targetPath;
    std::vector<std::string>& notices = installer.report.notices;
    if (std::find(notices.begin(), notices.end(), notice) == notices.end()) {
        notices.push_back(notice);
        installer.failures.note(notice);
    }
}

RegistryLock::~RegistryLock() {
    if (lock_ != platform::noLock) {
        static_cast<void>(files_.unlockDirectory(lock_));
    }
}

void RegistryLock::leftUnwritten(std::string_view dosPath) const {
    installer_.failures.leftUnwritten(dosPath, "the wait for the registry lock was interrupted");
}

}  // namespace registry

namespace {

using registry::RegistryRecord;

// A file's bytes as they were read, kept up to a bound, to tell whether
// writing it anew would give the same bytes.
struct ReadCopy {
    static constexpr std::size_t maxBytes = 64 * 1024;
    std::string bytes;
    bool reachedEnd = false;  // a read came up short: the file ends there
    bool tooLong = false;     // more than maxBytes were read: not kept

    // Whether the lines given to `line` by `forEachLine`, each with CR LF,
    // are exactly the whole file. Stops comparing at the first difference.
    bool sameAs(const std::function<void(const std::function<void(std::string_view)>&)>&
                    forEachLine) const {
        if (!reachedEnd || tooLong) {
            return false;
        }
        std::size_t offset = 0;
        bool same = true;
        forEachLine([&](std::string_view text) {
            if (!same) {
                return;
            }
            same = bytes.size() - offset >= text.size() + 2 &&
                   bytes.compare(offset, text.size(), text) == 0 &&
                   bytes.compare(offset + text.size(), 2, "\r\n") == 0;
            offset += text.size() + 2;
        });
        return same && offset == bytes.size();
    }
};

// A ByteSource over an open file under the rule; `failed` turns true when a
// read fails, so that the caller knows the file was not read whole. The
// bytes read go into `copy`.
registry::ByteSource ruledSource(RuledFiles& files, platform::FileHandle handle, bool& failed,
                                 ReadCopy& copy) {
    return [&files, handle, &failed, &copy](std::span<std::uint8_t> buffer) {
        const Ruled<std::size_t> got = files.read(handle, buffer);
        failed = failed || got.failed();
        // DosFiles reads fill the buffer unless the file ends.
        copy.reachedEnd = copy.reachedEnd || (!got.failed() && got.value < buffer.size());
        if (copy.bytes.size() + got.value > ReadCopy::maxBytes) {
            copy.tooLong = true;
            copy.bytes.clear();
        } else if (!copy.tooLong) {
            copy.bytes.append(reinterpret_cast<const char*>(buffer.data()), got.value);
        }
        return got.value;
    };
}

std::string inTarget(const Installer& installer, std::string_view name) {
    return installer.targetPath + "\\" + std::string(name);
}

// Length of a file opened for byte access (created empty when missing); the
// error is the first of the open, the length and the close.
Ruled<std::uint32_t> byteAccessLength(RuledFiles& files, const std::string& path) {
    const Ruled<platform::FileHandle> handle = files.openByteAccess(path);
    Ruled<std::uint32_t> length = files.length(handle.value);
    const platform::DosError closeError = files.close(handle.value);
    if (handle.failed()) {
        length.error = handle.error;
    } else if (!length.failed()) {
        length.error = closeError;
    }
    return length;
}

// vel.dat's first 20 records, to be written back changed; the bytes read go
// into `before`. A missing vel.dat fails to open and reads nothing: all 20
// start free. One that exists but cannot be read whole is recorded as left
// unwritten and false comes back: writing it from what was read would drop
// the records that were not.
bool readVelDatForRewrite(Installer& installer, const std::string& velPath,
                          std::vector<RegistryRecord>& table, ReadCopy& before) {
    RuledFiles& files = installer.files;
    const Ruled<platform::FileHandle> handle = files.openRead(velPath);
    bool readFailed = handle.failed();
    table = registry::readRecords(ruledSource(files, handle.value, readFailed, before),
                                  registry::velDatRecords);
    static_cast<void>(files.close(handle.value));
    const bool missing = handle.error == platform::DosError::fileNotFound ||
                         handle.error == platform::DosError::pathNotFound;
    if (!missing && readFailed) {
        installer.failures.leftUnwritten(velPath, "it could not be read whole");
        return false;
    }
    return true;
}

}  // namespace

// Every update below runs under the registry lock, and each file is
// rewritten whole through a replacement: another installer never reads a
// table that is half written, and a failed rewrite (a full disk) leaves the
// file as it was.

// The packet's program list is made first, then its record in vel.dat, each
// with its own rename. A run killed between the two leaves a list that
// vel.dat does not name: vel.dat is read at every registration, so that the
// next one enters the packet then, and a list it names already never gets a
// second record.
void registerPacket(Installer& installer, std::string_view archiveName) {
    RuledFiles& files = installer.files;
    const registry::PacketNames names = registry::packetNamesOf(archiveName);
    const std::string listPath = inTarget(installer, names.listName);
    const std::string velPath = inTarget(installer, velDatName);
    const registry::RegistryLock lock(installer, files);
    if (lock.interrupted()) {
        lock.leftUnwritten(listPath);
        lock.leftUnwritten(velPath);
        return;
    }

    const Ruled<std::uint32_t> listLength = byteAccessLength(files, listPath);
    if (listLength.value == 0) {
        if (listLength.failed()) {
            // Whether the list holds records is unknown: it is not emptied,
            // and the packet goes unregistered.
            installer.failures.leftUnwritten(listPath, "its length could not be taken");
            return;
        }
        const std::vector<RegistryRecord> freeList(registry::programListRecords);
        files.replaceTextFile(listPath, registry::recordLines(freeList));
    }

    std::vector<RegistryRecord> table;
    ReadCopy before;
    if (!readVelDatForRewrite(installer, velPath, table, before)) {
        return;
    }
    if (registry::namesList(table, names.listName)) {
        return;  // registered
    }

    table = registry::updatedVelDat(std::move(table), names);
    const std::vector<std::string> lines = registry::recordLines(table);
    // A full vel.dat gets no record; written in the same form it would come
    // out byte for byte as it is, so it is left alone.
    if (before.sameAs([&](const auto& line) {
            for (const std::string& text : lines) {
                line(text);
            }
        })) {
        return;
    }
    files.replaceTextFile(velPath, lines);
}

void recordProgramFile(Installer& installer, std::string_view archiveName,
                       std::string_view programName, std::string_view fileName) {
    RuledFiles& files = installer.files;
    const std::string listPath = inTarget(installer, registry::packetNamesOf(archiveName).listName);
    const registry::RegistryLock lock(installer, files);
    if (lock.interrupted()) {
        lock.leftUnwritten(listPath);
        return;
    }

    const platform::FileHandle handle = files.openByteAccess(listPath).value;
    const Ruled<std::uint32_t> length = files.length(handle);
    if (length.value == 0) {
        static_cast<void>(files.close(handle));  // not registered: the empty file stays
        if (length.failed()) {
            installer.failures.leftUnwritten(listPath, "its length could not be taken");
        }
        return;
    }
    bool readFailed = false;
    ReadCopy before;
    registry::ProgramList list =
        registry::readProgramList(ruledSource(files, handle, readFailed, before));
    static_cast<void>(files.close(handle));
    if (readFailed) {
        // Rewriting the list from part of it would drop records.
        installer.failures.leftUnwritten(listPath, "it could not be read whole");
        return;
    }

    list = registry::updatedProgramList(
        std::move(list), RegistryRecord{std::string(programName), std::string(fileName)});
    const auto forEachLine = [&](const std::function<void(std::string_view)>& line) {
        registry::forEachRecordLine(list, line);
    };
    // A full list gets no record: when it would come out as it is, it is
    // left alone.
    if (before.sameAs(forEachLine)) {
        return;
    }
    files.replaceTextFile(listPath, [&](const RuledFiles::LineWriter& line) {
        forEachLine([&](std::string_view text) { static_cast<void>(line(text)); });
    });
}

// The program list goes first, then the record: a run that ends between the
// two leaves a record without a list, which the next removal frees (and a
// reinstallation fills again), never a list that no record names.
Unregistered unregisterPacket(Installer& installer, std::string_view archiveName,
                              bool& listRemoved) {
    RuledFiles& files = installer.files;
    const registry::PacketNames names = registry::packetNamesOf(archiveName);
    const std::string listPath = inTarget(installer, names.listName);
    const std::string velPath = inTarget(installer, velDatName);
    const registry::RegistryLock lock(installer, files);
    listRemoved = false;
    if (lock.interrupted()) {
        // The run is ending: nothing is removed or written without the lock.
        lock.leftUnwritten(velPath);
        return Unregistered::failed;
    }

    listRemoved = files.remove(listPath) == platform::DosError::none;

    std::vector<RegistryRecord> table;
    ReadCopy before;
    if (!readVelDatForRewrite(installer, velPath, table, before)) {
        return Unregistered::failed;
    }
    if (!registry::namesList(table, names.listName)) {
        return Unregistered::notNamed;
    }
    table = registry::freedVelDat(std::move(table), names.listName);
    return files.replaceTextFile(velPath, registry::recordLines(table)) ? Unregistered::freed
                                                                        : Unregistered::failed;
}

}  // namespace installer
