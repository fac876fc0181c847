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

// Splits a byte stream into items, one byte at a time, across reads.
class ItemSplitter {
public:
    explicit ItemSplitter(std::vector<std::string>& items) : items_(items) {}

    void take(std::uint8_t byte) {
        if (!inItem_) {
            if (byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n' || byte == 0x1A) {
                return;
            }
            if (byte == ',') {
                items_.emplace_back();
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
        items_.push_back(std::move(current_));
        current_.clear();
        inItem_ = false;
    }

    std::vector<std::string>& items_;
    std::string current_;
    bool inItem_ = false;
};

}  // namespace

std::vector<RegistryRecord> readRecords(const ByteSource& source, std::size_t maxRecords) {
    const std::size_t maxItems = maxRecords > SIZE_MAX / 2 ? SIZE_MAX : maxRecords * 2;
    std::vector<std::string> items;
    ItemSplitter splitter(items);
    std::array<std::uint8_t, 4096> buffer{};
    while (items.size() < maxItems) {
        const std::size_t got = source(buffer);
        if (got == 0) {
            splitter.end();
            break;
        }
        for (std::size_t i = 0; i < got && items.size() < maxItems; ++i) {
            splitter.take(buffer[i]);
        }
    }
    items.resize(std::min(items.size(), maxItems));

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

std::vector<RegistryRecord> parseRecords(std::string_view bytes, std::size_t maxRecords) {
    std::size_t offset = 0;
    const ByteSource source = [&](std::span<std::uint8_t> buffer) {
        const std::size_t count = std::min(buffer.size(), bytes.size() - offset);
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), count, buffer.begin());
        offset += count;
        return count;
    };
    return readRecords(source, maxRecords);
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

}  // namespace registry

namespace {

using registry::RegistryRecord;

// Reads the records of an open file from its current position.
std::vector<RegistryRecord> readOpenFile(RuledFiles& files, platform::FileHandle handle,
                                         std::size_t maxRecords) {
    const registry::ByteSource source = [&](std::span<std::uint8_t> buffer) {
        return files.read(handle, buffer);
    };
    return registry::readRecords(source, maxRecords);
}

std::string inTarget(const Installer& installer, std::string_view name) {
    return installer.targetPath + "\\" + std::string(name);
}

// Length of a file opened for byte access (created empty when missing).
std::uint32_t byteAccessLength(RuledFiles& files, const std::string& path) {
    const platform::FileHandle handle = files.openByteAccess(path);
    const std::uint32_t length = files.length(handle);
    files.close(handle);
    return length;
}

}  // namespace

void registerPacket(Installer& installer, std::string_view archiveName) {
    RuledFiles files(installer.machine.files, installer.failures);
    const registry::PacketNames names = registry::packetNamesOf(archiveName);
    const std::string listPath = inTarget(installer, names.listName);

    if (byteAccessLength(files, listPath) > 0) {
        return;  // already registered
    }
    const std::vector<RegistryRecord> freeList(registry::programListRecords);
    files.writeTextFile(listPath, registry::recordLines(freeList));

    // A missing vel.dat fails to open and reads nothing: all 20 start free.
    const std::string velPath = inTarget(installer, "vel.dat");
    const platform::FileHandle handle = files.openRead(velPath);
    std::vector<RegistryRecord> table = readOpenFile(files, handle, registry::velDatRecords);
    files.close(handle);

    table = registry::updatedVelDat(std::move(table), names);
    files.writeTextFile(velPath, registry::recordLines(table));
}

void recordProgramFile(Installer& installer, std::string_view archiveName,
                       std::string_view programName, std::string_view fileName) {
    RuledFiles files(installer.machine.files, installer.failures);
    const std::string listPath = inTarget(installer, registry::packetNamesOf(archiveName).listName);

    const platform::FileHandle handle = files.openByteAccess(listPath);
    if (files.length(handle) == 0) {
        files.close(handle);  // not registered: the empty file stays
        return;
    }
    std::vector<RegistryRecord> list = readOpenFile(files, handle, SIZE_MAX);
    files.close(handle);

    list = registry::updatedProgramList(
        std::move(list), RegistryRecord{std::string(programName), std::string(fileName)});
    files.writeTextFile(listPath, registry::recordLines(list));
}

}  // namespace installer
