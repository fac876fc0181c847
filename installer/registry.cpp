// The program registry in the target directory: vel.dat, the table of
// installed add-on packets, and one .hrp list of program files per packet.
#include <algorithm>
#include <array>

#include "installer/installer.h"
#include "installer/registry.h"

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

}  // namespace registry

namespace {

using registry::RegistryRecord;

// A ByteSource over an open file under the rule; `failed` turns true when a
// read fails, so that the caller knows the file was not read whole.
registry::ByteSource ruledSource(RuledFiles& files, platform::FileHandle handle, bool& failed) {
    return [&files, handle, &failed](std::span<std::uint8_t> buffer) {
        const Ruled<std::size_t> got = files.read(handle, buffer);
        failed = failed || got.failed();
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

// Writes a program list as writeTextFile would its lines: one write per line,
// CR LF included, so that a failing write cuts the file at the same place.
void writeProgramList(RuledFiles& files, const std::string& path,
                      const registry::ProgramList& list) {
    const platform::FileHandle handle = files.create(path).value;
    registry::forEachRecordLine(list, [&](std::string_view line) {
        static_cast<void>(files.write(handle, std::string(line) + "\r\n"));
    });
    static_cast<void>(files.close(handle));
}

}  // namespace

void registerPacket(Installer& installer, std::string_view archiveName) {
    RuledFiles files(installer.machine.files, installer.failures);
    const registry::PacketNames names = registry::packetNamesOf(archiveName);
    const std::string listPath = inTarget(installer, names.listName);

    const Ruled<std::uint32_t> listLength = byteAccessLength(files, listPath);
    if (listLength.value > 0) {
        return;  // already registered
    }
    if (listLength.failed()) {
        return;  // whether the list holds records is unknown: it is not emptied
    }
    const std::vector<RegistryRecord> freeList(registry::programListRecords);
    files.writeTextFile(listPath, registry::recordLines(freeList));

    // A missing vel.dat fails to open and reads nothing: all 20 start free.
    // One that exists but cannot be read whole is left as it is, since
    // writing it from what was read would drop the records that were not.
    const std::string velPath = inTarget(installer, "vel.dat");
    const Ruled<platform::FileHandle> handle = files.openRead(velPath);
    bool readFailed = handle.failed();
    std::vector<RegistryRecord> table = registry::readRecords(
        ruledSource(files, handle.value, readFailed), registry::velDatRecords);
    static_cast<void>(files.close(handle.value));
    const bool missing = handle.error == platform::DosError::fileNotFound ||
                         handle.error == platform::DosError::pathNotFound;
    if (!missing && readFailed) {
        return;
    }

    table = registry::updatedVelDat(std::move(table), names);
    files.writeTextFile(velPath, registry::recordLines(table));
}

void recordProgramFile(Installer& installer, std::string_view archiveName,
                       std::string_view programName, std::string_view fileName) {
    RuledFiles files(installer.machine.files, installer.failures);
    const std::string listPath = inTarget(installer, registry::packetNamesOf(archiveName).listName);

    const platform::FileHandle handle = files.openByteAccess(listPath).value;
    if (files.length(handle).value == 0) {
        static_cast<void>(files.close(handle));  // not registered: the empty file stays
        return;
    }
    bool readFailed = false;
    registry::ProgramList list = registry::readProgramList(ruledSource(files, handle, readFailed));
    static_cast<void>(files.close(handle));
    if (readFailed) {
        return;  // rewriting the list from part of it would drop records
    }

    list = registry::updatedProgramList(
        std::move(list), RegistryRecord{std::string(programName), std::string(fileName)});
    writeProgramList(files, listPath, list);
}

}  // namespace installer
