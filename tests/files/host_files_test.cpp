// Host files opened relative to a folder's descriptor: they land in the
// folder the descriptor holds, whatever its path leads to by then, and no
// name reaches past that folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/dos/host_files.h"
#include "platform/dos/host_support.h"
#include "tests/files/files_fixture.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using dosfs::FolderDescriptor;
using dosfs::HandleTable;
using dosfs::OpenMode;

class HostFilesTest : public FilesFixture {
protected:
    // Holds folder `relative` open as a walk that found it would.
    bool hold(FolderDescriptor& folder, const std::string& relative) const {
        struct stat info {};
        return stat(host(relative).c_str(), &info) == 0 &&
               folder.open(host(relative), info.st_dev, info.st_ino);
    }
};

// The folder is swapped for a link to another between the check of its path
// and the open: the file still goes into the folder that was checked.
TEST_F(HostFilesTest, AFileOpenedInAHeldFolderStaysInIt) {
    fs::create_directories(host("w/out"));
    fs::create_directories(host("victim"));
    FolderDescriptor folder;
    ASSERT_TRUE(hold(folder, "w/out"));
    fs::rename(host("w/out"), host("w/old"));
    fs::create_directory_symlink(host("victim"), host("w/out"));

    HandleTable handles;
    const std::string path = host("w/out/F.TXT");
    const std::string leaf = "F.TXT";
    FileHandle handle = noHandle;
    bool made = false;
    ASSERT_EQ(handles.open({path, folder.fd(), leaf}, OpenMode::create, false, handle, made),
              DosError::none);
    EXPECT_TRUE(made);
    EXPECT_EQ(handles.close(handle), DosError::none);
    EXPECT_TRUE(hostExists("w/old/F.TXT"));
    EXPECT_FALSE(hostExists("victim/F.TXT"));

    // The path now leads to another folder: it is not taken for the one found.
    struct stat old {};
    ASSERT_EQ(stat(host("w/old").c_str(), &old), 0);
    FolderDescriptor other;
    EXPECT_FALSE(other.open(path.substr(0, path.size() - leaf.size() - 1), old.st_dev, old.st_ino));
    EXPECT_EQ(other.fd(), -1);
}

// Only a leaf opens relative to a folder: no other name reaches a file,
// inside the folder or above it, in any mode.
TEST_F(HostFilesTest, NoNameReachesPastItsFolder) {
    hostWrite("w/in/sub/F.TXT", "sub");
    hostWrite("w/F.TXT", "above");
    FolderDescriptor folder;
    ASSERT_TRUE(hold(folder, "w/in"));
    HandleTable handles;
    const std::string names[] = {"",         ".",         "..",
                                 "../F.TXT", "sub/F.TXT", "sub/NEW",
                                 "/x",       "sub/",      std::string("F.TXT\0x", 7)};
    for (const std::string& name : names) {
        SCOPED_TRACE(testing::PrintToString(name));
        for (const OpenMode mode :
             {OpenMode::read, OpenMode::create, OpenMode::byteAccess, OpenMode::append}) {
            FileHandle handle = noHandle;
            bool made = false;
            EXPECT_EQ(handles.open({host("w/in/x"), folder.fd(), name}, mode, true, handle, made),
                      DosError::invalidName);
            EXPECT_EQ(handle, noHandle);
        }
    }
    EXPECT_EQ(handles.openCount(), 0);
    EXPECT_EQ(hostRead("w/in/sub/F.TXT"), "sub");
    EXPECT_EQ(hostRead("w/F.TXT"), "above");
    EXPECT_FALSE(hostExists("w/in/sub/NEW"));
    EXPECT_FALSE(hostExists("w/in/F.TXT"));
}

}  // namespace
}  // namespace platform
