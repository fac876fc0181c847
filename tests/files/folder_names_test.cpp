// The folder name tables: the compact table against a plain map of the same
// changes, and the files this program makes and leaves out of its tables,
// found, listed and replaced under every spelling.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/dos/cp437.h"
#include "platform/dos/folder_names.h"
#include "tests/files/files_fixture.h"

namespace platform {
namespace {

using dosfs::Component;
using dosfs::FolderNames;

// Every kind of entry a table holds, numbered: 8.3 names that own their
// upper-case form (in any case, with CP437 letters), case variants that lost
// it to an alias, long names, and a host name whose DOS name is none.
struct EntryKind {
    const char* host[2];  // before and after the number
    const char* dos[2];
};
constexpr EntryKind entryKinds[] = {
    {{"README", ".TXT"}, {"README", ".TXT"}},
    {{"readme", ".txt"}, {"README", ".TXT"}},
    {{"ReadMe", ".txt"}, {"README", ".TXT"}},
    {{"readme", ".txt"}, {"READ", "~1.TXT"}},
    {{"k\xC3\xA4se", ".txt"}, {"K\x8ESE", ".TXT"}},
    {{"K\xC3\x84SE", ""}, {"K\x8ESE", ""}},
    {{"verylongname", ".vpk"}, {"VERY", "~1.VPK"}},
    {{"caf\xE2\x82\xAC", ".txt"}, {"CAF", "~1.TXT"}},
    {{".profile", ""}, {"PROF", "~1"}},
    {{"x y", ".txt"}, {"XY", "~1.TXT"}},
    {{"a", ""}, {"", ""}},
};

// One table and a map of the same changes, compared as it goes: adds (which
// drop an entry of the same host or DOS name) and drops in random order,
// through the growth of the index and every way an entry leaves it.
TEST(FolderNamesTest, AnswersAsAMapOfTheSameChanges) {
    std::mt19937 random(21);
    const auto pick = [&](std::size_t size) {
        return std::uniform_int_distribution<std::size_t>(0, size - 1)(random);
    };
    const auto entry = [](const EntryKind& kind, std::size_t number) {
        const std::string digits = std::to_string(number);
        return Component{kind.host[0] + digits + kind.host[1], kind.dos[0] + digits + kind.dos[1]};
    };
    FolderNames table;
    std::map<std::string, std::string> model;  // host name -> DOS name
    for (int step = 0; step < 6000; ++step) {
        const Component made =
            entry(entryKinds[pick(std::size(entryKinds))], pick(step < 3000 ? 400 : 40));
        if (pick(3) != 0) {
            for (auto it = model.begin(); it != model.end();) {
                it = it->second == made.dos ? model.erase(it) : std::next(it);
            }
            model[made.host] = made.dos;
            table.add(made.host, made.dos);
        } else {
            model.erase(made.host);
            table.drop(made.host);
        }
        if (step % 97 != 0 && step != 5999) {
            continue;
        }
        ASSERT_EQ(table.size(), model.size()) << "step " << step;
        std::map<std::string, std::string> listed;
        for (std::size_t i = 0; i < table.size(); ++i) {
            const Component held = table.at(i);
            listed[held.host] = held.dos;
        }
        ASSERT_EQ(listed, model) << "step " << step;
        for (const auto& [host, dos] : model) {
            const std::optional<Component> byHost = table.findHost(host);
            const std::optional<Component> byDos = table.findDos(dos);
            ASSERT_TRUE(byHost && byHost->dos == dos) << host << " at step " << step;
            ASSERT_TRUE(byDos && byDos->host == host) << dos << " at step " << step;
        }
        for (const EntryKind& kind : entryKinds) {
            const Component absent = entry(kind, 999);
            EXPECT_FALSE(table.findHost(absent.host)) << absent.host;
            EXPECT_FALSE(table.findDos(absent.dos)) << absent.dos;
            EXPECT_FALSE(table.findHost(absent.dos)) << absent.dos;
        }
    }
}

using OwnFilesTest = FilesFixture;

// The program's files in upper case, in lower case (more than a table keeps)
// and in mixed case, with a CP437 letter among them: each is read under
// every spelling, listed once, and replaced, not doubled, by a create of any
// case variant.
TEST_F(OwnFilesTest, AreFoundListedAndReplacedUnderEverySpelling) {
    auto files = filesIn();
    const auto spellings = [](int number) {
        const std::string digits = std::to_string(number);
        return std::vector<std::string>{"F\x9ALE" + digits + ".TXT", "f\x81le" + digits + ".txt",
                                        "F\x81le" + digits + ".Txt"};
    };
    const auto hostFile = [&](const std::string& spelling) {
        return "c/" + cp437NameToUtf8(spelling);
    };
    const int count = 3200;
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(writeFile(*files, spellings(i)[static_cast<std::size_t>(i % 3)], "first"),
                  DosError::none);
    }
    for (const int i : {0, 1, 2, 3197, 3198, 3199}) {
        for (const std::string& spelling : spellings(i)) {
            EXPECT_EQ(readFile(*files, spelling), "first") << spelling;
        }
        const std::string other = spellings(i)[static_cast<std::size_t>(i + 1) % 3];
        ASSERT_EQ(writeFile(*files, other, "second " + other), DosError::none);
        EXPECT_EQ(hostRead(hostFile(spellings(i)[static_cast<std::size_t>(i % 3)])),
                  "second " + other);
        EXPECT_FALSE(hostExists(hostFile(other))) << other;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(host("c")), {}), count);

    std::set<std::string> listed;
    FoundFile found;
    for (DosError error = files->findFirst("F\x9ALE*.TXT", 0, found); error == DosError::none;
         error = files->findNext(found)) {
        EXPECT_TRUE(listed.insert(found.name).second) << found.name;
    }
    EXPECT_EQ(listed.size(), static_cast<std::size_t>(count));
    EXPECT_TRUE(listed.count("F\x9ALE3199.TXT"));
}

// A name the program already made, made again (an archive may hold a name
// twice), and a file of the same DOS name that another process made between
// two calls: each replaces the file there, and later names stay exact.
TEST_F(OwnFilesTest, ANameMadeAgainOrByAnotherProcessIsReplaced) {
    auto files = filesIn();
    ASSERT_EQ(writeFile(*files, "TWICE.TXT", "1"), DosError::none);
    ASSERT_EQ(writeFile(*files, "OTHER.TXT", "1"), DosError::none);
    ASSERT_EQ(writeFile(*files, "TWICE.TXT", "2"), DosError::none);
    hostWrite("c/Host.Txt", "host");
    ASSERT_EQ(writeFile(*files, "HOST.TXT", "replaced"), DosError::none);
    EXPECT_EQ(hostRead("c/Host.Txt"), "replaced");
    ASSERT_EQ(writeFile(*files, "later.txt", "3"), DosError::none);
    ASSERT_EQ(writeFile(*files, "LATER.TXT", "4"), DosError::none);
    ASSERT_EQ(writeFile(*files, "twice.txt", "5"), DosError::none);
    EXPECT_EQ(hostRead("c/TWICE.TXT"), "5");
    EXPECT_EQ(hostRead("c/later.txt"), "4");
    EXPECT_EQ(readFile(*files, "Other.txt"), "1");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(host("c")), {}), 4);
    // A file the program made and removed is gone under every spelling.
    ASSERT_EQ(files->remove("other.txt"), DosError::none);
    DosError failure = DosError::none;
    EXPECT_FALSE(readFile(*files, "OTHER.TXT", &failure));
    EXPECT_EQ(failure, DosError::fileNotFound);
}

}  // namespace
}  // namespace platform
