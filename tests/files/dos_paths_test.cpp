// DOS path resolution on a scratch folder: drives are letters, ".." stays at
// a root, trailing blanks of names are dropped alike by every service, and
// host paths are taken with every character they hold.
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "tests/files/files_fixture.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Drives C: (c) and D: (d); the start folder w lies on no drive and holds a
// folder named "1:" and a link named "_:" to the folder victim beside it.
class DosPathsTest : public FilesFixture {
protected:
    void SetUp() override {
        FilesFixture::SetUp();
        fs::create_directories(host("w/1:/velor"));
        fs::create_directories(host("victim/velor"));
        fs::create_directories(host("c/sub"));
        fs::create_directory_symlink(host("victim"), host("w/_:"));
        hostWrite("w/1:/velor/f.txt", "in 1:");
        hostWrite("victim/velor/f.txt", "victim");
    }
    std::unique_ptr<DosFiles> filesInW() const {
        return std::make_unique<DosFiles>(drives(), host("w"));
    }
    // Everything outside the drive folders c and d.
    testsupport::Listing outsideDrives() const {
        testsupport::Listing all = testsupport::listing(root_);
        std::erase_if(all, [](const auto& item) {
            return item.first == "c" || item.first == "d" || item.first.starts_with("c/") ||
                   item.first.starts_with("d/");
        });
        return all;
    }
};

// The same targets as the whole runs of velins try: a drive that is no
// letter is invalid whatever the current folder holds, and ".." never leaves
// a drive's root nor the start folder on no drive.
TEST_F(DosPathsTest, DrivesAreLettersAndRootsAreRoots) {
    const struct {
        std::string_view path;
        DosError error;
        std::string host;  // relative to the scratch folder, when resolved
    } cases[] = {
        {"1:\\..\\..\\victim\\velor", DosError::invalidDrive, ""},
        {"_:\\..\\..\\victim\\velor", DosError::invalidDrive, ""},
        {"1:\\velor", DosError::invalidDrive, ""},
        {"_:\\velor", DosError::invalidDrive, ""},
        {"1:velor", DosError::invalidDrive, ""},
        {"\x8E:\\velor", DosError::invalidDrive, ""},  // a CP437 letter is no drive letter
        {"Q:\\velor", DosError::invalidDrive, ""},
        {"q:velor", DosError::invalidDrive, ""},
        {"C:\\..\\..\\velor", DosError::none, "c/velor"},
        {"C:\\sub\\..\\..\\..\\velor", DosError::none, "c/velor"},
        {"c:\\velor", DosError::none, "c/velor"},
        {"d:..\\velor", DosError::none, "d/velor"},
        {"..\\..\\victim", DosError::none, "w/victim"},  // the start folder is the root
        {"\\..\\victim", DosError::none, "w/victim"},
        {"\\", DosError::none, "w"},
    };
    const testsupport::Listing before = outsideDrives();
    auto files = filesInW();
    for (const auto& row : cases) {
        SCOPED_TRACE(row.path);
        std::string hostPath;
        EXPECT_EQ(files->hostPathOf(row.path, hostPath), row.error);
        if (row.error == DosError::none) {
            EXPECT_EQ(hostPath, host(row.host));
        }
        // MD and a file below it: made on a drive, or refused.
        if (row.error != DosError::none) {
            EXPECT_EQ(files->makeDirectory(row.path), row.error);
            EXPECT_EQ(writeFile(*files, std::string(row.path) + "\\new.txt", "x"), row.error);
        } else if (!row.host.starts_with("w")) {
            files->makeDirectory(row.path);
        }
    }
    EXPECT_EQ(outsideDrives(), before);
    EXPECT_TRUE(fs::is_directory(host("c/velor")));
    EXPECT_TRUE(fs::is_directory(host("d/velor")));
}

// Every service refuses a drive that is no letter, with the folder or link
// of that name present, and changes nothing.
TEST_F(DosPathsTest, EveryServiceRefusesADriveThatIsNoLetter) {
    const testsupport::Listing before = outsideDrives();
    for (const std::string drive : {"1:", "_:"}) {
        SCOPED_TRACE(drive);
        auto files = filesInW();
        const std::string file = drive + "\\velor\\f.txt";
        FileHandle handle = noHandle;
        LockHandle lock = noLock;
        bool waited = false;
        FoundFile found;
        std::uint32_t size = 0;
        const std::vector<std::pair<const char*, std::function<DosError()>>> services = {
            {"open", [&] { return files->openRead(file, handle); }},
            {"create", [&] { return files->create(file, handle); }},
            {"byte access", [&] { return files->openByteAccess(file, handle); }},
            {"append", [&] { return files->openAppend(file, handle); }},
            {"replacement", [&] { return files->createReplacement(file, handle); }},
            {"delete", [&] { return files->remove(file); }},
            {"length", [&] { return files->fileLength(file, size); }},
            {"MD", [&] { return files->makeDirectory(drive + "\\velor\\new"); }},
            {"check", [&] { return files->checkDirectory(drive + "\\velor"); }},
            {"lock", [&] { return files->lockDirectory(drive + "\\velor", lock, waited); }},
            {"find", [&] { return files->findFirst(drive + "\\velor\\*.*", 0, found); }},
            {"find on the drive", [&] { return files->findFirst(drive + "*.*", 0, found); }},
            {"CD", [&] { return files->changeDirectory(drive + "\\velor"); }},
            {"drive change", [&] { return files->setCurrentDrive(drive[0]); }},
        };
        for (const auto& [name, call] : services) {
            EXPECT_EQ(call(), DosError::invalidDrive) << name;
        }
        EXPECT_EQ(files->openFileCount(), 0);
        EXPECT_EQ(files->currentHostFolder(), host("w"));
    }
    EXPECT_EQ(outsideDrives(), before);
}

// DOS drops the trailing blanks of a name's base and extension: MD, CD,
// create, open, find and delete all reach the same folder and file.
TEST_F(DosPathsTest, TrailingBlanksAreDroppedAlikeByEveryService) {
    auto files = filesIn();
    FoundFile found;
    const std::vector<std::pair<std::string, std::function<DosError()>>> steps = {
        {"MD C:\\ziel ", [&] { return files->makeDirectory("C:\\ziel "); }},
        {"check C:\\ZIEL  \\", [&] { return files->checkDirectory("C:\\ZIEL  \\"); }},
        {"create C:\\ziel \\a .txt ",
         [&] { return writeFile(*files, "C:\\ziel \\a .txt ", "data"); }},
        {"open C:\\ziel\\A.TXT  ",
         [&] {
             DosError error = DosError::none;
             return readFile(*files, "C:\\ziel\\A.TXT  ", &error) == "data" ? error
                                                                            : DosError::readFault;
         }},
        {"find C:\\ziel \\*.txt ",
         [&] {
             const DosError error = files->findFirst("C:\\ziel \\*.txt ", 0, found);
             return error == DosError::none && found.name != "A.TXT" ? DosError::noMoreFiles
                                                                     : error;
         }},
        {"find C:\\ziel \\a .txt", [&] { return files->findFirst("C:\\ziel \\a .txt", 0, found); }},
        {"CD C:\\ziel ", [&] { return files->changeDirectory("C:\\ziel "); }},
        {"delete a .txt  ", [&] { return files->remove("a .txt  "); }},
    };
    for (const auto& [name, call] : steps) {
        EXPECT_EQ(call(), DosError::none) << name;
    }
    EXPECT_EQ(files->currentDosDirectory(), "C:\\ZIEL");
    EXPECT_EQ(testsupport::treeOf(host("c")), (std::set<std::string>{"sub", "ziel"}));
    // A name of blanks alone names nothing.
    EXPECT_EQ(files->checkDirectory("C:\\   \\ziel"), DosError::pathNotFound);
    EXPECT_EQ(writeFile(*files, "C:\\ziel\\   ", "x"), DosError::invalidName);
}

// Host paths, as devpk's operands: only / separates, a colon, a backslash
// and blanks belong to the name, ".." and a leading / are the host's.
TEST_F(DosPathsTest, HostPathsAreTakenAsTheyStand) {
    hostWrite("w/C:x.vpk", "colon");
    hostWrite("w/a\\b.vpk", "backslash");
    hostWrite("w/x ", "blank");
    hostWrite("w/Demo.VPK", "by its DOS name");
    hostWrite("top.txt", "top");
    fs::create_directory(host("w/o:\\ut"));
    DosFiles files(DriveTable{}, host("w"), PathForm::host);
    const struct {
        std::string path;
        std::optional<std::string> content;
    } reads[] = {
        {"C:x.vpk", "colon"},
        {"a\\b.vpk", "backslash"},
        {"x ", "blank"},
        {"x", std::nullopt},
        {"1:/velor/f.txt", "in 1:"},
        {"_:/velor/f.txt", "victim"},
        {"demo.vpk", "by its DOS name"},
        {"../top.txt", "top"},
        {"../../../../../../../../.." + root_ + "/top.txt", "top"},
        {root_ + "/top.txt", "top"},
    };
    for (const auto& row : reads) {
        EXPECT_EQ(readFile(files, row.path), row.content) << row.path;
    }
    EXPECT_EQ(writeFile(files, "o:\\ut/NEW.TXT", "new"), DosError::none);
    EXPECT_EQ(hostRead("w/o:\\ut/NEW.TXT"), "new");
    EXPECT_EQ(files.checkDirectory("o:\\ut"), DosError::none);
    // A file's own name stays a DOS name: one with a backslash is none.
    EXPECT_EQ(writeFile(files, "o:\\ut\\NEW.TXT", "x"), DosError::invalidName);
    EXPECT_EQ(files.setCurrentDrive('C'), DosError::invalidDrive);
}

// A folder reached once is not taken on trust: when another folder (or
// none, or a file) stands at its path, the next file goes where the path
// leads then, as a walk from the start finds it.
TEST_F(DosPathsTest, AFolderWalkedBeforeIsWalkedAgainOnceReplaced) {
    fs::create_directories(host("w/out"));
    DosFiles files(DriveTable{}, host("w"), PathForm::host);
    const std::string out = root_ + "/w/out/";
    ASSERT_EQ(writeFile(files, out + "A.TXT", "a"), DosError::none);
    fs::rename(host("w/out"), host("w/old"));
    fs::create_directory(host("w/out"));
    ASSERT_EQ(writeFile(files, out + "B.TXT", "b"), DosError::none);
    EXPECT_EQ(hostRead("w/out/B.TXT"), "b");
    EXPECT_FALSE(hostExists("w/old/B.TXT"));
    fs::remove_all(host("w/out"));
    EXPECT_EQ(writeFile(files, out + "C.TXT", "c"), DosError::pathNotFound);
    hostWrite("w/out", "a file");
    EXPECT_EQ(writeFile(files, out + "C.TXT", "c"), DosError::pathNotFound);
    fs::remove(host("w/out"));
    fs::create_directory(host("w/out"));
    EXPECT_EQ(writeFile(files, "out/D.TXT", "d"), DosError::none);
    EXPECT_EQ(writeFile(files, out + "E.TXT", "e"), DosError::none);
    EXPECT_EQ(hostRead("w/out/E.TXT"), "e");
}

// The recalled folder is held by its descriptor and checked by its own
// status: a folder above it renamed meanwhile leaves it the folder the walk
// found, and the next file goes there, as into a program's current folder.
TEST_F(DosPathsTest, ARecalledFolderStaysWithItsFolderWhenAFolderAboveItMoves) {
    fs::create_directories(host("w/up/out"));
    DosFiles files(DriveTable{}, host("w"), PathForm::host);
    const std::string out = root_ + "/w/up/out/";
    ASSERT_EQ(writeFile(files, out + "A.TXT", "a"), DosError::none);
    ASSERT_EQ(writeFile(files, out + "B.TXT", "b"), DosError::none);
    fs::rename(host("w/up"), host("w/moved"));
    ASSERT_EQ(writeFile(files, out + "C.TXT", "c"), DosError::none);
    EXPECT_EQ(hostRead("w/moved/out/C.TXT"), "c");
}

// The host descriptors open in this process.
std::size_t openDescriptors() {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// The recalled folder is held by one host descriptor: one for each walk
// that recalls another folder, never more, none once the recall ends or the
// services go, and none of the 64 DOS handles.
TEST_F(DosPathsTest, ARecalledFolderHoldsOneDescriptorAndNoDosHandle) {
    fs::create_directories(host("c/A"));
    fs::create_directories(host("c/B"));
    const std::size_t before = openDescriptors();
    {
        auto files = filesIn("c");
        for (int i = 0; i < 20; ++i) {
            const std::string name = "F" + std::to_string(i) + ".TXT";
            ASSERT_EQ(writeFile(*files, "C:\\A\\" + name, "a"), DosError::none);
            ASSERT_EQ(writeFile(*files, "C:\\B\\" + name, "b"), DosError::none);
            ASSERT_EQ(openDescriptors(), before + 1);
        }
        EXPECT_EQ(hostRead("c/A/F19.TXT"), "a");
        EXPECT_EQ(hostRead("c/B/F19.TXT"), "b");

        std::vector<FileHandle> handles;
        FileHandle handle = noHandle;
        while (files->create("C:\\A\\N" + std::to_string(handles.size()), handle) ==
               DosError::none) {
            handles.push_back(handle);
            ASSERT_LE(handles.size(), 64u);
        }
        EXPECT_EQ(handles.size(), 64u);
        EXPECT_EQ(files->create("C:\\A\\LAST", handle), DosError::tooManyOpenFiles);
        for (const FileHandle open : handles) {
            EXPECT_EQ(files->close(open), DosError::none);
        }
        EXPECT_EQ(openDescriptors(), before + 1);
        EXPECT_EQ(files->changeDirectory("C:\\B"), DosError::none);
        EXPECT_EQ(openDescriptors(), before);
        ASSERT_EQ(writeFile(*files, "C:\\A\\G.TXT", "a"), DosError::none);
        EXPECT_EQ(openDescriptors(), before + 1);
        ASSERT_EQ(writeFile(*files, "G.TXT", "b"), DosError::none);  // no folder part
        EXPECT_EQ(openDescriptors(), before);
        ASSERT_EQ(writeFile(*files, "C:\\A\\H.TXT", "a"), DosError::none);
    }
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(hostRead("c/B/G.TXT"), "b");
}

}  // namespace
}  // namespace platform
