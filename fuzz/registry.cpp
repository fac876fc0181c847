// libFuzzer target for the registry files: each input is a damaged vel.dat
// and .hrp list, read back and updated by the record functions and by
// registerPacket / recordProgramFile on a real target folder.
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "installer/installer.h"
#include "installer/registry.h"
#include "platform/machine/machine.h"

namespace {

namespace fs = std::filesystem;
namespace registry = installer::registry;
using registry::RegistryRecord;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "registry invariant broken: %s\n", what);
    std::abort();
}

// Virtual time that never moves: the registry operations do not wait.
class StillFrontEnd final : public platform::FrontEnd {
public:
    std::uint64_t now() override { return 0; }
    void waitUntil(std::uint64_t) override {}
    void poll(platform::PollKind) override {}
    platform::DosDate today() override { return platform::DosDate{}; }
    void stop(platform::ProgramEnd&) override { fail("the program ended"); }
};

// A field as the reader can give it: no quote, comma, line end or 1Ah.
bool isCleanField(std::string_view field) {
    return field.find_first_of(std::string_view("\",\r\n\x1A", 5)) == std::string_view::npos &&
           field.size() <= registry::maxItemBytes;
}

// Checks that `bytes` is `count` (or at least `count` when `atLeast`) lines of
// the form "first","second" CR LF, and returns them as records.
std::vector<RegistryRecord> checkedLines(std::string_view bytes, std::size_t count, bool atLeast) {
    std::vector<RegistryRecord> records;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t end = bytes.find("\r\n", pos);
        if (end == std::string_view::npos) {
            fail("a line without CR LF");
        }
        const std::string_view line = bytes.substr(pos, end - pos);
        const std::size_t comma = line.find("\",\"");
        if (line.size() < 5 || line.front() != '"' || line.back() != '"' ||
            comma == std::string_view::npos) {
            fail("a line not of the form \"..\",\"..\"");
        }
        RegistryRecord record{std::string(line.substr(1, comma - 1)),
                              std::string(line.substr(comma + 3, line.size() - comma - 4))};
        if (!isCleanField(record.first) || !isCleanField(record.second)) {
            fail("a field with a quote, comma or line end");
        }
        records.push_back(std::move(record));
        pos = end + 2;
    }
    if (atLeast ? records.size() < count : records.size() != count) {
        fail("wrong number of records");
    }
    return records;
}

std::string lineBytes(const std::vector<RegistryRecord>& records) {
    std::string bytes;
    for (const std::string& line : registry::recordLines(records)) {
        bytes += line + "\r\n";
    }
    return bytes;
}

// The record functions alone: limits, well-formed output, and output that
// reads back as the records it was written from.
void checkPure(std::string_view velDat, std::string_view list, const RegistryRecord& program) {
    const registry::PacketNames names = registry::packetNamesOf("EDITOR.VPK");
    const auto read = registry::parseRecords(velDat, registry::velDatRecords);
    if (read.size() > registry::velDatRecords) {
        fail("more than 20 vel.dat records read");
    }
    const auto table = registry::updatedVelDat(read, names);
    const std::string tableBytes = lineBytes(table);
    if (checkedLines(tableBytes, registry::velDatRecords, false) != table) {
        fail("vel.dat lines do not hold its records");
    }
    if (registry::parseRecords(tableBytes, SIZE_MAX) != table) {
        fail("vel.dat does not read back as written");
    }

    const auto records = registry::parseRecords(list, SIZE_MAX);
    if (records.size() > list.size() / 2 + 1) {
        fail("more records than the bytes can hold");
    }
    const auto updated = registry::updatedProgramList(records, program);
    const std::string listBytes = lineBytes(updated);
    if (checkedLines(listBytes, registry::programListRecords, true) != updated) {
        fail("program list lines do not hold its records");
    }
    if (registry::parseRecords(listBytes, SIZE_MAX) != updated) {
        fail("program list does not read back as written");
    }
}

struct Target {
    std::string root;
    std::string folder;  // host folder of C:\velor
    std::string velDat;  // host file of vel.dat
    std::string list;    // host file of EDITOR.hrp
    StillFrontEnd frontEnd;
    std::unique_ptr<platform::Machine> machine;
    std::unique_ptr<installer::Installer> installer;
};

// One machine for the whole run, drive C: in a scratch folder. The two files
// are made once, by the installer, and only overwritten afterwards, so that
// the folder's name caches stay valid.
Target& target() {
    static Target* made = [] {
        auto* t = new Target;
        char pattern[] = "/tmp/vfregXXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            std::abort();
        }
        t->root = pattern;
        t->folder = t->root + "/velor";
        fs::create_directory(t->folder);
        platform::DriveTable drives;
        drives.map('C', t->root);
        t->machine = std::make_unique<platform::Machine>(drives, t->root, t->frontEnd);
        t->installer = std::make_unique<installer::Installer>(*t->machine);
        t->installer->targetPath = "C:\\velor";
        installer::registerPacket(*t->installer, "EDITOR.VPK");
        for (const auto& entry : fs::directory_iterator(t->folder)) {
            const std::string name = entry.path().filename().string();
            (name == "EDITOR.hrp" ? t->list : t->velDat) = entry.path().string();
        }
        if (t->list.empty() || t->velDat.empty()) {
            fail("registerPacket made no vel.dat and EDITOR.hrp");
        }
        std::atexit([] { fs::remove_all(target().root); });
        return t;
    }();
    return *made;
}

void writeHost(const std::string& file, std::string_view bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readHost(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// registerPacket and recordProgramFile on the damaged files.
void checkFiles(std::string_view velDat, std::string_view list, const RegistryRecord& program,
                int recordings) {
    Target& t = target();
    const std::uint64_t skipsBefore = t.installer->failures.skipCount();
    writeHost(t.velDat, velDat);
    writeHost(t.list, list);
    installer::registerPacket(*t.installer, "EDITOR.VPK");
    const std::string velAfter = readHost(t.velDat);
    std::string listAfter = readHost(t.list);
    // The list is made only when it holds nothing; vel.dat gets the packet
    // only when none of its 20 records names the list (in any letter case).
    if (!list.empty() && listAfter != list) {
        fail("a program list that held records was written anew");
    }
    if (list.empty() &&
        listAfter != lineBytes(std::vector<RegistryRecord>(registry::programListRecords))) {
        fail("a new program list is not 40 free records");
    }
    const auto read = registry::parseRecords(velDat, registry::velDatRecords);
    const bool named = std::any_of(read.begin(), read.end(), [](const RegistryRecord& record) {
        return record.second.size() == 10 &&
               std::equal(
                   record.second.begin(), record.second.end(), "EDITOR.HRP",
                   [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; });
    });
    if (named && velAfter != velDat) {
        fail("vel.dat was written though it names the packet's list");
    }
    if (!named && checkedLines(velAfter, registry::velDatRecords, false) !=
                      registry::updatedVelDat(read, registry::packetNamesOf("EDITOR.VPK"))) {
        fail("vel.dat is not the table read with the packet entered");
    }
    for (int i = 0; i < recordings; ++i) {
        const auto before = registry::parseRecords(listAfter, SIZE_MAX);
        installer::recordProgramFile(*t.installer, "EDITOR.VPK", program.first, program.second);
        listAfter = readHost(t.list);
        if (checkedLines(listAfter, registry::programListRecords, true) !=
            registry::updatedProgramList(before, program)) {
            fail("the program list is not the list read with the program entered");
        }
    }
    if (t.installer->failures.skipCount() != skipsBefore) {
        fail("a file operation failed in a healthy folder");
    }
    if (t.machine->files().openFileCount() != 0) {
        fail("a file was left open");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Byte 0: how many programs to record and which; bytes 1-2: the length of
    // the vel.dat part; the rest is the program list.
    if (size < 3) {
        return 0;
    }
    static const RegistryRecord programs[] = {
        {"edit", "edit.exe"}, {"tools", "tools.vel"}, {"X", "X.EXE"}, {"", ".vel"}};
    const RegistryRecord& program = programs[data[0] & 3];
    const int recordings = (data[0] >> 2) & 3;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 3, size - 3);
    const std::size_t split =
        std::min<std::size_t>(data[1] | (std::size_t{data[2]} << 8), rest.size());
    const std::string_view velDat = rest.substr(0, split);
    const std::string_view list = rest.substr(split);
    checkPure(velDat, list, program);
    checkFiles(velDat, list, program, recordings);
    return 0;
}
