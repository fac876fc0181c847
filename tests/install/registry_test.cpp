// The registry: the record reader over damaged and odd files, the derived
// names, and registerPacket / recordProgramFile on a real target folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <map>
#include <new>
#include <set>
#include <thread>

#include "installer/registry.h"
#include "tests/install/install_fixture.h"
#include "tests/support/files.h"
#include "tests/support/processes.h"

// Heap bytes in use and their peak, for memory bounds that do not depend on
// timing: every allocation of this test program goes through here.
namespace {
// Tests the registry of a target folder: vel.dat, which names the packets, and one .hrp list of
// program files for each packet. Table tests write given bytes into a fresh folder, call
// registerPacket, recordProgramFile or unregisterPacket and compare whole files; others call the
// parsers directly. Further tests make file operations fail, hold the folder's lock against an
// update or leave old replacement files behind. The replaced operators new and delete keep the two
// totals here for the one test that bounds memory. Any thread may allocate, so the totals are
// atomic.
std::atomic<std::size_t> heapBytesInUse{0};
// The highest total since the value was last set. A test that measures sets it to the bytes in use
// first.
std::atomic<std::size_t> heapBytesPeak{0};
// Each block carries its size in front, kept at the largest alignment.
constexpr std::size_t blockHeader = alignof(std::max_align_t);
}  // namespace

// Allocates the header and the requested bytes in one block, writes the size at its start and
// returns the address behind the header. With a header of 16 bytes, a request for 100 allocates
// 116 and counts 100. The standard array form of new calls this one, so arrays are counted too.
void* operator new(std::size_t size) {
    void* block = std::malloc(size + blockHeader);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    *static_cast<std::size_t*>(block) = size;
    // The addition yields the new total in the same atomic step, so this is the total that this
    // very allocation produced, even with other threads allocating.
    const std::size_t inUse = heapBytesInUse += size;
    std::size_t peak = heapBytesPeak.load();
    // A failed exchange loads the current peak into peak. The loop ends when this total is stored
    // or another thread has stored one at least as high, so the peak is not lowered here.
    while (inUse > peak && !heapBytesPeak.compare_exchange_weak(peak, inUse)) {
    }
    return static_cast<char*>(block) + blockHeader;
}

void operator delete(void* pointer) noexcept {
    // Deleting a null pointer is allowed and must do nothing; there is no header in front of it to
    // read.
    if (pointer == nullptr) {
        return;
    }
    // Goes back to the address that malloc returned, the only one that free accepts for this
    // block.
    void* block = static_cast<char*>(pointer) - blockHeader;
    // The size is read from the header, so this has to come before the block is freed.
    heapBytesInUse -= *static_cast<std::size_t*>(block);
    std::free(block);
}

// The compiler may choose this form when it knows the size. The header supplies the size in either
// case, so both forms share one path.
void operator delete(void* pointer, std::size_t) noexcept {
    operator delete(pointer);
}

namespace {

using installer::registry::parseRecords;
using installer::registry::RegistryRecord;
using installtest::crlfLines;
using installtest::repeatedLines;
using Records = std::vector<RegistryRecord>;

// A free record without its line end; crlfLines and repeatedLines add CR LF.
const std::string freeLine = "\"\",\"\"";

// The packet name ends at the first dot, so A.B.VPK gives A. The list name takes at most 8
// characters of it and adds .hrp, so LONGNAMES gives LONGNAME.hrp. Letter case is kept.
TEST(RegistryNames, DerivedFromTheArchiveName) {
    struct Case {
        std::string archive, packet, list;
    };
    const std::vector<Case> cases = {
        {"EDITOR.VPK", "EDITOR", "EDITOR.hrp"}, {"LONGNAMES.VPK", "LONGNAMES", "LONGNAME.hrp"},
        {"NODOT", "NODOT", "NODOT.hrp"},        {"A.B.VPK", "A", "A.hrp"},
        {"games.vpk", "games", "games.hrp"},
    };
    for (const Case& c : cases) {
        const auto names = installer::registry::packetNamesOf(c.archive);
        EXPECT_EQ(names.packetName, c.packet) << c.archive;
        EXPECT_EQ(names.listName, c.list) << c.archive;
    }
}

// Commas and line ends separate items, and two items in a row make a record wherever the lines
// break. Quotes are dropped whether or not they come in pairs, blanks in front of an item are
// skipped, a last item without a partner gets an empty one, and 1Ah ends the text. Other odd
// bytes, a zero byte among them, stay in the item.
TEST(RegistryReader, ItemsOfOrdinaryAndDamagedFiles) {
    const std::string longItem(5000, 'x');
    struct Case {
        std::string name;
        std::string bytes;
        Records expected;
    };
    const std::vector<Case> cases = {
        {"empty file", "", {}},
        {"records",
         "\"EDITOR\",\"EDITOR.hrp\"\r\n\"\",\"\"\r\n",
         {{"EDITOR", "EDITOR.hrp"}, {"", ""}}},
        {"no quotes", "EDITOR,EDITOR.hrp\r\n", {{"EDITOR", "EDITOR.hrp"}}},
        {"one quote missing", "\"EDITOR,\"EDITOR.hrp\r\n", {{"EDITOR", "EDITOR.hrp"}}},
        {"no final line end", "\"a\",\"b\"\r\n\"c\",\"d\"", {{"a", "b"}, {"c", "d"}}},
        {"line feeds only", "\"a\",\"b\"\n\"c\",\"d\"\n", {{"a", "b"}, {"c", "d"}}},
        {"odd item count", "\"a\",\"b\"\r\n\"c\"\r\n", {{"a", "b"}, {"c", ""}}},
        {"end-of-file byte", "\"a\",\"b\"\r\n\x1A", {{"a", "b"}}},
        {"blank lines and blanks", "\r\n  \"a\", \"b\"\r\n\r\n", {{"a", "b"}}},
        {"stray bytes stay",
         std::string("\"a\x01\",\"\xFF\0b\"\r\n", 12),
         {{"a\x01", std::string("\xFF\0b", 3)}}},
        {"long line", "\"" + longItem + "\",\"b\"\r\n", {{longItem, "b"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseRecords(c.bytes, SIZE_MAX), c.expected) << c.name;
    }
}

TEST(RegistryReader, BoundsItemsAndStopsAtTheRecordLimit) {
    // Far over the bound for one item. The item is cut, but the rest of it is read past up to the
    // comma, so z is still the second item of the same record.
    const std::string huge(100'000, 'y');
    const Records records = parseRecords(huge + ",z\r\n", SIZE_MAX);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].first.size(), installer::registry::maxItemBytes);
    EXPECT_EQ(records[0].second, "z");

    // The limit counts records, not items or bytes: of 25 records the first 20 are returned.
    EXPECT_EQ(parseRecords(repeatedLines("\"p\",\"q\"", 25), 20).size(), 20u);
}

// One registry operation on a target folder prepared with `before`.
struct OperationCase {
    std::string name;
    std::map<std::string, std::string> before;  // file name -> bytes
    bool record;  // false: registerPacket("EDITOR.VPK"); true: recordProgramFile(edit.exe)
    std::map<std::string, std::string> after;  // expected files (all of them)
};

// Makes lines of occupied records, numbered from 1: taken(2, "P") gives "P1","P1.x" and
// "P2","P2.x".
std::vector<std::string> taken(int count, std::string_view prefix) {
    std::vector<std::string> lines;
    for (int i = 1; i <= count; ++i) {
        const std::string name = std::string(prefix) + std::to_string(i);
        lines.push_back("\"" + name + "\",\"" + name + ".x\"");
    }
    return lines;
}

// Takes the first list by value because it appends the second one to it before the line ends are
// added.
std::string join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return crlfLines(a);
}

const std::string editorEntry = "\"EDITOR\",\"EDITOR.hrp\"";
const std::string editEntry = "\"edit\",\"edit.exe\"";

TEST(RegistryOperations, TableOfCases) {
    // A program list has 40 records, and registerPacket creates it with all of them free.
    const std::string freeList = repeatedLines(freeLine, 40);
    // registerPacket uses the first free record or adds one while there are fewer than 20, then
    // fills vel.dat up to 20 and drops what lies beyond. recordProgramFile only uses a free record
    // that the list already has: a list with two occupied records is filled up to 40, but edit.exe
    // is not entered. A missing or empty list ends up empty, since its free records come from
    // registerPacket.
    const std::vector<OperationCase> cases = {
        {"register: vel.dat missing",
         {},
         false,
         {{"vel.dat", join({editorEntry}, {}) + repeatedLines(freeLine, 19)},
          {"EDITOR.hrp", freeList}}},
        {"register: 5 records, all taken",
         {{"vel.dat", crlfLines(taken(5, "P"))}},
         false,
         {{"vel.dat", join(taken(5, "P"), {editorEntry}) + repeatedLines(freeLine, 14)},
          {"EDITOR.hrp", freeList}}},
        {"register: more than 20 records, only 20 kept",
         {{"vel.dat", join(taken(19, "P"), {freeLine, "\"Q\",\"Q.hrp\""})}},
         false,
         {{"vel.dat", join(taken(19, "P"), {editorEntry})}, {"EDITOR.hrp", freeList}}},
        {"register: a freed record in the middle",
         {{"vel.dat", join({"\"A\",\"A.hrp\"", freeLine, "\"B\",\"B.hrp\""}, {}) +
                          repeatedLines(freeLine, 17)}},
         false,
         {{"vel.dat", join({"\"A\",\"A.hrp\"", editorEntry, "\"B\",\"B.hrp\""}, {}) +
                          repeatedLines(freeLine, 17)},
          {"EDITOR.hrp", freeList}}},
        {"register: full vel.dat stays as it was",
         {{"vel.dat", crlfLines(taken(20, "P"))}},
         false,
         {{"vel.dat", crlfLines(taken(20, "P"))}, {"EDITOR.hrp", freeList}}},
        {"register: already registered",
         {{"vel.dat", join(taken(2, "P"), {editorEntry})}, {"EDITOR.hrp", "x\r\n"}},
         false,
         {{"vel.dat", join(taken(2, "P"), {editorEntry})}, {"EDITOR.hrp", "x\r\n"}}},
        {"register: a list that vel.dat does not name gets its record (a run ended between)",
         {{"vel.dat", crlfLines(taken(2, "P"))}, {"EDITOR.hrp", "x\r\n"}},
         false,
         {{"vel.dat", join(taken(2, "P"), {editorEntry}) + repeatedLines(freeLine, 17)},
          {"EDITOR.hrp", "x\r\n"}}},
        {"register: vel.dat names the list in other letters, the list is missing",
         {{"vel.dat", join({freeLine, "\"Editor\",\"editor.HRP\""}, {})}},
         false,
         {{"vel.dat", join({freeLine, "\"Editor\",\"editor.HRP\""}, {})},
          {"EDITOR.hrp", freeList}}},
        {"register: an empty list is replaced",
         {{"EDITOR.hrp", ""}},
         false,
         {{"vel.dat", join({editorEntry}, {}) + repeatedLines(freeLine, 19)},
          {"EDITOR.hrp", freeList}}},
        {"record: list missing, nothing recorded", {}, true, {{"EDITOR.hrp", ""}}},
        {"record: list empty stays empty", {{"EDITOR.hrp", ""}}, true, {{"EDITOR.hrp", ""}}},
        {"record: first free record",
         {{"EDITOR.hrp",
           join(taken(1, "e"), {freeLine, "\"f\",\"f.vel\""}) + repeatedLines(freeLine, 37)}},
         true,
         {{"EDITOR.hrp",
           join(taken(1, "e"), {editEntry, "\"f\",\"f.vel\""}) + repeatedLines(freeLine, 37)}}},
        {"record: short list without a free record",
         {{"EDITOR.hrp", crlfLines(taken(2, "e"))}},
         true,
         {{"EDITOR.hrp", crlfLines(taken(2, "e")) + repeatedLines(freeLine, 38)}}},
        {"record: short list with a free record",
         {{"EDITOR.hrp", join(taken(2, "e"), {freeLine})}},
         true,
         {{"EDITOR.hrp", join(taken(2, "e"), {editEntry}) + repeatedLines(freeLine, 37)}}},
        {"record: full list stays as it was",
         {{"EDITOR.hrp", crlfLines(taken(40, "e"))}},
         true,
         {{"EDITOR.hrp", crlfLines(taken(40, "e"))}}},
        {"record: records beyond the 40th are kept",
         {{"EDITOR.hrp", join(taken(40, "e"), {freeLine, "\"z\",\"z.exe\""})}},
         true,
         {{"EDITOR.hrp", join(taken(40, "e"), {freeLine, "\"z\",\"z.exe\""})}}},
        {"record: list without final line end",
         {{"EDITOR.hrp", "\"e1\",\"e1.x\"\r\n\"\",\"\""}},
         true,
         {{"EDITOR.hrp", join(taken(1, "e"), {editEntry}) + repeatedLines(freeLine, 38)}}},
    };
    for (const OperationCase& c : cases) {
        installtest::InstallRun run;
        std::filesystem::create_directories(run.target());
        for (const auto& [name, bytes] : c.before) {
            testsupport::writeFile(run.target() / name, bytes);
        }
        if (c.record) {
            installer::recordProgramFile(*run.installer, "EDITOR.VPK", "edit", "edit.exe");
        } else {
            installer::registerPacket(*run.installer, "EDITOR.VPK");
        }
        std::vector<std::string> expectedNames;
        for (const auto& [name, bytes] : c.after) {
            expectedNames.push_back(name);
            // Files made by the installer may have other letters in their host names, hence the
            // lookup without regard to case.
            EXPECT_EQ(testsupport::readFile(installtest::findFile(run.target(), name)), bytes)
                << c.name << ": " << name;
        }
        // A replacement file left behind would raise the number of names, so this also checks that
        // nothing temporary stays.
        EXPECT_EQ(testsupport::namesIn(run.target()).size(), expectedNames.size()) << c.name;
        EXPECT_EQ(run.machine->files().openFileCount(), 0) << c.name;
    }
}

// A damaged list of many tiny records beyond the 40th: they are written back
// after the 40, normalised into lines, and reading them costs memory in
// proportion to the file (as two strings per record it was about 40 bytes per
// byte of ",," items).
TEST(RegistryOperations, ManySmallRecordsBeyondThe40thAreKept) {
    // Each ",," holds two empty items and so one empty record in 2 bytes, the smallest form a
    // record can take in the file.
    const std::size_t emptyPairs = 100'000;
    std::string beyond;
    for (std::size_t i = 0; i < emptyPairs; ++i) {
        beyond += ",,";
    }
    beyond += "a,b\r\n\"c\"";  // an ordinary record, then one item without line end
    // The 40th record is the free one, so edit.exe goes into the last place ahead of the records
    // beyond.
    const std::string list = join(taken(39, "e"), {freeLine}) + beyond;
    const std::string expected = join(taken(39, "e"), {editEntry}) +
                                 repeatedLines(freeLine, emptyPairs) +
                                 "\"a\",\"b\"\r\n\"c\",\"\"\r\n";

    const std::size_t inUseBefore = heapBytesInUse.load();
    // Starts the peak at the bytes now in use, so that the difference taken after the call belongs
    // to the parsing alone.
    heapBytesPeak = inUseBefore;
    const auto read = installer::registry::parseProgramList(list);
    // Read before the checks below, which allocate memory themselves.
    const std::size_t peakBytes = heapBytesPeak.load() - inUseBefore;
    EXPECT_EQ(read.records.size(), 40u);
    std::string packed;
    for (std::size_t i = 0; i < emptyPairs; ++i) {
        packed += ",\n";
    }
    // Records after the 40th are kept in one string, items separated by a comma and each record
    // ended by a line feed. An empty record takes 2 bytes there, and the lone c gets an empty
    // second item.
    EXPECT_EQ(read.recordsBeyond, packed + "a,b\nc,\n");
    // The list has about 200,600 bytes, so the limit is near 600,000. Storing each of the 100,000
    // records as an object with two strings would go far beyond it.
    EXPECT_LT(peakBytes, 3 * list.size());

    installtest::InstallRun run;
    std::filesystem::create_directories(run.target());
    testsupport::writeFile(run.target() / "EDITOR.hrp", list);
    // Writing turns the packed rest back into quoted lines with CR LF, which is why the file is
    // expected in another form than it was read.
    installer::recordProgramFile(*run.installer, "EDITOR.VPK", "edit", "edit.exe");
    EXPECT_EQ(testsupport::readFile(installtest::findFile(run.target(), "EDITOR.hrp")), expected);
    EXPECT_EQ(run.installer->failures.skipCount(), 0u);
    EXPECT_EQ(run.machine->files().openFileCount(), 0);
}

// An update writes a new file and renames it over the old one, so a changed inode number means
// that the file was rewritten, even with equal bytes. A file that cannot be examined gives 0.
ino_t inodeOf(const std::filesystem::path& file) {
    struct stat info {};
    return stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
}

// A registration that enters nothing, into a file already in the form it
// would be written in, leaves the file alone; one in another form is still
// written in the usual form.
TEST(RegistryOperations, AFileThatWouldComeOutTheSameIsNotRewritten) {
    // Forty occupied records without quotes: there is no free record to enter anything in, but the
    // bytes differ from the form the installer writes.
    const std::string unquoted = [] {
        std::string bytes;
        for (int i = 1; i <= 40; ++i) {
            bytes += "e" + std::to_string(i) + ",e" + std::to_string(i) + ".x\r\n";
        }
        return bytes;
    }();
    struct Case {
        std::string name;
        std::string file;
        std::string bytes;
        bool record;
        bool rewritten;
    };
    const std::vector<Case> cases = {
        {"full vel.dat", "vel.dat", crlfLines(taken(20, "P")), false, false},
        {"full list", "EDITOR.hrp", crlfLines(taken(40, "e")), true, false},
        {"full list without quotes", "EDITOR.hrp", unquoted, true, true},
        {"vel.dat with a free record", "vel.dat", join(taken(19, "P"), {freeLine}), false, true},
    };
    for (const Case& c : cases) {
        installtest::InstallRun run;
        std::filesystem::create_directories(run.target());
        testsupport::writeFile(run.target() / c.file, c.bytes);
        const ino_t before = inodeOf(run.target() / c.file);
        if (c.record) {
            installer::recordProgramFile(*run.installer, "EDITOR.VPK", "edit", "edit.exe");
        } else {
            installer::registerPacket(*run.installer, "EDITOR.VPK");
        }
        // The inode tells a file left alone from one replaced by an equal copy, which a comparison
        // of bytes could not.
        EXPECT_EQ(inodeOf(run.target() / c.file) != before, c.rewritten) << c.name;
        const std::string after = testsupport::readFile(run.target() / c.file);
        if (c.rewritten) {
            EXPECT_NE(after, c.bytes) << c.name;
        } else {
            EXPECT_EQ(after, c.bytes) << c.name;
        }
        EXPECT_EQ(run.installer->failures.skipCount(), 0u) << c.name;
    }
}

// Every file-service operation of a registration and two recordings failed
// in turn (disk full, once and from then on): vel.dat and the list are each
// either a whole earlier state or the whole new one, never cut, and nothing
// is left behind.
TEST(RegistryOperations, AFailureAtAnyPointLeavesEachFileWhole) {
    const std::string oldVelDat = join(taken(2, "P"), {}) + repeatedLines(freeLine, 18);
    const std::string newVelDat = join(taken(2, "P"), {editorEntry}) + repeatedLines(freeLine, 17);
    const std::string toolsEntry = "\"tools\",\"tools.vel\"";
    // Performs one registration and two recordings in a fresh folder under the given fault plan.
    // It returns the registry files that exist afterwards, and through the references the number
    // of operations and the hidden names left over.
    const auto run = [&](platform::FaultPlan plan, std::uint64_t& operations,
                         std::vector<std::string>& hidden) {
        installtest::InstallRun install;
        std::filesystem::create_directories(install.target());
        testsupport::writeFile(install.target() / "vel.dat", oldVelDat);
        install.machine->files().setFaultPlan(plan);
        installer::registerPacket(*install.installer, "EDITOR.VPK");
        installer::recordProgramFile(*install.installer, "EDITOR.VPK", "edit", "edit.exe");
        installer::recordProgramFile(*install.installer, "EDITOR.VPK", "tools", "tools.vel");
        // Taken before closeAll, so the number covers the three updates and not the cleaning up
        // after them.
        operations = install.machine->files().operationCount();
        EXPECT_EQ(install.machine->files().openFileCount(), 0);
        // The way out removes what a failed removal left.
        static_cast<void>(install.machine->files().closeAll());
        hidden.clear();
        for (const std::string& name : testsupport::namesIn(install.target())) {
            // Replacement files have names that start with a dot, so a hidden name here is an
            // update's leftover.
            if (name.front() == '.') {
                hidden.push_back(name);
            }
        }
        std::map<std::string, std::string> files;
        for (const char* name : {"vel.dat", "EDITOR.hrp"}) {
            if (std::filesystem::exists(install.target() / name)) {
                files[name] = testsupport::readFile(install.target() / name);
            }
        }
        return files;
    };
    std::uint64_t count = 0;
    std::vector<std::string> hidden;
    // The run without a fault shows how many operations there are, which sets the range of n
    // below, and what the complete files look like.
    const auto complete = run({}, count, hidden);
    ASSERT_EQ(complete.at("vel.dat"), newVelDat);
    ASSERT_EQ(complete.at("EDITOR.hrp"),
              join({editEntry, toolsEntry}, {}) + repeatedLines(freeLine, 38));

    // A list is whole when it holds 40 lines, each free or one of the two
    // programs in their order.
    const auto wholeList = [&](const std::string& bytes) {
        if (bytes.empty()) {
            return true;  // as byte access left it: not registered
        }
        const Records records = parseRecords(bytes, SIZE_MAX);
        std::size_t next = 0;
        const Records programs = {{"edit", "edit.exe"}, {"tools", "tools.vel"}};
        for (const RegistryRecord& record : records) {
            if (record.isFree()) {
                continue;
            }
            // Looks for the record among the programs not yet passed. A program may be missing,
            // since its recording may have failed: a list with only tools moves next from 0 to 1
            // and matches there.
            while (next < programs.size() && !(programs[next] == record)) {
                ++next;
            }
            // Reaching the end means an unknown, repeated or misplaced record. Otherwise the
            // increment steps past the match, so a second edit, or edit after tools, is not found
            // again.
            if (next++ == programs.size()) {
                return false;
            }
        }
        // The parser accepts missing quotes and line ends, so the records are written out again
        // and compared byte for byte; a list cut in its last line fails here.
        return records.size() == 40 &&
               bytes == crlfLines(installer::registry::recordLines(records));
    };
    for (const bool persistent : {false, true}) {
        // Each n fails a different operation, first that one alone and in the second round that
        // one and all after it.
        for (std::uint64_t n = 1; n <= count; ++n) {
            std::uint64_t operations = 0;
            const auto after =
                run({n, platform::DosError::diskFull, persistent}, operations, hidden);
            const std::string where =
                std::string(persistent ? "from" : "only") + " operation " + std::to_string(n);
            // vel.dat existed before the run and must not vanish. The question mark equals neither
            // state, so a missing file fails the next check.
            const std::string velDat = after.contains("vel.dat") ? after.at("vel.dat") : "?";
            EXPECT_TRUE(velDat == oldVelDat || velDat == newVelDat) << where << ": " << velDat;
            // The list may be missing, because the failure can come before registerPacket has put
            // it in place.
            if (after.contains("EDITOR.hrp")) {
                EXPECT_TRUE(wholeList(after.at("EDITOR.hrp")))
                    << where << ": " << after.at("EDITOR.hrp");
            }
            // The message is built only when the check fails, so front() is not called on an empty
            // vector.
            EXPECT_TRUE(hidden.empty()) << where << ": " << hidden.front();
        }
    }
}

// A run that another installer's lock keeps waiting and that a signal
// interrupts there (the run is ending) makes no update: every registry file
// stays as it is, under the other's lock, and each one the update was for is
// counted as a file of the installation not written.
TEST(RegistryOperations, AnInterruptedWaitForTheLockWritesNothing) {
    struct sigaction interrupting {};
    // The handler does nothing but has to exist: the default action of SIGUSR1 would end the whole
    // test program.
    interrupting.sa_handler = [](int) {};
    sigemptyset(&interrupting.sa_mask);
    interrupting.sa_flags = 0;  // no restart: the wait returns, as for an end signal
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR1, &interrupting, &previous), 0);
    struct Case {
        std::string name;
        bool record;  // as in OperationCase
        std::map<std::string, std::string> before;
        std::vector<std::string> unwritten;
    };
    // Registering updates two files and so reports both, the list first; recording a program
    // updates only the list.
    const std::vector<Case> cases = {
        {"register",
         false,
         {{"vel.dat", crlfLines(taken(2, "P"))}},
         {"C:\\VELOR\\EDITOR.HRP", "C:\\VELOR\\VEL.DAT"}},
        {"record",
         true,
         {{"vel.dat", join(taken(2, "P"), {editorEntry})},
          {"EDITOR.hrp", crlfLines(taken(1, "e"))}},
         {"C:\\VELOR\\EDITOR.HRP"}},
    };
    for (const Case& c : cases) {
        installtest::InstallRun run;
        std::filesystem::create_directories(run.target());
        for (const auto& [name, bytes] : c.before) {
            testsupport::writeFile(run.target() / name, bytes);
        }
        const testsupport::Listing before = testsupport::listing(run.target());
        // Needed for the last check: it makes the files that are not written appear in
        // report.failedFiles.
        run.installer->failures.watchWrites(run.installer->targetPath, run.installer->report);
        // Another installer's update in progress.
        const int folder = open(run.target().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder, 0);
        // A lock by flock belongs to the open file description, so it holds back the installer's
        // own opening of the folder even inside the same process.
        ASSERT_EQ(flock(folder, LOCK_EX), 0);
        // The update blocks on the lock, so it runs in a second thread while this one watches it
        // and sends the signal.
        std::thread update([&] {
            if (c.record) {
                installer::recordProgramFile(*run.installer, "EDITOR.VPK", "edit", "edit.exe");
            } else {
                installer::registerPacket(*run.installer, "EDITOR.VPK");
            }
        });
        bool waiting = false;
        // Looks up to 10,000 times with a pause of 1 ms, at least 10 seconds in all, before giving
        // up. A signal sent before the wait has begun would not interrupt it.
        for (int i = 0; i < 10'000 && !waiting; ++i) {
            waiting = testsupport::waitingForALock(getpid());
            if (!waiting) {
                usleep(1000);  // for the other thread, not for a clock
            }
        }
        EXPECT_TRUE(waiting) << c.name << ": the update never waited";
        if (waiting) {
            // Aimed at the updating thread. A signal to the process could be handled by this
            // thread instead and leave the wait as it was.
            pthread_kill(update.native_handle(), SIGUSR1);
        } else {
            close(folder);
        }
        update.join();
        EXPECT_EQ(testsupport::listing(run.target()), before) << c.name;
        EXPECT_EQ(run.installer->report.failedFiles, c.unwritten) << c.name;
        EXPECT_EQ(run.machine->files().openFileCount(), 0) << c.name;
        close(folder);
    }
    // Puts the earlier handling of the signal back, since the tests that follow run in the same
    // process.
    sigaction(SIGUSR1, &previous, nullptr);
}

// The process id of a process that has ended (and been waited for).
pid_t endedProcessId() {
    const pid_t child = fork();
    if (child == 0) {
        // _exit leaves the child without running exit handlers or writing out buffers copied from
        // the parent.
        _exit(0);
    }
    int status = 0;
    // Until it is waited for, an ended child still holds its process id and would look like an
    // existing process.
    waitpid(child, &status, 0);
    return child;
}

// Replacement files that runs killed before their rename left behind are
// removed by the next update that holds the lock; those of a process that
// still runs (init, or this one) and other hidden files stay.
TEST(RegistryOperations, ReplacementsOfRunsThatAreGoneAreRemovedUnderTheLock) {
    const std::string gone = std::to_string(endedProcessId());
    const std::string self = std::to_string(getpid());
    // The names have the form dot, file name, dot, process id, hyphen, number, ".$$$". Each one
    // here carries the id of the ended process, whatever file it was meant for.
    const std::vector<std::string> removed = {
        ".vel.dat." + gone + "-1.$$$", ".EDITOR.hrp." + gone + "-12.$$$",
        ".GAMES.hrp." + gone + "-3.$$$",  // another packet's list
        ".a." + gone + "-0.$$$"};
    // Each name fails one part of the test: the process still runs, the hyphen and number are
    // missing, a letter stands before the id, the file name is empty, or the ending is too short
    // or absent.
    const std::vector<std::string> kept = {".vel.dat.1-2.$$$",
                                           ".vel.dat." + self + "-7.$$$",  // makers that still run
                                           ".vel.dat." + gone + ".$$$",
                                           ".vel.dat.x" + gone + "-1.$$$",
                                           "..1-1.$$$",
                                           ".vel.dat." + gone + "-1.$$",
                                           ".profile"};
    for (const bool record : {false, true}) {
        installtest::InstallRun run;
        std::filesystem::create_directories(run.target());
        // The packet is already registered and its list exists, so registerPacket has nothing to
        // enter. The old replacement files must go all the same.
        testsupport::writeFile(run.target() / "vel.dat", join({editorEntry}, {}));
        testsupport::writeFile(run.target() / "EDITOR.hrp", crlfLines(taken(1, "e")));
        for (const std::string& name : removed) {
            testsupport::writeFile(run.target() / name, "old");
        }
        for (const std::string& name : kept) {
            testsupport::writeFile(run.target() / name, "old");
        }
        // The name fits the pattern, but it is a folder. Only files are removed, so it is among
        // the names expected below.
        std::filesystem::create_directory(run.target() / (".d." + gone + "-1.$$$"));
        if (record) {
            installer::recordProgramFile(*run.installer, "EDITOR.VPK", "edit", "edit.exe");
        } else {
            installer::registerPacket(*run.installer, "EDITOR.VPK");
        }
        std::set<std::string> expected(kept.begin(), kept.end());
        expected.insert({".d." + gone + "-1.$$$", "EDITOR.hrp", "vel.dat"});
        EXPECT_EQ(testsupport::namesIn(run.target()), expected) << (record ? "record" : "register");
        EXPECT_EQ(run.installer->failures.skipCount(), 0u);
    }
}

TEST(RegistryOperations, MissingTargetWritesNothing) {
    installtest::InstallRun run;
    // The parent folder is missing as well. Neither call creates folders, so drive C: stays empty.
    run.installer->targetPath = "C:\\nope\\velor";
    installer::registerPacket(*run.installer, "EDITOR.VPK");
    installer::recordProgramFile(*run.installer, "EDITOR.VPK", "edit", "edit.exe");
    EXPECT_TRUE(testsupport::namesIn(run.driveC()).empty());
    EXPECT_EQ(run.machine->files().openFileCount(), 0);
}

// unregisterPacket("EDITOR.VPK") on a target prepared with `before`: the
// program list goes, every record that names it is freed in place, and
// vel.dat is written back with 20 records (or left alone when it names none).
TEST(RegistryOperations, UnregisterTableOfCases) {
    using installer::Unregistered;
    const std::string gamesEntry = "\"GAMES\",\"GAMES.hrp\"";
    struct Case {
        std::string name;
        std::map<std::string, std::string> before;
        Unregistered result;
        std::map<std::string, std::string> after;
    };
    // Records are matched by their list name without regard to case, and each match is emptied
    // where it stands, so GAMES keeps its place. In the second row the first and third records are
    // freed and vel.dat grows from 3 records to 20. If no record matches, the file is not even
    // filled up.
    const std::vector<Case> cases = {
        {"freed in place, 20 kept",
         {{"vel.dat", join({gamesEntry, editorEntry}, {}) + repeatedLines(freeLine, 18)},
          {"EDITOR.hrp", "x\r\n"}},
         Unregistered::freed,
         {{"vel.dat", join({gamesEntry, freeLine}, {}) + repeatedLines(freeLine, 18)}}},
        {"a short vel.dat comes back with 20, every record of the list freed",
         {{"vel.dat", join({editorEntry, gamesEntry, "\"editor\",\"editor.HRP\""}, {})}},
         Unregistered::freed,
         {{"vel.dat", join({freeLine, gamesEntry}, {}) + repeatedLines(freeLine, 18)}}},
        {"not named: vel.dat as it was, the list gone",
         {{"vel.dat", join({gamesEntry}, {})}, {"EDITOR.hrp", "x\r\n"}},
         Unregistered::notNamed,
         {{"vel.dat", join({gamesEntry}, {})}}},
        {"no vel.dat", {}, Unregistered::notNamed, {}},
    };
    for (const Case& c : cases) {
        installtest::InstallRun run;
        std::filesystem::create_directories(run.target());
        for (const auto& [name, bytes] : c.before) {
            testsupport::writeFile(run.target() / name, bytes);
        }
        run.installer->targetPath = "C:\\velor";
        // Starts as false, so the true expected below must come from unregisterPacket.
        bool listRemoved = false;
        EXPECT_EQ(installer::unregisterPacket(*run.installer, "EDITOR.VPK", listRemoved), c.result)
            << c.name;
        // Also expected where there was no list to begin with: true means that no list is left,
        // not that one was deleted.
        EXPECT_TRUE(listRemoved) << c.name;
        std::set<std::string> expectedNames;
        for (const auto& [name, bytes] : c.after) {
            expectedNames.insert(name);
            EXPECT_EQ(testsupport::readFile(run.target() / name), bytes) << c.name << ": " << name;
        }
        // Compares all names, so a program list that is still there or a vel.dat created without
        // need fails.
        EXPECT_EQ(testsupport::namesIn(run.target()), expectedNames) << c.name;
        EXPECT_EQ(run.machine->files().openFileCount(), 0) << c.name;
    }
}

}  // namespace
